// The race board and the overlays of a race the server started on the
// generated sample track, with every overlay on, while the server's packets
// come in through the client's socket: the clock a server sets can stand at
// any tic it may send, and what the board shows of it stays true.
#include "render/race_board.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "core/start_options.h"
#include "net/client_state.h"
#include "net/connection.h"
#include "net/race_packets.h"
#include "net/reliable_channel.h"
#include "race/gate_progress.h"
#include "race/race_reset.h"
#include "race/race_state.h"
#include "race/world_tic.h"
#include "sim/rider_slot.h"
#include "tools/sample_data/sample_data.h"
#include "track/track.h"

#include "tests/net/server_peer.h"
#include "tests/support/sample_race.h"
#include "tests/support/test_support.h"

namespace {

// The race number goes into each race packet below, from the track packet on; START_TIC is sent
// only in the track packet.
const uint32_t RACE = 7;
const int      OWN_SLOT = 0;
const int      OTHER_SLOT = 2;
const int      START_TIC = 256;

typedef std::vector<unsigned char> bytes;

// Appends the value as four bytes, lowest first, whatever the byte order of the machine: 256
// becomes 0, 1, 0, 0.
void put(bytes& b, uint32_t v) {
    for (int i = 0; i < 4; i++) b.push_back((unsigned char)(v >> (8 * i)));
}

// Lays out one packet: a type byte, the integers in order, then the text without a terminating
// zero. Callers append further raw bytes to the result when a field is neither.
bytes packet(int type, std::initializer_list<uint32_t> ints, const std::string& text = "") {
    bytes b = {(unsigned char)type};
    for (uint32_t v : ints) put(b, v);
    b.insert(b.end(), text.begin(), text.end());
    return b;
}

// Filled once in SetUpTestSuite and sent in the track packet of walk_to_race, so the server names
// the same track data that the client has on disk.
unsigned char sample_hash[TRACK_HASH_BYTES];

class online_race_board : public testing::Test {
protected:
    server_peer server;
    // Number of the next reliable message. It starts at 0 for each test, because the framework
    // builds a new fixture object, and the test's connection, every time.
    uint32_t    next_message = 0;

    static void SetUpTestSuite() {
        std::string root = make_test_folder("online-race-board");
        if (root.back() != '/') root += "/";
        ASSERT_TRUE(prepare_sample_race_data(root.c_str()));
        // The track is loaded here only to read its hash, then freed and its folder cleared, so
        // that each test begins with no track and gets it through the server's packets.
        track.track_folder = SAMPLE_TRACK_FOLDER;
        ASSERT_TRUE(load_track());
        memcpy(sample_hash, track.track_hash, sizeof sample_hash);
        free_track();
        track.track_folder = nullptr;
    }

    void SetUp() override {
        create_physics_world();
        ASSERT_TRUE(connect_to_test_server(&server));
        connection_state = STATE_CONNECTING;
        options.draw_fps = options.draw_time = options.draw_ping = options.draw_speed = 1;
        options.show_render_stats = 1;
        // The lambda captures nothing, so it can be stored as a plain function pointer. Its text
        // has the same layout as the rider texts in walk_to_race: bike, number and name on
        // separate lines.
        net_hooks.format_client_info = [](char* buffer, int capacity) {
            snprintf(buffer, (size_t)capacity, "yz250f(2017)|||||\n7\nMe");
        };
    }
    void TearDown() override {
        drop_connection();
        close_socket(server.socket);
        stop_sample_race();
        // Options and hooks are globals that outlive the fixture, so they are put back for the
        // tests that follow.
        options.draw_fps = options.draw_time = options.draw_ping = options.draw_speed = 0;
        options.show_render_stats = 0;
        net_hooks = net_hook_table();
    }

