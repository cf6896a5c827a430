// The points series of the sample data: "@rabbithill_cup.series", two
// rounds of two motos each on the sample track, and "@skarvo_tour.series",
// one moto on each of the three tracks; both against five riders of the
// robot roster. The game reads series files but writes only their progress,
// so the files follow the layout that race/points_series.h gives; a moto's
// round points are all 0 except on the last moto of its round, which ends
// it.
#include "tools/sample_data/sample_data.h"
#include "tools/sample_data/sample_data_local.h"

#include "core/stream.h"

#include <stdio.h>

namespace sample {

namespace {

const int  SERIES_ROBOTS[] = {24, 43, 51, 66, 88};   // roster numbers: a 125, two steady 250s, a racer, a quick starter
const int  SERIES_LAPS = 3;
const int  FILE_POINTS = 40;
// Points by finishing place, the same table for the round standings.
const int  PLACE_POINTS[] = {25, 22, 20, 18, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1};
const int  PLACE_POINT_COUNT = (int)(sizeof PLACE_POINTS / sizeof PLACE_POINTS[0]);

void print_points(stream* s, bool zero) {
    for (int i = 0; i < FILE_POINTS; i++) print_to_stream(s, "%d ", !zero && i < PLACE_POINT_COUNT ? PLACE_POINTS[i] : 0);
    print_to_stream(s, "\n");
}

// A round of the series: its track and its name's first words.
struct series_round {
    const char* folder;
    const char* name;
};

int write_series(const char* file, const char* title, const series_round* rounds, int round_count, int motos) {
    stream* s = open_stream(file, "wb");
    if (!s) return fail_file(file);
    const int robots = (int)(sizeof SERIES_ROBOTS / sizeof SERIES_ROBOTS[0]);
    print_to_stream(s, "\"%s\"\n%d Novice\n", title, robots);
    for (int number : SERIES_ROBOTS) print_to_stream(s, "%d ", number);
    print_to_stream(s, "\n%d\n", round_count * motos);
    for (int round = 0; round < round_count; round++) {
        for (int moto = 1; moto <= motos; moto++) {
            if (motos > 1)
                print_to_stream(s, "\"%s %d Moto %d\" %s 0 %d\n", rounds[round].name, round + 1, moto,
                                rounds[round].folder, SERIES_LAPS);
            else
                print_to_stream(s, "\"%s\" %s 0 %d\n", rounds[round].name, rounds[round].folder, SERIES_LAPS);
            print_points(s, false);
            print_points(s, moto != motos);
        }
    }
    int ok = flush_stream(s) == 0;
    ok = close_stream(s) && ok;
    return ok ? 1 : fail_file(file);
}

}   // namespace

int write_points_series(void) {
    char title[64];
    snprintf(title, sizeof title, "%s Cup", SAMPLE_TRACK_NAME);
    static const series_round CUP[] = {{SAMPLE_TRACK_FOLDER, "Round"}, {SAMPLE_TRACK_FOLDER, "Round"}};
    static const series_round TOUR[] = {{"rabbithill", "Rabbit Hill"}, {"ironbowl", "Iron Bowl"}, {"longridge", "Long Ridge"}};
    return write_series("@rabbithill_cup.series", title, CUP, 2, 2) &&
           write_series("@skarvo_tour.series", "Skarvo Tour", TOUR, 3, 1);
}

}   // namespace sample
