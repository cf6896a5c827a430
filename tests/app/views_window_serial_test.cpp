// The views of a robot race on the generated sample track, drawn into a real
// window: the first-person, chase, free and trackside cameras of one tic,
// and the chase camera over a stretch of the race. Where the viewed bike
// lands on screen is found by drawing each view twice, with and without it.
#include <GL/gl.h>
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "app/settings.h"
#include "app/shell.h"
#include "app/view_modes.h"
#include "core/memory.h"
#include "core/start_options.h"
#include "gfx/font.h"
#include "gfx/gl_caps.h"
#include "gfx/png_image.h"
#include "gfx/view.h"
#include "platform/korl_window.h"
#include "race/race_reset.h"
#include "race/race_state.h"
#include "race/world_tic.h"
#include "render/camera_view_frames.h"
#include "render/scene.h"
#include "render/view_cameras.h"
#include "sim/rider_slot.h"
#include "tests/support/game_child.h"
#include "tests/support/sample_race.h"
#include "tests/support/test_support.h"
#include "tests/support/shared_sample_data.h"
#include "tools/sample_data/sample_data.h"
#include "track/track.h"

#include <ode/ode.h>
#include <signal.h>

#include <memory>

namespace {

const int WIDTH = 320, HEIGHT = 240;
// The field in the middle of the gate, where the New Race page stands it.
const int ROBOTS = 4;
const int FIRST_SLOT = 18;
const int VIEWED = FIRST_SLOT;
const int SETTLING_FRAMES = 12;

// One drawn view, as read back from the window.
struct picture {
    std::vector<unsigned char> rgb;   // rows bottom-up, as GL reads them

    const unsigned char* at(int x, int y_from_top) const {
        return &rgb[3 * ((HEIGHT - 1 - y_from_top) * WIDTH + x)];
    }
};

picture read_picture(void) {
    picture p;
    p.rgb.resize(3 * WIDTH * HEIGHT);
    glFinish();
    glReadPixels(0, 0, WIDTH, HEIGHT, GL_RGB, GL_UNSIGNED_BYTE, p.rgb.data());
    return p;
}

double get_mean_difference(const picture& a, const picture& b) {
    double sum = 0;
    for (size_t i = 0; i < a.rgb.size(); i++) sum += abs(a.rgb[i] - b.rgb[i]);
    return sum / a.rgb.size();
}

// Where the viewed bike is on a picture: the pixels that change when it is
// left out.
struct bike_spot {
    int   pixels = 0;
    float x = 0, y = 0;   // the centre of those pixels, from the top-left
    int   lowest = -1;    // the lowest pixel row it reaches
};

// From first_row down: above it an overlay that names the bike may change
// with it too.
bike_spot find_bike(const picture& with, const picture& without, int first_row = 0) {
    bike_spot spot;
    for (int y = first_row; y < HEIGHT; y++)
        for (int x = 0; x < WIDTH; x++) {
            const unsigned char *a = with.at(x, y), *b = without.at(x, y);
            if (abs(a[0] - b[0]) + abs(a[1] - b[1]) + abs(a[2] - b[2]) < 48) continue;
            spot.pixels++;
            spot.x += x;
            spot.y += y;
            if (y > spot.lowest) spot.lowest = y;
        }
    if (spot.pixels) {
        spot.x /= spot.pixels;
        spot.y /= spot.pixels;
    }
    return spot;
}

// The ticker over a trackside camera: a black band along the top.
bool has_ticker_band(const picture& p) {
    int dark = 0;
    for (int x = 0; x < WIDTH; x++) {
        const unsigned char* c = p.at(x, 1);
        dark += c[0] < 24 && c[1] < 24 && c[2] < 24;
    }
    return dark > WIDTH / 4;
}

// The first row below the ticker: its rows are its black band and the white
// cells on it, which list the riders by number and name.
int get_ticker_bottom(const picture& p) {
    int y = 0;
    for (; y < HEIGHT; y++) {
        int plain = 0;
        for (int x = 0; x < WIDTH; x++) {
            const unsigned char* c = p.at(x, y);
            plain += (c[0] < 24 && c[1] < 24 && c[2] < 24) || (c[0] > 230 && c[1] > 230 && c[2] > 230);
        }
        if (plain <= WIDTH / 2) break;
    }
    return y;
}

enum view_kind { FIRST_PERSON, CHASE, FREE, TRACKSIDE };
const char* const VIEW_NAMES[] = {"first person", "chase", "free", "trackside"};

korl_window* window;
bool ready = false;

struct views_window : ::testing::Test {
    static void SetUpTestSuite() {
        const char* display = getenv("DISPLAY");
        if (!display || !display[0]) return;
        window = korl_open_gl_window("skarvo views test", WIDTH, HEIGHT, 24 | KORL_FIXED_WINDOW, 8, 24, 8, 0);
        if (!window || !korl_begin_frame(window)) return;
        if (!prepare_sample_race_data(make_test_folder("views-window").c_str())) return;
        // A bike is found by the pixels that change when it is left out, and
        // its roost goes with it: without the dust only the bike counts.
        options.roost_frequency = 0;
        detect_gl_extensions();
        glEnable(GL_CULL_FACE);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        load_fonts();
        reset_view_cameras();
        reset_track_race(SAMPLE_TRACK_FOLDER, ROBOTS, 3, 1, 0, 0, FIRST_SLOT);   // 3 laps, amateur lines
        race_state.race_start_tic = race_state.current_tic + 32;
        // On their way: the gate drops five seconds after the start, and
        // five more take the field, pulling away from a standstill along
        // the lines it learned, up the first straight.
        run_sample_race(10 * 128);
        ready = rider_slots[VIEWED] != nullptr;
    }
    static void TearDownTestSuite() {
        if (ready) stop_sample_race();
        ready = false;
        if (!window) return;
        korl_end_frame(window);
        free_fonts();
        korl_close_gl_window(window);
        window = nullptr;
    }
    void SetUp() override {
        if (!window) GTEST_SKIP() << "no OpenGL window";
        ASSERT_TRUE(ready) << "the sample race could not be started";
        view_width = WIDTH;
        view_height = HEIGHT;
        viewed_slot = VIEWED;
    }

