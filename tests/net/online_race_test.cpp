// Two clients in one race on the stand-in server, on the generated sample
// track: each client is a process of its own (forked from the test) running
// the game's own network tic, race reset, world tic and erosion at the pace
// of the wall clock, as the frame loop runs them. One rider rides (the auto
// pilot at his bars), the other stands at the gate and records the race.
// Then the recorded demo is played back offline.
#include "core/data_folders.h"
#include "core/file_index.h"
#include "core/message_log.h"
#include "core/run_state.h"
#include "net/client_state.h"
#include "net/connection.h"
#include "net/erode_messages.h"
#include "net/race_packets.h"
#include "net/reliable_channel.h"
#include "net/stock_shapes.h"
#include "platform/korl_time.h"
#include "race/auto_pilot.h"
#include "race/demo_playback.h"
#include "race/race_reset.h"
#include "race/race_state.h"
#include "race/server_race.h"
#include "race/world_tic.h"
#include "sim/rider_setup.h"
#include "sim/rider_slot.h"
#include "tools/sample_data/sample_data.h"
#include "track/erode_queue.h"
#include "track/terrain.h"
#include "track/track.h"
#include "track/track_list.h"

#include "tests/net/server_peer.h"
#include "tests/support/demo_file.h"
#include "tests/support/message_capture.h"
#include "tests/support/sample_race.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>
#include <math.h>
#include <ode/ode.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

const int    TICS_PER_SECOND = 128;
const double CHILD_SECONDS_LIMIT = 240;    // wall seconds a client runs at most
const int    SERVER_POLLS_LIMIT = 200000;  // 1 ms each: a race that never gets there fails
const int    ERODE_AMOUNT = 2048;
const char   RACE_OVER[] = "race over";
const char* const CHAT_TEXT[2] = {"hello from the rider", "hello from the one at the gate"};

enum rider_role { RIDING, STANDING };

// What a client saw of the race, sent back through a pipe.
struct client_report {
    int   raced;             // reached the racing state
    int   own_slot;
    int   stock_shapes_ok;
    int   states_seen;       // fresher states of the other rider taken
    int   best_lag;          // tics between the other's state and our clock when it came, either way
    int   median_lag;
    float other_moved;       // ft the other rider's bike moved in our world
    float ground_dug;        // ft: the largest change of our ground where only the other rode
    float ground_changed;    // ft: the largest change of our ground anywhere
    int   chat_seen;         // the other's chat line in our messages
    int   offline_after;     // the goodbye was said and the client is offline
    int   demo_saved;
};

double read_seconds(void) { return double(korl_get_milliseconds()) / 1000.0; }

// The largest height change of the ground within radius ft of (x, z).
float get_largest_ground_change(void) {
    const terrain* t = terrain_ptr;
    float biggest = 0;
    for (long v = 0; v < (long)t->grid_size * t->grid_size; v++)
        biggest = std::max(biggest, fabsf(t->heights[v] - t->loaded_heights[v]));
    return biggest;
}

float get_ground_change(float x, float z, float radius) {
    const terrain* t = terrain_ptr;
    if (!t->grid_size) return 0;
    float biggest = 0;
    int x0 = (int)floorf((x - radius) / t->spacing), x1 = (int)ceilf((x + radius) / t->spacing);
    int z0 = (int)floorf((z - radius) / t->spacing), z1 = (int)ceilf((z + radius) / t->spacing);
    for (int j = std::max(z0, 0); j <= std::min(z1, t->grid_size - 1); j++)
        for (int i = std::max(x0, 0); i <= std::min(x1, t->grid_size - 1); i++) {
            long v = (long)j * t->grid_size + i;
            biggest = std::max(biggest, fabsf(t->heights[v] - t->loaded_heights[v]));
        }
    return biggest;
}

void get_bike_position(int slot, float out[3]) {
    const dReal* p = dBodyGetPosition(get_bike_body(rider_slots[slot]));
    for (int i = 0; i < 3; i++) out[i] = (float)p[i];
}

