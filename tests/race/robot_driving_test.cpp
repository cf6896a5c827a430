/*
 * Checks the decisions that ride a computer-controlled bike: turning, noticing other riders,
 * speed, lean and steer, throttle, the start gate and recovery. Most tests walk a table of named
 * cases; SCOPED_TRACE adds the case name to a failure, and EXPECT lets the remaining cases still
 * run. The table rows are aggregate initialisers, so their values must stay in the order of the
 * struct fields. The start gate differs from the rest: its progress lives in a float that goes in
 * by address and comes back changed, and its random draw is a function argument, which lets the
 * tests feed it known numbers.
 */
#include <gtest/gtest.h>

#include "race/auto_pilot.h"
#include "race/robot_driving.h"

#include <math.h>

namespace {

// Serves as a lean limit wide enough to stay out of the way: the first lean case asks for 0.5 * 4
// = 2, which is below it.
const float PI_F = 3.14159265f;

// The sign of the radius gives the side, positive for positive lateral. A target with forward at
// or below zero gets the fixed radius 10 on its own side, and lateral 0 falls to the positive
// side. A present turn of 0 stands for riding straight, not for a circle of no size.
TEST(robot_driving, turn_radius_bends_the_aim_against_the_present_turn) {
    struct radius_case { const char* name; float lateral, forward, current, expect; };
    const radius_case CASES[] = {
        {"behind to the side axis: a hard turn", 3, -1, 50, 10},
        {"behind to the other side", -3, 0, 50, -10},
        {"level with the bike counts as behind", 0, 0, 0, 10},
        {"riding straight: the aim is pushed out three times", 5, 5, 0, 15},
        {"the other side", -5, 5, 0, -15},
        {"a target on the present circle keeps it", 10, 10, 10, 10},
        {"straight ahead while turning: counter the turn", 0, 20, 20, -48.786797f},
        {"nearly straight present turn", 4, 20, -1e6f, 22.666578f},
    };
    for (const radius_case& c : CASES) {
        SCOPED_TRACE(c.name);
        // The tolerance is relative, one part in ten thousand, because the radii differ widely in
        // size. A case expecting exactly 0 would get no tolerance at all.
        EXPECT_NEAR(compute_turn_radius(c.lateral, c.forward, c.current), c.expect, fabsf(c.expect) * 1e-4f);
    }
    float straight = compute_turn_radius(0, 10, 0);
    // Infinity would pass the size check below, so finiteness needs a check of its own.
    EXPECT_TRUE(isfinite(straight));
    EXPECT_GT(fabsf(straight), 1e6f) << "dead ahead is a very wide circle, not a division by zero";
}

// Identity axes, so local x and z offsets add directly to world x and z. Forward is negative z,
// which is why the rectangles below reach from -14 ahead to 4 behind.
robot_axes axes_towards_minus_z(void) {
    robot_axes a = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    return a;
}

TEST(robot_driving, rectangle_corners_go_round_in_order) {
    robot_axes a = axes_towards_minus_z();
    const double centre[3] = {1, 0, 2};
    double c[4][3];
    // The four numbers are the low x, low z, high x and high z offsets from the centre. Here x
    // runs from 1 - 2 = -1 to 1 + 2 = 3, and z from 2 - 14 = -12 to 2 + 4 = 6.
    rect_corners(c, centre, &a, -2, -14, 2, 4);
    // Each pair is x and z. Neighbouring corners differ in one coordinate only, so consecutive
    // corners, and the last with the first, form the edges; a crossed order would describe a
    // different shape.
    const double expect[4][2] = {{-1, -12}, {-1, 6}, {3, 6}, {3, -12}};
    for (int k = 0; k < 4; k++) {
        SCOPED_TRACE(k);
        EXPECT_DOUBLE_EQ(c[k][0], expect[k][0]);
        EXPECT_DOUBLE_EQ(c[k][1], 0);
        EXPECT_DOUBLE_EQ(c[k][2], expect[k][1]);
    }
}

// The fixed rectangle covers x -2 to 2 and z -14 to 4. Touching counts as meeting: at z -18 the
// other one spans -22 to -14 and shares only the end line. At x 4.5 it starts at 2.5, half a foot
// clear.
TEST(robot_driving, rider_spaces_meet_whenever_they_overlap) {
    robot_axes ahead = axes_towards_minus_z();
    // A quarter turn from ahead, so the 4 by 8 rectangle lies with its long side along x. At z -10
    // it covers x -4 to 4 and z -12 to -8: the two cross although neither has a corner inside the
    // other, so testing corners alone would miss it.
    robot_axes across = {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}};
    struct meet_case { const char* name; double x, z; const robot_axes* axes; double ahead_length; int expect; };
    const meet_case CASES[] = {
        {"same heading straight ahead", 0, -8, &ahead, 4, 1},
        {"same heading a foot to the side", 1, -8, &ahead, 4, 1},
        {"same heading exactly in line, touching ends", 0, -18, &ahead, 4, 1},
        {"side by side beyond the width", 4.5, 0, &ahead, 4, 0},
        {"far ahead", 0, -30, &ahead, 4, 0},
        {"crossing the path", 0, -10, &across, 4, 1},
        {"crossing behind", 0, 12, &across, 4, 0},
        {"small space inside the other", 0, -6, &ahead, 1, 1},
    };
    const double centre[3] = {0, 0, 0};
    double mine[4][3];
    rect_corners(mine, centre, &ahead, -2, -14, 2, 4);
    for (const meet_case& c : CASES) {
        SCOPED_TRACE(c.name);
        const double at[3] = {c.x, 0, c.z};
        double theirs[4][3];
        // The length is a switch, not a size passed on: 1 picks a 2 by 2 rectangle, any other
        // value the 4 by 8 one. The small one at z -6 lies wholly inside, so no edges cross and
        // only containment can find it.
        if (c.ahead_length == 1) rect_corners(theirs, at, c.axes, -1, -1, 1, 1);
        else rect_corners(theirs, at, c.axes, -2, -4, 2, 4);
        EXPECT_EQ(do_rects_meet(mine, theirs), c.expect);
        // The answer must not depend on the argument order; for the small rectangle the swap
        // exchanges the container and the contained.
        EXPECT_EQ(do_rects_meet(theirs, mine), c.expect);
    }
}

