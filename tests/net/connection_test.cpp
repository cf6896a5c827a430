// The network tic against the stand-in server on the loopback, on a fake
// clock: the handshake state by state, the password proof, the player's
// connect, disconnect and restart, redirects, and a server that goes silent
// or loses and delays datagrams.
#include "net/connection.h"

#include "core/memory.h"
#include "core/message_log.h"
#include "core/run_state.h"
#include "core/stream.h"
#include "net/client_state.h"
#include "net/race_packets.h"
#include "net/reliable_channel.h"
#include "net/stock_shapes.h"
#include "race/gate_progress.h"
#include "race/race_state.h"
#include "race/server_race.h"
#include "track/track.h"
#include "track/track_list.h"

#include "tests/net/server_peer.h"
#include "tests/support/message_capture.h"
#include "tests/support/rider_slot_fixture.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

const double START_TIME = 100.0;   // s of total_time when a test begins
const int    OTHER_SLOT = 5;       // a rider the server holds besides the client

char  HILLS[] = "hills";
char  HILLS_NAME[] = "Hills";
char* TRACK_FOLDERS[] = {HILLS};
char* TRACK_NAMES[] = {HILLS_NAME};

bool holds_text(const byte_string& b, const std::string& text) {
    return std::search(b.begin(), b.end(), text.begin(), text.end()) != b.end();
}

class connection : public ::testing::Test {
protected:
    test_server server;
    std::string server_name;
    int         silent_from_state = -1;   // the server stops answering once the client is there
    double      silent_since = 0;         // server clock when it did
    int         spare_socket = -1;

    void SetUp() override {
        unsigned char hash[20];
        memset(hash, 0xab, sizeof hash);
        ASSERT_TRUE(open_test_server(&server, 0, "hills", hash));
        server_name = get_test_server_name(&server);
        free_track_list();   // one another test built
        track_list.track_count = 1;
        track_list.track_folders = TRACK_FOLDERS;
        track_list.track_names = TRACK_NAMES;
        memcpy(track.track_hash, hash, sizeof hash);
        stock_shapes_ok = 1;
        total_time = START_TIME;
        race_state.current_tic = 0;
        connect_target = nullptr;
        server_password = nullptr;
        silent_from_state = -1;
        silent_since = 0;
        clear_message_ring();
    }
    void TearDown() override {
        drop_connection();
        close_test_server(&server);
        if (spare_socket >= 0) close_socket(spare_socket);
        spare_socket = -1;
        track_list.track_count = 0;
        track_list.track_folders = nullptr;
        track_list.track_names = nullptr;
        track.track_folder = nullptr;
        stock_shapes_ok = 0;
        server_password = nullptr;
        fake_lag = 0;
        fake_loss = 0;
        net_hooks = net_hook_table();
    }

    double server_clock(void) const { return total_time - START_TIME; }

    // One tic of the client, then of the server. The race clock runs as the
    // world tic would run it: only once the server's clock is known.
    void tic(void) {
        total_time += seconds_per_tic;
        update_network();
        if (server_socket >= 0 && server_tic > 0) race_state.current_tic++;
        if (silent_from_state >= 0 && !server.silent && server_socket >= 0 &&
            connection_state == silent_from_state) {
            server.silent = true;
            silent_since = server_clock();
        }
        run_test_server(&server, server_clock());
    }
    void run_for(double seconds) {
        for (long n = lround(seconds / seconds_per_tic); n > 0; n--) tic();
    }
    // Tics until the condition holds; false after max_seconds of the fake clock.
    bool run_until(const std::function<bool()>& condition, double max_seconds = 20) {
        for (long n = lround(max_seconds / seconds_per_tic); n > 0; n--) {
            if (condition()) return true;
            tic();
        }
        return condition();
    }
    bool run_to_state(int state) {
        return run_until([=] { return server_socket >= 0 && connection_state == state; });
    }
    void connect(void) { request_connection(server_name.c_str()); }
    // A second rider the server already holds, so that a rider info goes out.
    void add_other_rider(void) {
        address_record loopback;
        ASSERT_TRUE(resolve_address(&loopback, "127.0.0.1", 0));
        spare_socket = open_udp_socket();
        ASSERT_TRUE(bind_udp_socket(spare_socket, &loopback));
        test_server_client& c = server.clients[OTHER_SLOT];
        c.used = true;
        c.accepted = true;
        ASSERT_TRUE(get_socket_address(spare_socket, &c.address));
        c.id = 77;
        c.info = "kx250|||||\n7\nOther";
        c.state_tic = -1;
    }
    // Times (s after the silence began) of the packets of one type the
    // server took since.
    std::vector<double> times_since_silence(int type) const {
        std::vector<double> times;
        for (const test_server_event& e : server.events)
            if (e.type == type && e.time >= silent_since) times.push_back(e.time - silent_since);
        return times;
    }
};