// Erosion once per frame, as the frame loop runs it.
void run_erosion(void) {
    if (erode_amount <= 0 || !track.track_folder) return;
    float position[3];
    const float* rider = nullptr;
    for (int n = 0; n < RIDER_SLOT_COUNT && !rider; n++)
        if (rider_slots[n] && rider_slot_kinds[n] == LOCAL_RIDER) {
            get_bike_position(n, position);
            rider = position;
        }
    int locked = terrain_ptr->locked;
    terrain_ptr->locked = 0;
    apply_erosion(rider, (float)erode_amount / 1024.0f);
    terrain_ptr->locked = locked;
}

int find_other_slot(void) {
    for (int n = 0; n < RIDER_SLOT_COUNT; n++)
        if (network_line_up[n] == LINE_UP_REMOTE && rider_slots[n]) return n;
    return -1;
}

int rider_number;   // the child's own, for its rider text

// One client, from its own per-user folder, until the server says the race
// is over.
client_report run_client(const std::string& root, const std::string& server_name, int role) {
    client_report report = {};
    report.best_lag = 1 << 30;
    const std::string home = root + (role == RIDING ? "home-riding" : "home-standing");
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    free_data_folders();
    make_folder_path((home + "/Skarvo/").c_str());
    free_file_index();
    build_file_index();
    free_track_list();
    list_tracks();
    clear_message_ring();
    check_stock_shapes();
    report.stock_shapes_ok = stock_shapes_ok;
    create_physics_world();
    install_network_hooks();
    rider_number = role == RIDING ? 7 : 9;
    net_hooks.format_client_info = [](char* buffer, int capacity) {
        snprintf(buffer, (size_t)capacity, "yz250f(2017)|||||\n%d\nRider %d", rider_number, rider_number);
    };
    if (role == STANDING) net_hooks.is_demo_recording_on = [] { return 1; };
    request_connection(server_name.c_str());

    std::vector<int> lags;
    std::vector<std::pair<float, float>> other_path;   // where the other rider was, in our world
    float other_start[3] = {}, other_now[3] = {};
    int other_seen_at = -1, chat_sent = 0, racing_since = -1;
    double start = read_seconds(), previous = start, simulated = 0, target = 0;
    while (read_seconds() - start < CHILD_SECONDS_LIMIT && count_logged_lines(RACE_OVER) == 0) {
        double now = read_seconds();
        double dt = now - previous;
        if (dt < seconds_per_tic) {
            usleep(1000);
            continue;
        }
        previous = now;
        double advance = std::min(dt, 0.125);
        if (server_socket >= 0)
            advance *= get_online_advance_factor(server_tic, race_state.current_tic, race_state.race_start_tic);
        target += advance;
        total_time += advance;
        while (simulated < target) {
            simulated += seconds_per_tic;
            rider_slot* own = own_slot < RIDER_SLOT_COUNT && own_slot >= 0 ? rider_slots[own_slot] : nullptr;
            if (own && role == RIDING) {
                set_auto_pilot_personality(own, "steady");
                step_auto_pilot(own);
            }
            update_network();
            if (connection_state == STATE_RACING && racing_since < 0) racing_since = race_state.current_tic;
            if (track.track_folder && server_socket >= 0 && server_tic > 0) step_world();
            int other = find_other_slot();
            if (other >= 0 && last_state_tic[other] > 0 && last_state_tic[other] != other_seen_at) {
                other_seen_at = last_state_tic[other];
                lags.push_back(abs(race_state.current_tic - other_seen_at));
                if (report.states_seen++ == 0) get_bike_position(other, other_start);
            }
            if (other >= 0 && report.states_seen > 0 && race_state.current_tic % 32 == 0) {
                get_bike_position(other, other_now);
                other_path.push_back({other_now[0], other_now[2]});
            }
        }
        run_erosion();
        if (!chat_sent && racing_since >= 0 && race_state.current_tic > racing_since + TICS_PER_SECOND) {
            send_reliable_text(MESSAGE_CHAT, CHAT_TEXT[role]);
            chat_sent = 1;
        }
    }
    report.raced = racing_since >= 0;
    report.own_slot = own_slot;
    report.chat_seen = count_logged_lines(CHAT_TEXT[1 - role]);
    if (!lags.empty()) {
        std::sort(lags.begin(), lags.end());
        report.best_lag = lags.front();
        report.median_lag = lags[lags.size() / 2];
    }
    report.other_moved = sqrtf((other_now[0] - other_start[0]) * (other_now[0] - other_start[0]) +
                               (other_now[2] - other_start[2]) * (other_now[2] - other_start[2]));
    if (own_slot >= 0 && own_slot < RIDER_SLOT_COUNT && rider_slots[own_slot]) {
        float own[3];
        get_bike_position(own_slot, own);
        for (const auto& at : other_path) {
            float dx = at.first - own[0], dz = at.second - own[2];
            if (dx * dx + dz * dz > 25.0f * 25.0f)
                report.ground_dug = std::max(report.ground_dug, get_ground_change(at.first, at.second, 4.0f));
        }
    }
    report.ground_changed = get_largest_ground_change();
    drop_connection();
    report.offline_after = server_socket < 0 && connect_target == nullptr;
    report.demo_saved = end_demo_recording();
    return report;
}

