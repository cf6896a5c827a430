#include "race/world_tic.h"

#include "core/memory.h"
#include "core/message_log.h"
#include "core/run_state.h"
#include "core/stream.h"
#include "race/auto_pilot.h"
#include "race/classification.h"
#include "race/demo_playback.h"
#include "race/gate_progress.h"
#include "race/line_learning.h"
#include "race/race_hooks.h"
#include "race/race_reset.h"
#include "race/robot_driving.h"
#include "race/server_race.h"
#include "race/track_script.h"
#include "sim/bike_collision.h"
#include "sim/bike_pairs.h"
#include "sim/bike_physics.h"
#include "sim/bike_placement.h"
#include "sim/body_contacts.h"
#include "sim/physics_world.h"
#include "sim/rider_build.h"
#include "sim/rider_setup.h"
#include "sim/rider_slot.h"
#include "sim/roost.h"
#include "sim/state_history.h"
#include "sim/state_pose.h"
#include "sim/suspension.h"
#include "sim/wheel_contact_cache.h"
#include "track/terrain.h"
#include "track/track.h"

#include <math.h>
#include <ode/ode.h>
#include <string.h>

float marker_fall[MAX_RIDER_SLOTS];
float marker_fall_speed[MAX_RIDER_SLOTS];
float start_spot[3];
int   false_start_hold;
int   best_lap_tics;
int   last_lap_tics;
int   suspension_graph_on;
int   telemetry_index = TELEMETRY_LENGTH;
int   test_every_bike_pair;
float telemetry[TELEMETRY_RINGS][TELEMETRY_LENGTH];

