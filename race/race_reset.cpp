#include "race/race_reset.h"

#include "core/intern.h"
#include "core/loading_screen.h"
#include "core/memory.h"
#include "core/message_log.h"
#include "core/random.h"
#include "core/run_state.h"
#include "core/start_options.h"
#include "core/startup.h"
#include "gfx/model.h"
#include "gfx/texture_create.h"
#include "gfx/textures.h"
#include "platform/korl_log.h"
#include "race/auto_pilot.h"
#include "race/classification.h"
#include "race/demo_playback.h"
#include "race/gate_progress.h"
#include "race/line_graph.h"
#include "race/line_learning.h"
#include "race/line_library.h"
#include "race/points_series.h"
#include "race/race_hooks.h"
#include "race/server_race.h"
#include "race/track_script.h"
#include "race/world_tic.h"
#include "sim/bike_collision.h"
#include "sim/bike_placement.h"
#include "sim/physics_world.h"
#include "sim/rider_build.h"
#include "sim/rider_setup.h"
#include "sim/rider_slot.h"
#include "sim/roost.h"
#include "sim/state_history.h"
#include "track/erode_queue.h"
#include "track/terrain.h"
#include "track/timing_gates.h"
#include "track/track.h"

#include <math.h>
#include <ode/ode.h>
#include <stdio.h>
#include <string.h>

static const int TIMED_RACE_LAPS = 8;   // gate room reserved for a race against the clock

line_up_rider player_rider = {"cr125", "1", "Player", nullptr, nullptr, nullptr, nullptr};
const char*   chosen_track_folder;

int viewed_slot = NO_SLOT;
int force_reload;
track_camera free_camera = {0, 0, 0, {0, 0, 0, 0}, 90.0f, 0};

