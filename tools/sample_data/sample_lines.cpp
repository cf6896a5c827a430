// The robots' learned lines of a sample track: riders ride the track through
// the game's own race reset, world tic and line learning, and every section
// they ride becomes a line the way a player's laps become lines. The riders
// are driven by the auto pilot on the lines already in the library (at the
// first the seed lanes the track was written with), but count as riders, not
// robots, so that the world tic samples and offers their paths. Each skill's
// laps are ridden from that skill's seed lanes; once the field has ridden
// every section, the seed lanes are dropped and the lines written. Where
// every lap rides the same gates, the first lap's sections after the start
// run where the normal lap's do: a learner rides the first lap and the
// normal lap's first section, and the lines it rode serve both laps.
//
// The race runs in child processes: a child of the track loads the track,
// the bikes and the physics world into the game's global state, which the
// caller never sees, and a child forked from it for each skill rides that
// skill; the files they write are all they leave.
#include "tools/sample_data/sample_data.h"
#include "tools/sample_data/sample_data_local.h"
#include "tools/sample_data/sample_course.h"

#include "app/settings.h"
#include "core/data_folders.h"
#include "core/file_index.h"
#include "core/start_options.h"
#include "platform/korl_log.h"
#include "race/auto_pilot.h"
#include "race/classification.h"
#include "race/gate_progress.h"
#include "race/line_library.h"
#include "race/race_hooks.h"
#include "race/race_reset.h"
#include "race/race_state.h"
#include "race/robot_state.h"
#include "race/track_script.h"
#include "race/world_tic.h"
#include "sim/rider_slot.h"
#include "track/track.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <poll.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace sample;