namespace {

bool physics_library_started = false;

// Riders that collide with each other this tic; rebuilt every tic.
rider_slot* pair_list[RIDER_SLOT_COUNT];
int         pair_count;

// The occupied slots in slot order, for the rotating roost order.
int occupied_slots[RIDER_SLOT_COUNT];

double get_race_seconds(int tic) { return tic * seconds_per_tic; }

// Within the 10 s after the gate drop, while the bars can still be leant on.
bool is_gate_window(int start_tic) {
    return get_race_seconds(race_state.current_tic) <= get_race_seconds(start_tic) + GATE_TEST_SECONDS;
}

// A rider leaning on a bar holds it only for a moment after the drop:
// a bike pressed against the bar (the throttle held through the drop)
// touches it every tic, and a bar held for as long as it is touched would
// stand across the course for the whole race with the bike stuck behind it.
static bool is_bar_holdable(int drop_tic) {
    return get_race_seconds(race_state.current_tic) < get_race_seconds(drop_tic) + GATE_BAR_HOLD_SECONDS;
}

statue* get_bar_statue(int grid_place) {
    int index = race_state.start_gate_objects[grid_place];
    if (index < 0 || index >= track.statues.count) return nullptr;
    return (statue*)get_vector_item(&track.statues, index);
}

// A history-driven bike against every start-gate bar; a bar it touches
// remembers the tic, which holds it in place this tic.
void collide_with_gate_bars(rider_slot* slot) {
    static const float IDENTITY[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int g = 0; g < race_state.grid_count; g++) {
        statue* s = get_bar_statue(g);
        if (!s || !s->shape) continue;
        // A statue that turns toward the viewer is drawn unrotated, so it collides so too.
        const float(*rotation)[3] = s->face_camera_distance != 0.0f ? IDENTITY : s->rotation;
        const float position[3] = {s->x, s->y, s->z};
        if (collide_bike_with_object(slot, s->shape, nullptr, position, rotation))
            s->last_contact_tic = race_state.current_tic;
    }
}

// A recorded state carries the tic after the one it was simulated in: the
// demo samples the riders once the clock has risen. A played rider is
// posed one tic ahead so that at every tic it stands where the live rider
// stood after that tic's physics, and it passes its gates on the live tics.
// Remote riders online are shown as their states say.
int get_pose_tic(void) {
    const int tic = get_display_tic();
    return demo_in && !is_online() ? tic + 1 : tic;
}

void pose_history_riders(void) {
    const int display_tic = get_pose_tic();
    const int version = get_playback_state_version();
    for (int n = 0; n < RIDER_SLOT_COUNT; n++) {
        rider_slot* slot = rider_slots[n];
        if (!slot || rider_slot_kinds[n] != HISTORY_RIDER) continue;
        packed_rider_state blend;
        history_sample sample;
        if (!sample_state_history(n, display_tic, &blend, &sample)) continue;
        apply_rider_states(slot, sample.current, sample.older, sample.newer, sample.tics_between, version);
    }
}

void sort_pair_list(void) { sort_riders_by_speed(pair_list, pair_count); }

void collide_offline(void) {
    for (int n = 0; n < RIDER_SLOT_COUNT; n++) {
        rider_slot* slot = rider_slots[n];
        if (!slot) continue;
        if (rider_slot_kinds[n] != HISTORY_RIDER) {
            pair_list[pair_count++] = slot;
            collide_rider_with_objects(slot);
        } else {
            empty_hook();
            if (is_gate_window(race_state.race_start_tic)) collide_with_gate_bars(slot);
        }
    }
    sort_pair_list();
    collide_bike_pairs(pair_list, pair_count, test_every_bike_pair);
}

// Whether a remote rider is too stale to collide with: its newest state is
// a second or more old.
bool is_stale_remote(int n) {
    return n != own_slot && race_state.current_tic - last_state_tic[n] >= HISTORY_STATE_FRESHNESS;
}

// Whether the rider is on the course: through at least one gate, not
// finished, and at none of its last four gates far behind the pace.
bool is_on_course(rider_slot* rider) {
    const int gates = get_gates_passed(rider);
    if (rider_finished(rider) || gates < 1) return false;
    for (int g = gates - 3 > 1 ? gates - 3 : 1; g <= gates; g++)
        if (rider_off_course(rider, g)) return false;
    return true;
}

bool can_ranking_tell(void) {
    return running_count > 1 &&
           (race_state.current_tic - race_state.race_start_tic) * seconds_per_tic >= off_course_bias;
}

void collide_online(void) {
    rider_slot* own = get_rider_slot(own_slot);
    if (!own) return;
    const bool racing = own_race_slot != NO_SLOT;
    const bool ranked = can_ranking_tell();
    // Once the ranking can tell, a rider on the course collides only with
    // the remote riders that are on it too; one who is off it himself (or
    // done) keeps every remote rider.
    const bool own_on_course = ranked && is_on_course(own);
    for (int n = 0; n < RIDER_SLOT_COUNT; n++) {
        rider_slot* slot = rider_slots[n];
        if (!slot || rider_slot_kinds[n] != HISTORY_RIDER) continue;
        if (is_stale_remote(n)) continue;
        if (own_on_course && !is_on_course(slot)) continue;
        pair_list[pair_count++] = slot;
        empty_hook();
        if (!racing && is_gate_window(race_state.race_start_tic)) collide_with_gate_bars(slot);
    }
    collide_rider_with_objects(own);
    if (!racing) return;
    sort_pair_list();
    for (int i = 0; i < pair_count; i++) {
        rider_slot* other = pair_list[i];
        if (other == own) continue;
        if (collide_bike_pair(own, other, 1)) wake_bike(other);
        if (is_bike_present(other)) collide_rider_with_objects(other);
    }
}

void throw_roost(void) {
    int n = 0;
    for (int s = 0; s < RIDER_SLOT_COUNT; s++)
        if (rider_slots[s]) occupied_slots[n++] = s;
    if (!n) return;
    const int first = (int)(((unsigned)race_state.current_tic) % (unsigned)n);
    for (int m = 0; m < n; m++) emit_wheel_roost(rider_slots[occupied_slots[(first + m) % n]]);
}

void record_tyre_ruts(void) {
    if (erode_amount <= 0) return;
    if (is_online() && own_race_slot == NO_SLOT) return;
    for (int n = 0; n < RIDER_SLOT_COUNT; n++)
        if (rider_slots[n] && rider_slot_kinds[n] != HISTORY_RIDER) update_tyre_ruts(rider_slots[n]);
}

void step_slots(void) {
    const bool online = is_online();
    gather_rider_frames();
    for (int n = 0; n < RIDER_SLOT_COUNT; n++) {
        rider_slot* slot = rider_slots[n];
        if (!slot) continue;
        const int kind = rider_slot_kinds[n];
        if (kind == ROBOT_RIDER) step_auto_pilot(slot);
        if (online && kind == HISTORY_RIDER) fade_bike_presence(slot);
        if (online && kind == LOCAL_RIDER) apply_false_start_rule(slot);
        step_bike_physics(slot);
        if (!online || kind == LOCAL_RIDER) update_gates_and_lines(slot);
        refresh_rider_frame(n);
    }
    release_rider_frames();
}

void update_telemetry(void) {
    if (!suspension_graph_on) return;
    if (telemetry_index >= TELEMETRY_LENGTH) {
        static const int CLEARED[] = {FORK_SPEED_RING, FORK_DAMPING_RING, SHOCK_SPEED_RING, SHOCK_DAMPING_RING};
        for (int ring : CLEARED) memset(telemetry[ring], 0, sizeof telemetry[ring]);
        telemetry_index = 0;
    }
    rider_slot* viewed = get_rider_slot(viewed_slot);
    if (!viewed) return;
    const int i = telemetry_index;
    get_fork_telemetry(viewed, &telemetry[FORK_TRAVEL_RING][i], &telemetry[FORK_SPEED_RING][i],
                       &telemetry[FORK_DAMPING_RING][i]);
    get_shock_telemetry(viewed, &telemetry[SHOCK_TRAVEL_RING][i], &telemetry[SHOCK_SPEED_RING][i],
                        &telemetry[SHOCK_DAMPING_RING][i]);
    telemetry_index = (i + 1) % TELEMETRY_LENGTH;
}

void tilt_bar_statue(statue* s, float fall) {
    float aligned[3][3];
    make_terrain_aligned_matrix(aligned, s->x, s->z, s->angle);
    const float a = fall * GATE_BAR_TILT;
    const float c = cosf(a), sn = sinf(a);
    const float tilt[3][3] = {{1, 0, 0}, {0, c, sn}, {0, -sn, c}};
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            s->rotation[i][j] = aligned[i][0] * tilt[0][j] + aligned[i][1] * tilt[1][j] + aligned[i][2] * tilt[2][j];
}

// The time trial's measured lap runs from gate index F - 1 to F + N - 1;
// 0 when a gate of it has no tic.
int get_measured_lap(const rider_slot* rider) {
    const int first = track.first_lap_length - 1, last = track.first_lap_length + track.normal_lap_length - 1;
    for (int g = first; g <= last; g++)
        if (get_rider_gate_tic(rider, g) == NOT_RECORDED) return 0;
    return get_rider_gate_tic(rider, last) - get_rider_gate_tic(rider, first);
}

void keep_best_lap(int tics) {
    if (tics > 0 && (best_lap_tics == 0 || tics < best_lap_tics)) best_lap_tics = tics;
}

// Copies the track's file from over to, in blocks; nothing when either
// cannot be opened.
void copy_track_file(const char* from, const char* to) {
    char* source_name = make_track_data_name(track.track_folder, from);
    char* target_name = make_track_data_name(track.track_folder, to);
    stream* source = open_stream(source_name, "rb");
    stream* target = source ? open_stream(target_name, "wb") : nullptr;
    if (target) {
        char block[1024];
        int n;
        while ((n = read_stream(source, block, (int)sizeof block)) > 0) write_stream(target, block, n);
        close_stream(target);
    }
    if (source) close_stream(source);
    free_memory(source_name);
    free_memory(target_name);
}

bool does_track_file_exist(const char* file) {
    char* name = make_track_data_name(track.track_folder, file);
    stream* s = open_stream(name, "rb");
    free_memory(name);
    if (!s) return false;
    close_stream(s);
    return true;
}

// Laps of the player and the ghost at the start of the tic; -1 when absent.
int player_laps_before = -1;
int ghost_laps_before = -1;

}  // namespace