    // Sends and then reads in the same call, so the client has handled the packet by the time a
    // test looks at its state.
    void deliver(const bytes& b) {
        send_to_client(&server, b);
        receive_packets();
    }
    // Accept, track, another rider and the race start: the race reset
    // builds both riders on the sample track.
    void walk_to_race(void) {
        deliver(packet(PACKET_ACCEPT, {OWN_SLOT, 0x99, SERVER_PROTOCOL}));
        bytes t = packet(PACKET_TRACK, {RACE, 0, 3, START_TIC});
        // The hash goes in as raw bytes right after the integers, with the folder name last and
        // unterminated.
        t.insert(t.end(), sample_hash, sample_hash + TRACK_HASH_BYTES);
        t.insert(t.end(), SAMPLE_TRACK_FOLDER, SAMPLE_TRACK_FOLDER + strlen(SAMPLE_TRACK_FOLDER));
        deliver(t);
        deliver(packet(PACKET_RIDER_INFO, {RACE, OTHER_SLOT}, "yz250f(2017)|||||\n9\nOther"));
        deliver(packet(PACKET_RACE_START, {RACE, 0}, "yz250f(2017)|||||\n7\nMe"));
        // The race is loaded but not yet running: the state becomes STATE_RACING only with the
        // first timing packet.
        ASSERT_EQ(connection_state, STATE_RACE_LOADED);
        ASSERT_NE(rider_slots[OWN_SLOT], nullptr);
        ASSERT_NE(rider_slots[OTHER_SLOT], nullptr);
    }
    void deliver_timing(uint32_t server_tic_now, uint32_t echoed) {
        deliver(packet(PACKET_TIMING, {RACE, server_tic_now, echoed}));
    }
    void deliver_progress(uint32_t gates, uint32_t tic) {
        // The message number belongs to the reliable envelope and comes before the message's own
        // type byte, so the rest is appended by hand instead of passed to packet().
        bytes m = packet(PACKET_RELIABLE, {next_message++});
        m.push_back((unsigned char)MESSAGE_PROGRESS);
        for (uint32_t v : {RACE, 1u, (uint32_t)OTHER_SLOT, gates, tic}) put(m, v);
        deliver(m);
    }
    // The overlay lines, a few tics of the race after every change.
    std::vector<std::string> run_and_format(void) {
        run_sample_race(4);
        char lines[MAX_OVERLAY_LINES][OVERLAY_TEXT_SIZE];
        int n = format_overlay_lines(OWN_SLOT, lines, MAX_OVERLAY_LINES);
        board_lines board;
        format_board_lines(OWN_SLOT, &board);
        // An empty place is what the board gives for a slot with no rider, so this catches a rider
        // who vanished from the board.
        EXPECT_NE(board.place[0], 0);
        return std::vector<std::string>(lines, lines + n);
    }
};

// Works in long long because the largest server tic times 1000 does not fit in 32 bits. 128 tics
// give 1000 ms.
long long to_milliseconds(long long tics) { return tics * 1000 / 128; }

std::string find_line(const std::vector<std::string>& lines, const char* start) {
    for (const std::string& line : lines)
        if (line.compare(0, strlen(start), start) == 0) return line;
    // An empty result never equals an expected line, so a missing overlay line fails the
    // comparison.
    return "";
}

std::string expect_time_line(void) {
    // One operand is widened before the subtraction, so the difference cannot overflow an int.
    // Tenths are cut, not rounded: 65599 ms reads 1:05.5, and the trailing space is part of the
    // line.
    const long long ms = to_milliseconds((long long)race_state.current_tic - race_state.race_start_tic);
    char text[64];
    snprintf(text, sizeof text, "Time - %lld:%02lld.%lld ", ms / 60000, ms / 1000 % 60, ms % 1000 / 100);
    return text;
}

std::string expect_ping_line(void) {
    char text[96];
    snprintf(text, sizeof text, "Ping - %lldms (%lldms offset)", to_milliseconds(slot_ping[OWN_SLOT]),
             to_milliseconds((long long)server_tic - race_state.current_tic));
    return text;
}

TEST_F(online_race_board, a_clock_the_server_sets_at_its_last_tic_is_shown_as_it_stands) {
    walk_to_race();
    deliver_timing(MAX_SERVER_TIC, 1);
    ASSERT_EQ(connection_state, STATE_RACING);
    ASSERT_EQ(race_state.current_tic, MAX_SERVER_TIC) << "the first timing jumps the race clock";
    deliver_timing(MAX_SERVER_TIC, 1);   // and the next echoes a tic from long before
    // Both lines are compared after the clock has moved on, because run_and_format runs a few tics
    // first and the expected texts are built from the globals as they stand afterwards.
    std::vector<std::string> lines = run_and_format();
    EXPECT_GT(race_state.current_tic, MAX_SERVER_TIC) << "the race runs on";
    EXPECT_EQ(find_line(lines, "Time - "), expect_time_line());
    EXPECT_EQ(slot_ping[OWN_SLOT], MAX_PING_TICS) << "an echo from long ago";
    EXPECT_EQ(find_line(lines, "Ping - "), expect_ping_line());
}

TEST_F(online_race_board, a_server_clock_far_ahead_of_the_race_clock_is_shown_as_its_offset) {
    walk_to_race();
    deliver_timing(1000, 0);
    // Only the first timing sets the race clock. This one moves server_tic alone, so the race
    // clock stays near 1000 and the whole difference shows up as the offset.
    deliver_timing(MAX_SERVER_TIC, 0);
    ASSERT_EQ(server_tic, MAX_SERVER_TIC);
    std::vector<std::string> lines = run_and_format();
    EXPECT_LT(race_state.current_tic, 2000);
    EXPECT_EQ(find_line(lines, "Time - "), expect_time_line());
    EXPECT_EQ(find_line(lines, "Ping - "), expect_ping_line());
}

TEST_F(online_race_board, a_gate_tic_beyond_any_race_clock_is_not_taken) {
    walk_to_race();
    deliver_timing(1000, 0);
    // The refused tics come first because all cases report the same gate: each must leave it
    // unrecorded, and the last shows it can still be filled. 0xfffffff0 reads as -16 in a signed
    // int; 900 lies before the race clock of about 1000 and is taken.
    struct progress_case {
        const char* name;
        uint32_t    tic;
        int         taken;
    } cases[] = {
        {"at the end of time", 0x7fffffffu, NOT_RECORDED},
        {"past the last tic a server sends", (uint32_t)MAX_SERVER_TIC + 1, NOT_RECORDED},
        {"before the clock began", 0xfffffff0u, NOT_RECORDED},
        {"a tic of the race", 900, 900},
    };
    for (const progress_case& c : cases) {
        SCOPED_TRACE(c.name);
        deliver_progress(0, c.tic);
        EXPECT_EQ(get_rider_gate_tic(rider_slots[OTHER_SLOT], 0), c.taken);
        run_and_format();
    }
}

}  // namespace
