// The widget kit apart from GL: where the menu area and a widget land in
// window pixels, which rectangle the mouse is in, and what every key does to
// a choice, a slider and a text field.
#include "core/setting_rows.h"
#include "platform/korl_input.h"
#include "render/view.h"
#include "render/widgets.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

// The options share letters on purpose: "ob" is in the last three, "s" is first met at index 3,
// "u" is only in index 1 and "4" only in index 4. The expected indexes of the choice tests depend
// on this order and spelling.
const char* const GATE_KINDS[] = {"Empty", "Human", "Robot", "Robot (2 stroke)", "Robot (4 stroke)"};

class widgets : public testing::Test {
  protected:
    // The handlers read the bound keys, the typed text and the mouse position from globals, so
    // each test starts from the same values whatever ran before it.
    void SetUp() override {
        bind_ui_keys(nullptr);
        ui_keys.cursor_left = KORL_MOUSE_LEFT;   // an alias the window adds
        type_ahead = type_ahead_state{};
        mouse_x = mouse_y = 0;
    }
    // The typed text keeps a pointer to the choice that owns it, and in these tests that choice is
    // a local of the test body. Clearing it here keeps a dead pointer from outliving the test.
    void TearDown() override {
        type_ahead = type_ahead_state{};
        mouse_x = mouse_y = 0;
    }
};

// The area is 32 rows high. At 1280x480 it is 640 wide, so it starts at (1280 - 640) / 2 = 320
// with rows of 480 / 32 = 15 pixels. At 480x640 it is 360 high, so it starts at (640 - 360) / 2 =
// 140 with rows of 360 / 32 = 11.25.
TEST_F(widgets, the_menu_area_is_4_by_3_and_centred_in_any_window) {
    struct frame_case {
        const char* name;
        int         width, height;
        float       left, top, cell;   // pixels of the area's corner, pixels per row
    } cases[] = {
        {"exactly 4:3", 640, 480, 0, 0, 15},
        {"wider: full height, centred across", 1280, 480, 320, 0, 15},
        {"narrower: full width, centred down", 480, 640, 0, 140, 11.25f},
    };
    for (const frame_case& c : cases) {
        SCOPED_TRACE(c.name);
        float hx, hy;
        get_projection_extents(float(c.width), float(c.height), 90.0f, &hx, &hy);
        menu_frame f = get_menu_frame(hx, hy, c.width, c.height, 32, 2.0f, -1.125f);
        EXPECT_NEAR(f.pen.cell_x, c.cell, 1e-3);
        // Negative because pen rows count upward while window pixels count downward.
        EXPECT_NEAR(f.pen.cell_y, -c.cell, 1e-3);
        // The pen comes back as the area's corner plus the requested offset, in cells. Taking the
        // 2 columns off again, and the -1.125 rows below, leaves the corner alone to compare in
        // pixels.
        EXPECT_NEAR((f.pen.x - 2.0f) * f.pen.cell_x, c.left, 1e-2);
        EXPECT_NEAR((f.pen.y + 1.125f) * f.pen.cell_y, c.top, 1e-2);
        // One row of the area is cell pixels of the window: the scale and
        // the pixels per cell agree.
        EXPECT_NEAR(f.scale / hy * (c.height / 2.0f), c.cell, 1e-3);
    }
    // The two branches meet at 4:3: a window a pixel wider lays out the same.
    float hx, hy;
    get_projection_extents(641, 480, 90.0f, &hx, &hy);
    menu_frame wide = get_menu_frame(hx, hy, 641, 480, 32, 0, -1);
    get_projection_extents(640, 480, 90.0f, &hx, &hy);
    menu_frame exact = get_menu_frame(hx, hy, 640, 480, 32, 0, -1);
    // The extra pixel is split between both sides, so the left edge moves by 0.5 pixel; the
    // tolerance of 0.6 allows just that.
    EXPECT_NEAR(wide.pen.x * wide.pen.cell_x, exact.pen.x * exact.pen.cell_x, 0.6);
    EXPECT_NEAR(wide.pen.cell_x, exact.pen.cell_x, 1e-3);
    EXPECT_NEAR(wide.pen.y, exact.pen.y, 1e-4);
}