void run_time_trial_laps(int player_laps, int ghost_laps) {
    rider_slot* player = rider_slots[0];
    rider_slot* ghost = rider_slots[1];
    if (ghost && get_rider_laps(ghost) != ghost_laps) keep_best_lap(get_measured_lap(ghost));
    if (!player || get_rider_laps(player) == player_laps) return;

    const int player_gates = get_gates_passed(player);
    const int ghost_gates = ghost ? get_gates_passed(ghost) : -1;
    close_demo_playback();
    record_demo_frame(1);
    end_demo_recording();
    for (int n = 1; n < RIDER_SLOT_COUNT; n++) free_race_slot(n);
    if (track.gate_count > 0) {
        const bool has_fast_lap = does_track_file_exist(FAST_LAP_FILE);
        const int lap = get_measured_lap(player);
        keep_best_lap(lap);
        last_lap_tics = lap;
        if (!has_fast_lap || (ghost_gates < player_gates && player_gates >= 0 && lap >= 1))
            copy_track_file(LAST_LAP_FILE, FAST_LAP_FILE);
    }
    const int gates = track.first_lap_length - 1 > 0 ? track.first_lap_length - 1 : 0;
    // The fast lap, new or old, rides again as the ghost from slot 1 on.
    open_demo_playback();
    const int ghosts = playback_count < RIDER_SLOT_COUNT - 1 ? playback_count : RIDER_SLOT_COUNT - 1;
    for (int z = 0; z < ghosts; z++) {
        const playback_rider& p = playback_riders[z];
        rider_slot* ghost = setup_rider_slot(map_bike_alias(p.bike_name ? p.bike_name : ""), z + 1, 0,
                                             p.number_text, p.rider_skin, p.helmet_skin, p.bike_skin, p.wheel_skin);
        if (!ghost) continue;
        rider_slots[z + 1] = ghost;
        rider_slot_kinds[z + 1] = HISTORY_RIDER;
        race_hooks.load_engine_sound(z + 1, ghost, p.bike_skin);
        deactivate_bike(ghost);
        truncate_rider_progress(ghost, gates);
        playback_slot_map[z] = z + 1;
    }
    truncate_rider_progress(player, gates);
    update_gates_and_lines(player);
    begin_demo_recording();
    record_demo_frame(1);
    classify_race();
}

