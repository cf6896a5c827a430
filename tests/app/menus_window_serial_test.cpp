// The game as a player meets it, under a real X display: the program runs
// on the sample data, and the test sends real keys and clicks to its window
// with xdotool, reads the window's pixels back, and watches what the game
// writes (its log, the configuration, screenshots, the recorded demo and the
// camera keys the console saves).
//
// Every key and pointer event waits for the game to take it and draw a
// frame after it before the next one goes: the game reads the pointer once
// a frame, and after a key that changes the page the rest of that frame's
// keys reach no menu. The X server counts the frames the window shows.
//
// The race clock is read through the console: "/addkey" stamps a camera key
// with the race's tic and "/writekeys" saves it, one line per key ending in
// the tic. The console is a menu, so the race stands still while it is open.
#include "race/demo_playback.h"
#include "tests/support/demo_file.h"
#include "tests/support/game_child.h"
#include "tests/support/test_support.h"
#include "tests/support/shared_sample_data.h"
#include "tools/sample_data/sample_data.h"

#include <gtest/gtest.h>
#include <math.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

const int WIDTH = 640, HEIGHT = 480;
const int CELL = 15;                          // pixels per row of a 32-row menu area in a 4:3 window
const int EARLIEST_GATE_DROP = 13 * 128;      // tics: the gate drops 13 to 15 s into a race
const int LATEST_GATE_DROP = 15 * 128;
const int RIDDEN_AFTER_DROP = 4 * 128;        // tics a bike is watched riding away from the gate
const int SETTLED = 2 * 128;                  // tics: a bike on the grid has come to rest on its springs
const int MOST_TICS_A_FRAME = 16;             // a frame moves the race on 1/8 s at most, and a tic at least
const int MOST_HOLDS = 16;                    // readings of the clock while a key is held
const int CLOCK_FRAMES = 40;                  // frames that move a running race on by more than a quarter second
const int CAPTURE_FRAMES = 40;                // frames past the quarter second a captured key must stand
const int POLLS = 2400;                       // 0.05 s each, for what the game writes
const double FEET_PER_POSITION_STEP = 1024.0 / 16777215.0;   // the sample terrain's 1024 ft in 24 bits

// The window at a known size, and (for a race of one) no robots on the grid.
const char WINDOWED_CONFIG[] = "video_mode=Windowed\nxres=640\nyres=480\n";
const char ALONE_CONFIG[] = "slot17=Empty\nslot18=Empty\nslot20=Empty\nslot21=Empty\nslot22=Empty\n";

struct mean_colour {
    double red, green, blue;
};

class menus_window : public testing::Test {
  protected:
    std::string   root, data;
    game_child    child;
    unsigned long window = 0;
    std::unique_ptr<display_lock> lock;
    std::unique_ptr<frame_counter> frames;

    void SetUp() override {
        if (!have_x_display()) GTEST_SKIP() << "no X display";
        if (find_game_program().empty()) GTEST_SKIP() << "the game program is not built";
        lock = std::make_unique<display_lock>();
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        root = make_test_folder("menus-window-" + name);
        if (root.back() != '/') root += "/";
        data = root + "data/";
        ASSERT_TRUE(copy_sample_data(data.c_str()));
    }
    void TearDown() override {
        stop_game_child(&child);
        frames.reset();
        lock.reset();
    }

    // Starts the game and waits until its loop shows the main menu.
    void start_game(const std::string& config, std::vector<std::string> arguments = {"--nosound"}) {
        write_whole_file(root + "home/Skarvo/config", config);
        child = start_game_child(root, data, arguments);
        ASSERT_GT(child.pid, 0);
        window = find_child_window(child.pid);
        ASSERT_NE(window, 0ul) << read_whole_file(child.err);
        frames = std::make_unique<frame_counter>(window);
        ASSERT_TRUE(frames->is_open()) << "the X server does not count the window's frames";
        ASSERT_TRUE(wait_for_frame([&] { return is_main_menu_shown(); })) << read_whole_file(child.err);
    }