    // One view of the race as it stands, with or without the viewed bike.
    // The ground's textures are brought up to date a little in every frame
    // drawn: the view is drawn until they have settled for this camera.
    static picture draw(view_kind kind, bool with_bike) {
        for (int i = 0; i < SETTLING_FRAMES; i++) draw_once(kind, with_bike);
        return draw_once(kind, with_bike);
    }
    static picture draw_once(view_kind kind, bool with_bike) {
        rider_slot* viewed = rider_slots[VIEWED];
        if (!with_bike) rider_slots[VIEWED] = nullptr;
        set_projection(WIDTH, HEIGHT, (float)settings.fov.value);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        const first_person_settings eyes = {0, 0, 0, (float)settings.fov.value};
        switch (kind) {
        case FIRST_PERSON: render_body_camera_view(viewed->bodies[RIDER_BODY], &eyes, VIEWED); break;
        case CHASE:
            // Drawn as for the own rider: behind the bike, not on an orbit.
            rider_slots[VIEWED] = viewed;
            shell.local_view = 1;
            if (!with_bike) {
                // The camera comes from the bike; only its drawing is left out.
                chase_camera_setup setup;
                get_chase_camera_setup(&setup);
                camera_pose pose;
                compute_chase_camera(viewed->bodies[FRAME_BODY], &setup, &pose);
                rider_slots[VIEWED] = nullptr;
                render_scene(pose.position, pose.rotation, pose.field_of_view, -1);
            } else {
                draw_chase_view();
            }
            shell.local_view = 0;
            break;
        case FREE:
            chosen_track_camera = NO_CAMERA;
            render_track_camera_view();
            break;
        case TRACKSIDE: render_track_camera_view(); break;
        }
        picture p = read_picture();
        rider_slots[VIEWED] = viewed;
        return p;
    }
};

}   // namespace

