/*
 * Weak definitions that give way at link time to strong ones of the same name.
 */
#include "race/race_progress_local.h"

#include "track/track.h"

__attribute__((weak)) int gate_to_section(int gate) {
    const int first = track.first_lap_length, normal = track.normal_lap_length;
    int sections = 0;
    if (gate <= first) {
        for (int i = 0; i < gate && i < LAP_ENTRIES; i++)
            if (track.lap_gates[i] < NO_SECTION_END) sections++;
        return sections;
    }
    if (normal <= 0) return track.first_lap_sections;
    // With first 5 and normal 4, gate 14 makes 2 whole laps plus 1 entry, read at lap_gates[5].
    const int laps = (gate - first) / normal;
    sections = track.first_lap_sections + laps * track.normal_lap_sections;
    for (int i = 0; i < (gate - first) % normal; i++)
        if (track.lap_gates[first + i] < NO_SECTION_END) sections++;
    return sections;
}

__attribute__((weak)) void classify_race(void) {}