    // Looks at each new frame until `seen` holds; false when the game
    // stopped drawing before it did.
    bool wait_for_frame(const std::function<bool()>& seen) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(FRAME_WAIT_SECONDS);
        for (;;) {
            const long now = frames->get_frame_count();
            if (seen()) return true;
            const double left = std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
            if (left <= 0 || frames->wait_for_frames(now, 1, left) <= now) return false;
        }
    }
    // Lets the game draw `count` frames more.
    void pass_frames(int count) {
        const long now = frames->get_frame_count();
        ASSERT_GE(frames->wait_for_frames(now, count), now + count) << "the game stopped drawing";
    }

    std::string id() const { return std::to_string(window); }
    void send(const std::vector<std::string>& arguments) {
        ASSERT_TRUE(send_input(frames.get(), arguments)) << arguments[0] << ": sent, or a frame after it drawn";
    }
    void keys(const std::vector<std::string>& names) {
        for (const std::string& name : names) send({"key", "--window", id(), name});
    }
    // A typed line: the console takes every character a frame brings.
    void type(const std::string& text) { send({"type", "--window", id(), "--delay", "30", text}); }
    void hold_key(const std::string& name) { send({"keydown", "--window", id(), name}); }
    void release_key(const std::string& name) { send({"keyup", "--window", id(), name}); }
    void move_pointer(int x, int y) { send({"mousemove", "--window", id(), std::to_string(x), std::to_string(y)}); }
    // The highlight follows the pointer only when it moves: it comes in
    // from beside the spot, and a frame sees it there before the button.
    void click(int x, int y) {
        move_pointer(x + 4, y);
        move_pointer(x, y);
        send({"click", "--window", id(), "1"});
    }
    // Runs a console line: the Chat key opens the console, Esc closes it.
    void run_console(const std::vector<std::string>& lines) {
        keys({"t"});
        for (const std::string& line : lines) {
            type(line);
            keys({"Return"});
        }
        keys({"Escape"});
    }

    std::string read_home(const std::string& name) { return read_whole_file(child.home + name); }
    bool wait_for_file(const std::string& name) {
        for (int poll = 0; poll < POLLS; poll++) {
            if (access((child.home + name).c_str(), F_OK) == 0) return true;
            usleep(50000);
        }
        return false;
    }
    // The log lines that are `line` whole, or with `whole` false begin with it.
    int count_log_lines(const std::string& line, bool whole = true) {
        std::string log = read_log_lines(child.log);
        const std::string wanted = whole ? line + "\n" : line;
        int n = 0;
        for (size_t at = log.find(wanted); at != std::string::npos; at = log.find(wanted, at + 1))
            if (at == 0 || log[at - 1] == '\n') n++;
        return n;
    }
    bool wait_for_log_lines(const std::string& line, int count, bool whole = true) {
        for (int poll = 0; poll < POLLS; poll++) {
            if (count_log_lines(line, whole) >= count) return true;
            usleep(50000);
        }
        return false;
    }
    // Until the count-th race reset has ended: keys sent while the track
    // still loads all reach the first frame after it, where a page opened
    // by one key takes none of the rest.
    bool wait_for_race_loaded(int count = 1) { return wait_for_log_lines("Max loading delay was ", count, false); }

    // The race tic now, stamped on a camera key the console saves; the
    // console must be open.
    int probe_race_tic() {
        unlink((child.home + "keycam/probe").c_str());
        for (const char* line : {"/clearkeys", "/addkey", "/writekeys probe"}) {
            type(line);
            keys({"Return"});
        }
        int tic = -1;
        for (int poll = 0; poll < POLLS && tic < 0; poll++) {
            std::string keys_file = read_home("keycam/probe");
            float f[8];
            if (!keys_file.empty() && keys_file.back() == '\n' &&
                sscanf(keys_file.c_str(), "%f %f %f %f %f %f %f %f %d", &f[0], &f[1], &f[2], &f[3], &f[4], &f[5],
                       &f[6], &f[7], &tic) != 9)
                tic = -1;
            if (tic < 0) usleep(50000);
        }
        return tic;
    }
    // Opens and closes the console around the probe, each time until a
    // frame shows the change.
    int read_race_tic() {
        keys({"t"});
        if (!wait_for_console(true)) return -1;
        int tic = probe_race_tic();
        keys({"Escape"});
        return wait_for_console(false) ? tic : -1;
    }
    // The console's input line, drawn highlighted across the foot of the
    // window: no race view shows a bright bar there.
    bool is_console_shown() {
        std::vector<unsigned char> rgb = grab();
        return !rgb.empty() &&
               count_white(rgb, WIDTH / 8, int(0.95 * HEIGHT), 7 * WIDTH / 8, int(0.965 * HEIGHT), 170) >
                   int(0.9 * (3 * WIDTH / 4) * (int(0.965 * HEIGHT) - int(0.95 * HEIGHT)));
    }
    bool wait_for_console(bool shown) {
        return wait_for_frame([&] { return is_console_shown() == shown; });
    }

    // The race tic once the bike stands still on the grid (or as far as the
    // clock got when it never does): until then the view from the saddle
    // rises and falls with it, and white clouds move into the sky of a view
    // taken a moment before.
    int wait_until_settled() { return wait_for_race_tic(SETTLED); }
    // The race tic once the latest gate drop has passed (or as far as the
    // clock got when it never does).
    int wait_past_gate_drop() { return wait_for_race_tic(LATEST_GATE_DROP + 64); }
    // The race tic once it has reached `tic`, read after a first look and
    // then every few frames; a clock that never gets there ends the wait
    // once as many frames have passed as it would take at a tic a frame.
    int wait_for_race_tic(int tic) {
        int now = read_race_tic();
        for (int passed = 0; now >= 0 && now < tic && passed <= tic; passed += CLOCK_FRAMES) {
            pass_frames(CLOCK_FRAMES);
            now = read_race_tic();
        }
        return now;
    }

    // Holds the key down until the race clock has passed `tic`; the clock
    // then. The console is a menu, where the race stands still and a held
    // key would type into the line: the key is let go for each reading of
    // the clock, and each hold lasts until the race would have got there at
    // its full pace, both by the wall clock and at the most a frame moves it.
    int hold_key_until(const std::string& name, int tic) {
        int now = read_race_tic();
        for (int holds = 0; now >= 0 && now <= tic && holds < MOST_HOLDS; holds++) {
            const int tics = tic + 1 - now;
            const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(tics / 128.0);
            hold_key(name);
            const long from = frames->get_frame_count();
            while (frames->get_frame_count() < from + tics / MOST_TICS_A_FRAME ||
                   std::chrono::steady_clock::now() < until)
                pass_frames(1);
            release_key(name);
            now = read_race_tic();
        }
        return now;
    }

    std::vector<unsigned char> grab() { return grab_window_pixels(window, WIDTH, HEIGHT); }
    static mean_colour get_mean(const std::vector<unsigned char>& rgb, int x0, int y0, int x1, int y1) {
        mean_colour m = {0, 0, 0};
        int n = 0;
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++, n++) {
                const unsigned char* p = &rgb[((size_t)y * WIDTH + x) * 3];
                m.red += p[0];
                m.green += p[1];
                m.blue += p[2];
            }
        if (n) m = {m.red / n, m.green / n, m.blue / n};
        return m;
    }
    // Pixels of white text: every channel above the level (what the dimmed
    // scene and the table's bars never reach).
    static int count_white(const std::vector<unsigned char>& rgb, int x0, int y0, int x1, int y1, int level = 220) {
        int n = 0;
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++) {
                const unsigned char* p = &rgb[((size_t)y * WIDTH + x) * 3];
                n += p[0] > level && p[1] > level && p[2] > level;
            }
        return n;
    }

    // Pixels of white text drawn over a view: white in rgb but not in the
    // same view as it was before (clouds in the sky are white too).
    static int count_white_over(const std::vector<unsigned char>& rgb, const std::vector<unsigned char>& before,
                                int x0, int y0, int x1, int y1, int level = 220) {
        if (before.size() != rgb.size()) return -1;
        int n = 0;
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++) {
                const unsigned char* p = &rgb[((size_t)y * WIDTH + x) * 3];
                const unsigned char* q = &before[((size_t)y * WIDTH + x) * 3];
                n += p[0] > level && p[1] > level && p[2] > level && !(q[0] > level && q[1] > level && q[2] > level);
            }
        return n;
    }

    // The main menu's first button drawn highlighted where the layout puts
    // it (rows 4.5 .. 3.5 from the top of a 32-row area, 15 cells wide), the
    // second one plain below it. Measured right of the labels' text.
    bool is_main_menu_shown() {
        std::vector<unsigned char> rgb = grab();
        if (rgb.empty()) return false;
        mean_colour first = get_mean(rgb, 8 * CELL, int(3.5 * CELL) + 2, 15 * CELL - 2, int(4.5 * CELL) - 2);
        mean_colour second = get_mean(rgb, 8 * CELL, int(4.875 * CELL) + 2, 15 * CELL - 2, int(5.875 * CELL) - 2);
        return first.red > 170 && first.green > 170 && first.blue > 170 && first.red > second.red + 40;
    }

    void quit_from_the_menu() {
        keys({"Escape"});   // the main menu opens
        keys({"Down", "Down", "Down", "Down", "Down", "Down", "Down", "Down"});
        keys({"Return"});   // the quit confirmation
        // Any key quits: no frame follows it.
        ASSERT_TRUE(run_xdotool({"key", "--window", id(), "a"}));
    }
};

