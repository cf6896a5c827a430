/*
 * Checks how recorded lines are joined from one track section to the next and how the cheapest lap
 * is picked for a skill. The plain tests cover the circle through three points and the price a
 * skill puts on one line. The fixture tests fill the library's sections by hand and go up in
 * steps: whether two lines join, what build_line_graph sums over a run of sections, and which line
 * ids analyze_lines leaves for each skill. The sections have to be filled before either of the
 * last two runs, as both work on the library.
 */
#include <gtest/gtest.h>

#include "lines_fixture.h"
#include "race/line_graph.h"
#include "track/track.h"

#include <math.h>

namespace {

TEST(line_graph, circle_centres_in_the_ground_plane) {
    // Three points on the circle of radius 5 about (1, 2) in x and z.
    path_point a = {6, 7, 2, 0, 0}, b = {1, 0, 7, 0, 0}, c = {-4, 0, 2, 0, 0};
    path_point centre;
    // Only a has a height other than 0, so the 7 expected below shows that the centre takes its
    // height from the first point.
    circle_center_xz(&a, &b, &c, &centre);
    EXPECT_NEAR(centre.x, 1, 1e-4);
    EXPECT_NEAR(centre.z, 2, 1e-4);
    EXPECT_EQ(centre.y, 7);
    // Collinear: a million chord perpendiculars away.
    path_point d = {0, 0, 0, 0, 0}, e = {2, 0, 0, 0, 0}, f = {4, 0, 0, 0, 0};
    // The centre lies on the perpendicular through (1, 0), the middle of the first chord. That
    // chord is 2 ft long, so a million times its length puts z at -2000000.
    circle_center_xz(&d, &e, &f, &centre);
    EXPECT_NEAR(centre.x, 1, 1e-3);
    EXPECT_NEAR(centre.z, -2000000, 1);
}

TEST(line_graph, skill_costs) {
    struct skill_case { const char* name; int skill, tested, failures, section_sum, expect; };
    // Failures cost their share of 5 s, which is 640 tics. With 6 tests and 2 failures the novice
    // adds 640 * 2 / 8 = 160 to the mean of 600 / 6 = 100.
    const skill_case CASES[] = {
        {"novice needs five tests", 0, 4, 0, 400, 1000000},
        {"novice: mean time and failure share", 0, 6, 2, 600, 100 + 160},
        {"amateur weighs failures a little more", 1, 6, 2, 600, 100 + 182},
        {"expert needs one test", 2, 1, 0, 90, 90},
        {"expert: failures count four times, at most 5 s", 2, 1, 3, 90, 90 + 640},
        {"exploration: untried lines are cheapest", 3, 0, 0, 0, 0},
        {"exploration: by the bit length of the tries", 3, 5, 1, 0, (4 + 4) * 1000},
        {"exploration shuns lines that mostly fail", 3, 1, 5, 0, 100000},
    };
    for (const skill_case& c : CASES) {
        SCOPED_TRACE(c.name);
        learned_line l = {};
        l.tested_count = c.tested, l.failures = c.failures, l.section_time_sum = c.section_sum;
        EXPECT_EQ(get_skill_line_cost(&l, c.skill), c.expect);
    }
}

struct graph_test : lines_test {
    // In every section line 0 runs along z = 0 and line 1 along z = 20:
    // each joins only itself in the next section.
    void fill_sections(void) {
        for (int k = 0; k < get_library_section_count(); k++) {
            learned_line* s = get_library_section(k);
            for (int i = 0; i < 2; i++) {
                fill_test_line(&s[i], 4, 0, 20.0f * i, 30);
                s[i].id = 100 * k + i + 1;
            }
            // Line 0 is tested often and slow, line 1 once and fast.
            s[0].tested_count = 5, s[0].section_time_sum = 5 * 400;
            s[1].tested_count = 1, s[1].section_time_sum = 300;
        }
    }
};

TEST_F(graph_test, lines_join_only_on_the_closing_arc) {
    learned_line* a = get_library_section(0);
    learned_line* b = get_library_section(1);
    fill_test_line(&a[0], 4, 0, 0, 30);
    fill_test_line(&a[1], 2, 0, 0, 30);
    struct join_case { const char* name; int points; float side; float speed; int from; int expect; };
    const join_case CASES[] = {
        {"straight on", 4, 0, 30, 0, 1},
        {"on the continued straight, a little aside", 4, 2, 30, 0, 1},
        {"beside the arc", 4, 3, 30, 0, 0},
        {"15 ft/s slower is still a join", 4, 0, 15, 0, 1},
        {"more than 15 ft/s slower", 4, 0, 14.5f, 0, 0},
        {"a following line of one point", 1, 0, 30, 0, 0},
        {"a line of two points has no arc", 4, 0, 30, 1, 0},
    };
    for (const join_case& c : CASES) {
        SCOPED_TRACE(c.name);
        clear_learned_line(&b[0]);
        fill_test_line(&b[0], c.points, 12, c.side, c.speed);
        EXPECT_EQ(can_join_lines(&a[c.from], &b[0]), c.expect);
    }
}

TEST_F(graph_test, analysis_keeps_the_cheapest_lap_of_each_skill) {
    fill_sections();
    analyze_lines();
    for (int k = 0; k < 6; k++) {
        SCOPED_TRACE(k);
        EXPECT_EQ(get_preferred_lines(0)[k], 100 * k + 1) << "novices ride only lines tested five times";
        EXPECT_EQ(get_preferred_lines(1)[k], 100 * k + 1);
        EXPECT_EQ(get_preferred_lines(2)[k], 100 * k + 2) << "experts take the fast line";
    }
}

TEST_F(graph_test, a_lap_without_a_closed_chain_keeps_only_what_it_can_walk) {
    fill_sections();
    // Section 4's lines have two points: nothing follows them.
    for (int i = 0; i < 2; i++) {
        learned_line* l = &get_library_section(4)[i];
        int id = l->id;
        clear_learned_line(l);
        fill_test_line(l, 2, 0, 20.0f * i, 30);
        l->id = id;
    }
    analyze_lines();
    const int* expert = get_preferred_lines(2);
    EXPECT_EQ(expert[3], 301) << "line 0 of the lap's first section when nothing closes";
    EXPECT_EQ(expert[4], 0);
    EXPECT_EQ(expert[5], 0);
}

TEST_F(graph_test, the_chain_costs_add_up_over_the_run) {
    fill_sections();
    line_cost_table costs;
    line_choice_table choices[2];
    build_line_graph(choices, costs, 3, 3, 2);
    EXPECT_EQ(costs[1][1], 3 * 300);
    EXPECT_EQ(costs[0][0], 3 * 400);
    EXPECT_EQ(costs[0][1], NO_CHAIN);
    EXPECT_EQ(choices[1][1][1], 1);
    EXPECT_EQ(choices[1][0][1], NO_CHOICE);
}

}   // namespace