void create_physics_world(void) {
    if (!physics_library_started) {
        dInitODE2(0);
        physics_library_started = true;
    }
    if (!physics_world) {
        physics_world = dWorldCreate();
        dWorldSetGravity(physics_world, 0, -32, 0);
    }
    if (!contact_joint_group) contact_joint_group = dJointGroupCreate(0);
}

void destroy_physics_world(void) {
    if (contact_joint_group) dJointGroupDestroy(contact_joint_group);
    if (physics_world) dWorldDestroy(physics_world);
    contact_joint_group = nullptr;
    physics_world = nullptr;
    if (physics_library_started) dCloseODE();
    physics_library_started = false;
}

void apply_false_start_rule(rider_slot* slot) {
    if (false_start_hold <= 0) {
        if (race_state.current_tic > race_state.race_start_tic) return;
        set_rider_sit_dab(slot, 1.0f);
        const dReal* p = dBodyGetPosition(get_bike_body(slot));
        const float dx = (float)p[0] - start_spot[0], dy = (float)p[1] - start_spot[1],
                    dz = (float)p[2] - start_spot[2];
        if (dx * dx + dy * dy + dz * dz >= FALSE_START_DISTANCE * FALSE_START_DISTANCE) {
            false_start_hold = (int)(FALSE_START_PENALTY_SECONDS / seconds_per_tic) +
                               (race_state.race_start_tic - race_state.current_tic);
            log_message("15 second false start penalty");
        }
        return;
    }
    false_start_hold--;
    set_rider_front_brake(slot, 1.0f);
    set_rider_rear_brake(slot, 1.0f);
    set_rider_back_up(slot, 0.0f);
    set_rider_clutch(slot, 0.0f);
    set_rider_throttle(slot, 0.0f);
    set_rider_sit_dab(slot, 1.0f);
}

void update_start_gate(void) {
    const int drop_tic = race_state.race_start_tic + race_state.display_delay;
    if (!is_gate_window(drop_tic)) return;
    const bool before_drop = race_state.current_tic < drop_tic;
    const int places = race_state.grid_count;
    if (before_drop)
        for (int g = 0; g < places; g++) {
            marker_fall[g] = GATE_BAR_STANDING;
            marker_fall_speed[g] = 0.0f;
        }
    for (int g = 0; g < places; g++) {
        statue* s = get_bar_statue(g);
        if (!s) continue;
        if (marker_fall[g] > 0.0f && !before_drop) {
            if (s->last_contact_tic == race_state.current_tic && is_bar_holdable(drop_tic)) {
                marker_fall_speed[g] = 0.0f;   // a rider leaning on the bar holds it
            } else {
                float speed = marker_fall_speed[g] + GATE_BAR_GRAVITY * (float)seconds_per_tic;
                float fall = marker_fall[g] - (float)seconds_per_tic * speed;
                marker_fall[g] = fall < 0.0f ? 0.0f : fall;
                marker_fall_speed[g] = speed > GATE_BAR_MAX_SPEED ? GATE_BAR_MAX_SPEED : speed;
            }
        }
        tilt_bar_statue(s, marker_fall[g]);
    }
}

void step_world(void) {
    call_tic_handler();
    pose_history_riders();
    if (time_trial) {
        player_laps_before = rider_slots[0] ? get_rider_laps(rider_slots[0]) : -1;
        ghost_laps_before = rider_slots[1] ? get_rider_laps(rider_slots[1]) : -1;
    }

    pair_count = 0;
    if (is_online())
        collide_online();
    else
        collide_offline();
    throw_roost();

    dWorldStep(physics_world, seconds_per_tic);
    dJointGroupEmpty(contact_joint_group);

    record_tyre_ruts();
    step_slots();
    update_particles();
    update_start_gate();

    race_state.current_tic++;
    if (is_online() && (race_state.current_tic & ONLINE_CLASSIFY_MASK) == ONLINE_CLASSIFY_MASK) classify_race();
    record_demo_frame(0);
    play_demo_frame();
    if (time_trial) run_time_trial_laps(player_laps_before, ghost_laps_before);
    update_telemetry();
}