// One recorded state of a demo: the rider, the tic and where the frame was.
struct demo_state {
    int      rider, tic;
    unsigned x, z;   // 24-bit steps across the terrain
};

unsigned read_le(const std::string& bytes, size_t at, int count) {
    unsigned v = 0;
    for (int i = 0; i < count; i++) v |= (unsigned)(unsigned char)bytes[at + i] << (8 * i);
    return v;
}

// The demo's header lines (the first, the track, four per rider) and its
// state entries.
bool read_demo(const std::string& demo, std::vector<std::string>* header, std::vector<demo_state>* states) {
    const int riders = get_demo_riders(demo);
    if (riders < 0) return false;
    size_t at = 0;
    for (int line = 0; line < 2 + 4 * riders; line++) {
        size_t end = demo.find('\n', at);
        if (end == std::string::npos) return false;
        header->push_back(demo.substr(at, end - at));
        at = end + 1;
    }
    for (const demo_file_block& b : read_demo_blocks(demo))
        for (size_t e = 0; b.type == DEMO_STATES_BLOCK && e + DEMO_STATE_ENTRY_BYTES <= b.payload.size();
             e += DEMO_STATE_ENTRY_BYTES)
            states->push_back({(unsigned char)b.payload[e], (int)read_le(b.payload, e + 1, 4),
                               read_le(b.payload, e + 5, 3), read_le(b.payload, e + 11, 3)});
    return true;
}

// The last state of the rider recorded at or before tic.
const demo_state* find_state(const std::vector<demo_state>& states, int rider, int tic) {
    const demo_state* found = nullptr;
    for (const demo_state& s : states)
        if (s.rider == rider && s.tic <= tic && (!found || s.tic >= found->tic)) found = &s;
    return found;
}

double get_distance_feet(const demo_state& a, const demo_state& b) {
    double dx = ((double)a.x - b.x) * FEET_PER_POSITION_STEP, dz = ((double)a.z - b.z) * FEET_PER_POSITION_STEP;
    return sqrt(dx * dx + dz * dz);
}

TEST_F(menus_window, a_fresh_start_shows_the_main_menu_and_its_quit_page_ends_the_game) {
    start_game(WINDOWED_CONFIG);
    // No race is built without a track asked for.
    EXPECT_EQ(count_log_lines("Loading bikes"), 0);
    // A setting changed on a page comes back in the configuration.
    keys({"Return"});   // New Race
    keys({"Down", "Down", "Down", "Down", "Down", "Down", "Right"});   // Laps 5 -> 6
    // Minutes dragged along its bar: pressed at the bar's start, let go at
    // its middle. The slider fills the second column's fifth row, its bar
    // from 387 pixels to the window's edge.
    const int minutes_row = int(7.25 * CELL) - CELL / 2;
    move_pointer(392, minutes_row);
    send({"mousedown", "1"});
    move_pointer(460, minutes_row);
    move_pointer(513, minutes_row);
    send({"mouseup", "1"});
    keys({"Escape"});   // every page closes at once
    quit_from_the_menu();
    EXPECT_EQ(wait_for_child(child.pid), 0) << read_whole_file(child.err);
    child.pid = -1;
    std::string config = read_home("config");
    EXPECT_NE(config.find("\nlaps=6.000000\n"), std::string::npos) << config;
    EXPECT_NE(config.find("\nminutes=30.000000\n"), std::string::npos) << config;
    EXPECT_NE(config.find("\nrecord=No\n"), std::string::npos) << config;
    EXPECT_NE(count_log_lines("Writing config files"), 0);
    // Nothing freed twice on the way out, with no series to free.
    EXPECT_EQ(get_allocation_report(read_whole_file(child.err)), "");
}

