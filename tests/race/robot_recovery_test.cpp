// A robot put against the board fences of the sample stadium, in the ways a
// fall leaves one there, through the real track, contacts and robot
// driving: its recovery has it riding its lap again within the 40 s in
// which the recovery's unstick and re-targeting come. And two robots caught
// in each other in a full gate's race get out of it the same way. A robot
// the unstick drags through the boards and the other bikes meets them again
// once the drag ends, and is let go only where it touches neither. The full
// gate takes the sanitized build far longer than a test may run: that race
// runs at release speed.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <algorithm>
#include <string>

#include "race/classification.h"
#include "race/gate_progress.h"
#include "race/race_reset.h"
#include "race/race_state.h"
#include "race/robot_state.h"
#include "race/world_tic.h"
#include "sim/bike_collision.h"
#include "sim/crash.h"
#include "sim/rider_kinematics.h"
#include "sim/rider_slot.h"
#include "tests/support/release_speed.h"
#include "tests/support/sample_race.h"
#include "tests/support/test_support.h"
#include "track/object_grid.h"
#include "track/terrain.h"
#include "track/track.h"
#include "track/track_objects.h"

#include <ode/ode.h>

namespace {

const int TICS_PER_SECOND = 128;
const int SLOT = 20;                  // a place in the middle of the gate
const int NOVICE = 0;
const int AMATEUR = 1;
const int RECOVERY_SECONDS = 40;      // the unstick comes after 19 s, the re-targeting after 40
const int RIDE_TO_GATE_SECONDS = 20;  // from the hairpin's boards to the next gate, and some
const double RIDDEN_AWAY_FT = 30;     // from where the bike was put: out of the turn
const char* const STADIUM = "ironbowl";
// A race clock whose full gate of novices leaves two robots caught in each
// other behind the stadium's hairpin: the one's front wheel on the other's
// rear, each holding the other still.
const int CAUGHT_PAIR_CLOCK = 5000;
const int FULL_GATE = 40;
const int MAX_RACE_SECONDS = 400;       // from the drop until the last robot is in
const int MAX_GATE_GAP_SECONDS = 120;   // a robot passes its next gate within this, recovery and all
const int UNSTICK_SECONDS = 19;          // without progress, before the drag
const int RETARGET_SECONDS = 40;
const int PAIR_DROP_SECONDS = 6;        // after the reset: the start procedure is over
const int HANDED_OVER_SECONDS = 6;      // after the drop every robot drives on its own
const double CLEAR_OF_PANEL_FT = 15;    // a bike this far from a panel's middle cannot touch it
const double WHEEL_OVERLAP_GAP = 1.5;   // ft between two wheel centres whose tyres overlap

struct robot_recovery : ::testing::Test {
    static bool ready;
    static void SetUpTestSuite() {
        if (!ready) ready = prepare_sample_race_data(make_test_folder("robot-recovery").c_str(), {STADIUM}) == 1;
    }
    void SetUp() override { ASSERT_TRUE(ready) << "the sample data could not be made"; }
    void TearDown() override { stop_sample_race(); }
};
bool robot_recovery::ready = false;

// The board fence panel nearest (x, z); none when the track has none.
const statue* find_nearest_board(double x, double z) {
    const statue* best = nullptr;
    double best_d2 = 0;
    for (int i = 0; i < track.statues.count; i++) {
        const statue* s = (const statue*)get_vector_item(&track.statues, i);
        if (!s->shape || !s->shape_name || !strstr(s->shape_name, "fence")) continue;
        const double d2 = (s->x - x) * (s->x - x) + (s->z - z) * (s->z - z);
        if (!best || d2 < best_d2) best = s, best_d2 = d2;
    }
    return best;
}

// Sets the whole bike still at (x, z) just above the ground, facing the
// heading (the bike faces -z at 0) and leaning by lean (positive to its
// left): every body turned and moved as one piece about the frame.
void put_bike(rider_slot* s, double x, double z, double heading, double lean) {
    dBodyID frame = s->bodies[FRAME_BODY];
    dMatrix3 turn, along, now, relative;
    dRFromAxisAndAngle(turn, 0, 1, 0, heading);
    dRFromAxisAndAngle(along, 0, 0, 1, lean);
    dMatrix3 wanted;
    dMultiply0(wanted, turn, along, 3, 3, 3);
    memcpy(now, dBodyGetRotation(frame), sizeof now);
    dMultiply2(relative, wanted, now, 3, 3, 3);
    const dReal* f = dBodyGetPosition(frame);
    const dReal origin[3] = {f[0], f[1], f[2]};
    const double y = get_terrain_height(terrain_ptr, (float)x, (float)z) + 0.3;
    for (dBodyID body : s->bodies) {
        if (!body) continue;
        const dReal* p = dBodyGetPosition(body);
        const dReal d[3] = {p[0] - origin[0], p[1] - origin[1], p[2] - origin[2]};
        dReal q[3];
        for (int i = 0; i < 3; i++) q[i] = relative[4 * i] * d[0] + relative[4 * i + 1] * d[1] + relative[4 * i + 2] * d[2];
        dBodySetPosition(body, x + q[0], y + q[1], z + q[2]);
        dMatrix3 r;
        dMultiply0(r, relative, dBodyGetRotation(body), 3, 3, 3);
        dBodySetRotation(body, r);
        dBodySetLinearVel(body, 0, 0, 0);
        dBodySetAngularVel(body, 0, 0, 0);
    }
}

// Stands the bike still at (x, z) facing the heading, upright, its lower
// wheel just clear of the ground.
void stand_bike(rider_slot* s, double x, double z, double heading) {
    put_bike(s, x, z, heading, 0);
    double lift = -1e9;
    for (const wheel_contact* w : {&s->front_contact, &s->rear_contact}) {
        const dReal* c = dBodyGetPosition(w->body);
        const double bottom = c[1] - w->radius - w->tube_radius;
        lift = fmax(lift, get_terrain_height(terrain_ptr, (float)c[0], (float)c[2]) + 0.05 - bottom);
    }
    for (dBodyID body : s->bodies)
        if (body) {
            const dReal* p = dBodyGetPosition(body);
            dBodySetPosition(body, p[0], p[1] + lift, p[2]);
        }
}

// The heading of a bike that faces along (dx, dz) (it faces -z at 0).
double get_heading(double dx, double dz) { return atan2(-dx, -dz); }

double get_bike_heading(const rider_slot* s) {
    const dReal* r = dBodyGetRotation(s->bodies[FRAME_BODY]);
    return get_heading(-r[2], -r[10]);
}

// Moves the panel to stand at (x, z) across the way of a bike with the
// heading (the panel runs along its local z), in the object grid there.
void move_board(statue* board, double x, double z, double heading) {
    board->x = (float)x;
    board->z = (float)z;
    board->angle = (float)(heading + 1.5707963);
    place_statue_on_ground(board);
    rebuild_object_grid();
}

// A race of two robots on the stadium from SLOT on, whose gate drops at
// once: both ride the start straight, handed over to their driving. Then
// the unstick is made due for the first, and it is put across its path,
// where the drag cannot let it go. true once the drag has taken it.
bool start_dragged_pair(rider_slot** dragged, rider_slot** other) {
    force_reload = 1;
    race_state.current_tic = 1001;
    reset_track_race(STADIUM, 2, 1, AMATEUR, 0, 0, SLOT);
    race_state.race_start_tic = race_state.current_tic + PAIR_DROP_SECONDS * TICS_PER_SECOND;
    while (race_state.current_tic < race_state.race_start_tic + HANDED_OVER_SECONDS * TICS_PER_SECOND) step_world();
    rider_slot* s = *dragged = rider_slots[SLOT];
    *other = rider_slots[SLOT + 1];
    if (!s || !*other) return false;
    set_robot_word(s, RECOVERY_MODE_WORD, RECOVERY_MODE);
    set_robot_word(s, LAST_ADVANCE_TIC_WORD, race_state.current_tic - (UNSTICK_SECONDS + 1) * TICS_PER_SECOND);
    const dReal* f = dBodyGetPosition(s->bodies[FRAME_BODY]);
    stand_bike(s, f[0], f[2], get_bike_heading(s) + 1.5707963);
    for (int t = 0; t < TICS_PER_SECOND && !s->passes_through; t++) step_world();
    return s->passes_through;
}

// Runs the race until the drag lets the robot go, when its advance counts
// as progress, for seconds at most; true when it was let go.
bool ride_until_let_go(const rider_slot* s, int seconds) {
    const int give_up = race_state.current_tic + seconds * TICS_PER_SECOND;
    while (race_state.current_tic - get_robot_word(s, LAST_ADVANCE_TIC_WORD) > TICS_PER_SECOND &&
           race_state.current_tic < give_up)
        step_world();
    return race_state.current_tic - get_robot_word(s, LAST_ADVANCE_TIC_WORD) == 1;
}

// Stands the bike behind (x, z) as seen along the heading when it is near
// enough to touch a panel there.
void keep_bike_away(rider_slot* s, double x, double z, double heading) {
    const dReal* f = dBodyGetPosition(s->bodies[FRAME_BODY]);
    if (hypot(f[0] - x, f[2] - z) < CLEAR_OF_PANEL_FT)
        stand_bike(s, x + 2 * CLEAR_OF_PANEL_FT * sin(heading), z + 2 * CLEAR_OF_PANEL_FT * cos(heading), heading);
}

}   // namespace