TEST_F(views_window, the_views_of_one_tic_show_what_their_cameras_see) {
    // The trackside camera nearest the bike, aimed at it at once as the
    // automatic camera does when it cuts to a camera.
    const dReal* at = dBodyGetPosition(rider_slots[VIEWED]->bodies[FRAME_BODY]);
    int nearest = NO_CAMERA;
    float best = 1e30f;
    for (int i = 0; i < track.track_cameras.count; i++) {
        const track_camera* c = (const track_camera*)get_vector_item(&track.track_cameras, i);
        float d = hypotf(c->x - (float)at[0], c->z - (float)at[2]);
        if (d < best) best = d, nearest = i;
    }
    ASSERT_NE(nearest, NO_CAMERA);
    track_camera* camera = (track_camera*)get_vector_item(&track.track_cameras, nearest);
    look_camera_input aim = {0, 0, 1, 1, {(float)at[0], (float)at[1], (float)at[2]}, {0, 0, 0}};
    update_look_camera(camera, &aim);
    // The free camera where the race reset left it, above the start, looking
    // along +z.
    free_camera.orientation[LOOK_YAW] = free_camera.orientation[LOOK_PITCH] = 0;

    picture views[4];
    bike_spot bikes[4];
    for (int k = FIRST_PERSON; k <= TRACKSIDE; k++) {
        // A first picture from the camera brings the ground's pages up to
        // date for it, so that only the bike tells the next two apart.
        chosen_track_camera = nearest;
        draw((view_kind)k, true);
        chosen_track_camera = nearest;
        views[k] = draw((view_kind)k, true);
        chosen_track_camera = nearest;
        bikes[k] = find_bike(views[k], draw((view_kind)k, false), k == TRACKSIDE ? get_ticker_bottom(views[k]) : 0);
    }
    for (int a = 0; a < 4; a++)
        for (int b = a + 1; b < 4; b++)
            EXPECT_GT(get_mean_difference(views[a], views[b]), 8.0) << VIEW_NAMES[a] << " and " << VIEW_NAMES[b];

    // From the rider's eyes the bike lies under the view, reaching its bottom.
    EXPECT_GT(bikes[FIRST_PERSON].pixels, 200);
    EXPECT_GE(bikes[FIRST_PERSON].lowest, HEIGHT - 2);
    EXPECT_GT(bikes[FIRST_PERSON].y, HEIGHT / 2);
    // The chase camera looks at the chase centre, above the frame: the bike
    // is in the middle across and just below the middle.
    EXPECT_GT(bikes[CHASE].pixels, 200);
    EXPECT_NEAR(bikes[CHASE].x, WIDTH / 2, WIDTH / 10);
    EXPECT_GT(bikes[CHASE].y, HEIGHT / 2);
    EXPECT_LT(bikes[CHASE].lowest, HEIGHT - 2) << "the whole bike is in view";
    // The aimed trackside camera has it in the middle, under the ticker.
    EXPECT_GT(bikes[TRACKSIDE].pixels, 0);
    EXPECT_NEAR(bikes[TRACKSIDE].x, WIDTH / 2, WIDTH / 10);
    EXPECT_NEAR(bikes[TRACKSIDE].y, HEIGHT / 2, HEIGHT / 10);
    EXPECT_TRUE(has_ticker_band(views[TRACKSIDE]));
    // The free camera shows no ticker, and stayed over the start while the
    // bike rode away from it: far off and small.
    EXPECT_FALSE(has_ticker_band(views[FREE]));
    EXPECT_LT(bikes[FREE].pixels, bikes[CHASE].pixels / 4);
    for (int k : {FIRST_PERSON, CHASE}) EXPECT_FALSE(has_ticker_band(views[k])) << VIEW_NAMES[k];
}

