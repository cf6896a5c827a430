/*
 * Picks the picture and place of the flaggers' billboards from the race clock, the leader's
 * progress and the riders who are down. update_flaggers drives it: the start and finish flaggers
 * are set first, then the gates that fallen riders are heading for are flagged, and last the gate
 * flaggers read those flags. The flags in track.checkpoints are the link between the last two
 * steps, so their order matters. The phase and lap functions work out the numbers and change
 * nothing.
 */
#include "render/flagger_animation.h"

#include <math.h>

#include "core/run_state.h"
#include "gfx/textures.h"
#include "net/client_state.h"
#include "race/race_state.h"
#include "sim/rider_setup.h"
#include "sim/rider_slot.h"
#include "track/terrain.h"
#include "track/timing_gates.h"
#include "track/track.h"

namespace {


billboard* get_billboard(int index) {
    if (index < 0 || !track.billboards.items) return nullptr;
    return (billboard*)get_vector_item(&track.billboards, index);
}

// A new picture starts its animation from the current tic; the old one
// stops where it is.
void change_flagger_texture(billboard* b, unsigned int texture) {
    // Without this return the animation would start over at every call. Texture 0 stands for no
    // picture, with nothing to stop or start.
    if (b->texture == texture) return;
    if (b->texture) stop_texture_animation(b->texture);
    b->texture = texture;
    if (texture) start_texture_animation(texture, race_state.current_tic);
}

void update_start_flagger(double s, double drop) {
    const start_flagger_record& f = track.start_flagger;
    billboard* b = get_billboard(f.billboard);
    if (!b) return;
    const float u = get_start_flagger_walk(s, drop, f.walk_time);
    b->x = f.first_point[0] + (f.second_point[0] - f.first_point[0]) * u;
    b->z = f.first_point[2] + (f.second_point[2] - f.first_point[2]) * u;
    // Needs the new x and z, since the points' y values are heights above the ground under him,
    // not world heights.
    b->y = get_terrain_height(terrain_ptr, b->x, b->z) + f.first_point[1] + (f.second_point[1] - f.first_point[1]) * u;
    change_flagger_texture(b, f.textures[get_start_flagger_phase(s, drop, f.walk_time)]);
}

void update_finish_flagger(void) {
    billboard* b = get_billboard(track.finish_flagger.billboard);
    if (!b) return;
    // With nobody running the leader counts as having passed no gates.
    const int leader_gates = running_count > 0 ? running_order[0].gates_passed : 0;
    const int phase = get_finish_flagger_phase(leader_gates, track.first_lap_length, track.normal_lap_length);
    change_flagger_texture(b, track.finish_flagger.textures[phase]);
}

bool is_stale_remote_rider(int slot) {
    if (server_socket < 0 || rider_slot_kinds[slot] != HISTORY_RIDER || slot == own_slot) return false;
    return race_state.current_tic - last_state_tic[slot] >= STATE_STALE_TICS;   // a rider gone silent is not looked at
}

void flag_gates_ahead_of_fallen_riders(void) {
    // The flags are built afresh each time, so a gate is cleared once no fallen rider is heading
    // for it.
    for (int g = 0; g < MAX_GATES; g++) track.checkpoints[g].flagged = 0;
    const int sequence_length = track.first_lap_length + track.normal_lap_length;
    for (int i = 0; i < running_count && i < MAX_RIDER_SLOTS; i++) {
        const int slot = running_order[i].slot;
        const rider_slot* rider = get_rider_slot(slot);
        if (!rider || is_stale_remote_rider(slot) || !is_rider_down(rider)) continue;
        const int position = get_next_lap_position(running_order[i].gates_passed, track.first_lap_length,
                                                   track.normal_lap_length);
        if (position < 0 || position >= sequence_length || position >= LAP_ENTRIES) continue;
        int gate = track.lap_gates[position];
        // Some entries carry NO_SECTION_END on top of the gate number: NO_SECTION_END + 5 is gate
        // 5.
        if (gate >= NO_SECTION_END) gate -= NO_SECTION_END;
        if (gate >= 0 && gate < track.gate_count && gate < MAX_GATES) track.checkpoints[gate].flagged = 1;
    }
}

void update_gate_flaggers(void) {
    if (!track.flaggers.items) return;
    for (int i = 0; i < track.flaggers.count; i++) {
        const flagger* f = (const flagger*)get_vector_item(&track.flaggers, i);
        billboard* b = get_billboard(f->billboard);
        if (!b) continue;
        bool warned = false;
        for (int gate : f->gates)
            if (gate >= 0 && gate < track.gate_count && gate < MAX_GATES && track.checkpoints[gate].flagged) warned = true;
        // Set directly, not through change_flagger_texture, so no animation is started or stopped
        // here.
        b->texture = warned ? f->alternate_texture : f->normal_texture;
    }
}

}   // namespace

// With the drop at 30 s the picture changes at 30.1, 30.4 and 31 s, and again when the walk ends.
// A walk time of 0 skips phase 3.
int get_start_flagger_phase(double s, double drop, float walk_time) {
    if (s < drop + 0.1) return 0;
    if (s < drop + 0.4) return 1;
    if (s < drop + 1) return 2;
    if (s < drop + 1 + walk_time) return 3;
    return 4;
}

float get_start_flagger_walk(double s, double drop, float walk_time) {
    const double t = s - (drop + 1);
    // Without a walk time he jumps to the second point one second after the drop, and the division
    // is avoided.
    if (!(walk_time > 0)) return t >= 0 ? 1.0f : 0.0f;
    const double u = t / walk_time;
    return (float)(u < 0 ? 0 : u > 1 ? 1 : u);
}

int get_finish_flagger_phase(int g, int first, int normal) {
    // A lap counts as done one gate short of its length. With a first lap of 10 and normal laps of
    // 8, 9 gates make one lap and 17 make two.
    const int laps_done = (normal == 0 || g + 1 < first) ? 0 : (g - first + 1) / normal + 1;
    int laps = race_state.laps_to_finish;
    if (race_state.current_tic >= race_state.race_start_tic + race_state.time_limit) {
        const int lap_end = laps_done == 0 ? 0 : normal * (laps_done - 1) + first - 1;
        // Once time is up and the leader is exactly at a lap end, the extra laps count from that
        // lap. Only the local copy changes, not race_state.
        if (g == lap_end && laps_done + race_state.laps < laps) laps = laps_done + race_state.laps;
    }
    // The order decides ties: in a two-lap race with half time after lap 1, the leader starting
    // lap 2 gets the last-lap picture, not the half-way one.
    if (laps_done >= laps) return 3;
    if (laps == laps_done + 1) return 2;
    if (laps_done == race_state.half_time_laps) return 1;
    return 0;
}

int get_next_lap_position(int c, int first, int normal) {
    if (c < first) return c;
    if (normal == 0) return 0;
    // The sequence is the first lap followed by one normal lap, which repeats. With lengths 10 and
    // 8, 17 gates passed gives position 17 and 18 goes back to 10.
    return first + (c - first) % normal;
}

void update_flaggers(void) {
    if (track.first_lap_length + track.normal_lap_length <= 0) return;
    const double dt = seconds_per_tic;
    // The drop is rounded down to a whole second, while s keeps its fraction.
    const double drop = floor(race_state.gate_drop * dt);
    const double s = race_state.current_tic * dt;
    update_start_flagger(s, drop);
    update_finish_flagger();
    flag_gates_ahead_of_fallen_riders();
    update_gate_flaggers();
}