// One robot rides into the first hairpin; there it is put beside the
// nearest board panel, and it must be riding again within the recovery
// time and ride on through the next timing gate. Put on the far side of
// the boards from its course, as a bike that went through a gap or over
// the boards would lie, it is taken back through them.
TEST_F(robot_recovery, a_robot_put_against_the_boards_rides_on_within_the_recovery_time) {
    struct pose_case {
        const char* name;
        double      gap;      // ft from the panel's line to the frame
        double      turn;     // rad of the bike's heading from facing the panel
        double      lean;     // rad toward the panel; less than 0 away from it
        bool        behind;   // on the far side of the boards from the course
    };
    const pose_case CASES[] = {
        {"upright, its front wheel against the boards", 3.5, 0, 0, false},
        {"upright, the boards across its way at an angle", 3.0, 0.6, 0, false},
        {"on its side along the boards, its bars and rider against them", 5.0, 1.5707963, 1.25, false},
        {"on its side along the boards, its wheels against them", 2.0, 1.5707963, -1.25, false},
        {"behind the boards, upright, facing them", 3.5, 0, 0, true},
        {"behind the boards, on its side along them", 2.0, 1.5707963, -1.25, true},
    };
    for (const pose_case& c : CASES) {
        SCOPED_TRACE(c.name);
        force_reload = 1;
        race_state.current_tic = 1001;
        reset_track_race(STADIUM, 1, 1, AMATEUR, 0, 0, SLOT);
        ASSERT_NE(track.track_folder, nullptr);
        rider_slot* s = rider_slots[SLOT];
        ASSERT_NE(s, nullptr);
        // The second gate stands in the turn at the far end of the start straight.
        const int give_up = race_state.current_tic + 90 * TICS_PER_SECOND;
        while (get_gates_passed(s) < 2 && race_state.current_tic < give_up) step_world();
        ASSERT_EQ(get_gates_passed(s), 2) << "the robot rode the start straight into the turn";
        for (int t = 0; t < TICS_PER_SECOND / 2; t++) step_world();

        const dReal* f = dBodyGetPosition(s->bodies[FRAME_BODY]);
        const statue* board = find_nearest_board(f[0], f[2]);
        ASSERT_NE(board, nullptr) << "the stadium has its boards";
        // The panel runs along its local z; its face toward the bike is the
        // side of its line the bike is on, or behind it the other one.
        double nx = cos(board->angle), nz = -sin(board->angle);
        if ((f[0] - board->x) * nx + (f[2] - board->z) * nz < 0) nx = -nx, nz = -nz;
        if (c.behind) nx = -nx, nz = -nz;
        const double x = board->x + c.gap * nx, z = board->z + c.gap * nz;
        // Facing the panel the bike's forward, (-sin h, -cos h), is the
        // normal turned round; its left is (-cos h, sin h).
        const double heading = atan2(nx, nz) + c.turn;
        const double lean = cos(heading) * nx - sin(heading) * nz > 0 ? c.lean : -c.lean;
        put_bike(s, x, z, heading, lean);
        const int put_tic = race_state.current_tic;

        // Riding again within the recovery time: well away from where it was
        // put; and on along its lap, through the next gate.
        const int recovered_by = put_tic + RECOVERY_SECONDS * TICS_PER_SECOND;
        const int end = recovered_by + RIDE_TO_GATE_SECONDS * TICS_PER_SECOND;
        double farthest = 0;
        while (get_gates_passed(s) < 3 && race_state.current_tic < end) {
            step_world();
            const dReal* p = dBodyGetPosition(s->bodies[FRAME_BODY]);
            if (race_state.current_tic <= recovered_by) farthest = fmax(farthest, hypot(p[0] - x, p[2] - z));
        }
        EXPECT_GT(farthest, RIDDEN_AWAY_FT) << "riding again within " << RECOVERY_SECONDS << " s";
        EXPECT_GE(get_gates_passed(s), 3) << "and through the next gate";
        stop_sample_race();
    }
}