TEST_F(views_window, the_chase_camera_stays_behind_the_bike_as_it_rides) {
    std::vector<bike_spot> spots;
    std::vector<picture> pictures;
    std::vector<float> places;
    for (int second = 0; second < 3; second++) {
        run_sample_race(128);
        pictures.push_back(draw(CHASE, true));
        spots.push_back(find_bike(pictures.back(), draw(CHASE, false)));
        places.push_back((float)dBodyGetPosition(rider_slots[VIEWED]->bodies[FRAME_BODY])[0]);
        places.push_back((float)dBodyGetPosition(rider_slots[VIEWED]->bodies[FRAME_BODY])[2]);
    }
    for (int i = 1; i < 3; i++) {
        SCOPED_TRACE(i);
        EXPECT_GT(hypotf(places[2 * i] - places[2 * i - 2], places[2 * i + 1] - places[2 * i - 1]), 10.0f)
            << "the bike rode on";
        EXPECT_GT(get_mean_difference(pictures[i], pictures[i - 1]), 2.0) << "the world went by";
        // The bike stays in the middle across, below the chase centre the
        // camera looks at (how far below follows the ground under the
        // camera), at much the same size.
        EXPECT_NEAR(spots[i].x, WIDTH / 2, WIDTH / 10);
        EXPECT_GT(spots[i].y, HEIGHT / 2);
        EXPECT_LT(spots[i].y, HEIGHT * 7 / 8);
        EXPECT_GT(spots[i].pixels, spots[0].pixels / 2);
        EXPECT_LT(spots[i].pixels, spots[0].pixels * 2);
    }
}

// --chase-center names the point on the frame the chase camera hangs from
// and looks at: moved to the bike's right, the bike lies left of the
// middle; moved up, the camera looks over the bike, which sinks in the
// picture.
TEST_F(views_window, the_chase_camera_looks_at_the_chase_centre_it_is_given) {
    const float saved[3] = {options.chase_centre[0], options.chase_centre[1], options.chase_centre[2]};
    struct restore_centre {
        const float* saved;
        ~restore_centre() {
            for (int i = 0; i < 3; i++) options.chase_centre[i] = saved[i];
        }
    } restore = {saved};
    const bike_spot plain = find_bike(draw(CHASE, true), draw(CHASE, false));
    struct centre_case {
        const char* name;
        float       centre[3];           // body ft
        float       least_x, most_x;     // how far the bike moves across the picture, px (+ right)
        float       least_y, most_y;     // and down
    };
    const float W = WIDTH, H = HEIGHT;
    const centre_case cases[] = {
        {"six feet to the right", {6.0f, saved[1], saved[2]}, -W / 2, -W / 8, -H / 8, H / 8},
        {"six feet to the left", {-6.0f, saved[1], saved[2]}, W / 8, W / 2, -H / 8, H / 8},
        {"six feet higher", {saved[0], saved[1] + 6.0f, saved[2]}, -W / 16, W / 16, H / 10, H / 2},
    };
    ASSERT_GT(plain.pixels, 200);
    for (const centre_case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < 3; i++) options.chase_centre[i] = c.centre[i];
        const bike_spot moved = find_bike(draw(CHASE, true), draw(CHASE, false));
        ASSERT_GT(moved.pixels, 100);
        EXPECT_GE(moved.x - plain.x, c.least_x);
        EXPECT_LE(moved.x - plain.x, c.most_x);
        EXPECT_GE(moved.y - plain.y, c.least_y);
        EXPECT_LE(moved.y - plain.y, c.most_y);
    }
}

// The 3rd Person Distance setting is how far behind the bike the chase
// camera hangs: from four times as far the bike shows far smaller, still in
// the middle across.
TEST_F(views_window, the_chase_camera_hangs_back_by_the_3rd_person_distance) {
    struct restore_distance {
        double saved = settings.third_person_distance.value;
        ~restore_distance() { settings.third_person_distance.value = saved; }
    } restore;
    settings.third_person_distance.value = 6;
    const bike_spot near = find_bike(draw(CHASE, true), draw(CHASE, false));
    settings.third_person_distance.value = 24;
    const bike_spot far = find_bike(draw(CHASE, true), draw(CHASE, false));
    ASSERT_GT(far.pixels, 0);
    EXPECT_GT(near.pixels, 4 * far.pixels);
    EXPECT_NEAR(far.x, WIDTH / 2, WIDTH / 10);
    EXPECT_NEAR(near.x, WIDTH / 2, WIDTH / 10);
}

namespace {

// The game itself in a small window on sample data made in root, keys
// sent to its window, each once the game has drawn a frame after the one
// before; ended on every way out of the test.
struct game_window_test : ::testing::Test {
    std::string root;
    std::unique_ptr<display_lock> lock;
    game_child child;
    unsigned long game_window = 0;
    std::unique_ptr<frame_counter> frames;

