/*
 * Checks how a table of rows ties named settings to program variables: the built-in values given
 * on registering, text turned into values and back, and the reset. The rows hold pointers to the
 * variables below, so a test can change a variable directly or through its key and then look at
 * the other side. The tests share these variables. The fixture empties the registry and registers
 * the rows again before each test, which puts the built-in values back.
 */
#include "core/setting_rows.h"

#include <gtest/gtest.h>

#include <math.h>
#include <string.h>
#include <string>

namespace {

// "Small" and "small" differ only in case, so a match that ignored case could pick the wrong
// option. The reset test also compares the pointer, so the choice has to point at this very array.
constexpr const char* SIZES[] = {"Small", "Large", "small"};

// These variables have static storage because the constexpr rows below need addresses that are
// constant expressions.
int            whole_number;
int            free_number;
float          scale;
setting_slider slider;
setting_choice choice;
setting_text   text;

constexpr setting_row ROWS[] = {
    integer_setting("whole", &whole_number, 5, 0, 10),
    integer_setting("free", &free_number, -3),
    float_setting("scale", &scale, 1.0f, 0.125f, 8.0f),
    slider_setting("slider", &slider, "Slider", 0, 40, 0.5, 10),
    choice_setting("size", &choice, "Size", SIZES, 3, "Large"),
    text_setting("name", &text, "Name", 3, "Joe"),
};
constexpr int ROW_COUNT = (int)(sizeof ROWS / sizeof ROWS[0]);

// A static value can start from its row, before anything is registered.
static_assert(initial_slider(ROWS[3]).value == 10 && initial_slider(ROWS[3]).step == 0.5);
static_assert(initial_choice(ROWS[4]).selected == 1, "the option of exactly the initial text");

class setting_rows : public ::testing::Test {
protected:
    void SetUp() override {
        forget_settings();
        register_settings(ROWS, ROW_COUNT);
    }
    void TearDown() override { forget_settings(); }
    std::string text_of(const char* key) {
        char out[64];
        format_setting_text(find_setting(key), out, sizeof out);
        return out;
    }
};

TEST_F(setting_rows, registering_gives_every_value_its_built_in_value_once) {
    EXPECT_EQ(whole_number, 5);
    EXPECT_EQ(free_number, -3);
    EXPECT_EQ(scale, 1.0f);
    EXPECT_STREQ(slider.label, "Slider");
    EXPECT_EQ(slider.maximum, 40);
    EXPECT_EQ(choice.selected, 1);
    EXPECT_EQ(choice.option_count, 3);
    EXPECT_STREQ(text.text, "Joe");
    EXPECT_EQ(count_settings(), ROW_COUNT);

    whole_number = 7;
    register_settings(ROWS, ROW_COUNT);   // again: nothing is added or reset
    EXPECT_EQ(count_settings(), ROW_COUNT);
    EXPECT_EQ(whole_number, 7);

    int other = 0;
    const setting_row twin = integer_setting("whole", &other, 9);
    register_settings(&twin, 1);   // a second row of the same key is left out
    EXPECT_EQ(count_settings(), ROW_COUNT);
    EXPECT_EQ(find_setting("whole"), &ROWS[0]);
    EXPECT_EQ(other, 0);
    EXPECT_EQ(find_setting("Whole"), nullptr);   // keys are exact
    EXPECT_EQ(get_setting(ROW_COUNT), nullptr);
    EXPECT_EQ(get_setting(-1), nullptr);
}

TEST_F(setting_rows, values_from_text_follow_each_kind) {
    struct text_case {
        const char* key;
        const char* text;
        int         taken;
        const char* then;   // the value's text afterwards
    };
    // The cases run in order on the same variables, and a refused text (taken is 0) leaves the
    // value of the case before it. So "whole" goes to 7, then 12 is held at 10, then -4 is held at
    // 0, and "many" still shows 0. An infinite "scale" is held at its maximum, while the slider
    // refuses infinity and stays at 40.
    const text_case CASES[] = {
        {"whole", "7", 1, "7"},
        {"whole", "12", 1, "10"},    // held in the range
        {"whole", "-4", 1, "0"},
        {"whole", "many", 0, "0"},
        {"free", "123456", 1, "123456"},   // no range: any number
        {"scale", "20", 1, "8.000000"},
        {"scale", "0", 1, "0.125000"},
        {"scale", "inf", 1, "8.000000"},
        {"scale", "nan", 0, "8.000000"},
        {"scale", "2.5x", 1, "2.500000"},
        {"slider", "55", 1, "40.000000"},
        {"slider", "inf", 0, "40.000000"},
        {"slider", "12.25", 1, "12.250000"},
        {"size", "small", 1, "small"},   // exactly that text, case and all
        {"size", "SMALL", 0, "small"},
        {"size", "Small", 1, "Small"},
        {"name", "Annabel", 1, "Ann"},
        {"name", "", 1, ""},
    };
    for (const text_case& c : CASES) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.text);
        EXPECT_EQ(read_setting_text(find_setting(c.key), c.text), c.taken);
        EXPECT_EQ(text_of(c.key), c.then);
    }
}

TEST_F(setting_rows, a_reset_brings_back_the_whole_record) {
    // Label, bounds and step are spoiled along with the value, since a reset that restored the
    // value alone would leave the other fields wrong.
    slider = setting_slider{"Changed", 3, -1, 1, 7};
    choice.options = nullptr;   // as when a list is replaced at run time
    choice.option_count = 0;
    choice.selected = -1;
    set_text_field(&text, "Al");
    scale = 4;
    reset_every_setting();
    EXPECT_STREQ(slider.label, "Slider");
    EXPECT_EQ(slider.value, 10);
    EXPECT_EQ(slider.minimum, 0);
    EXPECT_EQ(slider.step, 0.5);
    EXPECT_EQ(choice.options, SIZES);
    EXPECT_EQ(choice.selected, 1);
    EXPECT_STREQ(text.text, "Joe");
    EXPECT_EQ(scale, 1.0f);
    EXPECT_EQ(text_of("size"), "Large");
    choice.selected = -1;
    EXPECT_EQ(text_of("size"), "");   // none selected writes nothing
}

}   // namespace
