// Key names to codes and back, aliases, device buttons and axes by name.
// Runs on the null window, with a made-up device where a device is needed.
#include "platform/korl_local.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

namespace {

struct name_case {
    const char* name;
    int         found;   // 1 when the name must give a code
    int         code;
};

const name_case NAME_CASES[] = {
    {"Esc", 1, 0x1001},
    {"A", 1, 0x101e},
    {"M", 1, 0x1032},
    {"N", 1, 0x1031},
    {"`", 1, 0x1029},
    {"\\", 1, 0x102b},
    {"Space", 1, 0x1039},
    {" ", 1, 0x1039},
    {"Left Ctrl", 1, 0x101d},
    {"left_ctrl", 1, 0x101d},       // loosely: case, and "_" for the space
    {"LEFT\tCTRL", 1, 0x101d},      // loosely: any blank for the space
    {"Left", 1, 0x114b},
    {"Keypad Enter", 1, 0x111c},
    {"Num Lock", 1, 0x1145},
    {"Left Alt", 1, 0x1038},
    {"Close", 1, 0xDEAD},
    {"Mouse Left", 1, 0x2000},
    {"mouse right", 1, 0x2002},
    {"cursor-middle", 1, 0x2001},   // an alias the window adds
    {"0x1ff", 1, 0x11ff},
    {"0x0", 1, 0x1000},
    {"0x200", 0, 0},
    {"Left Ctr", 0, 0},             // a prefix is no match
    {"Left Ctrl ", 0, 0},
    {"", 0, 0},
    {"Nothing", 0, 0},
};

class key_names : public ::testing::Test {
protected:
    korl_window* window = nullptr;
    void SetUp() override {
        window = open_null_window();
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override { korl_close_window(window); }
};

TEST_F(key_names, names_give_codes) {
    for (const name_case& c : NAME_CASES) {
        SCOPED_TRACE(std::string("name '") + c.name + "'");
        int code = -1;
        EXPECT_EQ(korl_get_key_code(window, &code, c.name), c.found);
        if (c.found) {
            EXPECT_EQ(code, c.code);
        }
    }
}

struct code_case {
    int         code;
    const char* name;   // none when the code has no name
};

const code_case CODE_CASES[] = {
    {0x1039, "Space"},        // the first of its two rows
    {0x1032, "M"},
    {0x111c, "Keypad Enter"},
    {0x1138, "Right Alt"},
    {0x1054, "0x54"},         // a scan code without a row
    {0x11ff, "0x1ff"},
    {0xDEAD, "Close"},
    {0x2001, "Mouse Middle"},
    {'a', nullptr},           // typed characters have no name
    {8, nullptr},
    {0x3000, nullptr},
};

TEST_F(key_names, codes_give_names) {
    for (const code_case& c : CODE_CASES) {
        SCOPED_TRACE(c.code);
        const char* name = korl_get_key_name(window, c.code);
        if (!c.name) {
            EXPECT_EQ(name, nullptr);
        } else {
            ASSERT_NE(name, nullptr);
            EXPECT_STREQ(name, c.name);
        }
    }
}

TEST_F(key_names, every_key_code_survives_name_and_back) {
    for (int scan = 0; scan <= KORL_MAX_SCAN_CODE; scan++) {
        SCOPED_TRACE(scan);
        const char* name = korl_get_key_name(window, KORL_KEY_BASE + scan);
        ASSERT_NE(name, nullptr);
        int code = -1;
        ASSERT_EQ(korl_get_key_code(window, &code, name), 1) << name;
        EXPECT_EQ(code, KORL_KEY_BASE + scan) << name;
        // The name stays valid: asking again gives the same text.
        EXPECT_EQ(korl_get_key_name(window, KORL_KEY_BASE + scan), name);
    }
}

TEST(loose_names, compare_like_the_bindings_expect) {
    EXPECT_EQ(compare_names_loosely("Page Down", "page_down"), 0);
    EXPECT_EQ(compare_names_loosely("Page Down", "PAGE\nDOWN"), 0);
    EXPECT_NE(compare_names_loosely("Page Down", "Page Dow"), 0);
    EXPECT_NE(compare_names_loosely("Page", "Page Down"), 0);
    EXPECT_LT(compare_names_loosely("a", "B"), 0);
}

TEST_F(key_names, alias_keeps_its_first_target) {
    ASSERT_EQ(add_alias("test-fire", "Space"), 1);
    EXPECT_EQ(add_alias("test-fire", "Enter"), 0);
    int code = 0;
    ASSERT_EQ(korl_get_key_code(window, &code, "test-fire"), 1);
    EXPECT_EQ(code, 0x1039);
    // One level only: an alias of an alias is not followed.
    ASSERT_EQ(add_alias("test-fire-2", "test-fire"), 1);
    EXPECT_EQ(korl_get_key_code(window, &code, "test-fire-2"), 0);
}

// A made-up device: 300 buttons (more than can be named) and two axes.
struct fake_device {
    input_device base;
    int          enables;
    int          axis_opens;
    int          axis_closes;
};
int fake_enable(input_device* d) { return ++((fake_device*)d)->enables > 0; }
int fake_open_axes(input_device* d) { ((fake_device*)d)->axis_opens++; return 1; }
void fake_close_axes(input_device* d) { ((fake_device*)d)->axis_closes++; }
int fake_read_axis(input_device*, int index) { return 1000 + index; }
void fake_poll(input_device*) {}
void fake_free(input_device* d) { free(d); }
const input_device_ops FAKE_OPS = {fake_enable, fake_open_axes, fake_close_axes, fake_read_axis, fake_poll, fake_free};

fake_device* add_fake_device(korl_window* window, const char* name, int buttons, int axes) {
    fake_device* d = (fake_device*)calloc(1, sizeof *d);
    d->base.name = name;
    d->base.id = make_device_id(window, name);
    d->base.button_count = buttons;
    d->base.axis_count = axes;
    d->base.ops = &FAKE_OPS;
    add_device(window, &d->base);
    return d;
}

TEST_F(key_names, device_buttons_by_either_name_form) {
    fake_device* pad = add_fake_device(window, "Pad", 300, 2);
    int dotted = 0, spelled = 0;
    ASSERT_EQ(korl_get_key_code(window, &dotted, "Pad.key[3]"), 1);
    ASSERT_EQ(korl_get_key_code(window, &spelled, "Pad button 3"), 1);
    EXPECT_EQ(dotted, spelled);
    EXPECT_EQ(dotted, pad->base.id | 3);
    EXPECT_EQ(pad->base.buttons_in_use, 1);
    EXPECT_STREQ(korl_get_key_name(window, dotted), "Pad button 3");
    int code = 0;
    ASSERT_EQ(korl_get_key_code(window, &code, "Pad button 255"), 1);
    EXPECT_STREQ(korl_get_key_name(window, code), "Pad button 255");
    const char* refused[] = {"Pad.key[256]", "Pad button 256", "Pad button -1", "pad button 3", "Pads button 3"};
    for (const char* name : refused) {
        SCOPED_TRACE(name);
        EXPECT_EQ(korl_get_key_code(window, &code, name), 0);
    }
    add_fake_device(window, "Few", 4, 0);
    EXPECT_EQ(korl_get_key_code(window, &code, "Few button 3"), 1);
    EXPECT_EQ(korl_get_key_code(window, &code, "Few button 4"), 0);
    // A name that starts like a number too large for a key is still a button.
    fake_device* hex = add_fake_device(window, "0x200Pad", 2, 0);
    ASSERT_EQ(korl_get_key_code(window, &code, "0x200Pad button 1"), 1);
    EXPECT_EQ(code, hex->base.id | 1);
}

TEST_F(key_names, device_ids_differ_and_are_never_zero) {
    const char* names[] = {"Pad", "daP", "Joystick1", "Joystick2", "", "SkarvoWheel"};
    int ids[6];
    for (int i = 0; i < 6; i++) {
        SCOPED_TRACE(names[i]);
        ids[i] = make_device_id(window, names[i]);
        EXPECT_NE(ids[i], 0);
        EXPECT_EQ(ids[i] & ~KORL_DEVICE_ID_MASK, 0);
        add_fake_device(window, names[i], 1, 0);
        for (int j = 0; j < i; j++)
            EXPECT_NE(ids[i], ids[j]) << names[j];
    }
    // "daP" sums like "Pad" and got the next id; a third "Pad" the one after.
    EXPECT_EQ(ids[1], ids[0] + 0x10000);
    EXPECT_EQ(make_device_id(window, "Pad"), ids[0] + 0x20000);
}

TEST_F(key_names, axes_open_their_device_once) {
    fake_device* pad = add_fake_device(window, "Stick", 0, 2);
    input_axis* x = korl_open_axis(window, "Stick.axis[0]");
    input_axis* y = korl_open_axis(window, "Stick axis 1");
    ASSERT_NE(x, nullptr);
    ASSERT_NE(y, nullptr);
    EXPECT_EQ(korl_read_axis(x), 1000);
    EXPECT_EQ(korl_read_axis(y), 1001);
    EXPECT_EQ(pad->axis_opens, 1);
    korl_close_axis(x);
    EXPECT_EQ(pad->axis_closes, 0);
    korl_close_axis(y);
    EXPECT_EQ(pad->axis_closes, 1);
    const char* refused[] = {"Stick axis 2", "Stick axis -1", "Stock axis 0", "Stick"};
    for (const char* name : refused) {
        SCOPED_TRACE(name);
        EXPECT_EQ(korl_open_axis(window, name), nullptr);
    }
}

TEST_F(key_names, cursor_device_reads_through_its_aliases) {
    input_axis* x = korl_open_axis(window, "cursor-x");
    input_axis* y = korl_open_axis(window, "cursor.axis[1]");
    ASSERT_NE(x, nullptr);
    ASSERT_NE(y, nullptr);
    EXPECT_EQ(korl_read_axis(x), 0);   // no native window: the origin
    EXPECT_EQ(korl_open_axis(window, "cursor axis 2"), nullptr);
    korl_close_axis(x);
    korl_close_axis(y);
    ASSERT_NE(korl_get_axis_names(window), nullptr);
}

}  // namespace