namespace {

const char ROBOT_RIDER_NAME[] = "Roborider";
const char PRACTICE_PERSONALITY[] = "tester";
const int  MAX_PLACEMENT_LIFTS = 4096;   // 1024 ft: a bike that still touches by then is left there

struct bike_alias {
    const char* old_name;
    const char* new_name;
};
const bike_alias BIKE_ALIASES[] = {
    {"crf250", "crf250(2008)"},
    {"kx250f", "kx250f(2008)"},
    {"rmz250", "rmz250(2008)"},
    {"yz250f", "yz250f(2008)"},
};

int line_up_codes[RIDER_SLOT_COUNT];
int roster_order[ROSTER_SIZE];

bool is_track_loaded(void) { return track.track_folder && terrain_ptr->grid_size > 0; }



const char* choose_track_folder(bool online) {
    if (online) return server_track_name;
    if (chosen_track_folder) return chosen_track_folder;
    return track.track_folder;
}

// Loads the chosen track when it is not the loaded one, when online (the
// server's copy may differ) or when a reload is asked for. 0 when no track
// could be loaded.
int load_chosen_track(const char* folder, bool online) {
    if (is_track_loaded() && !online && !force_reload && folder && !strcmp(folder, track.track_folder))
        return 1;
    force_reload = 0;
    if (track.track_folder) free_track();
    load_epoch++;
    model_generation++;
    texture_memory = 0;
    track.track_folder = folder ? intern_string(folder) : nullptr;
    if (load_track()) return 1;
    // A failed load may have made some of the track's lists already.
    free_track();
    return 0;
}

// The first slot of the line-up to view, with the codes it settles: one
// player at most, and a robot behind the menus when nobody rides.
void settle_viewed_slot(int* codes) {
    int first = NO_SLOT;
    for (int n = 0; n < RIDER_SLOT_COUNT && first == NO_SLOT; n++)
        if (codes[n]) first = n;
    if (first != NO_SLOT)
        viewed_slot = first;
    else if (playback_count > 0)
        viewed_slot = 0;   // the demo's first rider takes slot 0
    else
        codes[0] = LINE_UP_ROBOT;   // nobody rides: a robot laps behind the menus; the view stays
    bool player_seen = false;
    for (int n = 0; n < RIDER_SLOT_COUNT; n++) {
        if (codes[n] != LINE_UP_PLAYER) continue;
        if (player_seen) {
            codes[n] = LINE_UP_EMPTY;
        } else {
            viewed_slot = n;
            player_seen = true;
        }
    }
}

// Online grid places: the own rider at its race slot (the front of place 0
// when only watching), the remote riders behind the grid in turn, never on
// the own rider's place.
int get_online_grid_place(int code, int* remote_count) {
    if (code == LINE_UP_PLAYER) return own_race_slot != NO_SLOT ? own_race_slot : 0;
    int p = race_state.grid_count + (*remote_count)++;
    if (own_race_slot >= race_state.grid_count && own_race_slot != NO_SLOT && p >= own_race_slot) p++;
    return p;
}

int next_playback_rider;   // the next demo rider to place in an empty slot
int next_robot;            // the roster position the next robot takes

// The shuffled roster's entry at position p; positions past the roster
// start over, so that any number of robots has a rider.
const robot_roster_entry* get_roster_at(int p) { return get_robot_roster_entry(roster_order[p % ROSTER_SIZE]); }

// Swaps into the next robot's position the last entry after it whose bike
// name holds the text, or whose number text is the number.
void bring_roster_match_forward(const char* bike_text, const char* number) {
    for (int p = ROSTER_SIZE - 1; p > next_robot; p--) {
        const robot_roster_entry* e = get_roster_at(p);
        if (!e) continue;
        const bool match = bike_text ? e->bike_name && strstr(e->bike_name, bike_text)
                                     : e->number_text && !strcmp(e->number_text, number);
        if (!match) continue;
        int swap = roster_order[p];
        roster_order[p] = roster_order[next_robot];
        roster_order[next_robot] = swap;
        return;
    }
}

const robot_roster_entry* get_next_robot(line_up_rider* rider) {
    const robot_roster_entry* e = get_roster_at(next_robot);
    *rider = {e->bike_name, e->number_text, nullptr, e->rider_skin, e->helmet_skin, e->bike_skin, e->wheel_skin};
    return e;
}

line_up_rider get_playback_rider(int z) {
    const playback_rider& p = playback_riders[z];
    return {p.bike_name, p.number_text, p.rider_name, p.rider_skin, p.helmet_skin, p.bike_skin, p.wheel_skin};
}

line_up_rider get_server_rider(int n) {
    const slot_info_record& info = slot_info[n];
    return {info.bike_model, info.rider_number, info.rider_name, info.riding_gear, info.helmet,
            info.bike_graphics, info.wheels};
}

// Builds slot n for its code at grid place p; the slot stays empty (kind 1)
// when the code names nobody or the bike cannot be built.
void set_up_slot(int n, int code, int place, bool online) {
    rider_slot_kinds[n] = HISTORY_RIDER;
    line_up_rider rider = {};
    int kind = HISTORY_RIDER;
    const robot_roster_entry* robot = nullptr;
    switch (code) {
    case LINE_UP_PLAYER:
        kind = LOCAL_RIDER;
        rider = online ? get_server_rider(n) : player_rider;
        break;
    case LINE_UP_REMOTE:
        if (!online) return;
        rider = get_server_rider(n);
        break;
    case LINE_UP_EMPTY:
        // Offline the demo's riders take the empty slots while any is left.
        if (online || next_playback_rider >= playback_count) return;
        rider = get_playback_rider(next_playback_rider);
        playback_slot_map[next_playback_rider++] = n;
        break;
    case LINE_UP_ROBOT:
    case LINE_UP_ROBOT_125:
    case LINE_UP_ROBOT_250:
        kind = ROBOT_RIDER;
        if (code != LINE_UP_ROBOT) bring_roster_match_forward(code == LINE_UP_ROBOT_125 ? "125" : "250", nullptr);
        robot = get_next_robot(&rider);
        break;
    default:
        if (code < LINE_UP_SERIES_ROBOT) return;   // codes no caller makes leave their slot empty
        {
            char number[16];
            snprintf(number, sizeof number, "%d", code - LINE_UP_SERIES_ROBOT);
            bring_roster_match_forward(nullptr, number);
        }
        kind = ROBOT_RIDER;
        robot = get_next_robot(&rider);
        break;
    }
    const char* bike = map_bike_alias(rider.bike ? rider.bike : "");
    rider_slot* slot = setup_rider_slot(bike, n, kind != HISTORY_RIDER, rider.number ? rider.number : "",
                                        rider.rider_skin, rider.helmet_skin, rider.bike_skin, rider.wheel_skin);
    if (!slot) return;
    rider_slots[n] = slot;
    rider_slot_kinds[n] = kind;
    const char* name = kind == ROBOT_RIDER ? ROBOT_RIDER_NAME : rider.name;
    rider_names[n] = name ? intern_string(name) : nullptr;
    race_hooks.load_engine_sound(n, slot, rider.bike_skin);

    float x, z, heading;
    get_grid_position(place, &x, &z, &heading);
    place_bike_on_ground(slot, x, z, heading);

    if (kind == LOCAL_RIDER) {
        const dReal* p = dBodyGetPosition(get_bike_body(slot));
        for (int i = 0; i < 3; i++) start_spot[i] = (float)p[i];
        false_start_hold = 0;
    }
    if (kind == HISTORY_RIDER) {
        deactivate_bike(slot);
        set_rider_roll_damping(slot, 100.0f);
        set_rider_full_lock_speed(slot, 5.0f);
        set_rider_restricted_lock_speed(slot, 50.0f);
        set_rider_restricted_lock_angle(slot, 0.04363323f);
    } else {
        activate_bike(slot);
    }
    if (kind == ROBOT_RIDER) {
        set_auto_pilot_personality(slot, options.practice ? PRACTICE_PERSONALITY : robot->personality_name);
        next_robot++;
    }
}

void load_bikes(bool online) {
    static const char LOADING_BIKES[] = "Loading bikes";
    begin_loading_step(LOADING_BIKES);
    int remote_count = 0;
    next_playback_rider = 0;
    next_robot = 0;
    for (int n = 0; n < RIDER_SLOT_COUNT; n++) {
        const int code = line_up_codes[n];
        int place = n;
        if (online && code) place = get_online_grid_place(code, &remote_count);
        show_loading_progress(LOADING_BIKES);
        set_up_slot(n, code, place, online);
    }
    show_loading_done(LOADING_BIKES);
}

void log_texture_memory_used(void) {
    char line[64];
    snprintf(line, sizeof line, "%d MB texture memory used\n", (int)(texture_memory >> 20));
    log_message(line);
}

void load_learned_lines(int skill) {
    loaded_lines_skill = skill;
    read_learned_lines(skill);
    static const char ANALYZING[] = "Analyzing lines";
    begin_loading_step(ANALYZING);
    thin_learned_lines();
    analyze_lines();
    show_loading_done(ANALYZING);
}

}  // namespace