// The highlight follows the mouse onto a page's first item as onto any
// other: taken down by a key, it comes back to "New Race" when the pointer
// moves over that button.
TEST_F(menus_window, the_mouse_over_the_first_item_highlights_it) {
    start_game(WINDOWED_CONFIG);
    move_pointer(WIDTH - 20, HEIGHT - 20);
    keys({"Down"});
    ASSERT_FALSE(is_main_menu_shown()) << "the key took the highlight to the second item";
    move_pointer(5 * CELL + 4, 4 * CELL);
    move_pointer(5 * CELL, 4 * CELL);
    EXPECT_TRUE(is_main_menu_shown()) << "the first item is not highlighted under the mouse";
}

// The player stands behind the gate, then holds the throttle through the
// drop as racers do: his bike rides up to the bar, and once it falls he is
// clear of the gate and well down the course.
TEST_F(menus_window, a_race_chosen_in_the_menu_puts_the_player_on_the_grid_and_throttle_rides_him_away) {
    start_game(std::string(WINDOWED_CONFIG) + ALONE_CONFIG);
    click(5 * CELL, 4 * CELL);   // "New Race"
    keys({"Down", "Down", "Down", "Right"});   // Record Demo: Yes
    click(5 * CELL, 4 * CELL);   // "Start", where "New Race" was
    ASSERT_TRUE(wait_for_log_lines("Loading bikes", 1)) << read_log_lines(child.log);
    ASSERT_TRUE(wait_for_race_loaded()) << read_log_lines(child.log);
    const int standing_from = read_race_tic();
    ASSERT_GE(standing_from, 0);
    pass_frames(CLOCK_FRAMES);
    const int standing_to = read_race_tic();
    ASSERT_GT(standing_to, standing_from);
    ASSERT_LT(standing_to, EARLIEST_GATE_DROP) << "no time left to stand behind the gate";
    // The throttle held past the latest drop and as long again as the bike
    // is to ride.
    const int ridden_to = hold_key_until("x", LATEST_GATE_DROP + RIDDEN_AFTER_DROP + 128);
    ASSERT_GT(ridden_to, standing_to);
    // Told to stop, the game shuts down in order and gives back everything
    // the start and the race took.
    kill(child.pid, SIGTERM);
    EXPECT_EQ(wait_for_child(child.pid), 0);
    child.pid = -1;
    EXPECT_EQ(get_allocation_report(read_whole_file(child.err)), "");

    std::vector<std::string> header;
    std::vector<demo_state> states;
    ASSERT_TRUE(read_demo(read_home("demos/default.kvdemo"), &header, &states));
    // One rider, the player as the profile names him.
    ASSERT_EQ(header.size(), 6u);
    EXPECT_EQ(header[0].substr(0, 7), "KV06 1 ");
    EXPECT_EQ(header[1], SAMPLE_TRACK_FOLDER);
    EXPECT_EQ(header[3], "999");
    EXPECT_EQ(header[4], "Joe Motocross");
    int drop = -1, fields[4];
    ASSERT_EQ(sscanf(header[0].c_str(), "KV%d %d %d %d %d", &fields[0], &fields[1], &fields[2], &fields[3], &drop), 5);
    ASSERT_GE(drop, EARLIEST_GATE_DROP);
    ASSERT_GE(ridden_to, drop + RIDDEN_AFTER_DROP) << "the throttle was let go too soon to tell";
    const demo_state* before = find_state(states, 0, standing_from);
    const demo_state* still = find_state(states, 0, standing_to);
    const demo_state* at_drop = find_state(states, 0, drop);
    const demo_state* after = find_state(states, 0, drop + RIDDEN_AFTER_DROP);
    ASSERT_TRUE(before && still && at_drop && after)
        << "tics " << standing_from << ", " << standing_to << ", " << drop << ", " << ridden_to;
    EXPECT_LT(get_distance_feet(*before, *still), 0.5) << "the bike moved by itself";
    // The bars stand 21 ft ahead of gate 20.
    EXPECT_GT(get_distance_feet(*still, *after), 60.0) << "the bike did not get clear of the gate";
    EXPECT_GT(get_distance_feet(*at_drop, *after), 40.0) << "the bike left the gate late or not at all";
}

// The player sets up the field with the mouse: the pointer rests on Gate 2,
// then moves to Gate 3 and clicks there in the same instant (one xdotool
// command). The click acts on the gate under the pointer, not on the one
// the highlight showed before the pointer moved; the configuration written
// at the exit keeps the field.
TEST_F(menus_window, a_click_made_as_the_pointer_arrives_acts_on_the_gate_under_it) {
    start_game(WINDOWED_CONFIG);
    keys({"Return"});   // New Race
    // The gates stand in a 42-row area, Gate 1 from row 12.5 to 13.5 from
    // the top, each next one 1.375 rows lower, from 4.67 cells across.
    const double GATE_CELL = HEIGHT / 42.0;
    auto gate_middle_y = [&](int gate) { return std::to_string(int((13.0 + 1.375 * (gate - 1)) * GATE_CELL)); };
    const std::string x = std::to_string(int(10 * GATE_CELL));
    send({"mousemove", "--window", id(), std::to_string(int(10 * GATE_CELL) + 4), gate_middle_y(2)});
    send({"mousemove", "--window", id(), x, gate_middle_y(2)});   // a frame has highlighted Gate 2
    send({"mousemove", "--window", id(), x, gate_middle_y(3), "click", "1"});
    keys({"Escape"});
    quit_from_the_menu();
    EXPECT_EQ(wait_for_child(child.pid), 0) << read_whole_file(child.err);
    child.pid = -1;
    const std::string config = read_home("config");
    EXPECT_NE(config.find("\nslot02=Human\n"), std::string::npos) << "Gate 3 did not take the click\n" << config;
    EXPECT_NE(config.find("\nslot01=Empty\n"), std::string::npos) << "Gate 2 took the click\n" << config;
}