namespace {

const int LEARNERS = 8;                  // riders that learn each skill's lines
const int LEARNING_LAPS = 1000;          // nobody finishes: the race is stopped once every section is ridden
const int LEARNING_SEED = 20061001;      // the clock before the reset: the start tic and the roster
// The gate drops half a second after the robots' first five seconds of
// waiting behind it, so that none is still standing two seconds after the
// drop, which would count as down and cancel its first section.
const int START_DELAY_TICS = 64;         // tics after the gate procedure
const int MAX_LEARNING_SECONDS = 1200;   // a field that has not ridden every section by then never will
const int STRAGGLER_SECONDS = 60;        // how long the field waits for its last once one has ridden it all
const int TICS_PER_SECOND = 128;
const int MAX_START_LANE_POINTS = 512;   // a seed lane of a section: the generator lays no longer
const int MAX_START_SECTIONS = 4;        // first-lap sections a seed lane from a grid place may reach into

struct learner {
    int slot;
    int personality;   // the auto pilot's, worn only while it sets the inputs
};

// The grid places the learners stand at, spread across the whole gate, so
// that a rider at any place finds a first line starting near it.
int get_learner_place(int k) {
    const int places = race_state.grid_count > LEARNERS ? race_state.grid_count : LEARNERS;
    return k * places / LEARNERS + places / (2 * LEARNERS);
}

// Whether every lap rides the same gates. Then a first-lap section after
// the start and the normal lap's section of the same number run from the
// same gate to the same gate, and a line through one is a line through the
// other. Only the first sections differ: the first lap's leaves the grid,
// the normal lap's comes through the finish at speed.
int do_laps_share_sections(void) {
    const int first = track.first_lap_length;
    if (first <= 0 || first != track.normal_lap_length || track.first_lap_sections != track.normal_lap_sections)
        return 0;
    for (int i = 0; i < first; i++)
        if (track.lap_gates[i] != track.lap_gates[first + i]) return 0;
    return 1;
}

// The sections a learner rides: every section of the library, or, when the
// laps share their sections, the first lap's and the normal lap's first.
int get_sections_to_ride(void) {
    return do_laps_share_sections() ? track.first_lap_sections + 1 : get_library_section_count();
}

// A rider's section is offered when the section after it ends: once the
// rider is past the section after the last one it rides, it has offered
// every one.
int has_ridden_every_section(const rider_slot* s) {
    return gate_to_section(s->gates_passed) > get_sections_to_ride();
}

// Whether the section holds a line the learners rode: one with an id after
// the seed lines' (0: any line at all).
int has_ridden_line(int section, int last_seed_id) {
    const learned_line* lines = get_library_section(section);
    for (int i = 0; i < LINES_PER_SECTION; i++)
        if (lines[i].point_count > 0 && lines[i].id > last_seed_id) return 1;
    return 0;
}

int count_sections_with_lines(void) {
    int with_lines = 0;
    for (int section = 0; section < get_library_section_count(); section++) with_lines += has_ridden_line(section, 0);
    return with_lines;
}

// The section of the other lap that a section shares its lines with; the
// section itself when it shares none.
int get_twin_section(int section) {
    const int first = track.first_lap_sections;
    if (!do_laps_share_sections() || section == 0 || section == first) return section;
    return section < first ? section + first : section - first;
}

// Whether every section has a line the learners rode, in itself or in the
// section it shares its lines with.
int is_every_section_ridden(int last_seed_id) {
    for (int section = 0; section < get_library_section_count(); section++)
        if (!has_ridden_line(section, last_seed_id) && !has_ridden_line(get_twin_section(section), last_seed_id))
            return 0;
    return 1;
}

// A copy of a line, its times and counts with it, under a new id.
void copy_learned_line(learned_line* to, const learned_line* from) {
    const path_point* points = get_line_points(from);
    clear_learned_line(to);
    if (!points || from->point_count <= 0 || !set_line_points(to, points, from->point_count)) return;
    const int handle = to->point_handle, last_picked = to->last_picked;
    *to = *from;
    to->point_handle = handle;
    to->last_picked = last_picked;
    to->id = ++line_library.running_line_id;
}

// The sections the laps share hold the same lines: the ones ridden through
// either, the first lap's first, each section's room allowing.
void share_lap_sections(void) {
    if (!do_laps_share_sections()) return;
    for (int section = 1; section < track.first_lap_sections; section++) {
        learned_line* lines = get_library_section(section);
        learned_line* twin = get_library_section(get_twin_section(section));
        int free = 0;
        for (int i = 0; i < LINES_PER_SECTION; i++) {
            if (twin[i].point_count <= 0) continue;
            while (free < LINES_PER_SECTION && lines[free].point_count > 0) free++;
            if (free < LINES_PER_SECTION) copy_learned_line(&lines[free], &twin[i]);
            clear_learned_line(&twin[i]);
        }
        for (int i = 0; i < LINES_PER_SECTION; i++)
            if (lines[i].point_count > 0) copy_learned_line(&twin[i], &lines[i]);
    }
}

// The seed lanes of the first lap's sections that lead out of the gate,
// one from every grid place (more than the LANE_COUNT lanes of the rest),
// as the reset read them: kept aside before the learners' lines can evict
// them.
struct start_lane {
    int        section;
    int        point_count;
    int        section_time, pair_time;
    path_point points[MAX_START_LANE_POINTS];
};
start_lane start_lanes[MAX_START_SECTIONS * LINES_PER_SECTION];
int        start_lane_count;

void keep_start_lanes(int last_seed_id) {
    start_lane_count = 0;
    for (int section = 0; section < MAX_START_SECTIONS && section < track.first_lap_sections; section++) {
        const learned_line* lines = get_library_section(section);
        int seeds = 0;
        for (int i = 0; i < LINES_PER_SECTION; i++) seeds += lines[i].point_count > 0 && lines[i].id <= last_seed_id;
        if (seeds <= LANE_COUNT) break;
        for (int i = 0; i < LINES_PER_SECTION; i++) {
            const path_point* points = get_line_points(&lines[i]);
            if (!points || lines[i].point_count <= 0 || lines[i].id > last_seed_id) continue;
            if (lines[i].point_count > MAX_START_LANE_POINTS) continue;
            start_lane& lane = start_lanes[start_lane_count++];
            lane.section = section;
            lane.point_count = lines[i].point_count;
            lane.section_time = lines[i].section_time;
            lane.pair_time = lines[i].pair_time;
            memcpy(lane.points, points, sizeof(path_point) * (size_t)lane.point_count);
        }
    }
}

// Whether a line of the section starts within half a grid place of p.
int has_line_starting_at(const learned_line* lines, const path_point* p) {
    const float reach = 0.5f * (float)GRID_SPACING;
    for (int i = 0; i < LINES_PER_SECTION; i++) {
        const path_point* first = get_line_points(&lines[i]);
        if (!first || lines[i].point_count <= 0) continue;
        const float dx = first->x - p->x, dz = first->z - p->z;
        if (dx * dx + dz * dz < reach * reach) return 1;
    }
    return 0;
}

// A place whose way out of the gate no ridden line follows keeps its seed
// lane there, in the first lap's sections out of the gate only: riders side
// by side at the gate then each leave on a line of their own, which fans
// them out into the lanes of the course, instead of all taking the one
// line a learner near them rode and meeting on it. Once the lanes have
// merged they ride the learned lines alone.
void restore_start_lanes(void) {
    for (int k = 0; k < start_lane_count; k++) {
        const start_lane& lane = start_lanes[k];
        learned_line* lines = get_library_section(lane.section);
        if (has_line_starting_at(lines, &lane.points[0])) continue;
        int free = -1;
        for (int i = 0; i < LINES_PER_SECTION && free < 0; i++)
            if (lines[i].point_count <= 0) free = i;
        if (free < 0) continue;
        learned_line* l = &lines[free];
        clear_learned_line(l);
        if (!set_line_points(l, lane.points, lane.point_count)) continue;
        l->section_time = lane.section_time;
        l->pair_time = lane.pair_time;
        l->id = ++line_library.running_line_id;
    }
}

// Every line the file of the reset brought, by id: the ones the learners
// rode came after them.
void drop_seed_lines(int last_seed_id) {
    for (int section = 0; section < get_library_section_count(); section++) {
        learned_line* lines = get_library_section(section);
        for (int i = 0; i < LINES_PER_SECTION; i++)
            if (lines[i].point_count > 0 && lines[i].id <= last_seed_id) clear_learned_line(&lines[i]);
    }
}

int get_last_line_id(void) {
    int last = 0;
    for (int section = 0; section < get_library_section_count(); section++) {
        const learned_line* lines = get_library_section(section);
        for (int i = 0; i < LINES_PER_SECTION; i++)
            if (lines[i].point_count > 0 && lines[i].id > last) last = lines[i].id;
    }
    return last;
}

// The grid of the track decides the learners' places; it is known once the
// track is loaded, so a first reset with no riders loads it, once for the
// three skills, with the first skill's lines. Each skill's own reset clears
// those and reads its own; all they leave behind is the running line id
// that the skill's lines are numbered on from, and the riding only
// compares ids with one another.
int load_track_to_learn(const char* track_folder) {
    static int line_up[RIDER_SLOT_COUNT];
    memset(line_up, 0, sizeof line_up);
    chosen_track_folder = track_folder;
    force_reload = 1;
    race_state.current_tic = LEARNING_SEED;
    reset_race(line_up, 0, 0, 0, LEARNING_LAPS, 0);
    if (!track.track_folder || !get_library_section_count()) {
        return fail_sample("Can't ride '%.900s' to learn its lines\n", track_folder);
    }
    return 1;
}

// One skill on the loaded track: the race reset reads the skill's seed
// lines, the learners ride until each has ridden every section, and their
// lines replace the file.
int learn_skill_lines(const char* track_folder, int skill) {
    static int line_up[RIDER_SLOT_COUNT];
    memset(line_up, 0, sizeof line_up);
    for (int k = 0; k < LEARNERS; k++) line_up[get_learner_place(k)] = LINE_UP_ROBOT;
    race_state.current_tic = LEARNING_SEED;
    reset_race(line_up, 0, 0, 0, LEARNING_LAPS, skill);
    const int last_seed_id = get_last_line_id();
    keep_start_lanes(last_seed_id);
    const int sections = get_library_section_count();
    race_state.race_start_tic = race_state.current_tic + race_state.gate_drop + START_DELAY_TICS;

    learner field[LEARNERS];
    int count = 0;
    for (int k = 0; k < LEARNERS; k++) {
        const int slot = get_learner_place(k);
        rider_slot* s = rider_slots[slot];
        if (!s) continue;
        field[count++] = {slot, get_robot_word(s, PERSONALITY_WORD)};
        set_robot_word(s, PERSONALITY_WORD, 0);
    }
    // A learner that went down for good is not waited for for ever. Once
    // the field is through (or the stragglers have had their time) and a
    // section still holds only its seed lanes, because every learner fell
    // there, the field rides on round the lap until one rides it cleanly.
    // While every section holds a ridden line, a learner that is through
    // leaves the world: it has nothing left to teach, and the physics of
    // the ones still riding is all the time the race takes.
    const int end = race_state.current_tic + MAX_LEARNING_SECONDS * TICS_PER_SECOND;
    int wait = end;
    while (race_state.current_tic < end) {
        int through = 0;
        for (int k = 0; k < count; k++) {
            const rider_slot* s = rider_slots[field[k].slot];
            through += !s || has_ridden_every_section(s);
        }
        if (through > 0 && wait == end) {
            wait = race_state.current_tic + STRAGGLER_SECONDS * TICS_PER_SECOND;
            if (wait > end) wait = end;
        }
        const int ridden = is_every_section_ridden(last_seed_id);
        if ((through == count || race_state.current_tic >= wait) && ridden) break;
        // Someone is still riding here, so the race goes on without the
        // ones that leave.
        int left = 0;
        for (int k = 0; k < count && ridden; k++) {
            const rider_slot* s = rider_slots[field[k].slot];
            if (!s || !has_ridden_every_section(s)) continue;
            free_race_slot(field[k].slot);
            left = 1;
        }
        if (left) classify_race();
        // The auto pilot sets the inputs the world tic then acts on; in the
        // world tic the rider is no robot, and its path is learnt.
        for (int k = 0; k < count; k++) {
            rider_slot* s = rider_slots[field[k].slot];
            if (!s) continue;
            set_robot_word(s, PERSONALITY_WORD, field[k].personality);
            step_auto_pilot(s);
            set_robot_word(s, PERSONALITY_WORD, 0);
        }
        step_world();
    }
    drop_seed_lines(last_seed_id);
    share_lap_sections();
    restore_start_lanes();
    if (count_sections_with_lines() != sections) {
        return fail_sample("Riding '%.900s' left %d of its %d sections without a line\n", track_folder,
                           sections - count_sections_with_lines(), sections);
    }
    options.learn_lines = 1;
    const int ok = write_learned_lines(get_lines_file_name(skill));
    options.learn_lines = 0;
    if (!ok) {
        char name[NAME_SIZE];
        snprintf(name, sizeof name, "@%s/%s", track_folder, get_lines_file_name(skill));
        return fail_file(name);
    }
    return 1;
}

// The child's data folders are the set's alone. The second, the install
// folder, would be the generator's own: a build folder of tens of
// thousands of files, listed, looked at and sorted by every child, and
// none of them read. It stands for the set instead, whose files then come
// twice and are found first where they always were.
void read_set_alone(void) {
    const char* set = get_data_folder(0);
    if (!set) return;
    setenv("KV_HOME", set, 1);
    free_data_folders();
}

// A track child's set-up: the game's state set up as the game sets it up,
// and the track loaded for its skills' children to ride. The simulation
// asks race control where a fallen rider should face, as in the game.
int load_track_state(const char* track_folder) {
    install_race_hooks();
    free_file_index();
    reset_start_options();
    reset_settings();
    derive_render_options();
    options.learn_lines = 0;
    // The child has no window: the track's and the bikes' pictures would
    // be read only to make no texture each time they are named, and the
    // roost's particles would fly only to be drawn.
    options.headless = 1;
    read_set_alone();
    build_file_index();
    create_physics_world();
    return load_track_to_learn(track_folder);
}

// Every byte, however many writes it takes, unless the other end is gone.
void send_bytes(int end, const void* bytes, size_t length) {
    for (size_t sent = 0; sent < length;) {
        const ssize_t n = write(end, (const char*)bytes + sent, length - sent);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        sent += (size_t)n;
    }
}

// The bytes read until length or the end; their count.
size_t receive_bytes(int end, void* bytes, size_t length) {
    size_t got = 0;
    while (got < length) {
        const ssize_t n = read(end, (char*)bytes + got, length - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += (size_t)n;
    }
    return got;
}

// A child that failed sends its failure's log line back for the caller to
// report.
void send_failure(int end) {
    const char* line = get_sample_data_failure();
    send_bytes(end, line, strlen(line));
}

// A child's failure line, read until the child closes its end as it exits.
void receive_failure(int end, char* line, size_t size) { line[receive_bytes(end, line, size - 1)] = 0; }

// The riding of a track, from its queueing until its children are waited
// for. A track child sets up the game's state and loads the track once,
// then forks a child for each skill from the loaded state, sends each
// skill child's process id up that skill's socket, and exits: the skill
// children are the caller's own from then on (it reaps its orphaned
// descendants), and it waits for them. A skill child rides once the caller
// tells it to go down its socket, and sends its failure line back up it.
// The caller tells a skill to go only while a processor is free for it, the
// first as the track starts: the loading rides on that skill's processor,
// so no more children ride at once than there are processors, and the
// first skills of a track start riding once it is loaded without waiting
// for the caller, which goes on writing the next track. Each child is
// deterministic on its own and writes only its own file, so the files are
// the same whatever the order they finish in, and the failure reported is
// the first skill's to fail, in queue order.
enum job_state { JOB_QUEUED, JOB_RUNNING, JOB_DONE };

struct skill_job {
    job_state state;          // queued until told to go, running until its child is waited for
    pid_t     child;          // 0 until the track child has sent it
    int       socket_end;     // the caller's end of the skill's socket pair; -1 when closed
    int       rode;           // 1 when the child wrote its lines
    int       logged;         // 1 when a child logged the failure line itself
    char      failure[1100];  // the failure line, a child's or ours about it
};

struct track_job {
    const char* track_folder;   // lives as long as the set's track tables
    job_state   state;          // running while its child loads the track
    pid_t       child;
    int         pipe_end;       // the read end of the track child's failure pipe; -1 when closed
    skill_job   skills[LINE_SKILLS];
};

track_job track_jobs[SAMPLE_TRACK_COUNT];
int       track_job_count;
int       reaping_orphans;      // 1 while this process reaps its orphaned descendants for the riding
int       reaped_orphans;       // whether it did before

// The processors this process may run on: the children ride no more at once.
int get_riding_slots(void) {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    const int count = CPU_COUNT(&set);
    return count > 0 ? count : 1;
}

int count_riding_skills(void) {
    int running = 0;
    for (int t = 0; t < track_job_count; t++)
        for (const skill_job& job : track_jobs[t].skills) running += job.state == JOB_RUNNING;
    return running;
}

void close_end(int* end) {
    if (*end >= 0) close(*end);
    *end = -1;
}

// A child holds none of the caller's ends: a pipe or socket reads its end
// only once every copy of the other end is closed.
void close_caller_ends(void) {
    for (int t = 0; t < track_job_count; t++) {
        track_job& track = track_jobs[t];
        close_end(&track.pipe_end);
        for (skill_job& job : track.skills) close_end(&job.socket_end);
    }
}

void fail_to_start(const track_job* track, skill_job* job) {
    snprintf(job->failure, sizeof job->failure, "Can't start riding '%.900s'\n", track->track_folder);
    job->state = JOB_DONE;
}

// What became of a skill's child, or of the track child when the skill had
// none: it rode when it exited with 0; else its own failure line, the
// signal that stopped it, or that it failed.
void settle_job(skill_job* job, const track_job* track, int skill, int waited, int status) {
    job->state = JOB_DONE;
    job->rode = waited && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    job->logged = job->failure[0] != 0;
    if (job->rode || job->logged) return;
    if (waited && WIFSIGNALED(status))
        snprintf(job->failure, sizeof job->failure, "Riding '%.900s' for its %s stopped on signal %d\n",
                 track->track_folder, get_lines_file_name(skill), WTERMSIG(status));
    else
        snprintf(job->failure, sizeof job->failure, "Riding a track to learn its lines failed\n");
}

// 1 when the child was waited for, its status in status.
int wait_for_child(pid_t child, int* status) {
    pid_t waited;
    do waited = waitpid(child, status, 0);
    while (waited < 0 && errno == EINTR);
    return waited == child;
}

// A skill child waits for its go, rides the skill and writes its lines.
[[noreturn]] void ride_skill(const char* track_folder, int skill, int socket_end) {
    char go;
    if (receive_bytes(socket_end, &go, 1) != 1) _exit(1);   // the caller is gone
    const int rode = learn_skill_lines(track_folder, skill);
    if (!rode) send_failure(socket_end);
    _exit(rode ? 0 : 1);
}

[[noreturn]] void ride_track(const char* track_folder, int pipe_end, const int socket_ends[LINE_SKILLS]) {
    close_caller_ends();
    if (!load_track_state(track_folder)) {
        send_failure(pipe_end);
        _exit(1);
    }
    for (int skill = 0; skill < LINE_SKILLS; skill++) {
        fflush(nullptr);
        const pid_t child = fork();
        if (child == 0) {
            close(pipe_end);
            for (int other = skill + 1; other < LINE_SKILLS; other++) close(socket_ends[other]);
            ride_skill(track_folder, skill, socket_ends[skill]);
        }
        if (child > 0) send_bytes(socket_ends[skill], &child, sizeof child);
        close(socket_ends[skill]);
    }
    _exit(0);
}

void tell_to_go(skill_job* job) {
    send(job->socket_end, "g", 1, MSG_NOSIGNAL);   // a child gone already shows as its end closing
    job->state = JOB_RUNNING;
}

void start_track(track_job* track) {
    int pipe_ends[2];
    int sockets[LINE_SKILLS][2];
    int made = 0;
    if (pipe(pipe_ends) == 0) {
        while (made < LINE_SKILLS && socketpair(AF_UNIX, SOCK_STREAM, 0, sockets[made]) == 0) made++;
        if (made < LINE_SKILLS) {
            close(pipe_ends[0]);
            close(pipe_ends[1]);
        }
    }
    if (made < LINE_SKILLS) {
        for (int k = 0; k < made; k++) {
            close(sockets[k][0]);
            close(sockets[k][1]);
        }
        for (skill_job& job : track->skills) fail_to_start(track, &job);
        track->state = JOB_DONE;
        return;
    }
    track->pipe_end = pipe_ends[0];
    for (int skill = 0; skill < LINE_SKILLS; skill++) track->skills[skill].socket_end = sockets[skill][0];
    fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        int socket_ends[LINE_SKILLS];
        for (int skill = 0; skill < LINE_SKILLS; skill++) socket_ends[skill] = sockets[skill][1];
        ride_track(track->track_folder, pipe_ends[1], socket_ends);
    }
    close(pipe_ends[1]);
    for (int skill = 0; skill < LINE_SKILLS; skill++) close(sockets[skill][1]);
    if (child < 0) {
        close_end(&track->pipe_end);
        for (skill_job& job : track->skills) {
            close_end(&job.socket_end);
            fail_to_start(track, &job);
        }
        track->state = JOB_DONE;
        return;
    }
    track->child = child;
    track->state = JOB_RUNNING;
    tell_to_go(&track->skills[0]);
}

// The track child has closed its pipe: it is gone or going, and every
// skill child it forked has its process id in its socket. A skill without
// a child shares what became of the track child.
void finish_track(track_job* track) {
    char failure[sizeof track->skills[0].failure];
    receive_failure(track->pipe_end, failure, sizeof failure);
    close_end(&track->pipe_end);
    int status = 0;
    const int waited = wait_for_child(track->child, &status);
    const int loaded = waited && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    track->state = JOB_DONE;
    for (int skill = 0; skill < LINE_SKILLS; skill++) {
        skill_job* job = &track->skills[skill];
        pid_t child = 0;
        if (recv(job->socket_end, &child, sizeof child, MSG_DONTWAIT) == (ssize_t)sizeof child && child > 0) {
            job->child = child;
            continue;
        }
        close_end(&job->socket_end);
        if (loaded) {
            fail_to_start(track, job);
        } else {
            snprintf(job->failure, sizeof job->failure, "%s", failure);
            settle_job(job, track, skill, waited, status);
        }
    }
}

// The skill child has closed its end: it has sent what it had to send and
// is gone or going.
void finish_skill(track_job* track, int skill) {
    skill_job* job = &track->skills[skill];
    receive_failure(job->socket_end, job->failure, sizeof job->failure);
    close_end(&job->socket_end);
    int status = 0;
    const int waited = wait_for_child(job->child, &status);
    settle_job(job, track, skill, waited, status);
}

// Starts queued tracks and tells queued skills to go, in queue order,
// while processors are free, and finishes the children that are through;
// with wait, sleeps until one is.
void run_riding_jobs(int wait) {
    const int slots = get_riding_slots();
    for (;;) {
        for (int t = 0; t < track_job_count; t++) {
            track_job* track = &track_jobs[t];
            if (track->state == JOB_QUEUED && count_riding_skills() < slots) start_track(track);
            if (track->state == JOB_QUEUED) break;
            for (skill_job& job : track->skills)
                if (job.state == JOB_QUEUED && count_riding_skills() < slots) tell_to_go(&job);
        }
        struct pollfd ends[SAMPLE_TRACK_COUNT * (LINE_SKILLS + 1)];
        track_job* polled_tracks[SAMPLE_TRACK_COUNT * (LINE_SKILLS + 1)];
        int polled_skills[SAMPLE_TRACK_COUNT * (LINE_SKILLS + 1)];   // -1 for the track child's pipe
        nfds_t count = 0;
        for (int t = 0; t < track_job_count; t++) {
            track_job* track = &track_jobs[t];
            if (track->state == JOB_RUNNING) {
                ends[count] = {track->pipe_end, POLLIN, 0};
                polled_tracks[count] = track;
                polled_skills[count++] = -1;
            }
            if (track->state != JOB_DONE) continue;
            for (int skill = 0; skill < LINE_SKILLS; skill++) {
                if (track->skills[skill].state != JOB_RUNNING) continue;
                ends[count] = {track->skills[skill].socket_end, POLLIN, 0};
                polled_tracks[count] = track;
                polled_skills[count++] = skill;
            }
        }
        if (count == 0) return;
        const int ready = poll(ends, count, wait ? -1 : 0);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return;
        for (nfds_t k = 0; k < count; k++) {
            if (!ends[k].revents) continue;
            if (polled_skills[k] < 0)
                finish_track(polled_tracks[k]);
            else
                finish_skill(polled_tracks[k], polled_skills[k]);
        }
    }
}

}   // namespace