// What each state sends, and how often: the first copy at once when a
// server packet moved the client there (or when the socket opened), else a
// second later; then one a second for as long as the server is silent.
TEST_F(connection, each_state_repeats_its_packet_once_a_second_while_the_server_is_silent) {
    struct state_case {
        const char*               name;
        int                       state;
        bool                      race_first;   // racing before the step below moves it on
        std::function<void(void)> then;
        int                       packet;
        std::vector<double>       offsets;      // s after the state was entered
    };
    const std::vector<state_case> cases = {
        {"connecting", STATE_CONNECTING, false, nullptr, PACKET_CONNECT, {0, 1, 2, 3}},
        {"accepted", STATE_ACCEPTED, false, nullptr, PACKET_CLIENT_INFO, {0, 1, 2, 3}},
        {"track known", STATE_TRACK_KNOWN, false, nullptr, PACKET_TRACK_ACK, {0, 1, 2, 3}},
        {"rider infos", STATE_RIDER_INFOS, false, nullptr, PACKET_RIDER_INFO_ACK, {0, 1, 2, 3}},
        {"race loaded", STATE_RACE_LOADED, false, nullptr, PACKET_READY, {0, 1, 2, 3}},
        {"restart", STATE_RESTARTING, true, [this] { restart_test_race(&server); }, PACKET_RESTART, {1, 2, 3}},
        {"disconnecting", STATE_DISCONNECTING, true, [] { request_disconnect(); }, PACKET_DISCONNECT, {1, 2, 3}},
    };
    for (const state_case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        add_other_rider();
        connect();
        if (c.race_first) {
            ASSERT_TRUE(run_to_state(STATE_RACING));
            c.then();
        }
        silent_from_state = c.state;
        ASSERT_TRUE(run_until([&] { return server.silent; }));
        run_for(3.5);
        std::vector<double> times = times_since_silence(c.packet);
        ASSERT_EQ(times.size(), c.offsets.size());
        for (size_t i = 0; i < times.size(); i++) EXPECT_NEAR(times[i], c.offsets[i], 1.5 * seconds_per_tic) << i;
        EXPECT_EQ(connection_state, c.state) << "a silent server leaves the client where it is";
    }
}

TEST_F(connection, racing_repeats_no_handshake_and_keeps_its_own_clock) {
    connect();
    silent_from_state = STATE_RACING;
    ASSERT_TRUE(run_until([&] { return server.silent; }));
    int tic_then = race_state.current_tic;
    int server_tic_then = server_tic;
    run_for(3.0);
    const int HANDSHAKE[] = {PACKET_CONNECT, PACKET_CLIENT_INFO, PACKET_TRACK_ACK, PACKET_RIDER_INFO_ACK,
                             PACKET_READY,   PACKET_RESTART,     PACKET_DISCONNECT};
    for (int type : HANDSHAKE) EXPECT_TRUE(times_since_silence(type).empty()) << type;
    EXPECT_EQ(race_state.current_tic - tic_then, 384) << "the race goes on by itself";
    EXPECT_EQ(server_tic - server_tic_then, 384) << "and so does the estimate of the server's tic";
    EXPECT_EQ(connection_state, STATE_RACING);
}