// Outside the margin the target slides towards the other rider's speed: 28.666667 is 30 less a
// fifteenth of the 20 between 30 and 10. Inside the margin it takes his speed times a factor: 10
// at the start, 10 * 0.75 = 7.5 at 5 s, 10 * 0.95 = 9.5 late on.
TEST(robot_driving, a_rider_ahead_brings_the_target_speed_down) {
    struct ahead_case {
        const char* name;
        float v, target, ahead_speed, distance, seconds;
        float expect;
        // Expected to be 1 only where the target is lowered while still outside the margin. Inside
        // the margin, and where the target is left alone, it is 0.
        int no_credit;
    };
    const ahead_case CASES[] = {
        {"closing fast: down to his speed", 30, 30, 10, 20, 0, 10, 1},
        {"closing slowly: untouched", 12, 30, 10, 20, 0, 30, 0},
        {"halfway into the margin: half way down", 10, 20, 0, 20.5f, 0, 10, 1},
        {"he is faster than the target", 30, 30, 40, 30, 0, 30, 0},
        {"inside the 12 ft margin at the start", 30, 30, 10, 10, 0, 10, 0},
        {"the margin is 20 ft from 5 s and keeps a quarter less", 30, 30, 10, 15, 5, 7.5f, 0},
        {"late in the race the margin shrinks to 13.6 ft", 30, 30, 10, 13, 100, 9.5f, 0},
        {"and stays there", 30, 30, 10, 13, 500, 9.5f, 0},
        {"just beyond the late margin: barely eased", 12, 30, 10, 13.8f, 500, 28.666667f, 1},
    };
    for (const ahead_case& c : CASES) {
        SCOPED_TRACE(c.name);
        // Cleared for every case, so a flag raised by one row cannot carry over into the next.
        int no_credit = 0;
        EXPECT_NEAR(slow_for_rider_ahead(c.v, c.target, c.ahead_speed, c.distance, c.seconds, &no_credit), c.expect,
                    1e-3f);
        EXPECT_EQ(no_credit, c.no_credit);
    }
}