// "Sticky Sit/Dab" on in the configuration, as the Bike Setup page leaves
// it: in a race, one press of the Sit/Dab key holds the dab, and the race
// overlays say "Dabbing!" in their first row until the next press lets it
// go. The frame hands the choice to the overlays itself.
TEST_F(menus_window, with_sticky_sit_dab_a_press_holds_the_dab_and_the_overlay_says_so) {
    // No message lines: the overlays' first row is the notice's alone.
    start_game(std::string(WINDOWED_CONFIG) + ALONE_CONFIG + "sticky_dab=Yes\nmessage_lines=0\n");
    keys({"Return"});   // New Race
    keys({"Down"});
    keys({"Return"});   // Start
    ASSERT_TRUE(wait_for_log_lines("Loading bikes", 1)) << read_log_lines(child.log);
    ASSERT_TRUE(wait_for_race_loaded()) << read_log_lines(child.log);
    ASSERT_GE(wait_until_settled(), SETTLED);   // the race view is up and the bike stands still
    // Held over a few tics, each frame moving the race a tic at least: the
    // dab toggles as the key goes down.
    auto press_sit_dab = [&] {
        hold_key("Control_R");
        release_key("Control_R");
    };
    // Pixels of the first overlay row (50 rows to the window) that differ.
    auto count_changed = [&](const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
        if (a.size() != b.size() || a.empty()) return -1;
        int n = 0;
        for (int y = 0; y < HEIGHT / 50; y++)
            for (int x = 0; x < WIDTH / 4; x++) {
                const unsigned char* p = &a[((size_t)y * WIDTH + x) * 3];
                const unsigned char* q = &b[((size_t)y * WIDTH + x) * 3];
                n += abs(p[0] - q[0]) + abs(p[1] - q[1]) + abs(p[2] - q[2]) > 90;
            }
        return n;
    };
    const std::vector<unsigned char> before = grab();
    press_sit_dab();
    const std::vector<unsigned char> dabbing = grab();
    press_sit_dab();
    const std::vector<unsigned char> after = grab();
    EXPECT_GT(count_changed(before, dabbing), 20) << "no \"Dabbing!\" while the dab is held";
    EXPECT_LT(count_changed(before, after), 5) << "the notice stays once the dab is let go";
}

// The places of the track's start grid as its "timing_gates" file gives
// them: "[x y z] angle" a line after "startinggate:".
struct grid_place {
    double x, z, angle;
};

std::vector<grid_place> read_grid_places(const std::string& timing_gates) {
    std::vector<grid_place> places;
    size_t at = timing_gates.find("startinggate:\n");
    if (at == std::string::npos) return places;
    at += strlen("startinggate:\n");
    for (size_t end; (end = timing_gates.find('\n', at)) != std::string::npos; at = end + 1) {
        float x, y, z, angle;
        if (sscanf(timing_gates.substr(at, end - at).c_str(), " [%f %f %f] %f", &x, &y, &z, &angle) != 4) break;
        places.push_back({x, z, angle});
    }
    return places;
}

// The New Race page as it comes, but for Record Demo: robots at gates 18,
// 19 and 21 to 23 and the player at gate 20. Just before the drop the
// recorded field stands in one row, each bike at its own gate's place of
// the track's grid and all the same short way behind the bars, which stand
// 3 ft ahead of the places.
TEST_F(menus_window, the_default_new_race_stands_every_rider_in_the_first_row_behind_the_gate) {
    const int FIRST_GATE = 18, RIDERS = 6, PLAYER = 2;   // gate 20, the third rider in slot order
    const std::vector<grid_place> grid =
        read_grid_places(read_whole_file(data + SAMPLE_TRACK_FOLDER + "/timing_gates"));
    ASSERT_FALSE(grid.empty());
    start_game(WINDOWED_CONFIG);
    keys({"Return"});   // New Race
    keys({"Down", "Down", "Down", "Right"});   // Record Demo: Yes
    keys({"Up", "Up"});
    keys({"Return"});   // Start
    ASSERT_TRUE(wait_for_log_lines("Loading bikes", 1)) << read_log_lines(child.log);
    ASSERT_TRUE(wait_for_race_loaded()) << read_log_lines(child.log);
    ASSERT_GT(wait_past_gate_drop(), LATEST_GATE_DROP) << "the race clock did not run";
    kill(child.pid, SIGTERM);
    EXPECT_EQ(wait_for_child(child.pid), 0);
    child.pid = -1;

    std::vector<std::string> header;
    std::vector<demo_state> states;
    ASSERT_TRUE(read_demo(read_home("demos/default.kvdemo"), &header, &states));
    ASSERT_EQ(header.size(), 2u + 4 * RIDERS) << header[0];
    EXPECT_EQ(header[1], SAMPLE_TRACK_FOLDER);
    EXPECT_EQ(header[2 + 4 * PLAYER + 2], "Joe Motocross");
    int drop = -1, fields[4];
    ASSERT_EQ(sscanf(header[0].c_str(), "KV%d %d %d %d %d", &fields[0], &fields[1], &fields[2], &fields[3], &drop), 5);
    double nearest = 1e9, farthest = -1e9;
    for (int rider = 0; rider < RIDERS; rider++) {
        SCOPED_TRACE("gate " + std::to_string(FIRST_GATE + rider));
        const demo_state* s = find_state(states, rider, drop - 1);
        ASSERT_TRUE(s);
        // Behind the place along its heading, and across it. A gate past
        // the grid's places stands at a place of a row further back.
        const grid_place& g = grid[(FIRST_GATE - 1 + rider) % grid.size()];
        const double dx = s->x * FEET_PER_POSITION_STEP - g.x, dz = s->z * FEET_PER_POSITION_STEP - g.z;
        const double behind = dx * sin(g.angle) + dz * cos(g.angle);
        const double across = dx * cos(g.angle) - dz * sin(g.angle);
        EXPECT_LT(fabs(across), 1.0) << "the bike stands beside its place: " << across << " ft";
        // The frame stands some 4 ft behind its place, a bike of the next
        // row 10 ft further back.
        EXPECT_GT(behind, 0.0) << "the bike stands in the gate: " << behind << " ft";
        EXPECT_LT(behind, 8.0) << "the bike stands a row or more behind the gate: " << behind << " ft";
        nearest = fmin(nearest, behind);
        farthest = fmax(farthest, behind);
    }
    EXPECT_LT(farthest - nearest, 1.0) << "the field does not stand abreast";
}