void free_race_slot(int n) {
    race_hooks.free_engine_sound(n);
    if (rider_slots[n]) free_rider_slot(rider_slots[n]);
    rider_slots[n] = nullptr;
    rider_slot_kinds[n] = HISTORY_RIDER;
    rider_names[n] = nullptr;
}

char* make_track_data_name(const char* folder, const char* file) {
    size_t length = strlen(folder) + strlen(file) + 2;
    char* name = (char*)xmalloc(length);
    snprintf(name, length, "@%s%s", folder, file);
    return name;
}

const char* map_bike_alias(const char* bike) {
    for (const bike_alias& alias : BIKE_ALIASES)
        if (!strcmp(alias.old_name, bike)) return alias.new_name;
    return bike;
}

void shuffle_roster_order(int order[ROSTER_SIZE], unsigned seed) {
    for (int i = 0; i < ROSTER_SIZE; i++) order[i] = i;
    seed_random(seed);
    for (int i = ROSTER_SIZE - 1; i >= 1; i--) {
        int j = (int)((get_random() >> 16) % (unsigned)i);
        int swap = order[i];
        order[i] = order[j];
        order[j] = swap;
    }
}

void get_grid_position(int place, float* x, float* z, float* heading) {
    if (race_state.grid_count >= 1) {
        const grid_slot& g = track.grid_slots[place % race_state.grid_count];
        const float row = (float)(place / race_state.grid_count) + GRID_FIRST_ROW;
        *heading = g.angle;
        *x = sinf(g.angle) * row * GRID_ROW_SPACING + g.x;
        *z = cosf(g.angle) * row * GRID_ROW_SPACING + g.z;
        return;
    }
    const float extent = terrain_ptr->extent;
    *x = (float)place * GRIDLESS_SPACING + extent / 2.0f;
    *z = extent / 2.0f;
    *heading = 0.0f;
}

