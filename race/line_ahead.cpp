/*
 * Finds the point by falling back from one source to the next: a robot's own path, the fastest
 * learned line, then the next gate. The frame's position is written to out first, so a later step
 * may give up without writing and out still holds a usable point. The slot and the library are
 * only read.
 */
#include "race/line_ahead.h"

#include "race/gate_progress.h"
#include "race/line_library.h"
#include "race/robot_state.h"
#include "sim/rider_slot.h"
#include "track/timing_gates.h"
#include "track/track.h"

static const int POINTS_AHEAD = 4;
static const int MAX_SECTIONS_AHEAD = 2;

static void copy_point(const path_point* p, float out[3]) {
    out[0] = p->x;
    out[1] = p->y;
    out[2] = p->z;
}

// The slot with points and the least section time; slot 0 when none.
static const learned_line* get_fastest_line(int section_counter) {
    const learned_line* section = get_library_section(library_section(section_counter));
    if (!section) return nullptr;
    // Slot 0 is returned even when it is empty, so callers check the points themselves. The found
    // flag keeps an empty slot's time out of the comparison.
    const learned_line* best = &section[0];
    int found = 0;
    for (int i = 0; i < LINES_PER_SECTION; i++) {
        const learned_line* l = &section[i];
        if (l->point_count <= 0 || !get_line_points(l)) continue;
        if (!found || l->section_time < best->section_time) best = l;
        found = 1;
    }
    return best;
}

static void head_for_next_gate(const rider_slot* slot, float out[3]) {
    int first = track.first_lap_length, normal = track.normal_lap_length;
    if (track.gate_count <= 0 || first <= 0 || normal <= 0 || first + normal > LAP_ENTRIES) return;
    int passed = slot->gates_passed < 0 ? 0 : slot->gates_passed;
    int entry = passed < first ? track.lap_gates[passed] : track.lap_gates[first + (passed - first) % normal];
    // Entries from NO_SECTION_END up are gates that end no section; taking the offset off gives
    // the checkpoint index.
    int gate = entry >= NO_SECTION_END ? entry - NO_SECTION_END : entry;
    if (gate < 0 || gate >= track.gate_count) return;
    out[0] = track.checkpoints[gate].position[0];
    out[1] = track.checkpoints[gate].position[1];
    out[2] = track.checkpoints[gate].position[2];
}

void find_line_point_ahead(const rider_slot* slot, float out[3], int section_offset) {
    const dReal* f = dBodyGetPosition(slot->bodies[FRAME_BODY]);
    out[0] = (float)f[0];
    out[1] = (float)f[1];
    out[2] = (float)f[2];
    if (is_robot(slot)) {
        const path_point* p = (const path_point*)get_vector_item(&slot->robot_path, get_robot_word(slot, PATH_INDEX_WORD));
        if (p) copy_point(p, out);
        else head_for_next_gate(slot, out);
        return;
    }
    int passed = slot->gates_passed < 0 ? 0 : slot->gates_passed;
    int section = gate_to_section(passed) + section_offset;
    const learned_line* line = get_fastest_line(section);
    const path_point* points = line ? get_line_points(line) : nullptr;
    // The offset limit also ends the recursion below: starting from 0, two sections are searched
    // before the next gate is taken.
    if (!points || line->point_count <= 1 || section_offset >= MAX_SECTIONS_AHEAD) {
        head_for_next_gate(slot, out);
        return;
    }
    int count = line->point_count, nearest = 0;
    float best = 0;
    for (int k = 0; k < count; k++) {
        float dx = points[k].x - (float)f[0], dy = points[k].y - (float)f[1], dz = points[k].z - (float)f[2];
        float d = dx * dx + dy * dy + dz * dz;
        if (k == 0 || d < best) {
            best = d;
            nearest = k;
        }
    }
    // The rider is at or past the end of this line, so the nearest point is looked for afresh on
    // the next section's line.
    if (nearest == count - 1) {
        find_line_point_ahead(slot, out, section_offset + 1);
        return;
    }
    if (nearest + POINTS_AHEAD < count) {
        copy_point(&points[nearest + POINTS_AHEAD], out);
        return;
    }
    const learned_line* next = get_fastest_line(section + 1);
    const path_point* next_points = next ? get_line_points(next) : nullptr;
    if (!next_points || next->point_count <= 0) {
        copy_point(&points[nearest], out);
        return;
    }
    // With 20 points and the nearest at 18, k is 2: point 19 and then points 0, 1 and 2 of the
    // next line make the four. A shorter next line gives its last point.
    int k = nearest + POINTS_AHEAD - count;
    if (k > next->point_count - 1) k = next->point_count - 1;
    copy_point(&next_points[k], out);
}