// The pen's y is the bottom of the row and the rectangle reaches one cell up from it. In the
// fractions case x0 is 0.33 * 15 = 4.95, cut to 4, y1 is 1.125 * 15 = 16.875, cut to 16, and y0 is
// 1.875, cut to 1. Rounding to nearest would give 5, 17 and 2.
TEST_F(widgets, a_widget_rectangle_is_its_row_in_pixels_truncated_toward_zero) {
    struct rect_case {
        const char* name;
        ui_pen      pen;
        float       width;
        widget_rect expect;
    } cases[] = {
        {"whole cells", {2, -3, 15, -15}, 15, {30, 30, 255, 45}},
        {"fractions", {0.33f, -1.125f, 15, -15}, 41.99667f, {4, 1, 634, 16}},
        {"the top row", {0, -1, 15, -15}, 1, {0, 0, 15, 15}},
    };
    for (const rect_case& c : cases) {
        SCOPED_TRACE(c.name);
        widget_rect r = get_widget_rect(&c.pen, c.width);
        EXPECT_EQ(r.x0, c.expect.x0);
        EXPECT_EQ(r.y0, c.expect.y0);
        EXPECT_EQ(r.x1, c.expect.x1);
        EXPECT_EQ(r.y1, c.expect.y1);
    }
}

// All four edges are outside: for x from 10 to 30, the values 11 to 29 count. A rectangle of no
// size therefore can't hold the mouse, not even at its own corner.
TEST_F(widgets, the_mouse_is_in_a_rectangle_only_strictly_inside_it) {
    widget_rect r = {10, 20, 30, 40};
    struct mouse_case {
        int  x, y;
        bool inside;
    } cases[] = {
        {20, 30, true}, {11, 21, true}, {29, 39, true},   {10, 30, false},
        {30, 30, false}, {20, 20, false}, {20, 40, false}, {5, 5, false},
    };
    for (const mouse_case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        mouse_x = c.x;
        mouse_y = c.y;
        EXPECT_EQ(mouse_in_rect(&r), c.inside ? 1 : 0);
    }
}

// The result is an index into the list, and cleared entries still take up a place: the first live
// rectangle is 1, not 0. The two live ones overlap from y 10 to 20, where the earlier entry wins.
TEST_F(widgets, the_first_rectangle_under_the_mouse_is_found_and_cleared_rows_never_are) {
    widget_rect a = {0, 0, 100, 20}, b = {0, 10, 100, 30}, empty = {0, 0, 0, 0};
    clear_widget_rect(&empty);
    // The null pointer ends the list, as no count is passed; a list holding nothing else gives -1.
    widget_rect* const list[] = {&empty, &a, &b, nullptr};
    widget_rect* const none[] = {nullptr};
    struct hover_case {
        int x, y, expect;
    } cases[] = {{50, 15, 1}, {50, 25, 2}, {50, 35, -1}, {-1, -1, -1}, {0, 0, -1}};
    for (const hover_case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        mouse_x = c.x;
        mouse_y = c.y;
        EXPECT_EQ(find_widget_under_mouse(list), c.expect);
        EXPECT_EQ(find_widget_under_mouse(none), -1);
    }
}

// The key cases put the mouse at 0,0, outside the rectangle, to show that return and space don't
// depend on it. The last two put it inside, to show that hovering alone doesn't let any key act.
TEST_F(widgets, a_button_acts_on_return_space_or_a_click_inside_it) {
    widget_rect r = {10, 10, 50, 30};
    struct activate_case {
        const char* name;
        int         key, x, y;
        int         expect;
    } cases[] = {
        {"enter", ui_keys.enter, 0, 0, 1},
        {"keypad enter", ui_keys.keypad_enter, 0, 0, 1},
        {"space", ' ', 0, 0, 1},
        {"click inside", KORL_MOUSE_LEFT, 20, 20, 1},
        {"click on the edge", KORL_MOUSE_LEFT, 10, 20, 0},
        {"click outside", KORL_MOUSE_LEFT, 60, 20, 0},
        {"right arrow", ui_keys.right, 20, 20, 0},
        {"a letter", 'a', 20, 20, 0},
    };
    for (const activate_case& c : cases) {
        SCOPED_TRACE(c.name);
        mouse_x = c.x;
        mouse_y = c.y;
        EXPECT_EQ(is_widget_activated(&r, c.key), c.expect);
    }
}