    // Skips without a display or a built game; otherwise a fresh root.
    bool prepare(const char* name) {
        if (!getenv("DISPLAY") || find_game_program().empty()) return false;
        root = make_test_folder(name);
        if (root.back() != '/') root += "/";
        return true;
    }
    void start(const std::vector<std::string>& arguments, bool pipe_video) {
        lock = std::make_unique<display_lock>();
        write_whole_file(root + "home/Skarvo/config", "video_mode=Windowed\n");
        std::vector<std::string> all = {"--nosound", "--width", std::to_string(WIDTH), "--height", std::to_string(HEIGHT)};
        all.insert(all.end(), arguments.begin(), arguments.end());
        child = start_game_child(root, root + "data/", all, {}, pipe_video);
        ASSERT_GT(child.pid, 0);
        game_window = find_child_window(child.pid);
        ASSERT_NE(game_window, 0ul) << read_whole_file(child.err);
        frames = std::make_unique<frame_counter>(game_window);
        ASSERT_TRUE(frames->is_open()) << "the X server does not count the window's frames";
    }
    void send_key(const char* key) {
        EXPECT_TRUE(send_input(frames.get(), {"key", "--window", std::to_string(game_window), key}))
            << key << ": sent, or a frame after it drawn";
    }
    void TearDown() override {
        if (child.pid > 0) {
            kill(child.pid, SIGTERM);
            EXPECT_EQ(wait_for_child(child.pid), 0) << read_whole_file(child.err);
        }
        frames.reset();
        lock.reset();
    }
};

// The game on the sample track, a robot lapping it, and the frames it
// records read back.
struct views_keys : game_window_test {
    std::unique_ptr<video_reader> video;

    void SetUp() override {
        if (!prepare("views-keys")) GTEST_SKIP() << "no display, or the game is not built";
        ASSERT_TRUE(copy_sample_data((root + "data").c_str()));
        start({"--track", "rabbithill", "--lock-fps", "32", "--record-video"}, true);
        video = std::make_unique<video_reader>(child.video_pipe);
        ASSERT_GE(video->wait_for_frames(0, 3, FRAME_WAIT_SECONDS), 3) << read_whole_file(child.err);
        // The main menu opens over the race at start; the view keys reach
        // the race once it is closed.
        press("Escape");
    }
    void TearDown() override {
        game_window_test::TearDown();
        video.reset();   // the pipe has closed with the child
    }
    // The key, then the frame drawn a few frames after it.
    video_frame press(const char* key) {
        send_key(key);
        long now = video->get_frame_count();
        EXPECT_GE(video->wait_for_frames(now, 6, FRAME_WAIT_SECONDS), now + 6) << read_whole_file(child.err);
        return video->get_latest_frame();
    }
};

// The ticker over a trackside camera: a black band along the top.
bool has_ticker(const video_frame& f) {
    int dark = 0;
    for (int x = 0; x < f.width; x++) {
        const unsigned char* c = f.at(x, 1);
        dark += c[0] < 24 && c[1] < 24 && c[2] < 24;
    }
    return dark > f.width / 4;
}

// How far apart two frames are below the ticker, per colour byte.
double get_frame_difference(const video_frame& a, const video_frame& b) {
    if (a.width != b.width || a.height != b.height || a.pixels.empty()) return -1;
    double sum = 0;
    long bytes = 0;
    for (int y = a.height / 8; y < a.height; y++)
        for (int x = 0; x < a.width; x++)
            for (int c = 0; c < 3; c++, bytes++) sum += abs(a.at(x, y)[c] - b.at(x, y)[c]);
    return sum / bytes;
}

}   // namespace

