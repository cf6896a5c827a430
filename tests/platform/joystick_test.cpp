// Joysticks through virtual devices of the window system, and the mouse as
// a device with relative axes. Runs on the null window: no display needed.
#include "platform/korl_local.h"

#include "platform/korl_log.h"
#include "platform/korl_time.h"
#include "platform/korl_window.h"
#include "tests/support/log_capture.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>

namespace {

// The pad is attached in SetUp, but each test calls open() itself, so that it can first attach
// more devices or start capturing the log. The device names and the roll call checked here come
// from what is attached by then.
class joystick : public ::testing::Test {
protected:
    korl_window* window = nullptr;
    int pad = -1;

    void SetUp() override {
        pad = attach_test_joystick("Skarvo Test.Pad", 2, 4);
        ASSERT_GE(pad, 0);
    }
    void open() {
        window = open_null_window();
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override {
        // The window may be null here, when a test has closed it itself or failed before opening
        // one. It goes before the devices it may still hold open.
        korl_close_window(window);
        detach_test_joysticks();
    }
    // Polls until an event arrives, as the game's fetch does each tic.
    bool next_event(int* code, int* pressed) {
        // One fetch may come back empty before the device's change has come through, so a false
        // result means ten empty fetches in a row. The tests that expect silence rely on this too.
        for (int i = 0; i < 10; i++)
            if (korl_get_event(window, code, pressed))
                return true;
        return false;
    }
};

TEST_F(joystick, is_named_without_spaces_and_dots) {
    open();
    const char** names = korl_get_axis_names(window);
    ASSERT_NE(names, nullptr);
    std::string all;
    // Joining the names checks their text, order and number in one comparison; a null pointer ends
    // the list.
    for (int i = 0; names[i]; i++)
        all += std::string(names[i]) + ";";
    EXPECT_EQ(all, "SkarvoTestPad axis 0;SkarvoTestPad axis 1;");
}

// The second pad has one button and the first has four, so asking for buttons 3 and 1 also proves
// which of them received the "#2".
TEST_F(joystick, duplicates_get_numbered_names) {
    ASSERT_GE(attach_test_joystick("Skarvo Test.Pad", 1, 1), 0);
    open();
    int code;
    EXPECT_EQ(korl_get_key_code(window, &code, "SkarvoTestPad button 0"), 1);
    EXPECT_EQ(korl_get_key_code(window, &code, "SkarvoTestPad#2 button 0"), 1);
    EXPECT_EQ(korl_get_key_code(window, &code, "SkarvoTestPad#3 button 0"), 0);
    EXPECT_EQ(korl_get_key_code(window, &code, "SkarvoTestPad button 3"), 1);
    EXPECT_EQ(korl_get_key_code(window, &code, "SkarvoTestPad#2 button 1"), 0);   // it has one button
}

TEST_F(joystick, button_name_gives_a_code_and_presses_as_events) {
    open();
    int code = 0;
    // Looking up the name does more than give the code: it binds the button, and without a lookup
    // the pad's presses do not arrive, as buttons_are_silent_until_one_is_bound shows.
    ASSERT_EQ(korl_get_key_code(window, &code, "SkarvoTestPad button 3"), 1);
    EXPECT_STREQ(korl_get_key_name(window, code), "SkarvoTestPad button 3");
    int dotted = 0;
    ASSERT_EQ(korl_get_key_code(window, &dotted, "SkarvoTestPad.key[3]"), 1);
    EXPECT_EQ(dotted, code);

    int got, pressed;
    EXPECT_FALSE(next_event(&got, &pressed));   // nothing held yet
    set_test_joystick_button(pad, 3, 1);
    ASSERT_TRUE(next_event(&got, &pressed));
    EXPECT_EQ(got, code);
    EXPECT_EQ(pressed, 1);
    EXPECT_FALSE(next_event(&got, &pressed));   // held: no second press
    set_test_joystick_button(pad, 3, 0);
    ASSERT_TRUE(next_event(&got, &pressed));
    EXPECT_EQ(got, code);
    EXPECT_EQ(pressed, 0);
}

// A press keeps the time the window system saw it, not the time the game
// fetches it: here the game comes to fetch it only some 50 ms later.
TEST_F(joystick, a_press_is_stamped_when_it_happened_not_when_it_is_fetched) {
    open();
    int code = 0;
    ASSERT_EQ(korl_get_key_code(window, &code, "SkarvoTestPad button 2"), 1);
    set_test_joystick_button(pad, 2, 1);
    // The sticks are read between fetches: the press is soon waiting in the window system's queue.
    bool queued = false;
    // Waits up to about ten seconds, a millisecond or more per round. Peeking leaves the press in
    // the queue, so that the fetch below is still the one to take it.
    for (int i = 0; i < 10000 && !queued; i++) {
        SDL_Event e;
        queued = SDL_PeepEvents(&e, 1, SDL_PEEKEVENT, SDL_JOYBUTTONDOWN, SDL_JOYBUTTONDOWN) > 0;
        if (!queued) SDL_Delay(1);
    }
    ASSERT_TRUE(queued);
    SDL_Delay(50);
    // With the fake clock fixed at 5000000, a press that has waited 50 ms must be stamped 4999950
    // or earlier, whatever the real time is.
    const int64_t fetched = 5000000;   // ms on the game's clock when it fetches
    korl_set_fake_milliseconds(fetched);
    int got = 0, pressed = 0, seconds = 0, microseconds = 0;
    bool taken = korl_get_timed_event(window, &got, &pressed, &seconds, &microseconds) == 1;
    // The real clock is put back before the first assertion, since a failing ASSERT leaves the
    // test at once and would pass the fake time on to later tests.
    korl_set_fake_milliseconds(-1);
    ASSERT_TRUE(taken);
    EXPECT_EQ(got, code);
    EXPECT_EQ(pressed, 1);
    const int64_t stamp = (int64_t)seconds * 1000 + microseconds / 1000;
    EXPECT_LE(stamp, fetched - 50) << "stamped when fetched";
    // The lower bound rejects a stamp that was never moved to the game's clock, such as one near
    // zero.
    EXPECT_GT(stamp, fetched - 60000);
}

// The same press as in the other tests, but with no name looked up first, so nothing may arrive.
TEST_F(joystick, buttons_are_silent_until_one_is_bound) {
    open();
    set_test_joystick_button(pad, 1, 1);
    int got, pressed;
    EXPECT_FALSE(next_event(&got, &pressed));
}

TEST_F(joystick, axis_reads_by_name) {
    open();
    input_axis* x = korl_open_axis(window, "SkarvoTestPad axis 1");
    ASSERT_NE(x, nullptr);
    set_test_joystick_axis(pad, 1, 12345);
    EXPECT_EQ(korl_read_axis(x), 12345);
    set_test_joystick_axis(pad, 1, -32768);
    // The lowest raw value is raised by one, so that both directions reach equally far: -32767 to
    // 32767.
    EXPECT_EQ(korl_read_axis(x), -32767);   // the range is symmetric
    EXPECT_EQ(korl_open_axis(window, "SkarvoTestPad axis 2"), nullptr);
    korl_close_axis(x);
}

TEST_F(joystick, short_aliases_reach_a_pad_called_joystick1) {
    // Without its space the name becomes "Joystick1", the one the "joystick-a" aliases lead to.
    // The fixture's own pad is attached as well but has another name, so it cannot answer for
    // them.
    int stick = attach_test_joystick("Joystick 1", 2, 2);
    ASSERT_GE(stick, 0);
    open();
    input_axis* x = korl_open_axis(window, "joystick-a-x");
    ASSERT_NE(x, nullptr);
    set_test_joystick_axis(stick, 0, -200);
    EXPECT_EQ(korl_read_axis(x), -200);
    korl_close_axis(x);
    int code = 0, direct = 0;
    // The alias counts buttons from 1 and the full name from 0, so "joystick-a-2" is button 1.
    ASSERT_EQ(korl_get_key_code(window, &code, "joystick-a-2"), 1);
    ASSERT_EQ(korl_get_key_code(window, &direct, "Joystick1 button 1"), 1);
    EXPECT_EQ(code, direct);
    EXPECT_EQ(korl_get_key_code(window, &code, "joystick-b-1"), 0);   // no second pad of that name
}

// Of 120 axes and 300 buttons, axes 0 to 99 and buttons 0 to 255 can be used. The log still gives
// the device's full counts and names the first axis and button left out.
TEST_F(joystick, roll_call_logs_each_device_and_keeps_within_the_limits) {
    int big = attach_test_joystick("Big Wheel", 120, 300);
    ASSERT_GE(big, 0);
    start_log_capture("joystick_roll_call");
    open();
    int code;
    EXPECT_EQ(korl_get_key_code(window, &code, "BigWheel button 255"), 1);
    EXPECT_EQ(korl_get_key_code(window, &code, "BigWheel button 256"), 0);
    input_axis* last = korl_open_axis(window, "BigWheel axis 99");
    EXPECT_NE(last, nullptr);
    korl_close_axis(last);
    EXPECT_EQ(korl_open_axis(window, "BigWheel axis 100"), nullptr);
    // Closed inside the test because the "Killing" line is written on closing and has to reach the
    // captured log.
    korl_close_window(window);
    // Keeps TearDown from closing the same window a second time.
    window = nullptr;
    std::string log = stop_log_capture();
    EXPECT_STREQ(find_missing_line(log, {"Creating DirectInput object\n",
                                         "DirectInput roll call...\n",
                                         "Skarvo Test.Pad (Skarvo Test.Pad)\n",
                                         "2 axes, 4 keys\n",
                                         "axis 1 is absolute\n",
                                         "Adding axis \"SkarvoTestPad axis 1\"\n",
                                         "Big Wheel (Big Wheel)\n",
                                         "120 axes, 300 keys\n",
                                         "Wow! This thing has a lot of axes!\n"
                                         "The first ignored axis is called \"Axis 100\"\n",
                                         "Wow! This thing has a lot of buttons!\n"
                                         "The first ignored button is called \"Button 256\"\n",
                                         "Adding axis \"BigWheel axis 99\"\n",
                                         "End of DirectInput roll call\n",
                                         "Killing SkarvoTestPad\n"}),
                 nullptr) << log;
    EXPECT_EQ(log.find("BigWheel axis 100"), std::string::npos);
}

class mouse_device : public ::testing::Test {
protected:
    korl_window* window = nullptr;
    void SetUp() override {
        // The option is in place before the window opens and is removed after it closes, so that
        // the other tests run without it.
        setenv("KORL_OPTIONS", "[dinputsticksonly:off]", 1);
        korl_reset_log_for_test();
        window = open_null_window();
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override {
        korl_close_window(window);
        unsetenv("KORL_OPTIONS");
        korl_reset_log_for_test();
    }
};

TEST_F(mouse_device, relative_axis_reads_the_motion_since_the_last_read) {
    input_axis* x = korl_open_axis(window, "mouse-x");
    input_axis* y = korl_open_axis(window, "Mouse axis 1");
    ASSERT_NE(x, nullptr);
    ASSERT_NE(y, nullptr);
    // Motions add up until they are read: 30 + 2 gives 32, and the next read gives 0. Reading x
    // leaves y alone, so its -5 is still there afterwards.
    note_mouse_motion(window, 30, -5, 0);
    note_mouse_motion(window, 2, 0, 0);
    EXPECT_EQ(korl_read_axis(x), 32);
    EXPECT_EQ(korl_read_axis(x), 0);
    EXPECT_EQ(korl_read_axis(y), -5);
    korl_close_axis(x);
    korl_close_axis(y);
}

TEST_F(mouse_device, buttons_come_as_device_events) {
    int code = 0;
    ASSERT_EQ(korl_get_key_code(window, &code, "mouse-right"), 1);
    // The code gives back the device's own button name, not the alias it was found by.
    EXPECT_STREQ(korl_get_key_name(window, code), "Mouse button 1");
    note_mouse_button(window, 1, 1);
    int got = 0, pressed = 0;
    ASSERT_EQ(korl_get_event(window, &got, &pressed), 1);
    EXPECT_EQ(got, code);
    EXPECT_EQ(pressed, 1);
}

}  // namespace
