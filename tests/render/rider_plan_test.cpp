#include "render/scene.h"

#include <gtest/gtest.h>

#include "net/client_state.h"
#include "race/classification.h"
#include "race/race_state.h"
#include "rider_slot_fixture.h"
#include "sim/rider_slot.h"

namespace {

// A local rider in slot 2 and a recorded ghost without history in slot 5,
// some feet east of him; the lower slots stay free.
struct rider_plan : ::testing::Test {
    rider_slot* local = nullptr;
    rider_slot* ghost = nullptr;
    rider_draw_plan plan{};
    void place(float ghost_east) {
        const float origin[3] = {0, 0, 0}, east[3] = {ghost_east, 0, 0};
        local = build_test_rider_slot(2, "cr125", origin);
        ghost = build_test_rider_slot(5, "cr125", east);
        rider_slots[2] = local;
        rider_slots[5] = ghost;
        rider_slot_kinds[2] = LOCAL_RIDER;
        rider_slot_kinds[5] = HISTORY_RIDER;
    }
    void TearDown() override {
        rider_slots[2] = rider_slots[5] = nullptr;
        rider_slot_kinds[2] = rider_slot_kinds[5] = LOCAL_RIDER;
        if (ghost) free_test_rider_slot(ghost);
        if (local) free_test_rider_slot(local);
        server_socket = -1;
        race_state = race_timing{};
    }
};

TEST_F(rider_plan, an_offline_ghost_fades_by_its_distance_from_the_local_rider) {
    const struct {
        float distance, fade;
    } cases[] = {{4, 0}, {5, 0}, {7.5f, 0.5f}, {10, 1}, {25, 1}};
    ghost_fade_distance.value = 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.distance);
        place(c.distance);
        plan_rider_drawing(-1, &plan);
        EXPECT_NEAR(plan.fade[5], c.fade, 1e-4);
        EXPECT_EQ(plan.hidden[5], 0);   // its missing history is not consulted
        EXPECT_EQ(plan.fade[2], 1);
        rider_slots[2] = rider_slots[5] = nullptr;
        free_test_rider_slot(ghost);
        free_test_rider_slot(local);
        ghost = local = nullptr;
    }
}

TEST_F(rider_plan, without_a_local_rider_the_ghost_without_history_is_hidden_not_faded) {
    place(1);
    rider_slot_kinds[2] = ROBOT_RIDER;   // no local rider to fade against
    race_state.current_tic = 1000000;    // far past anything its history could hold
    plan_rider_drawing(-1, &plan);
    EXPECT_EQ(plan.fade[5], 1);
    // Naming race control's rule here links it in place of the sound code's stand-in.
    EXPECT_EQ(plan.hidden[5], 1) << "race control's rule says " << rider_hidden(5);
    EXPECT_EQ(plan.hidden[2], 0);
}

TEST_F(rider_plan, the_inside_rider_is_drawn_hidden_or_shown_by_the_setting) {
    place(20);
    const struct {
        int hide, mode;
    } cases[] = {{1, 1}, {0, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hide);
        hide_first_person_rider.selected = c.hide;
        plan_rider_drawing(2, &plan);
        EXPECT_EQ(plan.mode[2], c.mode);
        EXPECT_EQ(plan.mode[5], 0);
    }
    hide_first_person_rider.selected = 0;
}

}   // namespace
