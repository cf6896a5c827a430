/*
 * Writes riders, lap layout and race clock straight into the globals. A non-null entry in
 * rider_slots also marks that the slot's record owns a gate_tics vector, so adding and clearing
 * riders both test it before freeing. Clearing must come before laps and riders are set, since it
 * wipes both.
 */
#include "race_fixture.h"

#include <string.h>

#include "race/network_view_local.h"
#include "race/race_state.h"
#include "sim/state_history.h"
#include "track/track.h"

void set_test_laps(int first_lap, int normal_lap) {
    track.first_lap_length = first_lap;
    track.normal_lap_length = normal_lap;
    // Both laps lie end to end, each counted from gate 0: lengths 2 and 3 give 0 1 0 1 2.
    for (int i = 0; i < first_lap + normal_lap; i++) track.lap_gates[i] = i < first_lap ? i : i - first_lap;
    track.first_lap_sections = first_lap;
    track.normal_lap_sections = normal_lap;
    track.gate_count = first_lap > normal_lap ? first_lap : normal_lap;
}

void set_test_gate_tics(rider_slot* rider, std::initializer_list<int> tics) {
    rider->gate_tics.count = 0;
    for (int tic : tics) append_vector(&rider->gate_tics, &tic);
    rider->gates_passed = (int)tics.size();
}

rider_slot* add_test_rider(int slot, int kind, std::initializer_list<int> tics) {
    rider_slot* rider = get_rider_slot_record(slot);
    // Refilling an occupied slot must free the old vector before memset wipes the record's hold on
    // it.
    if (rider_slots[slot]) free_vector(&rider->gate_tics);
    memset(rider, 0, sizeof *rider);
    create_vector(&rider->gate_tics, (int)sizeof(int));
    rider->slot_index = slot;
    snprintf(rider->number_text, sizeof rider->number_text, "%d", (10 + slot) % 1000);
    rider_slots[slot] = rider;
    rider_slot_kinds[slot] = kind;
    set_test_gate_tics(rider, tics);
    return rider;
}

void clear_test_race(void) {
    for (int slot = 0; slot < RIDER_SLOT_COUNT; slot++) {
        if (rider_slots[slot]) free_vector(&rider_slots[slot]->gate_tics);
        rider_slots[slot] = nullptr;
        rider_slot_kinds[slot] = LOCAL_RIDER;
    }
    clear_all_state_histories();
    memset(&race_state, 0, sizeof race_state);
    // These follow the memset, which would zero them.
    race_state.laps = race_state.laps_to_finish = 1;
    race_state.half_time_laps = NOT_YET_FIXED;
    running_count = final_count = race_over = 0;
    server_race = server_race_state{};
    viewed_slot = NO_SLOT;
    track.first_lap_length = track.normal_lap_length = track.gate_count = 0;
    track.first_lap_sections = track.normal_lap_sections = 0;
    track.track_folder = nullptr;
}