int start_track_lines(const char* track_folder) {
    if (track_job_count == SAMPLE_TRACK_COUNT) return fail_sample("Can't start riding '%.900s'\n", track_folder);
    // The skill children outlive the track child that forked them; this
    // process, which waits for them, takes them over.
    if (!reaping_orphans) {
        if (prctl(PR_GET_CHILD_SUBREAPER, &reaped_orphans) != 0 || prctl(PR_SET_CHILD_SUBREAPER, 1) != 0)
            return fail_sample("Can't start riding '%.900s'\n", track_folder);
        reaping_orphans = 1;
    }
    track_job& track = track_jobs[track_job_count++];
    track = {};
    track.track_folder = track_folder;
    track.state = JOB_QUEUED;
    track.pipe_end = -1;
    for (skill_job& job : track.skills) {
        job.state = JOB_QUEUED;
        job.socket_end = -1;
    }
    run_riding_jobs(0);
    return 1;
}

int finish_track_lines(void) {
    run_riding_jobs(1);
    int ok = 1;
    for (int t = 0; t < track_job_count; t++)
        for (const skill_job& job : track_jobs[t].skills) {
            if (job.rode) continue;
            if (!job.logged) korl_log("%s", job.failure);
            keep_sample_failure(job.failure);
            ok = 0;
        }
    track_job_count = 0;
    if (reaping_orphans) prctl(PR_SET_CHILD_SUBREAPER, reaped_orphans);
    reaping_orphans = 0;
    return ok;
}