// Watching the robot: Tab goes from his eyes to the chase camera and on to
// the trackside view, whose free camera shows no ticker; digits 1 to 8 pick
// the sample track's eight cameras, each with the ticker over it and a view
// of its own, and any other digit goes back to the free camera.
TEST_F(views_keys, tab_and_the_digit_keys_choose_the_view_and_the_camera) {
    const video_frame eyes = video->get_latest_frame();
    ASSERT_EQ(eyes.width, WIDTH);
    const video_frame chase = press("Tab");
    const video_frame free_view = press("Tab");
    const video_frame second = press("2");
    const video_frame third = press("3");
    const video_frame ninth = press("9");
    const video_frame eighth = press("8");
    const video_frame none = press("0");
    const video_frame back = press("Tab");

    EXPECT_GT(get_frame_difference(eyes, chase), 8.0) << "the chase camera is not the rider's eyes";
    EXPECT_GT(get_frame_difference(chase, free_view), 8.0);
    struct camera_case {
        const char* name;
        const video_frame* frame;
        bool ticker;
    };
    const camera_case cases[] = {
        {"first person", &eyes, false}, {"chase", &chase, false},      {"free camera", &free_view, false},
        {"camera 2", &second, true},    {"camera 3", &third, true},    {"digit 9: none such", &ninth, false},
        {"camera 8", &eighth, true},    {"digit 0", &none, false},     {"Tab: back to the eyes", &back, false},
    };
    for (const camera_case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(has_ticker(*c.frame), c.ticker);
    }
    EXPECT_GT(get_frame_difference(second, third), 8.0) << "two trackside cameras, two views";
    EXPECT_GT(get_frame_difference(third, eighth), 8.0);
    EXPECT_GT(get_frame_difference(second, free_view), 8.0);
}

namespace {

const int POLLS = 1200;   // 0.05 s each
const int SAME_SCREENSHOTS = 3;    // frames in a row drawn alike: the picture has settled
const int MOST_SCREENSHOTS = 40;

// Per colour byte, how far apart two window pictures are below the message
// lines at the top.
double get_window_difference(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
    if (a.size() != b.size() || a.empty()) return -1;
    double sum = 0;
    size_t from = (size_t)WIDTH * 3 * (HEIGHT / 4);
    for (size_t i = from; i < a.size(); i++) sum += abs(a[i] - b[i]);
    return sum / (a.size() - from);
}

// A demo of a robot race recorded here, in the data folders the game will
// use, then played by the game named on its command line: Pause, Skip and
// Rewind keys sent to its window, and its own screenshots of the paused
// race read back.
struct demo_keys : game_window_test {
    void SetUp() override {
        if (!prepare("demo-keys")) GTEST_SKIP() << "no display, or the game is not built";
        ASSERT_TRUE(prepare_sample_race_data(root.c_str()));
        reset_sample_race(2, 1, 0);
        race_state.race_start_tic = race_state.current_tic + 32;
        run_sample_race(20 * 128);
        stop_sample_race();
        const std::string demo = root + "home/Skarvo/demos/default.kvdemo";
        ASSERT_FALSE(read_whole_file(demo).empty());
        start({demo}, false);
        // Keys pressed while the track loads are lost: the test's first
        // key waits for the line that ends the loading.
        bool loaded = false;
        for (int poll = 0; poll < POLLS && !loaded; poll++, usleep(50000))
            loaded = read_whole_file(child.log).find("Max loading delay was ") != std::string::npos;
        ASSERT_TRUE(loaded) << read_whole_file(child.err);
    }
    // The picture once the game draws the same frame again and again: the
    // ground's detail textures follow a camera that jumped only over the
    // frames after the jump.
    std::vector<unsigned char> take_settled_screenshot() {
        std::vector<unsigned char> latest = take_screenshot();
        for (int same = 0, shots = 0; same < SAME_SCREENSHOTS && shots < MOST_SCREENSHOTS && !latest.empty(); shots++) {
            std::vector<unsigned char> next = take_screenshot();
            same = get_window_difference(latest, next) == 0.0 ? same + 1 : 0;
            latest = next;
        }
        return latest;
    }
    // The game's own picture of the frame after every key sent so far: the
    // screenshot key follows them, each key is handled whole (a seek with
    // all its tics) before the next, and the picture is taken at the frame
    // drawn after the screenshot key. Read back once the log says it was saved.
    std::vector<unsigned char> take_screenshot() {
        const int before = count_saved_lines();
        send_key("s");
        std::string log;
        for (int poll = 0; poll < POLLS && count_saved_lines(&log) <= before; poll++) usleep(50000);
        const std::string line = get_saved_line(log, before);
        EXPECT_FALSE(line.empty()) << "no screenshot saved\n" << log;
        std::vector<unsigned char> rgb;
        if (line.empty()) return rgb;
        unsigned char* pixels = nullptr;
        int width = 0, height = 0, bytes = 0;
        char* info = nullptr;
        const std::string path = child.home + line.substr(SAVED.size(), line.size() - SAVED.size() - 1);
        if (read_png(path.c_str(), &pixels, &width, &height, &bytes, &info) && width == WIDTH && height == HEIGHT &&
            bytes == 3)
            rgb.assign(pixels, pixels + (size_t)WIDTH * HEIGHT * 3);
        free_memory(pixels);
        free_memory(info);
        EXPECT_EQ(rgb.size(), (size_t)WIDTH * HEIGHT * 3) << path;
        return rgb;
    }

private:
    const std::string SAVED = "Saved \"";
    // The game's lines telling of a saved screenshot, and the n-th of them.
    int count_saved_lines(std::string* log = nullptr) {
        std::string text = read_log_lines(child.log);
        int n = 0;
        for (size_t at = text.find("\n" + SAVED); at != std::string::npos; at = text.find("\n" + SAVED, at + 1)) n++;
        if (log) *log = text;
        return n;
    }
    std::string get_saved_line(const std::string& log, int n) {
        size_t at = log.find("\n" + SAVED);
        for (int i = 0; i < n && at != std::string::npos; i++) at = log.find("\n" + SAVED, at + 1);
        if (at == std::string::npos) return "";
        size_t end = log.find('\n', at + 1);
        return end == std::string::npos ? "" : log.substr(at + 1, end - at - 1);
    }
};

}   // namespace