// On the ground the speed gap drives the controls directly, limited to 1: 0.5 below the target
// gives half throttle, 0.25 above gives a quarter of both brakes. With the rear wheel in the air
// the gap no longer counts, and the same 10 against 20 gives no throttle when level; there
// throttle and rear brake correct the pitch instead. In gear 0 the clutch follows the revs: 8900,
// which is 500 short of 9400, gives 0.5.
TEST(robot_driving, speed_inputs_on_the_ground_and_in_the_air) {
    struct speed_case {
        const char* name;
        robot_speed_state state;
        robot_speed_inputs expect;
    };
    // speed, target, rear in air, front height, rear height, pitch rate, crashed, gear, rpm, shift-down rpm
    const speed_case CASES[] = {
        {"well below: full throttle", {10, 20, 0, 1, 1, 0, 0, 1, 5000, 9400}, {1, 1, 0, 0}},
        {"just below: the gap", {19.5f, 20, 0, 1, 1, 0, 0, 1, 5000, 9400}, {0.5f, 1, 0, 0}},
        {"above: both brakes", {20.25f, 20, 0, 1, 1, 0, 0, 1, 5000, 9400}, {0, 1, 0.25f, 0.25f}},
        {"far above: full brakes", {30, 20, 0, 1, 1, 0, 0, 1, 5000, 9400}, {0, 1, 1, 1}},
        {"crashed: no throttle", {10, 20, 0, 1, 1, 0, 1, 1, 5000, 9400}, {0, 1, 0, 0}},
        {"first gear below the clutch band", {10, 20, 0, 1, 1, 0, 0, 0, 8000, 9400}, {1, 0, 0, 0}},
        {"first gear in the clutch band", {10, 20, 0, 1, 1, 0, 0, 0, 8900, 9400}, {1, 0.5f, 0, 0}},
        {"first gear past the shift point", {10, 20, 0, 1, 1, 0, 0, 0, 9500, 9400}, {1, 1, 0, 0}},
        {"level in the air: off the gas", {10, 20, 1, 1, 1, 0, 0, 1, 5000, 9400}, {0, 0.125f, 0, 0}},
        {"nose high: rear brake drops it", {10, 20, 1, 2.5f, 1, 0, 0, 1, 5000, 9400}, {0, 0, 0, 1}},
        {"nose high but already pitching down", {10, 20, 1, 2.5f, 1, -0.5f, 0, 1, 5000, 9400}, {0, 0.125f, 0, 0}},
        {"nose low and falling: throttle lifts it", {10, 20, 1, 0.5f, 1, -0.2f, 0, 1, 5000, 9400}, {1, 0.125f, 0, 0}},
        {"pitching down hard", {10, 20, 1, 1, 1, -1, 0, 1, 5000, 9400}, {1, 0.125f, 0, 0}},
        {"pitching down hard while crashed", {10, 20, 1, 1, 1, -1, 1, 1, 5000, 9400}, {0, 0.125f, 0, 0}},
    };
    for (const speed_case& c : CASES) {
        SCOPED_TRACE(c.name);
        robot_speed_inputs in = choose_robot_speed_inputs(&c.state);
        EXPECT_FLOAT_EQ(in.throttle, c.expect.throttle);
        EXPECT_FLOAT_EQ(in.clutch, c.expect.clutch);
        EXPECT_FLOAT_EQ(in.front_brake, c.expect.front_brake);
        EXPECT_FLOAT_EQ(in.rear_brake, c.expect.rear_brake);
    }
}

// The lean command is the lean error times the gain, then limited. Standing up may use twice the
// limit: from 1 to 0 the product is -4 and comes out as -2. An upright bike is not treated alike
// on both sides: from 0, a lean of 1 is held to 1, but a lean of -1 is allowed -2.
TEST(robot_driving, lean_command_and_steer) {
    struct lean_case { const char* name; float lean, present, gain, limit, expect; };
    const lean_case LEANS[] = {
        {"within the limit", 0.5f, 0, 4, PI_F, 2},
        {"limited", 1, 0, 4, 1, 1},
        {"standing up goes twice as fast", 0, 0.5f, 4, 1, -2},
        {"from a right lean too", 0, -0.5f, 4, 1, 2},
        {"leaning further right is limited", -1, -0.5f, 4, 1, -1},
        // Standing up is held to twice the limit, not more.
        {"standing up from far over", 0, 1, 4, 1, -2},
        {"standing up from far over to the right", 0, -1, 4, 1, 2},
        {"upright, a lean to the right counts as standing up", -1, 0, 4, 1, -2},
    };
    for (const lean_case& c : LEANS) {
        SCOPED_TRACE(c.name);
        EXPECT_FLOAT_EQ(compute_lean_command(c.lean, c.present, c.gain, c.limit), c.expect);
    }
    // A positive command needs a negative steer, so the push works against the lean wanted. With
    // the front wheel in the air or slip at 4 the push drops out and the servo value 0.2 comes
    // back unchanged.
    struct steer_case { const char* name; float command, roll_rate, servo; int in_air; float slip, expect; };
    const steer_case STEERS[] = {
        {"on target: the push cancels the servo", 1, 1, 0.2f, 0, 0, 0},
        {"inside the band: nothing to do", 0.3f, 0.2f, 0.2f, 0, 0, 0},
        {"rolling too slowly: push towards the lean", 1, 0.5f, 0.2f, 0, 0, -1},
        {"half way to sliding: half the servo", 0.4f, 0.2f, 0.2f, 0, 2, -0.05f},
        {"front sliding: the servo alone", 1, 0.5f, 0.2f, 0, 4, 0.2f},
        {"front in the air: the servo alone", 1, 0.5f, 0.2f, 1, 0, 0.2f},
    };
    for (const steer_case& c : STEERS) {
        SCOPED_TRACE(c.name);
        // An absolute tolerance is used because some results are a cancellation down to 0, where a
        // comparison by float steps would reject harmless rounding.
        EXPECT_NEAR(compute_robot_steer(c.command, c.roll_rate, c.servo, c.in_air, c.slip), c.expect, 1e-6f);
    }
}