// The whole field rides its lap through the real contacts; the two robots
// that run into each other after the hairpin must not lie there holding
// each other for minutes, each unstick only taking one of them a few feet:
// every robot passes each of its gates within two minutes of the one
// before (or of the drop), and the race is over in time.
TEST_F(robot_recovery, two_robots_caught_in_each_other_get_out_and_ride_on) {
    RUN_AT_RELEASE_SPEED();
    force_reload = 1;
    race_state.current_tic = CAUGHT_PAIR_CLOCK;
    reset_track_race(STADIUM, FULL_GATE, 1, NOVICE, 0, 0);
    ASSERT_NE(track.track_folder, nullptr);
    ASSERT_EQ(race_state.grid_count, FULL_GATE);

    int gates[FULL_GATE], since[FULL_GATE], longest[FULL_GATE];
    for (int n = 0; n < FULL_GATE; n++) {
        ASSERT_NE(rider_slots[n], nullptr) << "a robot on place " << n;
        gates[n] = 0;
        since[n] = race_state.race_start_tic;
        longest[n] = 0;
    }
    const int end = race_state.race_start_tic + MAX_RACE_SECONDS * TICS_PER_SECOND;
    while (!race_over && race_state.current_tic < end) {
        step_world();
        const int now = race_state.current_tic;
        if (now < race_state.race_start_tic) continue;
        for (int n = 0; n < FULL_GATE; n++) {
            rider_slot* s = rider_slots[n];
            if (rider_finished(s)) continue;
            if (get_gates_passed(s) != gates[n]) {
                gates[n] = get_gates_passed(s);
                since[n] = now;
            }
            longest[n] = std::max(longest[n], now - since[n]);
        }
    }
    for (int n = 0; n < FULL_GATE; n++) {
        const dReal* f = dBodyGetPosition(rider_slots[n]->bodies[FRAME_BODY]);
        EXPECT_LE(longest[n], MAX_GATE_GAP_SECONDS * TICS_PER_SECOND)
            << "the robot on place " << n << " passed no gate for " << longest[n] / TICS_PER_SECOND << " s; now at ("
            << (int)f[0] << ", " << (int)f[2] << ") past " << get_gates_passed(rider_slots[n]) << " gates";
    }
    EXPECT_TRUE(race_over) << "the race is over within " << MAX_RACE_SECONDS << " s of the drop";
}