struct choice_case {
    const char*      name;
    int              start;
    // Pressed in order on one widget, so text typed by one key is still there for the next.
    std::vector<int> keys;
    int              expect;
    const char*      typed;
};

TEST_F(widgets, choice_keys_step_wrap_and_type_ahead) {
    const int L = -1, R = -2, E = -3, CLICK_IN = -4, CLICK_OUT = -5;   // stand-ins for the interface keys
    // For {'r', 9} from index 4, the 'r' leaves the selection alone because option 4 holds it,
    // then tab searches on from there, wraps past "Empty" and "Human" and stops at 2. For {'r', R}
    // from 0, the 'r' moves to 2 and the step to 3. For {'o', 'z'} the 'z' is refused, so the text
    // stays "o" rather than becoming a text without a match.
    const choice_case cases[] = {
        {"left from the first wraps to the last", 0, {L}, 4, ""},
        {"right from the last wraps to the first", 4, {R}, 0, ""},
        {"return from the last wraps to the first", 4, {E}, 0, ""},
        {"a click inside steps on", 1, {CLICK_IN}, 2, ""},
        {"a click outside does nothing", 1, {CLICK_OUT}, 1, ""},
        {"typing moves to the first option that holds the text", 0, {'s'}, 3, "s"},
        {"the current option stays while it holds the text", 2, {'o', 'b'}, 2, "ob"},
        {"a character no option holds changes nothing", 2, {'o', 'z'}, 2, "o"},
        {"typed text is matched without case", 0, {'H'}, 1, "H"},
        {"tab with no text takes the next option", 2, {9}, 3, ""},
        {"tab goes to the next option holding the text", 4, {'r', 9}, 2, "r"},
        {"tab skips options without the text", 1, {'4', 9}, 4, "4"},
        {"backspace forgets the text", 0, {'u', 8}, 1, ""},
        {"stepping forgets the text", 0, {'r', R}, 3, ""},
        {"an unrelated key changes nothing", 3, {ui_keys.up, 200}, 3, ""},
    };
    setting_choice gate = {"Gate 1", GATE_KINDS, 5, 0};
    choice_widget widget = {&gate, {0, 0, 100, 20}};
    for (const choice_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Typed text lasts from key to key and every case uses the same choice, so without this a
        // case would continue the text of the one before.
        type_ahead = type_ahead_state{};
        gate.selected = c.start;
        for (int key : c.keys) {
            // The widget spans x 0 to 100 and y 0 to 20, so 50,10 is inside and 200,10 is outside.
            // Only the outside click needs the second position.
            mouse_x = key == CLICK_OUT ? 200 : 50;
            mouse_y = 10;
            int code = key == L ? ui_keys.left
                       : key == R ? ui_keys.right
                       : key == E ? ui_keys.enter
                       : key == CLICK_IN || key == CLICK_OUT ? KORL_MOUSE_LEFT
                                                             : key;
            handle_choice_key(&widget, code);
        }
        EXPECT_EQ(gate.selected, c.expect);
        EXPECT_STREQ(type_ahead.text, c.typed);
    }
}

TEST_F(widgets, typed_text_belongs_to_one_choice_and_is_bounded) {
    std::string many(300, 'a');
    const char* const long_option[] = {many.c_str()};
    setting_choice first = {"First", long_option, 1, 0}, second = {"Second", GATE_KINDS, 5, 0};
    choice_widget a = {&first, {}}, b = {&second, {}};
    // The option is 300 letters long, so each longer run of 'a' still matches it and only the size
    // of the buffer can stop the text growing. One byte is kept for the terminator.
    for (int i = 0; i < 260; i++) handle_choice_key(&a, 'a');
    EXPECT_EQ(strlen(type_ahead.text), size_t(TYPE_AHEAD_SIZE - 1));
    // Another choice taking a key starts its own text.
    handle_choice_key(&b, 'h');
    // The owner is the setting, not the widget that shows it.
    EXPECT_EQ(type_ahead.choice, &second);
    EXPECT_STREQ(type_ahead.text, "h");
    EXPECT_EQ(second.selected, 1);
}