// Online the frame loop scales each frame's advance by this factor, so that
// the local tic runs one behind the server's: d is how far behind it is, in
// seconds past that one tic.
TEST(online_clock, the_frames_chase_the_server_tic) {
    const struct {
        const char* name;
        int         server, local, start;
        double      factor;
    } cases[] = {
        {"exactly one behind", 1001, 1000, 0, 1.0},
        {"level with the server: a tic ahead", 1000, 1000, 0, 0.5 + 0.5 * (1 - 1.0 / 128)},
        {"half a second ahead", 1000, 1063, 0, 0.75},
        {"a second or more ahead: half speed", 1000, 1200, 0, 0.5},
        {"behind before the start: up to four times", 1065, 1000, 2000, 1 + 3 * 0.5},
        {"far behind before the start", 5000, 1000, 2000, 4.0},
        {"behind in the race: up to an eighth faster", 1009, 1000, 500, 1 + 0.125 * (8 * 8.0 / 128)},
        {"behind on the start tic: the race's rate", 1009, 1000, 1000, 1 + 0.125 * (8 * 8.0 / 128)},
        {"far behind in the race", 5000, 1000, 500, 1.125},
        {"no server tic yet", 0, 0, 500, 0.5 + 0.5 * (1 - 1.0 / 128)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(get_online_advance_factor(c.server, c.local, c.start), c.factor, 1e-12);
    }
}

TEST_F(connection, the_password_is_proven_and_never_sent) {
    struct password_case {
        const char* name;
        const char* server_wants;   // "" for none
        const char* client_has;     // none for none
        bool        let_in;
    };
    const password_case cases[] = {
        {"no password on either side", "", nullptr, true},
        {"the right password", "secret word", "secret word", true},
        {"a wrong password", "secret word", "secret ward", false},
        {"none where one is wanted", "secret word", nullptr, false},
    };
    for (const password_case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        server.password = c.server_wants;
        server.keep_datagrams = true;
        server_password = c.client_has;
        connect();
        ASSERT_TRUE(run_until([] { return own_slot != NO_SLOT; }));
        uint32_t id = server.clients[own_slot].id;
        if (c.let_in) {
            ASSERT_TRUE(run_to_state(STATE_RACING));
        } else {
            // Refused: the client says goodbye, the server answers, and the
            // client is offline with nothing left to connect to.
            ASSERT_TRUE(run_until([] { return connect_target == nullptr; }));
            EXPECT_EQ(count_logged_lines("Wrong password"), 1);
            EXPECT_EQ(count_logged_lines("Disconnected"), 1);
            EXPECT_EQ(server_socket, -1);
            EXPECT_EQ(count_test_clients(&server), 0) << "the client's goodbye reached the server";
        }
        const test_server_event* hello = find_server_event(&server, PACKET_CONNECT);
        const test_server_event* info = find_server_event(&server, PACKET_CLIENT_INFO);
        ASSERT_NE(hello, nullptr);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(hello->values[0], c.client_has ? 1 : 0) << "the connect packet says whether there is one";
        uint32_t proof = c.client_has ? get_expected_password_proof(c.client_has, id) : 0;
        EXPECT_EQ((uint32_t)info->values[0], proof);
        if (c.client_has) {
            for (const byte_string& d : server.datagrams) EXPECT_FALSE(holds_text(d, c.client_has));
            for (const auto& line : messages.lines) EXPECT_EQ(strstr(line, c.client_has), nullptr) << line;
        }
    }
}

TEST_F(connection, nothing_is_read_or_sent_without_a_server_wanted) {
    server_peer stale;
    ASSERT_TRUE(connect_to_test_server(&stale));
    send_to_client(&stale, {PACKET_SERVER_FULL});
    for (int i = 0; i < 300; i++) tic();
    EXPECT_EQ(count_logged_lines("Server is full"), 0) << "the waiting datagram was not read";
    EXPECT_TRUE(take_from_client(&stale).empty()) << "and nothing was sent";
    disconnect_test_server(&stale);
}

TEST_F(connection, a_server_that_cannot_be_had_is_forgotten) {
    struct failure_case {
        const char* name;
        const char* target;
        int         shapes_ok;
        const char* line;
    };
    const failure_case cases[] = {
        {"other stock shapes", "127.0.0.1", 0, "Fixed file mismatch"},
        {"an empty name", "", 1, "Can't resolve address"},
        {"an empty host before a port", ":19800", 1, "Can't resolve address"},
    };
    for (const failure_case& c : cases) {
        SCOPED_TRACE(c.name);
        clear_message_ring();
        stock_shapes_ok = c.shapes_ok;
        request_connection(c.target);
        tic();
        EXPECT_EQ(count_logged_lines(c.line), 1);
        EXPECT_EQ(connect_target, nullptr);
        EXPECT_EQ(server_socket, -1);
        tic();
        EXPECT_EQ(count_logged_lines(c.line), 1) << "once: the wish is gone";
    }
}

TEST_F(connection, the_player_disconnects_at_once_while_connecting_else_through_a_goodbye) {
    server.silent = true;
    connect();
    tic();
    ASSERT_GE(server_socket, 0);
    request_disconnect();
    EXPECT_EQ(count_logged_lines("Disconnected"), 1);
    EXPECT_EQ(server_socket, -1);
    EXPECT_EQ(connect_target, nullptr);

    server.silent = false;
    connect();
    ASSERT_TRUE(run_to_state(STATE_RACING));
    request_disconnect();
    EXPECT_EQ(connection_state, STATE_DISCONNECTING);
    ASSERT_TRUE(run_until([] { return server_socket < 0; }));
    EXPECT_EQ(count_server_events(&server, PACKET_DISCONNECT), 1);
    EXPECT_EQ(count_logged_lines("Disconnecting"), 1);
    EXPECT_EQ(count_logged_lines("Disconnected"), 2) << "the server's answer";
    EXPECT_EQ(count_test_clients(&server), 1) << "only the first is left: it went without a word while connecting";
}

TEST_F(connection, a_local_race_drops_the_connection_with_one_goodbye) {
    connect();
    ASSERT_TRUE(run_to_state(STATE_RACING));
    drop_connection();
    EXPECT_EQ(server_socket, -1);
    EXPECT_EQ(connect_target, nullptr);
    EXPECT_EQ(own_slot, NO_SLOT);
    run_test_server(&server, server_clock());
    EXPECT_EQ(count_server_events(&server, PACKET_DISCONNECT), 1);
    EXPECT_EQ(count_logged_lines("Disconnecting"), 1);
    drop_connection();   // offline: nothing more goes out
    run_test_server(&server, server_clock());
    EXPECT_EQ(count_server_events(&server, PACKET_DISCONNECT), 1);
}

TEST_F(connection, a_restart_walks_the_new_race_back_to_racing) {
    connect();
    ASSERT_TRUE(run_to_state(STATE_RACING));
    uint32_t first_race = race_id;
    EXPECT_EQ(request_restart(), 1);
    EXPECT_EQ(count_logged_lines("Requesting restart"), 1);
    ASSERT_TRUE(run_to_state(STATE_RESTARTING));
    EXPECT_EQ(race_id, first_race + 1);
    ASSERT_TRUE(run_to_state(STATE_RACING));
    EXPECT_EQ(race_id, server.race_id);
    EXPECT_EQ(count_server_events(&server, PACKET_RESTART), 1) << "one acknowledgement took the new track";

    drop_connection();
    clear_message_ring();
    EXPECT_EQ(request_restart(), 0) << "offline there is nothing to restart";
    EXPECT_EQ(count_logged_lines("Requesting restart"), 0);
}

// Messages queued before the accept go out with the slot and id the server
// gave, so they are taken instead of stalling the queue for good.
TEST_F(connection, messages_queued_before_the_accept_reach_the_server) {
    connect();
    tic();
    ASSERT_EQ(own_slot, NO_SLOT);
    send_reliable_text(MESSAGE_CHAT, "early words");
    send_reliable_text(MESSAGE_CHAT, "later words");
    ASSERT_TRUE(run_until([&] { return count_server_events(&server, EVENT_MESSAGE + MESSAGE_CHAT) == 2; }));
    EXPECT_EQ(find_server_event(&server, EVENT_MESSAGE + MESSAGE_CHAT)->text, "early words");
    EXPECT_EQ(count_server_events(&server, PACKET_RELIABLE, -1), 0) << "none was refused as from a stranger";
    EXPECT_TRUE(run_until([] { return reliable_queue == nullptr; }, 1.0)) << "both were acknowledged";
}

int menu_editing_rider = 1;

TEST_F(connection, rider_text_changes_go_out_while_racing_once_no_menu_edits_them) {
    menu_editing_rider = 1;
    net_hooks.format_client_info = [](char* buffer, int capacity) { snprintf(buffer, capacity, "yz125\n42\nMe"); };
    net_hooks.may_send_rider_info = [] { return menu_editing_rider ? 0 : 1; };
    connect();
    ASSERT_TRUE(run_to_state(STATE_RACING));
    EXPECT_EQ(find_server_event(&server, PACKET_CLIENT_INFO)->text, "yz125\n42\nMe");
    rider_info_changed = 1;
    run_for(1.0);
    EXPECT_EQ(count_server_events(&server, EVENT_MESSAGE + MESSAGE_RIDER_INFO), 0) << "held while a menu edits it";
    menu_editing_rider = 0;
    ASSERT_TRUE(run_until([&] { return count_server_events(&server, EVENT_MESSAGE + MESSAGE_RIDER_INFO) == 1; }));
    EXPECT_EQ(find_server_event(&server, EVENT_MESSAGE + MESSAGE_RIDER_INFO)->text, "yz125\n42\nMe");
    EXPECT_EQ(rider_info_changed, 0);
    run_for(1.0);
    EXPECT_EQ(count_server_events(&server, EVENT_MESSAGE + MESSAGE_RIDER_INFO), 1) << "once";
}

// Redirected while racing: ten seconds later the goodbye, and after the
// server's disconnect the client joins the new server from the start.
TEST_F(connection, a_redirect_moves_the_client_to_the_new_server) {
    test_server next;
    unsigned char hash[20];
    memset(hash, 0xab, sizeof hash);
    ASSERT_TRUE(open_test_server(&next, 0, "hills", hash));
    const std::string next_name = get_test_server_name(&next);
    connect();
    ASSERT_TRUE(run_to_state(STATE_RACING));
    send_server_command(&server, -1, "redirect " + next_name + "  ");
    ASSERT_TRUE(run_until([] { return redirect_host != nullptr; }));
    double asked = total_time;
    EXPECT_EQ(count_logged_lines("Redirecting to '" + next_name + "' in 10 seconds"), 1);
    ASSERT_TRUE(run_until([] { return connection_state == STATE_DISCONNECTING; }));
    EXPECT_NEAR(total_time - asked, 10.0, 2 * seconds_per_tic);
    EXPECT_EQ(count_logged_lines("Redirecting to '" + next_name + "'"), 1);
    bool joined = false;
    for (int n = 0; n < 20 * 128 && !joined; n++) {
        tic();
        run_test_server(&next, server_clock());
        joined = server_socket >= 0 && connection_state == STATE_RACING && is_same_address(&server_address, &next.address);
    }
    EXPECT_TRUE(joined);
    EXPECT_EQ(count_test_clients(&server), 0);
    EXPECT_EQ(count_test_clients(&next), 1);
    drop_connection();
    close_test_server(&next);
}

// Lost, late and so reordered datagrams: the handshake still gets through
// and the reliable messages both ways arrive once each, in order.
TEST_F(connection, loss_and_lag_lose_no_reliable_message) {
    fake_loss = 40;
    fake_lag = 0.2;
    connect();
    ASSERT_TRUE(run_to_state(STATE_RACING));
    const int COUNT = 30;
    for (int i = 0; i < COUNT; i++) {
        send_server_chat(&server, 0, "from server " + std::to_string(i));
        send_reliable_text(MESSAGE_CHAT, ("from client " + std::to_string(i)).c_str());
    }
    ASSERT_TRUE(run_until(
        [&] {
            return count_server_events(&server, EVENT_MESSAGE + MESSAGE_CHAT) == COUNT && !reliable_queue &&
                   server.clients[own_slot].outgoing.empty();
        },
        300));
    int seen = 0;
    for (const test_server_event& e : server.events)
        if (e.type == EVENT_MESSAGE + MESSAGE_CHAT) {
            EXPECT_EQ(e.text, "from client " + std::to_string(seen++));
        }
    for (int i = 0; i < COUNT; i++) EXPECT_EQ(count_logged_lines("from server " + std::to_string(i)), 1) << i;
    EXPECT_EQ(connection_state, STATE_RACING);
}

}  // namespace