TEST_F(menus_window, behind_a_menu_the_race_stands_still_and_pause_and_step_hold_the_clock) {
    start_game(std::string(WINDOWED_CONFIG) + ALONE_CONFIG);
    keys({"Return"});   // New Race
    keys({"Down"});
    keys({"Return"});   // Start
    ASSERT_TRUE(wait_for_log_lines("Loading bikes", 1));
    ASSERT_TRUE(wait_for_race_loaded()) << read_log_lines(child.log);

    // With no menu open every frame moves the race on a tic at least.
    const int first = read_race_tic();
    pass_frames(CLOCK_FRAMES);
    const int running = read_race_tic();
    ASSERT_GE(first, 0);
    EXPECT_GE(running - first, CLOCK_FRAMES) << "the race clock runs with no menu open";

    // Behind the console, which is a menu, the clock stands still.
    keys({"t"});
    ASSERT_TRUE(wait_for_console(true));
    const int console_from = probe_race_tic();
    pass_frames(CLOCK_FRAMES);
    EXPECT_EQ(probe_race_tic(), console_from) << "the race went on behind the console";

    // Behind the main menu too. Its clock is read through the console, so
    // the race runs for the frames between the console closing and the main
    // menu showing, and between the main menu closing and the console
    // showing, at most MOST_TICS_A_FRAME each. The menu stays open for more
    // frames than that, so that a race going on behind it runs past the bound.
    const long leaving = frames->get_frame_count();
    keys({"Escape"});   // the console closes
    keys({"Escape"});   // the main menu opens over the own rider's race
    ASSERT_TRUE(wait_for_frame([&] { return is_main_menu_shown(); }));
    const long opened = frames->get_frame_count();
    pass_frames(int(MOST_TICS_A_FRAME * (3 * (opened - leaving) + 8)));
    const long closing = frames->get_frame_count();
    keys({"Escape"});   // the main menu closes
    keys({"t"});
    ASSERT_TRUE(wait_for_console(true));
    const long back = frames->get_frame_count();
    const int behind_menu = probe_race_tic();
    EXPECT_LE(behind_menu - console_from, MOST_TICS_A_FRAME * ((opened - leaving) + (back - closing) + 1))
        << "the race went on behind the menu";
    keys({"Escape"});
    ASSERT_TRUE(wait_for_console(false));

    const std::vector<unsigned char> running_view = grab();
    ASSERT_FALSE(running_view.empty());
    keys({"Pause"});
    std::vector<unsigned char> paused_view = grab();
    const int paused = read_race_tic();
    pass_frames(CLOCK_FRAMES);
    EXPECT_EQ(read_race_tic(), paused);
    // "Paused" stands in the second of 30 rows, centred.
    EXPECT_GT(count_white_over(paused_view, running_view, WIDTH / 2 - 60, HEIGHT / 30, WIDTH / 2 + 60,
                               2 * HEIGHT / 30, 190),
              10);
    keys({"period"});   // Step
    EXPECT_EQ(read_race_tic(), paused + 1);
    keys({"period"});
    EXPECT_EQ(read_race_tic(), paused + 2);

    keys({"Pause"});
    pass_frames(CLOCK_FRAMES);
    EXPECT_GE(read_race_tic(), paused + 2 + CLOCK_FRAMES) << "the clock runs again";
    EXPECT_LT(count_white_over(grab(), running_view, WIDTH / 2 - 60, HEIGHT / 30, WIDTH / 2 + 60, 2 * HEIGHT / 30),
              5);
}

// Started with --hidden-pause, a paused race stops its clock as ever but
// shows no "Paused" over the view.
TEST_F(menus_window, a_hidden_pause_holds_the_clock_without_the_word) {
    start_game(std::string(WINDOWED_CONFIG) + ALONE_CONFIG, {"--nosound", "--hidden-pause"});
    keys({"Return"});   // New Race
    keys({"Down"});
    keys({"Return"});   // Start
    ASSERT_TRUE(wait_for_log_lines("Loading bikes", 1));
    // Keys pressed while the track loads are lost. Once the console has
    // answered the race is on the screen, not the loading picture with its
    // white text.
    ASSERT_TRUE(wait_for_race_loaded()) << read_log_lines(child.log);
    ASSERT_GE(wait_until_settled(), SETTLED);
    const std::vector<unsigned char> running_view = grab();
    ASSERT_FALSE(running_view.empty());
    keys({"Pause"});
    // Read after the key, the clock is the paused one, and the frame that
    // shows the console gone is drawn paused.
    const int paused = read_race_tic();
    ASSERT_GE(paused, 0);
    std::vector<unsigned char> paused_view = grab();
    // Frames with no menu open, each at least a tic of a running race.
    pass_frames(CLOCK_FRAMES);
    EXPECT_EQ(read_race_tic(), paused);
    EXPECT_LT(
        count_white_over(paused_view, running_view, WIDTH / 2 - 60, HEIGHT / 30, WIDTH / 2 + 60, 2 * HEIGHT / 30),
        5);
}