TEST_F(widgets, the_shown_choice_marks_the_typed_text_at_its_rightmost_place_as_typed) {
    const char* const options[] = {"Robot Robot", "Human"};
    setting_choice c = {"Kind", options, 2, 0};
    char shown[WIDGET_TEXT_SIZE];
    format_choice_text(&c, shown, sizeof shown);
    EXPECT_STREQ(shown, "Robot Robot");
    type_ahead.choice = &c;
    // Written straight into the shared state, so the formatting is tested without the key handler.
    // The match is found without case at offset 6, the second "Robot", and the typed "rOB"
    // replaces the option's own "Rob" between the colour codes.
    strcpy(type_ahead.text, "rOB");
    format_choice_text(&c, shown, sizeof shown);
    EXPECT_STREQ(shown, "Robot \033[31mrOB\033[0mot");
    // Only the choice that owns the text shows the mark.
    setting_choice other = c;
    // The copy has the same label, options and selection, so only its address tells it apart from
    // the owner.
    format_choice_text(&other, shown, sizeof shown);
    EXPECT_STREQ(shown, "Robot Robot");
    // Cut to the room given.
    format_choice_text(&c, shown, 5);
    EXPECT_STREQ(shown, "Robo");
}

// A click maps the bar's 200 to 400 onto the range, then snaps in steps counted from the minimum.
// For 1 to 11 by 3, x 390 gives 9.5 above the minimum, the nearest step is 9 and the value 10. At
// x 412 it is 10.6, which snaps to 12, and the resulting 13 is clamped to 11. Clamping the
// position first would give 10, so the order matters.
TEST_F(widgets, slider_keys_and_clicks_snap_to_steps_and_stay_in_range) {
    struct slider_case {
        const char* name;
        double      minimum, maximum, step, start;
        int         key, x;
        double      expect;
    } cases[] = {
        {"left at the minimum stays", 0, 60, 1, 0, -1, 0, 0},
        {"right at the maximum stays", 0, 60, 1, 60, -2, 0, 60},
        {"right steps", 0, 50, 1, 5, -2, 0, 6},
        {"a click 10 px left of the bar sets the minimum", 0, 60, 1, 30, KORL_MOUSE_LEFT, 190, 0},
        {"a click 16 px left of the bar does nothing", 0, 60, 1, 30, KORL_MOUSE_LEFT, 184, 30},
        {"a click 10 px past the bar sets the maximum", 0, 60, 1, 30, KORL_MOUSE_LEFT, 410, 60},
        {"a click in the middle", 0, 60, 1, 0, KORL_MOUSE_LEFT, 300, 30},
        {"a drag sets it like a click", 0, 40, 1, 0, MOUSE_DRAG_KEY, 250, 10},
        {"steps that do not divide the range snap from the minimum", 1, 11, 3, 1, KORL_MOUSE_LEFT, 390, 10},
        {"and are clamped to the maximum", 1, 11, 3, 1, KORL_MOUSE_LEFT, 412, 11},
        {"a click outside the widget does nothing", 0, 60, 1, 30, KORL_MOUSE_LEFT, 450, 30},
        {"an empty range holds its one value", 5, 5, 1, 5, KORL_MOUSE_LEFT, 300, 5},
        {"another key changes nothing", 0, 60, 1, 30, 'x', 300, 30},
    };
    for (const slider_case& c : cases) {
        SCOPED_TRACE(c.name);
        setting_slider s = {"Minutes", c.start, c.minimum, c.maximum, c.step};
        // The rectangle reaches past both ends of the bar, so x 184 is inside the widget but too
        // far from the bar to count, while x 190 is close enough. At 450 the rectangle itself
        // rules the click out.
        slider_widget w = {&s, {100, 0, 420, 20}, 200, 400};
        mouse_x = c.x;
        mouse_y = 10;
        int key = c.key == -1 ? ui_keys.left : c.key == -2 ? ui_keys.right : c.key;
        handle_slider_key(&w, key);
        EXPECT_DOUBLE_EQ(s.value, c.expect);
    }
    // A bar drawn with no width answers with the minimum rather than a division by zero.
    setting_slider s = {"Laps", 20, 0, 50, 1};
    slider_widget w = {&s, {100, 0, 420, 20}, 300, 300};
    // Near enough to the bar to be accepted, so the click does reach the division by the bar's
    // width.
    mouse_x = 310;
    mouse_y = 10;
    handle_slider_key(&w, KORL_MOUSE_LEFT);
    EXPECT_EQ(s.value, 0.0);
    // Values go through single precision, like the menus always kept them.
    setting_slider fine = {"Height", 0, 0, 1, 0.1};
    // The arrow keys need neither the rectangle nor the bar, so both are left empty.
    slider_widget f = {&fine, {}, 0, 0};
    handle_slider_key(&f, ui_keys.right);
    // Compared exactly on purpose: 0.1 kept in double precision differs from 0.1f widened to
    // double, and a tolerance would hide the difference.
    EXPECT_EQ(fine.value, double(0.1f));
}