// Which direction is slowed depends on the time since the speed was last limited. From 0.125 s on,
// opening is immediate and closing moves 1/32 per call; before that it is the other way round. The
// boundary belongs to the free side, and multiples of 1/128 are exact in a float, so tics 15 and
// 16 test it without rounding.
TEST(robot_driving, throttle_changes_slowly_only_one_way_at_a_time) {
    struct throttle_case { const char* name; float wanted, previous, since, expect; };
    const throttle_case CASES[] = {
        {"free: opens at once", 1, 0, 1, 1},
        {"free: closes by a step", 0, 1, 1, 31.0f / 32},
        {"just limited: opens by a step", 1, 0, 0.05f, 1.0f / 32},
        {"just limited: closes at once", 0, 1, 0.05f, 0},
        {"steady", 0.5f, 0.5f, 0.05f, 0.5f},
        // The hold lasts 0.125 s (16 tics) after the speed was limited.
        {"15 tics after: still opens by a step", 1, 0, 15.0f / 128, 1.0f / 32},
        {"15 tics after: still closes at once", 0, 1, 15.0f / 128, 0},
        {"16 tics after: opens at once", 1, 0, 16.0f / 128, 1},
        {"16 tics after: closes by a step", 0, 1, 16.0f / 128, 31.0f / 32},
    };
    for (const throttle_case& c : CASES) {
        SCOPED_TRACE(c.name);
        EXPECT_FLOAT_EQ(smooth_robot_throttle(c.wanted, c.previous, c.since), c.expect);
    }
}

// The draw function takes no arguments, so the case's number has to reach it through this global.
float g_draw = 0.5f;
float draw_fixed(void) { return g_draw; }

// The float holds the time at which the present stage ends, and a negative value marks a blip: -2
// means blip until 2 s. The phase returned is the one in force before the update, so the tic that
// ends the idle still says START_IDLE while the float already holds -2. After the wait it becomes
// the launch time: 14 + 0.2 + 0.5 * 0.2 = 14.3.
TEST(robot_driving, start_gate_phases_step_by_step) {
    struct start_case {
        const char* name;
        float now, drop, reaction, u;
        robot_start_phase expect;
        float expect_reaction;
    };
    // The procedure ends at 5 s; reaction 0.2 .. 0.4 s.
    const start_case CASES[] = {
        {"first tic draws an idle period", 0, 14, 0, 0.5f, START_IDLE, 1},
        {"idle over: blip", 1.5f, 14, 1, 0.5f, START_IDLE, -2},
        {"blipping", 1.6f, 14, -2, 0.5f, START_REV, -2},
        {"blip over: idle again", 2.1f, 14, -2, 0.5f, START_REV, 4.35f},
        {"idle never runs past the procedure", 3.9f, 14, -3.8f, 0.5f, START_REV, 5},
        {"procedure over: a short wait", 5, 14, 5, 0.5f, START_IDLE, 5.3125f},
        {"procedure over while blipping", 5, 14, -4.9f, 0.5f, START_IDLE, 5.3125f},
        {"wait over: the reaction after the drop", 5.4f, 14, 5.3125f, 0.5f, START_REV, 14.3f},
        {"revving against the brakes", 14.2f, 14, 14.3f, 0.5f, START_REV, 14.3f},
        {"launch", 14.3f, 14, 14.3f, 0.5f, START_LAUNCH, 14.3f},
        {"launch over", 16.3f, 14, 14.3f, 0.5f, START_HAND_OVER, 14.3f},
        {"five seconds after the drop at the latest", 19, 14, 18, 0.5f, START_HAND_OVER, 18},
        {"a drop at the end of the procedure: launch after it", 5, 5, 3, 0.5f, START_REV, 5.3125f},
    };
    for (const start_case& c : CASES) {
        SCOPED_TRACE(c.name);
        g_draw = c.u;
        float r = c.reaction;
        // This call also changes r, so it has to come before the check of r below and must be made
        // just once per case.
        EXPECT_EQ(step_robot_start(c.now, c.drop, 5, &r, 0.2f, 0.4f, draw_fixed), c.expect);
        EXPECT_NEAR(r, c.expect_reaction, 1e-5f);
    }
}