TEST_F(menus_window, the_console_runs_a_typed_command_and_the_screenshot_key_numbers_its_pictures) {
    start_game(std::string(WINDOWED_CONFIG) + ALONE_CONFIG);
    keys({"Return"});   // New Race
    keys({"Down"});
    keys({"Return"});   // Start
    ASSERT_TRUE(wait_for_log_lines("Loading bikes", 1));
    ASSERT_TRUE(wait_for_race_loaded()) << read_log_lines(child.log);

    run_console({"/togglefps"});
    ASSERT_TRUE(wait_for_log_lines("FPS display ON", 1)) << read_log_lines(child.log);

    keys({"s"});
    ASSERT_TRUE(wait_for_file("screenshot000.png"));
    keys({"s"});
    ASSERT_TRUE(wait_for_file("screenshot001.png"));
    EXPECT_TRUE(wait_for_log_lines("Saved \"screenshot000.png\"", 1));
    EXPECT_TRUE(wait_for_log_lines("Saved \"screenshot001.png\"", 1));
    for (const char* name : {"screenshot000.png", "screenshot001.png"}) {
        SCOPED_TRACE(name);
        std::string png;
        for (int poll = 0; poll < POLLS && png.size() < 24; poll++, usleep(50000)) png = read_home(name);
        ASSERT_GE(png.size(), 24u);
        EXPECT_EQ(png.substr(1, 3), "PNG");
        // The header's width and height, big-endian.
        unsigned width = 0, height = 0;
        for (int i = 0; i < 4; i++) {
            width = width << 8 | (unsigned char)png[16 + i];
            height = height << 8 | (unsigned char)png[20 + i];
        }
        EXPECT_EQ(width, (unsigned)WIDTH);
        EXPECT_EQ(height, (unsigned)HEIGHT);
    }

    // A picture that cannot be written is not told as saved; the next
    // one takes the next number.
    ASSERT_EQ(mkdir((child.home + "screenshot002.png").c_str(), 0755), 0);
    keys({"s"});
    EXPECT_TRUE(wait_for_log_lines("Could not save \"screenshot002.png\"", 1)) << read_log_lines(child.log);
    keys({"s"});
    ASSERT_TRUE(wait_for_file("screenshot003.png"));
    EXPECT_TRUE(wait_for_log_lines("Saved \"screenshot003.png\"", 1));
    EXPECT_EQ(count_log_lines("Saved \"screenshot002.png\""), 0);
}

// With a threshold below any step's time, the steps of the loop that ran
// are named: the drawing stages of the scene and the loop's own, on one
// clock. The clock counts milliseconds, so a step is named only when a
// millisecond ends inside it: the steps that do a race's work are, the
// network's step offline (a few instructions) and the erosion of a field
// standing at the gate are too short to be seen for sure.
TEST_F(menus_window, reportstutter_names_the_steps_of_the_frame_and_tic_loop_that_ran_long) {
    start_game(std::string(WINDOWED_CONFIG) + ALONE_CONFIG, {});
    keys({"Return"});   // New Race
    keys({"Down"});
    keys({"Return"});   // Start
    ASSERT_TRUE(wait_for_log_lines("Loading bikes", 1));
    ASSERT_TRUE(wait_for_race_loaded()) << read_log_lines(child.log);
    run_console({"/reportstutter 0.0000001"});
    ASSERT_TRUE(wait_for_log_lines("Stutter threshold set to 0.000000", 1)) << read_log_lines(child.log);
    const char* const STEPS[] = {"getmessage", "processmessage", "action", "tic",        "draw",
                                 "flip",       "sound",          "update", "drawterrain", "drawbikes"};
    std::string log;
    auto named = [&](const char* step) { return log.find(std::string("\nStutter in ") + step + " - ") != std::string::npos; };
    for (int poll = 0; poll < POLLS; poll++) {
        log = read_log_lines(child.log);
        bool all = true;
        for (const char* step : STEPS) all = all && named(step);
        if (all) break;
        // Events for the loop to take: each is a step of its own.
        keys({"Left", "Right"});
    }
    run_console({"/reportstutter 0"});
    for (const char* step : STEPS) {
        SCOPED_TRACE(step);
        EXPECT_TRUE(named(step));
    }
}

// The series that comes with the sample data: five robots and the player,
// two motos to a round on the sample track.
TEST_F(menus_window, the_sample_points_series_runs_its_first_event_and_its_standings_show_the_places) {
    start_game(WINDOWED_CONFIG);
    auto open_standings = [&] {
        keys({"Down", "Down"});
        keys({"Return"});   // Points Series
        keys({"Down"});       // past the hidden Prev Page to the series
        keys({"Return"});   // its standings
    };
    // The first round's cells of the table: its column at two-thirds scale, two rows.
    auto count_round_text = [&] {
        std::vector<unsigned char> rgb = grab();
        // Text two-thirds of a row high is blended into fewer full pixels.
        return count_white(rgb, int(6.34 * CELL), int(10.25 * CELL), int(10.33 * CELL), int(11.58 * CELL), 150);
    };
    open_standings();
    const int before = count_round_text();

    keys({"Down"});
    keys({"Return"});   // Enter Next Event
    ASSERT_TRUE(wait_for_log_lines("Loading bikes", 1)) << read_log_lines(child.log);
    ASSERT_TRUE(wait_for_race_loaded()) << read_log_lines(child.log);
    keys({"Escape"});
    open_standings();
    keys({"Down", "Down"});
    keys({"Return"});   // Practice Next Event: the next reset records the entered one
    ASSERT_TRUE(wait_for_log_lines("Loading bikes", 2));
    ASSERT_TRUE(wait_for_file("rabbithill_cup.series_standings"));
    ASSERT_TRUE(wait_for_race_loaded(2)) << read_log_lines(child.log);
    // Before the gate dropped the robots stood in some order; the player,
    // who had not finished, is unplaced (6 of 5 robots and the player).
    const std::string standings = read_home("rabbithill_cup.series_standings");
    int places[6] = {};
    ASSERT_EQ(sscanf(standings.c_str(), "%d %d %d %d %d %d", &places[0], &places[1], &places[2], &places[3],
                     &places[4], &places[5]),
              6)
        << standings;
    EXPECT_EQ(places[5], 6) << standings;

    keys({"Escape"});
    open_standings();
    // The moto's places now stand in the round's cells, "- (3-)" where "-" was.
    EXPECT_GT(count_round_text(), before + 30) << "the round's cells show no places: " << before;
}