// The fill is the value's share of the range, held between 0 and 1: 15 of 60 gives 0.25 and 90 of
// 60 gives 1. A maximum equal to or below the minimum gives 0, so no division by zero or negative
// share reaches the drawing.
TEST_F(widgets, the_slider_bar_fills_from_its_minimum_and_an_empty_range_fills_nothing) {
    struct fill_case {
        double minimum, maximum, value;
        float  expect;
    } cases[] = {{0, 60, 0, 0}, {0, 60, 60, 1}, {0, 60, 15, 0.25f}, {0, 60, 90, 1},
                 {10, 20, 5, 0},  {5, 5, 5, 0},   {5, 1, 3, 0}};
    for (const fill_case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.minimum << ".." << c.maximum << " at " << c.value);
        setting_slider s = {"s", c.value, c.minimum, c.maximum, 1};
        EXPECT_FLOAT_EQ(get_slider_fill(&s), c.expect);
    }
}

TEST_F(widgets, text_keys_edit_at_the_cursor_within_the_maximum_length) {
    const int L = -1, R = -2;
    struct text_case {
        const char*      name;
        const char*      start;
        // An insert of 1 pushes the later characters along; 0 replaces the one at the cursor.
        int              cursor, insert;
        std::vector<int> keys;
        const char*      expect;
        int              expect_cursor;
    } cases[] = {
        {"insert in the middle", "abd", 2, 1, {'c'}, "abcd", 3},
        {"overwrite in the middle", "abd", 2, 0, {'c'}, "abc", 3},
        {"overwrite at the end extends", "ab", 2, 0, {'c'}, "abc", 3},
        {"insert into a full field loses the last character", "abcde", 1, 1, {'x'}, "axbcd", 2},
        {"nothing goes in at the maximum length", "abcde", 5, 1, {'x'}, "abcde", 5},
        {"backspace removes before the cursor", "abcd", 2, 1, {8}, "acd", 1},
        {"backspace at the start does nothing", "abcd", 0, 1, {8}, "abcd", 0},
        {"delete removes at the cursor", "abcd", 1, 1, {127}, "acd", 1},
        {"delete at the end does nothing", "abcd", 4, 1, {127}, "abcd", 4},
        {"left stops at the start", "ab", 0, 1, {L, 'x'}, "xab", 1},
        {"right stops at the end", "ab", 1, 1, {R, R, 'x'}, "abx", 3},
        {"other keys change nothing", "ab", 1, 1, {KORL_MOUSE_LEFT, 0x1148, 13}, "ab", 1},
        {"a cursor past a shortened text is brought back", "ab", 9, 1, {'x'}, "abx", 3},
    };
    for (const text_case& c : cases) {
        SCOPED_TRACE(c.name);
        // The 5 is the most characters the field holds. Inserting 'x' at 1 in "abcde" therefore
        // pushes the 'e' out, and with the cursor at 5 there is no place left to type.
        setting_text t = {"Name", 5, {}};
        set_text_field(&t, c.start);
        // The cursor is kept in the widget and the text in the setting, so the text can get
        // shorter without the cursor knowing. With the cursor at 9 in "ab", the key handler first
        // brings it back to 2, then types there and leaves it at 3.
        text_widget w = {&t, c.cursor, c.insert, {}};
        for (int key : c.keys) handle_text_key(&w, key == L ? ui_keys.left : key == R ? ui_keys.right : key);
        EXPECT_STREQ(t.text, c.expect);
        EXPECT_EQ(w.cursor, c.expect_cursor);
    }
}

}   // namespace