// The drag takes a robot through the boards and the other bikes, and only
// while it drags it. However the drag ends, let go on its path, by the
// re-targeting or by a fall, the robot is no ghost: a board panel and the
// other robot's bike put where it stands touch it in the next tic.
TEST_F(robot_recovery, a_robot_the_drag_lets_go_meets_the_boards_and_the_other_bikes_again) {
    enum drag_end { LET_GO_ON_PATH, RETARGETED, FALLEN };
    struct end_case { const char* name; drag_end end; };
    const end_case CASES[] = {
        {"let go on its path", LET_GO_ON_PATH},
        {"the re-targeting ends the drag", RETARGETED},
        {"a fall ends the drag", FALLEN},
    };
    for (const end_case& c : CASES) {
        SCOPED_TRACE(c.name);
        rider_slot *s, *other;
        ASSERT_TRUE(start_dragged_pair(&s, &other)) << "the drag takes the robot";
        switch (c.end) {
        case LET_GO_ON_PATH:
            ASSERT_TRUE(ride_until_let_go(s, 15)) << "let go";
            ASSERT_EQ(s->crash_timer, 0);
            break;
        case RETARGETED:
            set_robot_word(s, LAST_ADVANCE_TIC_WORD, race_state.current_tic - (RETARGET_SECONDS + 1) * TICS_PER_SECOND);
            step_world();
            ASSERT_EQ(get_robot_word(s, LAST_ADVANCE_TIC_WORD), race_state.current_tic - 1) << "re-targeted";
            break;
        case FALLEN:
            s->collision_timer = 0;
            start_crash(s);
            step_world();
            ASSERT_GT(s->crash_timer, 0);
            break;
        }

        // A panel across the bike, the other bike well away from it.
        const dReal* f = dBodyGetPosition(s->bodies[FRAME_BODY]);
        const double heading = get_bike_heading(s);
        const double x = f[0], z = f[2];
        keep_bike_away(other, x, z, heading);
        statue* board = (statue*)find_nearest_board(x, z);
        ASSERT_NE(board, nullptr);
        const statue was = *board;
        move_board(board, x, z, heading);
        int tic = race_state.current_tic;
        step_world();
        EXPECT_EQ(board->last_contact_tic, tic) << "the boards hold it";
        move_board(board, was.x, was.z, was.angle - 1.5707963);

        // The other bike beside it.
        f = dBodyGetPosition(s->bodies[FRAME_BODY]);
        stand_bike(other, f[0] + 2 * cos(heading), f[2] - 2 * sin(heading), heading);   // 2 ft to its right
        tic = race_state.current_tic;
        step_world();
        EXPECT_EQ(s->last_collision_tic, tic) << "the other bike touches it";
        stop_sample_race();
    }
}