// Customize Controls as a player uses it: the Throttle row takes the key
// pressed on it, Esc leaves, and in the race the new key opens the
// throttle while the old one does nothing any more.
TEST_F(menus_window, a_key_captured_for_throttle_opens_the_throttle_in_a_race) {
    start_game(std::string(WINDOWED_CONFIG) + ALONE_CONFIG);
    keys({"Down", "Down", "Down", "Down", "Down", "Down", "Down"});
    keys({"Return"});   // Customize Controls
    keys({"Down", "Return"});   // the Throttle row waits for a key
    keys({"q"});
    pass_frames(CAPTURE_FRAMES);   // a captured key is bound once it has stood for a quarter second
    keys({"Escape"});   // the menu closes

    keys({"Escape"});   // the main menu
    keys({"Return"});   // New Race
    keys({"Down", "Down", "Down", "Right"});   // Record Demo: Yes
    keys({"Up", "Up"});
    keys({"Return"});   // Start
    ASSERT_TRUE(wait_for_log_lines("Loading bikes", 1)) << read_log_lines(child.log);
    ASSERT_TRUE(wait_for_race_loaded()) << read_log_lines(child.log);
    const int old_key_from = wait_past_gate_drop();
    ASSERT_GT(old_key_from, LATEST_GATE_DROP) << "the race clock did not run";
    const int old_key_to = hold_key_until("x", old_key_from + 192);   // the key Throttle had
    ASSERT_GT(old_key_to, old_key_from);
    const int new_key_to = hold_key_until("q", old_key_to + 320);
    ASSERT_GT(new_key_to, old_key_to);
    quit_from_the_menu();
    EXPECT_EQ(wait_for_child(child.pid), 0) << read_whole_file(child.err);
    child.pid = -1;

    EXPECT_NE(read_home("config").find("\nthrottle_key=(k)Q\n"), std::string::npos) << read_home("config");
    std::vector<std::string> header;
    std::vector<demo_state> states;
    ASSERT_TRUE(read_demo(read_home("demos/default.kvdemo"), &header, &states));
    const demo_state* before = find_state(states, 0, old_key_from);
    const demo_state* still = find_state(states, 0, old_key_to);
    const demo_state* after = find_state(states, 0, new_key_to);
    ASSERT_TRUE(before && still && after);
    EXPECT_LT(get_distance_feet(*before, *still), 0.5) << "the old key still opens the throttle";
    EXPECT_GT(get_distance_feet(*still, *after), 3.0) << "the captured key did not move the bike";
}

// Per colour byte, how far apart two pictures of the window are below the
// message lines at the top.
double get_picture_difference(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
    if (a.size() != b.size() || a.empty()) return -1;
    const size_t from = (size_t)WIDTH * 3 * (HEIGHT / 4);
    double sum = 0;
    for (size_t i = from; i < a.size(); i++) sum += abs(a[i] - b[i]);
    return sum / (a.size() - from);
}

// In a time trial, with Backing Up Aborts Attempt on as it is built in,
// holding Back up gives up the attempt: the bike that rode off stands again
// where the attempt began.
TEST_F(menus_window, backing_up_in_a_time_trial_starts_the_attempt_again) {
    start_game(WINDOWED_CONFIG);
    keys({"Down", "Down", "Down"});
    keys({"Return"});   // Time Trial
    keys({"Down"});
    keys({"Return"});   // Start
    ASSERT_TRUE(wait_for_log_lines("Loading bikes", 1)) << read_log_lines(child.log);
    ASSERT_TRUE(wait_for_race_loaded()) << read_log_lines(child.log);
    const int settled = wait_until_settled();   // the bike settles on the ground
    ASSERT_GE(settled, SETTLED);
    const std::vector<unsigned char> start = grab();
    ASSERT_GT(hold_key_until("x", settled + 3 * 128), settled);   // throttle
    const std::vector<unsigned char> ridden = grab();
    const double away = get_picture_difference(start, ridden);
    ASSERT_GT(away, 8.0) << "the bike did not ride off";
    hold_key("b");   // back up
    release_key("b");
    // The bike put back settles on its springs over the next frames.
    double again = -1;
    EXPECT_TRUE(wait_for_frame([&] {
        again = get_picture_difference(start, grab());
        return again >= 0 && again < away / 4;
    })) << "the bike is not back where the attempt began: " << again << " against " << away;
}

// The Multiplayer page as a player uses it: page up in the "Server" field
// brings back the names used before, Connect hands the one shown to the
// client (which contacts it, here a port on this machine where nobody
// answers) and puts it first in the history the configuration keeps.
TEST_F(menus_window, the_multiplayer_page_connects_to_a_name_from_the_history) {
    start_game(std::string(WINDOWED_CONFIG) +
               "server_name=\nserver_name_hist00=127.0.0.1:19899\nserver_name_hist01=127.0.0.1:19898\n");
    keys({"Down", "Down", "Down", "Down"});
    keys({"Return"});   // Multiplayer
    keys({"Down", "Down", "Down", "Prior", "Prior"});   // the older of the two names
    keys({"Up", "Up"});
    keys({"Return"});   // Connect
    ASSERT_TRUE(wait_for_log_lines("Contacting server", 1)) << read_log_lines(child.log);
    quit_from_the_menu();
    EXPECT_EQ(wait_for_child(child.pid), 0) << read_whole_file(child.err);
    child.pid = -1;
    const std::string config = read_home("config");
    EXPECT_NE(config.find("\nserver_name=127.0.0.1:19898\n"), std::string::npos) << config;
    EXPECT_NE(config.find("\nserver_name_hist00=127.0.0.1:19898\nserver_name_hist01=127.0.0.1:19899\n"),
              std::string::npos)
        << config;
}

}   // namespace
