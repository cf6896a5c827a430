// The points series of the sample data, "@rabbithill_cup.series": two rounds
// of two motos each on the sample track, against five riders of the robot
// roster. The game reads series files but writes only their progress, so
// the file follows the layout that race/points_series.h gives; a moto's
// round points are all 0 except on the second moto of each round, which
// ends it.
#include "tools/sample_data/sample_data.h"
#include "tools/sample_data/sample_data_local.h"

#include "core/stream.h"

namespace sample {

namespace {

const char SERIES_FILE[] = "@rabbithill_cup.series";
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

}   // namespace

int write_points_series(void) {
    stream* s = open_stream(SERIES_FILE, "wb");
    if (!s) return fail_file(SERIES_FILE);
    const int robots = (int)(sizeof SERIES_ROBOTS / sizeof SERIES_ROBOTS[0]);
    print_to_stream(s, "\"%s Cup\"\n%d Novice\n", SAMPLE_TRACK_NAME, robots);
    for (int number : SERIES_ROBOTS) print_to_stream(s, "%d ", number);
    const int rounds = 2, motos = 2;
    print_to_stream(s, "\n%d\n", rounds * motos);
    for (int round = 1; round <= rounds; round++) {
        for (int moto = 1; moto <= motos; moto++) {
            print_to_stream(s, "\"Round %d Moto %d\" %s 0 %d\n", round, moto, SAMPLE_TRACK_FOLDER, SERIES_LAPS);
            print_points(s, false);
            print_points(s, moto != motos);
        }
    }
    int ok = flush_stream(s) == 0;
    ok = close_stream(s) && ok;
    return ok ? 1 : fail_file(SERIES_FILE);
}

}   // namespace sample
