/*
 * Turns a rider's count of passed gates and his vector of gate tics into laps, lap times, sections
 * and the finish, with the lap lengths read from the global track. Storing a tic leaves
 * gates_passed alone, so a caller must move both, while truncating sets both. Laps follow from
 * gates_passed by arithmetic; lap times and finishing also read the tics, and give nothing where a
 * tic they need is NOT_RECORDED.
 */
#include "race/gate_progress.h"

#include "core/memory.h"
#include "core/run_state.h"
#include "race/race_state.h"
#include "sim/rider_slot.h"
#include "track/track.h"

int has_timing_gates(void) {
    return track.first_lap_length + track.normal_lap_length > 0;
}

int get_lap_end_gate(int lap) {
    if (lap <= 0) return 0;
    return track.first_lap_length + (lap - 1) * track.normal_lap_length - 1;
}

// With F = 5 and N = 4, 4 gates are no lap, 5 to 8 are one and 9 are two.
int get_laps_for_gates(int gates) {
    const int first = track.first_lap_length;
    const int normal = track.normal_lap_length;
    if (!has_timing_gates() || normal == 0 || gates < first) return 0;
    return (gates - first) / normal + 1;
}

int get_gates_passed(const rider_slot* rider) {
    return rider->gates_passed;
}

int get_rider_gate_tic(const rider_slot* rider, int gate) {
    if (gate < 0 || gate >= rider->gate_tics.count) return NOT_RECORDED;
    return ((const int*)rider->gate_tics.items)[gate];
}

// Room for gate index gate, grown in one step so that a failure leaves the
// tics as they were; 0 when it cannot be had.
static int make_room_for_gate(vector* tics, int gate) {
    // Doubling from 16 gives gate 16 a capacity of 32. Callers keep gate within MAX_GATE_INDEX, so
    // the doubling stays far inside an int.
    if (gate < tics->capacity) return 1;
    int capacity = tics->capacity > 0 ? tics->capacity : 16;
    while (capacity <= gate) capacity *= 2;
    tics->element_size = (int)sizeof(int);
    return reserve_vector(tics, capacity);
}

void set_rider_gate_tic(rider_slot* rider, int gate, int tic) {
    if (gate < 0 || gate > MAX_GATE_INDEX) return;
    vector* tics = &rider->gate_tics;
    if (!make_room_for_gate(tics, gate)) return;
    int* items = (int*)tics->items;
    while (tics->count <= gate) items[tics->count++] = NOT_RECORDED;
    items[gate] = tic;
}

void reserve_rider_gate_tics(rider_slot* rider, int gates) {
    if (gates < 1 || gates > MAX_GATE_INDEX) return;
    make_room_for_gate(&rider->gate_tics, gates - 1);
}

void truncate_rider_progress(rider_slot* rider, int gates) {
    // This test needs the old gates_passed, so it comes before the assignment below. A move
    // forward adds no tics: the new gates read as NOT_RECORDED.
    if (gates < rider->gates_passed) rider->finished = 0;
    if (gates < 0) gates = 0;
    if (rider->gate_tics.count > gates) rider->gate_tics.count = gates;
    rider->gates_passed = gates;
    rider->down_flag = 0;
}

int get_rider_laps(const rider_slot* rider) {
    return get_laps_for_gates(rider->gates_passed);
}

// The gate that ends a lap counts as gate 1 of the next: with F = 5 and N = 4, 4 gates passed give
// 4, 5 give 1 and 8 give 4.
int get_gate_in_lap(const rider_slot* rider) {
    if (!has_timing_gates()) return 0;
    const int first = track.first_lap_length;
    const int normal = track.normal_lap_length;
    if (normal == 0 || rider->gates_passed < first) return rider->gates_passed;
    return (rider->gates_passed - first) % normal + 1;
}

float get_lap_time(const rider_slot* rider, int lap) {
    if (!has_timing_gates()) return 0.0f;
    const int laps = get_rider_laps(rider);
    if (lap < 0) lap = laps;
    if (lap <= 0 || lap > laps) return 0.0f;
    int start;
    if (lap == 1) {
        start = race_state.race_start_tic;
    } else {
        start = get_rider_gate_tic(rider, get_lap_end_gate(lap - 1));
    }
    const int end = track.first_lap_length > 0 || lap > 1 ? get_rider_gate_tic(rider, get_lap_end_gate(lap))
                                                          : NOT_RECORDED;
    if (start == NOT_RECORDED || end == NOT_RECORDED) return 0.0f;
    return (float)((double)(end - start) * seconds_per_tic);
}

// Compares the tic of the rider's latest lap end with that of the leader's final gate. With F = 5,
// N = 4 and 3 laps the final gate is 12; a rider with 10 gates is judged by gate 8, and one
// without a full lap by gate 0.
int rider_finished(rider_slot* rider) {
    if (!has_timing_gates()) return 0;
    if (rider->finished) return 1;
    const int final_gate = race_state.laps_to_finish == 0 ? 0 : get_lap_end_gate(race_state.laps_to_finish);
    if (running_count <= 0) return 0;
    const rider_slot* leader = get_rider_slot(running_order[0].slot);
    if (!leader || leader->gates_passed <= final_gate) return 0;
    const int done = get_rider_gate_tic(leader, final_gate);
    if (done == NOT_RECORDED) return 0;

    const int first = track.first_lap_length;
    const int normal = track.normal_lap_length;
    int lap_end = 0;
    if (normal != 0 && rider->gates_passed >= first) lap_end = first + normal * ((rider->gates_passed - first) / normal) - 1;
    const int tic = get_rider_gate_tic(rider, lap_end);
    if (tic == NOT_RECORDED || tic < done) return 0;
    rider->finished = 1;
    return 1;
}

// A gate that ends a section still belongs to it, since the loops stop before gate. With F = 5 and
// N = 4, gate 11 lies in the lap that starts at 9, so one full normal lap is added and then the
// section ends at 9 and 10.
int gate_to_section(int gate) {
    const int first = track.first_lap_length;
    const int normal = track.normal_lap_length;
    if (gate < first) {
        int sections = 0;
        for (int i = 0; i < gate; i++)
            if (track.lap_gates[i] < NO_SECTION_END) sections++;
        return sections;
    }
    if (normal <= 0) return track.first_lap_sections;
    const int laps = (gate - first) / normal;
    const int lap_start = gate - (gate - first) % normal;
    int sections = track.first_lap_sections + laps * track.normal_lap_sections;
    for (int i = lap_start; i < gate; i++)
        if (track.lap_gates[first + (i - first) % normal] < NO_SECTION_END) sections++;
    return sections;
}