pid_t start_client(const std::string& root, const std::string& server_name, int role, int* read_end) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        client_report report = run_client(root, server_name, role);
        ssize_t n = write(fds[1], &report, sizeof report);
        _exit(n == (ssize_t)sizeof report ? 0 : 3);
    }
    close(fds[1]);
    *read_end = fds[0];
    return pid;
}

bool read_report(int fd, client_report* report) {
    ssize_t n = read(fd, report, sizeof *report);
    close(fd);
    return n == (ssize_t)sizeof *report;
}

TEST(online_race, two_clients_race_each_other_on_the_server) {
    std::string root = make_test_folder("online-race");
    if (root.back() != '/') root += "/";
    ASSERT_TRUE(prepare_sample_race_data(root.c_str()));
    // The server's hash is the sample track's own, as the game works it out.
    track.track_folder = SAMPLE_TRACK_FOLDER;
    ASSERT_TRUE(load_track());
    unsigned char hash[20];
    memcpy(hash, track.track_hash, sizeof hash);
    free_track();
    track.track_folder = nullptr;

    test_server server;
    ASSERT_TRUE(open_test_server(&server, 0, SAMPLE_TRACK_FOLDER, hash));
    server.erode_amount = ERODE_AMOUNT;
    server.start_tic = 2 * TICS_PER_SECOND;
    server.riders_to_start = 2;
    const std::string name = get_test_server_name(&server);
    int fd[2];
    pid_t riding = start_client(root, name, RIDING, &fd[RIDING]);
    ASSERT_GT(riding, 0);
    pid_t standing = start_client(root, name, STANDING, &fd[STANDING]);
    ASSERT_GT(standing, 0);

    // The server watches the race until the rider has passed two gates,
    // his ruts came in and both chat lines went round; then it ends it.
    auto rider_slot_on_server = [&]() -> int {
        for (int s = 0; s < TEST_SERVER_SLOTS; s++)
            if (server.clients[s].used && server.clients[s].info.find("Rider 7") != std::string::npos) return s;
        return -1;
    };
    double start = read_seconds();
    bool done = false;
    for (int poll = 0; poll < SERVER_POLLS_LIMIT && !done; poll++) {
        run_test_server(&server, read_seconds() - start);
        int s = rider_slot_on_server();
        done = s >= 0 && server.clients[s].gate_index >= 1 &&
               count_server_events(&server, EVENT_MESSAGE + MESSAGE_ERODE, s) >= 3 &&
               count_server_events(&server, EVENT_MESSAGE + MESSAGE_CHAT) == 2;
        if (!done) usleep(1000);
    }
    EXPECT_TRUE(done) << "the race on the server did not get that far";
    // Both chat lines are relayed before the end is called, in order.
    for (int i = 0; i < 2000; i++) {
        run_test_server(&server, read_seconds() - start);
        usleep(1000);
    }
    send_server_chat(&server, -1, RACE_OVER);
    for (int i = 0; i < 120000 && count_test_clients(&server) > 0; i++) {
        run_test_server(&server, read_seconds() - start);
        usleep(1000);
    }
    client_report report[2];
    for (int role : {RIDING, STANDING}) {
        pid_t pid = role == RIDING ? riding : standing;
        bool read = read_report(fd[role], &report[role]);
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(read && WIFEXITED(status) && WEXITSTATUS(status) == 0) << role;
    }

    const int slot_of_rider = report[RIDING].own_slot;
    EXPECT_GE(count_server_events(&server, EVENT_MESSAGE + MESSAGE_PROGRESS, slot_of_rider), 2)
        << "progress of every gate reached the server";
    EXPECT_EQ(count_server_events(&server, PACKET_DISCONNECT), 2) << "a clean goodbye from each";
    EXPECT_EQ(count_test_clients(&server), 0);
    int off_phase = 0;
    for (const test_server_event& e : server.events) off_phase += e.type == PACKET_RIDER_STATES && e.values[0] % 4;
    EXPECT_EQ(off_phase, 0) << "own states go on every fourth tic";
    for (int role : {RIDING, STANDING}) {
        SCOPED_TRACE(role == RIDING ? "the rider" : "the one at the gate");
        const client_report& r = report[role];
        EXPECT_EQ(r.stock_shapes_ok, 1) << "the sample data's shapes are accepted";
        EXPECT_EQ(r.raced, 1);
        EXPECT_GT(r.states_seen, 20);
        EXPECT_LE(r.best_lag, 16);
        EXPECT_LE(r.median_lag, TICS_PER_SECOND) << "the other rider is seen within a second";
        EXPECT_EQ(r.chat_seen, 1);
        EXPECT_EQ(r.offline_after, 1);
    }
    EXPECT_GT(report[STANDING].other_moved, 30.0f) << "the rider rode away in the other's world";
    EXPECT_GT(report[STANDING].ground_dug, 0.001f) << "the rider's ruts reached the other's ground";
    EXPECT_EQ(report[STANDING].demo_saved, 1);
    close_test_server(&server);

    // The demo of the one at the gate kept the chat and the erosion.
    const std::string demo = read_whole_file(root + "home-standing/Skarvo/demos/default.kvdemo");
    std::vector<demo_file_block> blocks = read_demo_blocks(demo);
    ASSERT_FALSE(blocks.empty());
    EXPECT_EQ(count_demo_blocks(blocks, DEMO_CONSOLE_BLOCK, CHAT_TEXT[RIDING]), 1);
    EXPECT_EQ(count_demo_blocks(blocks, DEMO_ERODE_SETTING_BLOCK, "erode " + std::to_string(ERODE_AMOUNT)), 1);
    EXPECT_GE(count_demo_blocks(blocks, DEMO_TERRAIN_EDIT_BLOCK), 3);
    EXPECT_GT(count_demo_blocks(blocks, DEMO_STATES_BLOCK), 10);

    // Played offline, it says the chat line again and digs the same ground.
    write_whole_file(root + "home/Skarvo/demos/online.kvdemo", demo);
    clear_message_ring();
    demo_file_name = "@demos/online.kvdemo";
    reset_sample_race(0, 0, 1);
    demo_file_name = nullptr;
    ASSERT_NE(track.track_folder, nullptr);
    EXPECT_EQ(playback_count, 2);
    // Frame by frame to the end of the recording, and a second beyond it for
    // the erosion's budget.
    const int end_tic = blocks.back().tic + TICS_PER_SECOND;
    while (race_state.current_tic < end_tic) {
        run_sample_race(16);
        run_erosion();
    }
    EXPECT_EQ(count_logged_lines(CHAT_TEXT[RIDING]), 1);
    EXPECT_EQ(erode_amount, ERODE_AMOUNT);
    EXPECT_NEAR(get_largest_ground_change(), report[STANDING].ground_changed, 0.25f * report[STANDING].ground_changed);
    stop_sample_race();
    free_track_list();
    free_file_index();
}

}  // namespace