// Paused in the played race, Skip shows the race a second on, and Rewind
// brings back exactly the picture from before.
TEST_F(demo_keys, skip_and_rewind_move_the_played_race_a_second_either_way) {
    send_key("Escape");   // the main menu opens over the race at start
    send_key("Pause");
    // Skipping while paused: the riders leave the gate five seconds after
    // the start and are well on their way after eight.
    for (int second = 0; second < 8; second++) send_key("slash");
    const std::vector<unsigned char> paused = take_settled_screenshot();
    ASSERT_EQ(paused.size(), (size_t)WIDTH * HEIGHT * 3);
    send_key("slash");
    const std::vector<unsigned char> skipped = take_settled_screenshot();
    send_key("backslash");
    const std::vector<unsigned char> back = take_settled_screenshot();
    send_key("backslash");
    const std::vector<unsigned char> earlier = take_settled_screenshot();

    EXPECT_GT(get_window_difference(paused, skipped), 8.0) << "a second of riding on";
    EXPECT_LT(get_window_difference(paused, back), 1.0) << "and back where it was";
    EXPECT_GT(get_window_difference(paused, earlier), 8.0) << "and a second before that";
}

// Watching a played race, Previous Bike and Next Bike walk the running
// order, held at its ends. Rewound to the grid, where no gate is passed yet
// and the lower slot ranks first, the view is on the first rider: Previous
// Bike keeps it there, Next Bike goes to the second, Previous Bike comes back.
TEST_F(demo_keys, previous_and_next_bike_walk_the_running_order) {
    send_key("Escape");   // the main menu opens over the race at start
    send_key("Pause");
    for (int second = 0; second < 3; second++) send_key("backslash");
    const std::vector<unsigned char> first = take_settled_screenshot();
    ASSERT_EQ(first.size(), (size_t)WIDTH * HEIGHT * 3);
    send_key("bracketleft");
    const std::vector<unsigned char> before_first = take_settled_screenshot();
    send_key("bracketright");
    const std::vector<unsigned char> second = take_settled_screenshot();
    send_key("bracketleft");
    const std::vector<unsigned char> back = take_settled_screenshot();

    EXPECT_LT(get_window_difference(first, before_first), 1.0) << "nobody ranks before the first";
    EXPECT_GT(get_window_difference(first, second), 3.0) << "the second rider's view";
    EXPECT_LT(get_window_difference(first, back), 1.0) << "and back to the first";
}