void place_bike_on_ground(rider_slot* slot, float x, float z, float heading) {
    const terrain* t = terrain_ptr;
    float h = 0.0f;
    if (t->grid_size > 0 && t->heights) {
        const int last = t->grid_size - 1;
        int column = t->spacing > 0.0f ? (int)(x / t->spacing) : 0;
        int row = t->spacing > 0.0f ? (int)(z / t->spacing) : 0;
        column = column < 0 ? 0 : column > last ? last : column;
        row = row < 0 ? 0 : row > last ? last : row;
        h = t->heights[row * t->grid_size + column];
    }
    for (int lift = 0; lift < MAX_PLACEMENT_LIFTS; lift++) {
        reset_bike(slot);
        orient_bike(slot, 0.0f, 1.0f, 0.0f, heading);
        move_bike(slot, x, h, z);
        h += PLACEMENT_LIFT;
        const int touching = collide_bike_with_terrain(slot);
        // The test's contact joints must not act in the first world step.
        dJointGroupEmpty(contact_joint_group);
        if (!touching) break;
    }
}

void reset_race(const int* line_up, int play, int record, int time_limit, int laps, int skill) {
    const bool online = line_up && line_up == network_line_up;

    record_series_event();
    show_loading_message("Resetting...");
    korl_log("Resetting\n");
    loading_times.longest_delay = 0.0;
    loading_times.longest_text[0] = 0;

    shuffle_roster_order(roster_order, (unsigned)race_state.current_tic);

    static const char REMEMBERING[] = "Remembering lines";
    begin_loading_step(REMEMBERING);
    if (is_track_loaded()) {
        if (loaded_lines_skill != -1) write_learned_lines(get_lines_file_name(loaded_lines_skill));
        clear_line_library();
        close_demo_playback();
    }
    show_loading_done(REMEMBERING);
    // The tics since the last block go into the demo before it closes.
    record_demo_frame(1);
    end_demo_recording();
    close_demo_playback();

    static const char CLEANING[] = "Cleaning up";
    begin_loading_step(CLEANING);
    korl_log("Deallocating bikes\n");
    for (int n = 0; n < RIDER_SLOT_COUNT; n++) free_race_slot(n);
    running_count = 0;
    korl_log("Finished deallocating bikes\n");
    show_loading_done(CLEANING);

    race_state.current_tic = 0;
    race_state.time_limit = time_limit;
    race_state.laps = laps;
    race_state.gate_drop = (int)(GATE_DROP_SECONDS / seconds_per_tic);
    if (online) {
        race_state.race_start_tic = server_start_tic;
        erode_amount = -1;
        race_state.display_delay = own_race_slot != NO_SLOT ? 0 : WATCHING_DISPLAY_DELAY;
    } else {
        const double r = (double)(get_random() & 0x7fffffffu) * (1.0 / 2147483648.0);
        race_state.race_start_tic = (int)((13.0 + 2.0 * r) / seconds_per_tic);
        erode_amount = options.erode_setting;
        race_state.display_delay = 0;
    }
    time_trial = line_up ? 0 : 1;

    if (!online) {
        // Offline the client's tables hold nothing of a server's race.
        server_race = server_race_state{};
        clear_all_state_histories();
    }

    // A demo to play gives the track, and its header the start tic, the time
    // limit and the laps; one that does not open leaves the usual choice.
    const bool playing = play && !online && open_demo_playback() && demo_track;
    const char* folder = playing ? demo_track : choose_track_folder(online);

    free_track_script();
    race_hooks.free_script_sounds();

    if (!load_chosen_track(folder, online)) return;
    reset_erode_queue();

    char* script = make_track_data_name(track.track_folder, "/frills.js");
    start_track_script(script);
    free_memory(script);

    if (online) terrain_ptr->locked = 1;

    if (!line_up) {
        memset(line_up_codes, 0, sizeof line_up_codes);
        line_up_codes[0] = LINE_UP_PLAYER;
        last_lap_tics = 0;
        best_lap_tics = 0;
        race_state.current_tic = (int)(TIME_TRIAL_START_SECONDS / seconds_per_tic);
    } else {
        memcpy(line_up_codes, line_up, sizeof line_up_codes);
    }
    settle_viewed_slot(line_up_codes);

    load_learned_lines(skill);

    load_bikes(online);
    clear_all_state_histories();

    if (record) begin_demo_recording();

    reset_particles();
    reset_line_picks();

    log_texture_memory_used();
    purge_textures(0);
    purge_models(0);

    // Every gate of the race has its tic's room before the gate drops; a
    // race against the clock gets room for a good many laps and grows past
    // them as before.
    const int reserved_laps = race_state.time_limit == 0 && race_state.laps > 0 ? race_state.laps : TIMED_RACE_LAPS;
    const int race_gates = track.first_lap_length + (reserved_laps - 1) * track.normal_lap_length + 1;
    for (int n = 0; n < RIDER_SLOT_COUNT; n++) {
        if (!rider_slots[n]) continue;
        reserve_rider_gate_tics(rider_slots[n], race_gates);
        reserve_robot_path(rider_slots[n]);
    }

    if (race_state.time_limit == 0) {
        race_state.laps_to_finish = race_state.laps;
        race_state.half_time_laps = (race_state.laps + 1) / 2;
    } else {
        race_state.laps_to_finish = NOT_YET_FIXED;
        race_state.half_time_laps = NOT_YET_FIXED;
    }
    for (int g = 0; g < MAX_RIDER_SLOTS; g++) {
        marker_fall[g] = GATE_BAR_STANDING;
        marker_fall_speed[g] = 0.0f;
    }

    if (time_trial) restart_time_trial();
    korl_log("Max loading delay was %f (%s)\n", loading_times.longest_delay, loading_times.longest_text);

    record_demo_frame(1);
    play_demo_frame();
    race_over = 0;
    classify_race();
    if (!get_rider_slot(viewed_slot) && running_count > 0) viewed_slot = running_order[0].slot;
    dJointGroupEmpty(contact_joint_group);
    if (rider_slot* viewed = get_rider_slot(viewed_slot); viewed && rider_slot_kinds[viewed_slot] == LOCAL_RIDER)
        race_hooks.apply_bike_setup(viewed);
    race_hooks.take_setup_snapshot();
    if (rider_slot* viewed = get_rider_slot(viewed_slot)) {
        const dReal* p = dBodyGetPosition(get_bike_body(viewed));
        free_camera.x = (float)p[0];
        free_camera.y = (float)p[1] + FREE_CAMERA_LIFT;
        free_camera.z = (float)p[2];
    }
    set_process_priority();
}

void restart_time_trial(void) {
    close_demo_playback();
    record_demo_frame(1);
    end_demo_recording();
    for (int n = 1; n < RIDER_SLOT_COUNT; n++) free_race_slot(n);
    rider_slot* player = rider_slots[0];
    const int first = track.first_lap_length, normal = track.normal_lap_length;
    int gates = 0;
    if (player && track.gate_count > 0) {
        gates = first - 3 > 0 ? first - 3 : 0;
        const int gate = get_lap_gate(normal ? gates : 0);
        const checkpoint& c = track.checkpoints[gate >= 0 ? gate : 0];
        place_bike_on_ground(player, c.position[0], c.position[2], atan2f(-c.direction[0], -c.direction[2]));
    }
    dJointGroupEmpty(contact_joint_group);
    if (player) truncate_rider_progress(player, gates);
    last_lap_tics = 0;
    classify_race();
}