// A cycle of draws over the whole range.
int g_draw_index = 0;
// Includes 0 and a value just under 1, so both ends of every drawn range are reached.
float draw_cycle(void) {
    static const float DRAWS[] = {0, 0.999f, 0.3f, 0.7f, 0.5f};
    return DRAWS[g_draw_index++ % 5];
}

// Runs the gate tic by tic for 20 s at most, from five different starting points in the draw
// cycle. If no launch comes, launch stays -1 and fails the lower bound.
TEST(robot_driving, each_personality_launches_within_its_reaction_after_the_drop) {
    const float TIC = 1.0f / 128;
    const float DROP = 14;
    for (int p = 1; p < PERSONALITY_COUNT; p++) {
        for (int offset = 0; offset < 5; offset++) {
            SCOPED_TRACE(testing::Message() << "personality " << p << " draws from " << offset);
            g_draw_index = offset;
            // A float of 0 is the fresh state that makes the first tic draw an idle period; it
            // must then survive from tic to tic.
            float r = 0, launch = -1, rev_started = -1;
            for (int tic = 0; tic < 20 * 128 && launch < 0; tic++) {
                float now = tic * TIC;
                robot_start_phase phase = step_robot_start(now, DROP, 5, &r, personality_table[p].reaction_min,
                                                           personality_table[p].reaction_max, draw_cycle);
                if (now < 5 && phase == START_REV && rev_started < 0) rev_started = now;
                // Blips are timed only when they end before 5 s, since the end of the procedure
                // can cut one short. The spare tics in the bounds allow for phases that change
                // only on whole tics.
                if (now < 5 && phase == START_IDLE && rev_started >= 0) {
                    float blip = now - rev_started;
                    EXPECT_GE(blip, 0.25f - TIC);
                    EXPECT_LE(blip, 0.75f + 2 * TIC);
                    rev_started = -1;
                }
                if (phase == START_LAUNCH) launch = now;
                // ASSERT leaves the whole test at once, since handing over before a launch makes
                // the later bounds pointless.
                ASSERT_NE(phase, START_HAND_OVER);
            }
            EXPECT_GE(launch, DROP + personality_table[p].reaction_min - TIC);
            EXPECT_LE(launch, DROP + personality_table[p].reaction_max + TIC);
        }
    }
    // Tied to position 3 in the table, so reordering the personalities moves this check to another
    // one.
    EXPECT_LE(personality_table[3].reaction_max, 0.1f);
}

TEST(robot_driving, recovery_leans_gently_towards_its_point) {
    struct recovery_case {
        const char* name;
        float v, lean, roll_rate, x, z;
        robot_recovery_inputs expect;
    };
    const recovery_case CASES[] = {
        {"slow and leaning over: crawl", 5, 0.3f, 0, 0, -10, {5, 1, 1, 0}},
        {"slow and upright", 5, 0.1f, 0, 0, -10, {15, 1, 0.8f, 0}},
        {"middle speed, point a little left", 15, 0, 0, -2, -10, {15, 0, -0.8f, 0}},
        {"quick, point well right: lean limited, off line", 25, 0, 0, 5, -10, {15, 0, 1, 1}},
        {"point behind on the left: the full lean", 25, 0, 1.8f, -1, 5, {15, 0, -0.4f, 1}},
        {"dead ahead and rolling", 25, 0, 0.1f, 0, -10, {15, 0, 0.2f, 0}},
    };
    for (const recovery_case& c : CASES) {
        SCOPED_TRACE(c.name);
        robot_recovery_inputs in = choose_recovery_inputs(c.v, c.lean, c.roll_rate, c.x, c.z);
        EXPECT_FLOAT_EQ(in.target_speed, c.expect.target_speed);
        EXPECT_FLOAT_EQ(in.sit_dab, c.expect.sit_dab);
        EXPECT_NEAR(in.steer, c.expect.steer, 1e-6f);
        EXPECT_EQ(in.off_line, c.expect.off_line);
    }
}

}   // namespace
