#include "race/auto_pilot.h"

#include <stdio.h>

// Entries 1..3 are named for how they ride: a steady novice, a racer who
// eases off when far ahead, and a quick starter.
const personality personality_table[PERSONALITY_COUNT] = {
    {"empty", 0, 0, 0.0f, 0.0f, 0.0f},
    {"steady", 0, 0, 1.0f, 0.2f, 0.4f},
    {"racer", 2, 1, 10.0f, 0.2f, 0.4f},
    {"quick", 1, 0, 10.0f, 0.0f, 0.1f},
    {"tester", 3, 3, 1.0f, 0.2f, 0.4f},
};

static const char* const TWO_STROKES[4] = {"cr125", "kx125", "rm125", "yz125"};
static const char* const TWO_STROKE_SKINS[4] = {"@cr125-alt1.png", "@kx125-alt1.png", "@rm125-alt1.png",
                                                "@yz125-alt1.png"};
static const char* const FOUR_STROKES[5] = {"crf250(2018)", "kx250f(2018)", "rmz250(2018)", "yz250f(2018)",
                                            "250sxf(2018)"};
static const char* const FOUR_STROKE_SKINS[5][2] = {
    {"@crf250(2018)-alt1.png", "@crf250(2018)-alt2.png"}, {"@kx250f(2018)-alt1.png", "@kx250f(2018)-alt2.png"},
    {"@rmz250(2018)-alt1.png", "@rmz250(2018)-alt2.png"}, {"@yz250f(2018)-alt1.png", "@yz250f(2018)-alt2.png"},
    {"@250sxf(2018)-alt1.png", "@250sxf(2018)-alt2.png"}};
static const char* const RIDER_SKINS[3] = {"@rider_body-alt1.png", "@rider_body-alt2.png", "@rider_body-alt3.png"};
static const char* const HELMET_SKINS[3] = {"@rider_head-alt1.png", "@rider_head-alt2.png", "@rider_head-alt3.png"};
static const char* const WHEEL_SKINS[2] = {"@wheels-alt1.png", "@wheels-alt2.png"};

static robot_roster_entry roster[ROBOT_ROSTER_SIZE];
static char numbers[ROBOT_ROSTER_SIZE][4];

// The rows follow a pattern, so they are laid out once from it: 20 on the
// four 125 cc two-strokes (five each, the first of each five in its own
// colours), 20 steady and 20 racers on 250 cc four-strokes, and 20 quick
// starters on 250 cc four-strokes, all in their own colours.
static void fill_roster(void) {
    for (int i = 0; i < ROBOT_ROSTER_SIZE; i++) {
        robot_roster_entry& e = roster[i];
        snprintf(numbers[i], sizeof numbers[i], "%d", 20 + i);
        e.number_text = numbers[i];
        e.rider_skin = RIDER_SKINS[i % 3];
        e.helmet_skin = HELMET_SKINS[(i / 3) % 3];
        e.bike_skin = e.wheel_skin = nullptr;
        if (i < 20) {
            e.personality_name = "racer";
            e.bike_name = TWO_STROKES[i / 5];
            if (i % 5 == 0) e.bike_skin = TWO_STROKE_SKINS[i / 5], e.wheel_skin = WHEEL_SKINS[0];
        } else {
            e.personality_name = i < 40 ? "steady" : i < 60 ? "racer" : "quick";
            e.bike_name = FOUR_STROKES[i % 5];
            if (i >= 60) e.bike_skin = FOUR_STROKE_SKINS[i % 5][i % 2], e.wheel_skin = WHEEL_SKINS[i % 2];
        }
    }
}

const robot_roster_entry* get_robot_roster_entry(int index) {
    if (index < 0 || index >= ROBOT_ROSTER_SIZE) return nullptr;
    if (!roster[0].number_text) fill_roster();
    return &roster[index];
}