// Let go inside a board panel or another bike, a dragged robot would be
// thrown out by the contacts, perhaps onto the far side. Here it stands on
// its path facing along it, as the drag lets a robot go, but across a panel
// moved over the path, or with its front wheel in the other robot's rear
// wheel (their frames further apart than two bikes side by side): the drag
// goes on until the bike is clear, and in the tic after it is let go
// nothing touches it.
TEST_F(robot_recovery, a_dragged_robot_is_let_go_only_once_it_touches_nothing) {
    enum what_holds { BOARD_PANEL, OTHER_BIKE };
    struct hold_case { const char* name; what_holds holds; };
    const hold_case CASES[] = {
        {"across a board panel", BOARD_PANEL},
        {"its front wheel in another bike's rear wheel", OTHER_BIKE},
    };
    for (const hold_case& c : CASES) {
        SCOPED_TRACE(c.name);
        rider_slot *s, *other;
        ASSERT_TRUE(start_dragged_pair(&s, &other)) << "the drag takes the robot";

        // At the path point it reached last, facing the next one.
        const int next = get_robot_word(s, PATH_INDEX_WORD);
        ASSERT_GE(next, 1);
        const path_point* a = (const path_point*)get_vector_item(&s->robot_path, next - 1);
        const path_point* b = (const path_point*)get_vector_item(&s->robot_path, next);
        const double dx = b->x - a->x, dz = b->z - a->z, length = hypot(dx, dz);
        ASSERT_GT(length, 1);
        const double heading = get_heading(dx, dz);
        stand_bike(s, a->x, a->z, heading);
        statue* board = nullptr;
        if (c.holds == BOARD_PANEL) {
            keep_bike_away(other, a->x, a->z, heading);
            board = (statue*)find_nearest_board(a->x, a->z);
            ASSERT_NE(board, nullptr);
            move_board(board, a->x, a->z, heading);
        } else {
            const bike_model* m = get_slot_bike_model(s);
            const double ahead = m->rear_wheel_pos[2] - m->front_wheel_pos[2] + WHEEL_OVERLAP_GAP;
            stand_bike(other, a->x + dx / length * ahead, a->z + dz / length * ahead, heading);
            const dReal* f = dBodyGetPosition(s->bodies[FRAME_BODY]);
            const dReal* o = dBodyGetPosition(other->bodies[FRAME_BODY]);
            ASSERT_GT(hypot(o[0] - f[0], o[2] - f[2]), 5) << "the frames further apart than side by side";
        }
        ASSERT_FALSE(is_bike_clear(s)) << "put where something holds it";

        ASSERT_TRUE(ride_until_let_go(s, 20)) << "let go once clear";
        const int tic = race_state.current_tic;
        step_world();
        EXPECT_NE(s->last_collision_tic, tic) << "no bike touches it";
        if (board) {
            EXPECT_NE(board->last_contact_tic, tic) << "nor the panel";
        }
        stop_sample_race();
    }
}