namespace {

void put_int(byte_string& b, uint32_t v) {
    for (int i = 0; i < 4; i++) b.push_back((unsigned char)(v >> (8 * i)));
}

byte_string make_packet(int type, std::initializer_list<uint32_t> ints, const std::string& text = "") {
    byte_string b = {(unsigned char)type};
    for (uint32_t v : ints) put_int(b, v);
    b.insert(b.end(), text.begin(), text.end());
    return b;
}

byte_string make_message(uint32_t sequence, int sub_type, const byte_string& payload) {
    byte_string b = make_packet(PACKET_RELIABLE, {sequence});
    b.push_back((unsigned char)sub_type);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

}  // namespace

// Datagrams no server should send, among the real ones: cut short, too
// long, naming slots and counts far out of range, messages far ahead of
// their turn. The client stays in its race and its messages keep their
// order; nothing is indexed out of bounds (the sanitizers watch).
TEST_F(connection, rubbish_from_the_server_leaves_the_race_and_the_channel_whole) {
    connect();
    ASSERT_TRUE(run_to_state(STATE_RACING));
    const uint32_t race = race_id;
    const int slot = own_slot;
    // Another rider on the track, driven by the server's states.
    const float at[3] = {10, 0, 0};
    rider_slot* other = build_test_rider_slot(OTHER_SLOT, "yz250f(2017)", at);
    ASSERT_NE(other, nullptr);
    rider_slots[OTHER_SLOT] = other;
    rider_slot_kinds[OTHER_SLOT] = HISTORY_RIDER;
    auto state_at = [&](int record_slot, uint32_t tic) {
        byte_string b = make_packet(PACKET_RIDER_STATES, {race, 50, 0, 1});
        b.push_back((unsigned char)record_slot);
        b.push_back((unsigned char)(record_slot >> 8));
        b.push_back(0);
        b.push_back(0);
        put_int(b, tic);
        b.insert(b.end(), 39, 0x55);
        return b;
    };
    auto progress_of = [&](uint32_t sequence, uint32_t record_slot, uint32_t gates) {
        byte_string p;
        put_int(p, race);
        put_int(p, 1);
        put_int(p, record_slot);
        put_int(p, gates);
        put_int(p, 300);
        return make_message(sequence, MESSAGE_PROGRESS, p);
    };
    std::vector<std::pair<const char*, byte_string>> rubbish = {
        {"empty", {}},
        {"an accept naming slot 4294967295", make_packet(PACKET_ACCEPT, {0xffffffffu, 1, 6})},
        {"an accept naming slot 1000", make_packet(PACKET_ACCEPT, {1000, 1, 6})},
        {"states counting four billion records", make_packet(PACKET_RIDER_STATES, {race, 50, 0, 0xffffffffu})},
        {"a state for slot 65535", state_at(65535, 40)},
        {"a state from the end of time", state_at(OTHER_SLOT, 0x7fffffffu)},
        {"a timing at the end of time", make_packet(PACKET_TIMING, {race, 0x7fffffffu, 0x80000000u})},
        {"a rider info for slot 4294967295", make_packet(PACKET_RIDER_INFO, {race, 0xffffffffu}, "x\n1\nY")},
        {"a redirect with a 2000-character host", make_packet(PACKET_REDIRECT, {connection_nonce}, std::string(2000, 'h'))},
        {"1023 bytes of an unused type", byte_string(1023, 12)},
        {"1024 bytes", byte_string(1024, 11)},
        {"1500 bytes", byte_string(1500, 4)},
        {"progress counting four billion records",
         make_message(0, MESSAGE_PROGRESS, [&] {
             byte_string p;
             put_int(p, race);
             put_int(p, 0xffffffffu);
             put_int(p, 3);
             return p;
         }())},
        {"a message four billion ahead", make_message(0xfffffff0u, MESSAGE_CHAT, {'x'})},
        {"a message 300 ahead", make_message(300, MESSAGE_CHAT, {'y'})},
        {"an erode message with a mangled packet", make_message(1, MESSAGE_ERODE, [&] {
             byte_string p;
             put_int(p, race);
             p.insert(p.end(), 40, 0xff);
             return p;
         }())},
        {"progress past any gate", progress_of(2, OTHER_SLOT, 0x7fffffffu)},
        {"a message cut before its sub-type", make_packet(PACKET_RELIABLE, {3})},
        {"an acknowledgement cut short", {PACKET_RELIABLE_ACK, 1}},
        {"a timing of another race", make_packet(PACKET_TIMING, {race + 5, 999999, 0})},
        {"a restart to an older race", make_packet(PACKET_RESTART, {race - 1})},
    };
    for (const auto& r : rubbish) {
        SCOPED_TRACE(r.first);
        send_raw_datagram(&server, &server.clients[slot].address, r.second);
        tic();
        EXPECT_EQ(connection_state, STATE_RACING);
        EXPECT_GE(server_socket, 0);
    }
    // The clock, the pings and the other rider's progress stayed within
    // what a race holds.
    EXPECT_LT(race_state.current_tic, 1 << 20);
    EXPECT_LT(server_tic, 1 << 20);
    EXPECT_GE(slot_ping[slot], 0);
    EXPECT_LE(slot_ping[slot], 65535);
    EXPECT_EQ(last_state_tic[OTHER_SLOT], 0);
    EXPECT_EQ(get_gates_passed(other), 0);
    rider_slots[OTHER_SLOT] = nullptr;
    free_memory(other->gate_tics.items);
    other->gate_tics = vector();
    free_test_rider_slot(other);

    // The real messages after the rubbish: 0, 1 and 2 were taken by the
    // progress and the mangled erosion, so the server's own count is moved
    // past them first.
    server.clients[slot].next_send = 3;
    for (int i = 0; i < 5; i++) send_server_chat(&server, slot, "still here " + std::to_string(i));
    send_reliable_text(MESSAGE_CHAT, "and so am I");
    ASSERT_TRUE(run_until([&] { return server.clients[slot].outgoing.empty() && !reliable_queue; }));
    for (int i = 0; i < 5; i++) EXPECT_EQ(count_logged_lines("still here " + std::to_string(i)), 1) << i;
    // The redirect and the two datagrams too long to take came within a
    // second: the first is logged, the other two with their count once
    // the second is over.
    run_for(1.0);
    EXPECT_EQ(count_logged_lines("WSAEMSGSIZE"), 1);
    EXPECT_EQ(count_logged_lines("WSAEMSGSIZE (2 times)"), 1);
    EXPECT_EQ(count_logged_lines("x"), 0) << "too far ahead to be held";
    EXPECT_EQ(count_logged_lines("y"), 0);
    EXPECT_NE(find_server_event(&server, EVENT_MESSAGE + MESSAGE_CHAT), nullptr);
    EXPECT_EQ(early_reliable_list, nullptr) << "nothing waits";
    EXPECT_EQ(connection_state, STATE_RACING);
}

// Names from the server never become paths outside the data folders: the
// track must be one of the list, a skin a safe data name.
TEST_F(connection, names_from_the_server_stay_inside_the_data_folders) {
    server.track = "../../hills";
    connect();
    ASSERT_TRUE(run_to_state(STATE_DISCONNECTING));
    EXPECT_EQ(count_logged_lines("Can't find track '../../hills'"), 1);
    TearDown();
    SetUp();

    add_other_rider();
    server.clients[OTHER_SLOT].info = "kx250|@../../outside.png|/etc/passwd|@a\\..\\b.png|@fine.png\n7\nOther";
    connect();
    ASSERT_TRUE(run_to_state(STATE_RACING));
    const slot_info_record& other = slot_info[OTHER_SLOT];
    EXPECT_STREQ(other.riding_gear, "");
    EXPECT_STREQ(other.bike_graphics, "");
    EXPECT_STREQ(other.wheels, "");
    EXPECT_STREQ(other.helmet, "@fine.png");
    EXPECT_STREQ(other.rider_name, "Other");
}

// An upload belongs to the connection that allowed it: a disconnect ends
// it, and the next server hears nothing of it.
TEST_F(connection, an_upload_ends_with_its_connection) {
    const std::string file = make_test_folder("upload-ends") + "/track.zip";
    write_whole_file(file, std::string(10000, 'u'));
    connect();
    ASSERT_TRUE(run_to_state(STATE_RACING));
    outgoing_file = open_stream(file.c_str(), "rb");
    ASSERT_NE(outgoing_file, nullptr);
    snprintf(namefile_text, sizeof namefile_text, "namefile track.zip");
    send_reliable_text(MESSAGE_TEXT_COMMAND, "sendfile");
    const int slot = own_slot;
    ASSERT_TRUE(run_until([&] { return server.clients[slot].upload.size() >= 512; }));
    send_server_disconnect(&server, slot);
    ASSERT_TRUE(run_until([] { return server_socket < 0; }));
    EXPECT_EQ(outgoing_file, nullptr) << "the file is closed";
    EXPECT_EQ(file_sending, 0);

    server.events.clear();
    connect();
    ASSERT_TRUE(run_to_state(STATE_RACING));
    run_for(2.0);
    EXPECT_EQ(server.clients[own_slot].upload, "") << "no part reached the new connection";
    EXPECT_EQ(count_server_events(&server, EVENT_MESSAGE + MESSAGE_TEXT_COMMAND), 0) << "nor its name";
}

// In the race the own rider's state goes every fourth tic of the race clock
// and each gate he passes is reported once; a rider who only watches sends
// neither, but a changed rider text still goes.
TEST_F(connection, a_rider_in_the_race_streams_his_state_and_progress_a_watcher_only_his_text) {
    for (bool watching : {false, true}) {
        SCOPED_TRACE(watching ? "watching" : "in the race");
        TearDown();
        SetUp();
        server.riders_watch = watching;
        connect();
        ASSERT_TRUE(run_to_state(STATE_RACING));
        EXPECT_EQ(own_race_slot, watching ? NO_SLOT : own_slot);
        const float at[3] = {0, 0, 0};
        rider_slot* me = build_test_rider_slot(own_slot, "yz250f(2017)", at);
        ASSERT_NE(me, nullptr);
        rider_slots[own_slot] = me;
        rider_slot_kinds[own_slot] = LOCAL_RIDER;

        server.events.clear();
        run_for(1.0);
        int states = 0, off_phase = 0;
        for (const test_server_event& e : server.events)
            if (e.type == PACKET_RIDER_STATES) {
                states++;
                off_phase += e.values[0] % STATE_SEND_INTERVAL != 0;
            }
        EXPECT_EQ(states, watching ? 0 : 32);
        EXPECT_EQ(off_phase, 0);

        const int first_gate_tic = race_state.current_tic;
        set_rider_gate_tic(me, 0, first_gate_tic);   // as the gate crossing records them
        me->gates_passed = 1;
        run_for(0.5);
        set_rider_gate_tic(me, 1, first_gate_tic + 100);
        me->gates_passed = 2;
        run_for(0.5);
        std::vector<std::vector<int>> progress;
        for (const test_server_event& e : server.events)
            if (e.type == EVENT_MESSAGE + MESSAGE_PROGRESS) progress.push_back({e.values[0], e.values[1], e.values[2]});
        const std::vector<std::vector<int>> expected = {{(int)race_id, 0, first_gate_tic},
                                                        {(int)race_id, 1, first_gate_tic + 100}};
        EXPECT_EQ(progress, watching ? std::vector<std::vector<int>>() : expected);

        rider_info_changed = 1;
        run_for(0.5);
        EXPECT_EQ(count_server_events(&server, EVENT_MESSAGE + MESSAGE_RIDER_INFO), 1);

        rider_slots[own_slot] = nullptr;
        rider_slot_kinds[own_slot] = HISTORY_RIDER;
        free_memory(me->gate_tics.items);
        me->gate_tics = vector();
        free_test_rider_slot(me);
    }
}
