#include "race/line_ahead.h"

#include "sim/rider_slot.h"
#include "track/timing_gates.h"
#include "track/track.h"

void find_line_point_ahead(const rider_slot* slot, float out[3], int section_offset) {
    (void)section_offset;
    const dReal* p = dBodyGetPosition(slot->bodies[FRAME_BODY]);
    out[0] = (float)p[0];
    out[1] = (float)p[1];
    out[2] = (float)p[2];
    int first = track.first_lap_length, normal = track.normal_lap_length;
    if (track.gate_count <= 0 || first <= 0 || normal <= 0 || first + normal > LAP_ENTRIES) return;
    int passed = slot->gates_passed < 0 ? 0 : slot->gates_passed;
    int entry = passed < first ? track.lap_gates[passed] : track.lap_gates[first + (passed - first) % normal];
    int gate = entry >= NO_SECTION_END ? entry - NO_SECTION_END : entry;
    if (gate < 0 || gate >= track.gate_count) return;
    out[0] = track.checkpoints[gate].position[0];
    out[1] = track.checkpoints[gate].position[1];
    out[2] = track.checkpoints[gate].position[2];
}
