/*
 * Drives the client's network code with packets built by hand and checks the globals, log lines
 * and replies that come of them. The fixture opens a client socket and a peer socket on the
 * loopback, puts the client at the start of the handshake, and undoes the changes afterwards
 * because the client's state is shared by the tests of the process. A packet normally goes through
 * deliver, which sends it from the peer's socket and then runs receive_packets once, so socket,
 * sender check and handler are covered together. Time stands still unless a test moves total_time,
 * which is how lag and log limits are tested without waiting.
 */
#include "net/client_state.h"
#include "net/net_local.h"
#include "net/race_packets.h"
#include "net/reliable_channel.h"

#include "core/message_log.h"
#include "core/random.h"
#include "core/run_state.h"
#include "race/race_state.h"
#include "sim/state_history.h"
#include "track/track.h"
#include "track/track_list.h"

#include "tests/net/server_peer.h"
#include "tests/support/message_capture.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

namespace {

typedef std::vector<unsigned char> bytes;

// Appends the number with its low byte first, so 1234 (0x4d2) becomes d2 04 00 00.
void put(bytes& b, uint32_t v) {
    for (int i = 0; i < 4; i++) b.push_back((unsigned char)(v >> (8 * i)));
}
void put_text(bytes& b, const char* text) { b.insert(b.end(), text, text + strlen(text)); }

// Builds one type byte, then four bytes for each number, then the text without a terminating zero.
// The text of a packet therefore ends where the datagram ends: packet(PACKET_RESTART, {8}) is five
// bytes long.
bytes packet(int type, std::initializer_list<uint32_t> ints, const char* text = "") {
    bytes b = {(unsigned char)type};
    for (uint32_t v : ints) put(b, v);
    put_text(b, text);
    return b;
}

// The numbers after the race are what the handshake test expects back: 3 as server_laps and 640 as
// server_start_tic. The hash is one byte repeated, and 0xab matches the hash SetUp gives the
// loaded track, so any other value stands for a changed track.
bytes track_packet_for(uint32_t race, const char* name, unsigned char hash_byte) {
    bytes b = packet(PACKET_TRACK, {race, 0, 3, 640});
    b.insert(b.end(), TRACK_HASH_BYTES, hash_byte);
    put_text(b, name);
    return b;
}

// A server message of a sub-type the client does not use: every one that
// reaches the client is acknowledged (the same number again too), and
// nothing else comes of it.
const bytes SPARE_MESSAGE = {PACKET_RELIABLE, 0, 0, 0, 0, 99};

// Writable arrays, since a string literal does not convert to the plain char* that these tables
// hold.
char  HILLS[] = "hills";
char  HILLS_NAME[] = "Hills";
char* TRACK_FOLDERS[] = {HILLS};
char* TRACK_NAMES[] = {HILLS_NAME};

class server_packets : public ::testing::Test {
protected:
    server_peer server;
    rider_slot  remote;   // only its presence matters to the handler

    // If the connection fails, the fatal assertion leaves SetUp at once and the test body is
    // skipped, but TearDown still runs. That is why TearDown checks server_socket before closing
    // it.
    void SetUp() override {
        ASSERT_TRUE(connect_to_test_server(&server));
        connection_state = STATE_CONNECTING;
        // Known to the tests: the connect packet must carry it as d2 04, and a redirect that comes
        // before the accept must repeat it.
        connection_nonce = 1234;
        server_track_name = nullptr;
        // Not zero, so that a test can see a handshake step set it back to zero.
        last_handshake_time = 5;
        track_list.track_count = 1;
        track_list.track_folders = TRACK_FOLDERS;
        track_list.track_names = TRACK_NAMES;
        memset(track.track_hash, 0xab, TRACK_HASH_BYTES);
        race_state.current_tic = 0;
        clear_message_ring();
    }
    // Puts back the globals that tests change by hand as well as the client's own state. A rider
    // slot left pointing at remote would dangle, because that member goes away with the fixture
    // object.
    void TearDown() override {
        if (server_socket >= 0) close_socket(server_socket);
        close_socket(server.socket);
        reset_client_state();
        track_list.track_count = 0;
        track_list.track_folders = nullptr;
        track_list.track_names = nullptr;
        rider_slots[5] = nullptr;
        rider_slot_kinds[5] = LOCAL_RIDER;
        fake_lag = 0;
        fake_loss = 0;
        connect_target = nullptr;
    }

    // The server's packet, through the socket and the receive loop.
    void deliver(const bytes& b) {
        send_to_client(&server, b);
        receive_packets();
    }
    // How many acknowledgements the client sent since the last look.
    int count_acknowledgements(void) {
        int n = 0;
        // An empty vector means nothing is waiting, so the loop drains the peer's socket. Packets
        // of other types are read and thrown away on the way, so a test can't look at them after
        // counting.
        for (bytes b = take_from_client(&server); !b.empty(); b = take_from_client(&server))
            n += b[0] == PACKET_RELIABLE_ACK;
        return n;
    }
    // Straight to the handler: for states set up by hand.
    void handle(bytes b) {
        b.resize(b.size() + 1);
        handle_server_packet(b.data(), (int)b.size() - 1);
    }
    // Takes the shortest way through the handshake, with no rider infos between track and race
    // start. It leaves the client in STATE_RACE_LOADED with own slot 3, connection id 0x99 and
    // race 7, and the tests that use it build their later packets on these numbers.
    void walk_to_race(void) {
        deliver(packet(PACKET_ACCEPT, {3, 0x99, 6}));
        deliver(track_packet_for(7, "hills", 0xab));
        deliver(packet(PACKET_RACE_START, {7, 4}, "crf\n12\nMe"));
    }
};

// Each packet here depends on the state the one before it left, so the order of the deliveries is
// part of the test. The expectations after each step name the state reached and what was stored
// from the packet.
TEST_F(server_packets, the_handshake_walks_from_accept_to_racing) {
    deliver(packet(PACKET_ACCEPT, {3, 0x99, 6}));
    EXPECT_EQ(connection_state, STATE_ACCEPTED);
    EXPECT_EQ(own_slot, 3);
    EXPECT_EQ(connection_id, 0x99u);
    EXPECT_EQ(last_handshake_time, 0) << "the next packet goes at once";

    // Set again so that the zero expected below must come from the track packet and not from the
    // accept.
    last_handshake_time = 5;
    deliver(track_packet_for(7, "hills", 0xab));
    EXPECT_EQ(connection_state, STATE_TRACK_KNOWN);
    EXPECT_STREQ(server_track_name, "hills");
    EXPECT_EQ(race_id, 7u);
    EXPECT_EQ(server_laps, 3);
    EXPECT_EQ(server_start_tic, 640);
    EXPECT_EQ(last_handshake_time, 0);

    deliver(packet(PACKET_RIDER_INFO, {7, 4}, "kx|a|b|c|d\n9\nAnn"));
    deliver(packet(PACKET_RIDER_INFO, {7, 2}, "yz\n1\nBo"));   // below the last one: ignored
    deliver(packet(PACKET_RIDER_INFO, {7, 200}, "yz\n1\nBo"));   // no such slot
    deliver(packet(PACKET_RIDER_INFO, {7, 6}, "rm\n2\nCy"));
    EXPECT_EQ(connection_state, STATE_RIDER_INFOS);
    EXPECT_EQ(last_info_slot, 6);
    EXPECT_STREQ(slot_info[4].rider_name, "Ann");
    EXPECT_EQ(slot_info[2].rider_name, nullptr);
    // The line-up entry is one above the slot number, slot 4 giving 5, which leaves 0 to mean that
    // no rider is there, as for the ignored slot 2.
    EXPECT_EQ(network_line_up[4], 5);
    EXPECT_EQ(network_line_up[2], 0);

    deliver(packet(PACKET_RACE_START, {7, 1}, "crf\n12\nMe"));
    EXPECT_EQ(connection_state, STATE_RACE_LOADED);
    EXPECT_EQ(own_race_slot, 1);
    EXPECT_EQ(network_line_up[3], 1);
    EXPECT_STREQ(slot_info[3].rider_name, "Me");

    // Far from the server's 5000, so that the jump at the first timing can't be mistaken for a
    // clock that was already right.
    race_state.current_tic = 10;
    deliver(packet(PACKET_TIMING, {7, 5000, 0}));
    EXPECT_EQ(connection_state, STATE_RACING);
    EXPECT_EQ(count_logged_lines("3 laps"), 1);
    EXPECT_EQ(race_state.current_tic, 5000) << "the first timing jumps the clock";
    EXPECT_EQ(server_tic, 5000);
    race_state.current_tic = 5010;
    // The last number is the client tic the server echoes. The own ping is the client's clock less
    // that echo, 5010 - 4990 = 20. The clock itself stays at 5010 although the server says 5020:
    // the jump belongs to the first timing.
    deliver(packet(PACKET_TIMING, {7, 5020, 4990}));
    EXPECT_EQ(race_state.current_tic, 5010);
    EXPECT_EQ(latest_server_tic, 5020);
    EXPECT_EQ(slot_ping[3], 20);
    deliver(packet(PACKET_TIMING, {7, 5001, 0}));   // older: no step back
    EXPECT_EQ(server_tic, 5020);
    EXPECT_EQ(count_logged_lines("3 laps"), 1);
}

// The expected packet is the type byte and five numbers, 21 bytes in all. The first number is 1
// because a password is set, the third is 41 and the fourth is the nonce 1234. The password's own
// text does not appear in it.
TEST_F(server_packets, connecting_sends_the_nonce_and_whether_a_password_is_set) {
    server_password = "pw";
    send_connect();
    // Taken back at once, because the pointer is a global and TearDown does not name it.
    server_password = nullptr;
    const bytes CONNECT = {0, 1, 0, 0, 0, 0, 0, 0, 0, 41, 0, 0, 0, 0xd2, 0x04, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(take_from_client(&server), CONNECT);
    EXPECT_EQ(count_logged_lines("Contacting server"), 1);

    // Closes the socket but leaves its old number in server_socket, so the next send runs into a
    // bad descriptor. The unchanged count of "Contacting server" shows that a failed send does not
    // write that line.
    close_socket(server_socket);
    send_connect();   // the socket is gone: the send fails and says why
    EXPECT_EQ(count_logged_lines("sendto error (WSAEBADF)"), 1);
    EXPECT_EQ(count_logged_lines("Contacting server"), 1);
    // The descriptor is closed already. With -1 here TearDown does not close that number a second
    // time.
    server_socket = -1;
}

TEST_F(server_packets, mismatches_and_refusals_end_in_disconnecting) {
    // Like the accept of the other tests but for the last number, the protocol version, which is 5
    // here and 6 there.
    deliver(packet(PACKET_ACCEPT, {3, 0x99, 5}));
    EXPECT_EQ(connection_state, STATE_DISCONNECTING);
    EXPECT_EQ(count_logged_lines("Server version does not match client version"), 1);

    // The refusal before left the client disconnecting, so the state is set by hand to where a
    // track packet is expected. The same is done before each further case.
    connection_state = STATE_ACCEPTED;
    deliver(track_packet_for(7, "nowhere", 0xab));
    EXPECT_EQ(connection_state, STATE_DISCONNECTING);
    EXPECT_EQ(count_logged_lines("Can't find track 'nowhere'"), 1);

    connection_state = STATE_ACCEPTED;
    race_id = 0;
    deliver(track_packet_for(7, "hills", 0x01));   // the loaded track differs
    // The state and the log are looked at only after both packets, so the test requires that a
    // differing hash ends the connection by the race start, and does not say which of the two
    // packets does it.
    deliver(packet(PACKET_RACE_START, {7, 1}, "crf\n12\nMe"));
    EXPECT_EQ(connection_state, STATE_DISCONNECTING);
    EXPECT_EQ(count_logged_lines("Client track modified - does not match server's track (hills)"), 1);

    connection_state = STATE_CONNECTING;
    deliver(packet(PACKET_REFUSAL, {}, "Banned"));
    EXPECT_EQ(connection_state, STATE_DISCONNECTING) << "even before the accept";
    EXPECT_EQ(count_logged_lines("Banned"), 1);
    // The client is still disconnecting from the refusal, and the packet's message is logged in
    // that state too.
    deliver(packet(PACKET_SERVER_FULL, {}));
    EXPECT_EQ(count_logged_lines("Server is full"), 1);
    EXPECT_EQ(connection_state, STATE_DISCONNECTING);
}

TEST_F(server_packets, packets_out_of_turn_or_from_elsewhere_are_ignored) {
    deliver(track_packet_for(7, "hills", 0xab));   // before the accept
    EXPECT_EQ(server_track_name, nullptr);
    deliver(packet(PACKET_ACCEPT, {160, 0x99, 6}));   // no such slot
    EXPECT_EQ(connection_state, STATE_CONNECTING);

    // The same accept from another socket on the loopback.
    int stranger = open_udp_socket();
    bytes accept = packet(PACKET_ACCEPT, {3, 0x99, 6});
    // Goes to the client's real port with contents that would be accepted from the server, so the
    // sender's address is the one thing that can make the client ignore it.
    send_packet(stranger, accept.data(), (int)accept.size(), &server.client_address);
    receive_packets();
    EXPECT_EQ(connection_state, STATE_CONNECTING);
    close_socket(stranger);

    walk_to_race();
    deliver(packet(PACKET_RESTART, {7}));   // not above the race id
    EXPECT_EQ(connection_state, STATE_RACE_LOADED);
    // A restart counts only with a race id above the current one: 7 is ignored during race 7,
    // while 8 is taken and becomes the new race id.
    deliver(packet(PACKET_RESTART, {8}));
    EXPECT_EQ(connection_state, STATE_RESTARTING);
    EXPECT_EQ(race_id, 8u);

    // The type is cut to one byte when the packet is built, so -1 goes out as 255. Three numbers
    // follow each type, so these are not merely bare type bytes.
    const int IGNORED[] = {0, 3, 12, 19, 24, 26, 200, -1};
    for (int type : IGNORED) {
        SCOPED_TRACE(type);
        deliver(packet(type, {1, 2, 3}));
        EXPECT_EQ(connection_state, STATE_RESTARTING);
    }
}

// Declared ahead of its definition because the flood test needs it before the rider state tests,
// where it is defined.
bytes states_packet(uint32_t count, std::initializer_list<std::pair<int, int>> slot_tics);

// Anyone may send to the client's port: a datagram too long to take, from
// the server or from anyone else, is dropped and the next one is read.
TEST_F(server_packets, datagrams_too_long_to_take_are_dropped_and_reading_goes_on) {
    total_time = 10;
    int stranger = open_udp_socket();
    ASSERT_GE(stranger, 0);
    // Parentheses, not braces: 1500 bytes that each hold the accept's type. If such a datagram
    // were cut short and handled instead of dropped, its first byte would make it look like an
    // accept.
    const bytes LONG(1500, PACKET_ACCEPT);
    for (int i = 0; i < 3; i++) send_packet(stranger, LONG.data(), (int)LONG.size(), &server.client_address);
    send_to_client(&server, LONG);
    // One byte above the limit, the smallest size that must be dropped.
    send_to_client(&server, bytes(MAX_RECEIVED_BYTES + 1, PACKET_SERVER_FULL));
    send_to_client(&server, LONG);
    // Sent last, then receive_packets runs once. It can only be reached if that one call goes on
    // reading past the six long datagrams in front of it.
    deliver(packet(PACKET_ACCEPT, {3, 0x99, 6}));
    EXPECT_EQ(connection_state, STATE_ACCEPTED) << "the accept behind them was read in the same tic";
    EXPECT_EQ(count_logged_lines("WSAEMSGSIZE"), 1) << "the server's first; a stranger's say nothing";
    // The server's first long datagram was logged at once and the other two were only counted.
    // Moving the clock by the full interval lets the next call write the count.
    total_time += BAD_PACKET_LOG_SECONDS;
    receive_packets();
    EXPECT_EQ(count_logged_lines("WSAEMSGSIZE (2 times)"), 1) << "the server's other two, once the second is over";
    close_socket(stranger);
}

// However many wait, one tic reads a bounded number of them and leaves the
// rest to the next.
TEST_F(server_packets, a_tic_reads_a_bounded_number_of_datagrams) {
    int stranger = open_udp_socket();
    ASSERT_GE(stranger, 0);
    // Slot 4 and id 0x98 differ from the server's 3 and 0x99, so own_slot would show it if one of
    // these were taken.
    const bytes STRAY = packet(PACKET_ACCEPT, {4, 0x98, 6});
    // Exactly one tic's allowance. Datagrams from a stranger count towards it although they are
    // ignored, which is why the server's accept is left for the second call.
    for (int i = 0; i < MAX_DATAGRAMS_PER_TIC; i++)
        send_packet(stranger, STRAY.data(), (int)STRAY.size(), &server.client_address);
    deliver(packet(PACKET_ACCEPT, {3, 0x99, 6}));
    EXPECT_EQ(connection_state, STATE_CONNECTING) << "the server's accept waits behind the others";
    receive_packets();
    EXPECT_EQ(connection_state, STATE_ACCEPTED);
    EXPECT_EQ(own_slot, 3) << "none of the stranger's was taken";
    close_socket(stranger);
}

// The server's texts reach the log, the screen and the demo without
// control characters, but with their colours; a flood of packets that log
// writes a line a second per kind, with the count.
TEST_F(server_packets, server_texts_are_cleaned_and_floods_log_once_a_second) {
    total_time = 10;
    walk_to_race();
    bytes chat = packet(PACKET_RELIABLE, {0});
    chat.push_back((unsigned char)MESSAGE_CHAT);
    // Only the two colour sequences, those ending in "m", come through whole. The tab, the escape
    // before "]", the bell and the escape before "[2J" each become "?", while the printable
    // characters after them stay, and the line end is dropped.
    put_text(chat, "\033[31mred\033[0m\tand\033]0;title\007 \033[2Jgone\r\n");
    deliver(chat);
    EXPECT_EQ(count_logged_lines("\033[31mred\033[0m?and?]0;title? ?[2Jgone"), 1);
    // The font draws no byte above "~": a UTF-8 character is one "?", so is
    // a Latin-1 one, and a C1 control (0x9b reads as ESC "[" to terminals).
    bytes high = packet(PACKET_RELIABLE, {1});
    high.push_back((unsigned char)MESSAGE_CHAT);
    // The literal is split after \x9b because a hex escape takes in all the hex digits that
    // follow, and the "2" would become part of it.
    put_text(high, "Jos\xc3\xa9 \x9b" "2J caf\xe9");
    deliver(high);
    EXPECT_EQ(count_logged_lines("Jos? ?2J caf?"), 1);

    for (int i = 0; i < 50; i++) {
        send_to_client(&server, packet(PACKET_SERVER_FULL, {}));
        // Claims two records and carries none, so it is refused as too small. Sending it
        // alternately with the other kind shows that each kind keeps its own count.
        send_to_client(&server, states_packet(2, {}));
    }
    receive_packets();
    EXPECT_EQ(count_logged_lines("Server is full"), 1);
    EXPECT_EQ(count_logged_lines("State packet too small"), 1);
    // Two half steps: after the first the interval is not over and the count must stay unwritten,
    // after the second it is. Of the 50 packets of a kind one was logged at once, which leaves 49.
    total_time += BAD_PACKET_LOG_SECONDS / 2;
    receive_packets();
    EXPECT_EQ(count_logged_lines("Server is full (49 times)"), 0) << "not within the second";
    total_time += BAD_PACKET_LOG_SECONDS / 2;
    receive_packets();
    EXPECT_EQ(count_logged_lines("Server is full (49 times)"), 1);
    EXPECT_EQ(count_logged_lines("State packet too small (49 times)"), 1);
    receive_packets();
    EXPECT_EQ(count_logged_lines("Server is full (49 times)"), 1) << "the count went with its line";

    connection_state = STATE_ACCEPTED;
    race_id = 0;
    deliver(track_packet_for(7, "no\033[Hwhere", 0xab));
    EXPECT_EQ(count_logged_lines("Can't find track 'no?[Hwhere'"), 1);
    connection_state = STATE_TRACK_KNOWN;
    // The text is three lines: the bike with its "|" fields, the number and the name. Each field
    // is checked by itself: 0x7f, 0x01 and the backspace become "?", while the colour sequence in
    // the name is kept.
    deliver(packet(PACKET_RIDER_INFO, {7, 8}, "kx\x7f|||||\n9\x01\nAnn\033[1m\010e"));
    EXPECT_STREQ(slot_info[8].bike_model, "kx?");
    EXPECT_STREQ(slot_info[8].rider_number, "9?");
    EXPECT_STREQ(slot_info[8].rider_name, "Ann\033[1m?e");

    deliver(packet(PACKET_REFUSAL, {}, "\033]2;x\007Banned\n"));
    EXPECT_EQ(count_logged_lines("?]2;x?Banned"), 1);
    EXPECT_EQ(connection_state, STATE_DISCONNECTING);
}

// The server's off-course rules, like the command line's numbers, are
// finite or refused.
TEST_F(server_packets, off_course_rules_from_the_server_refuse_numbers_that_are_not_finite) {
    // The rows run in order on the same globals, and each gives the values expected after its
    // command. A refused command leaves what the rows before it set, so "NAN" still expects the
    // bias of 4.5. 1e99 is in the list because it is too large for a float and would become
    // infinite.
    struct rule_case {
        const char* command;
        float       bias, scale;
    } cases[] = {
        {"off_course_bias nan", DEFAULT_OFF_COURSE_BIAS, DEFAULT_OFF_COURSE_SCALE},
        {"off_course_bias inf", DEFAULT_OFF_COURSE_BIAS, DEFAULT_OFF_COURSE_SCALE},
        {"off_course_scale -infinity", DEFAULT_OFF_COURSE_BIAS, DEFAULT_OFF_COURSE_SCALE},
        {"off_course_scale 1e99", DEFAULT_OFF_COURSE_BIAS, DEFAULT_OFF_COURSE_SCALE},
        {"off_course_bias 4.5", 4.5f, DEFAULT_OFF_COURSE_SCALE},
        {"off_course_bias NAN", 4.5f, DEFAULT_OFF_COURSE_SCALE},
        {"off_course_scale 2", 4.5f, 2.0f},
    };
    uint32_t sequence = 0;
    for (const rule_case& c : cases) {
        SCOPED_TRACE(c.command);
        // Each command takes the next sequence number, since a repeated number would be taken for
        // a duplicate and not be carried out. The increment also makes sequence equal to the
        // number the client should expect next.
        bytes m = packet(PACKET_RELIABLE, {sequence++});
        m.push_back((unsigned char)MESSAGE_TEXT_COMMAND);
        put_text(m, c.command);
        deliver(m);
        EXPECT_EQ(next_expected_sequence, sequence) << "delivered";
        EXPECT_EQ(off_course_bias, c.bias);
        EXPECT_EQ(off_course_scale, c.scale);
    }
}

// The count is given apart from the records so that a test can claim more than it sends. The
// header is race 7, server tic 6000, echo 5990 and the count. A record is slot and ping as two
// bytes each, its tic as four, then the packed state, here filled with the tic's low byte.
bytes states_packet(uint32_t count, std::initializer_list<std::pair<int, int>> slot_tics) {
    bytes b = packet(PACKET_RIDER_STATES, {7, 6000, 5990, count});
    for (const auto& st : slot_tics) {
        b.push_back((unsigned char)st.first);
        b.push_back(0);
        b.push_back(12);
        b.push_back(0);
        put(b, (uint32_t)st.second);
        b.insert(b.end(), PACKED_STATE_BYTES, (unsigned char)st.second);
    }
    return b;
}

TEST_F(server_packets, rider_states_fill_the_history_of_remote_riders_only) {
    walk_to_race();
    // Slot 5 is the one slot set up as a remote rider. Records for the other slots must be read
    // past without being stored.
    rider_slots[5] = &remote;
    rider_slot_kinds[5] = HISTORY_RIDER;
    // Equal to the server tic in the packets, and 10 above their echo of 5990, which gives the own
    // ping of 10 expected further down.
    race_state.current_tic = 6000;
    deliver(states_packet(0, {}));
    EXPECT_EQ(connection_state, STATE_RACING) << "no records still moves the state";
    EXPECT_EQ(latest_server_tic, 6000);
    EXPECT_EQ(slot_ping[3], 0) << "and does not touch the own ping";

    // Three records for three cases: the remote rider in slot 5, the client's own slot 3 and slot
    // 9, which has no rider. The ping of 12 is the one each record carries.
    deliver(states_packet(3, {{5, 40}, {3, 41}, {9, 42}}));
    EXPECT_EQ(last_state_tic[5], 40);
    EXPECT_EQ(slot_ping[5], 12);
    EXPECT_EQ(state_history.history_tics[5][state_history.history_head[5]], 40);
    EXPECT_EQ(last_state_tic[3], 0) << "the own slot is not history-driven";
    EXPECT_EQ(last_state_tic[9], 0) << "an empty slot";
    EXPECT_EQ(slot_ping[3], 10) << "but the echo still gives the own ping";

    deliver(states_packet(1, {{5, 40}}));   // not newer
    EXPECT_EQ(last_state_tic[5], 40);

    // A count above what came: the whole records stay applied, the rest is refused.
    bytes cut = states_packet(2, {{5, 44}});
    // Twenty bytes of a second record that is not complete. The count says two, so the first
    // record is applied and the packet is then refused.
    cut.insert(cut.end(), 20, 0);
    // A value no packet here carries. Offset 5 of the packet is the server tic, after the type and
    // the race, and it is raised to 7000, so the clock would read 7000 if the short packet had
    // moved it.
    latest_server_tic = 100;
    bytes later = cut;
    write_net_int(later.data() + 5, 7000);
    deliver(later);
    EXPECT_EQ(last_state_tic[5], 44);
    EXPECT_EQ(count_logged_lines("State packet too small"), 1);
    EXPECT_EQ(latest_server_tic, 100) << "the clock is not moved by a short packet";
}

TEST_F(server_packets, a_disconnect_resets_and_a_fired_redirect_becomes_the_target) {
    walk_to_race();
    // Puts something in the reliable queue, since the check that it is empty afterwards would
    // otherwise prove nothing. The commands and the entries for slot 9 below serve the same end.
    send_reliable_text(MESSAGE_CHAT, "queued");
    handle_text_command("redirect next.host:19900");
    handle_text_command("off_course_bias 3");
    network_line_up[9] = 5;
    last_state_tic[9] = 400;
    slot_ping[9] = 12;
    last_info_slot = 9;
    server_password = "secret";   // the command line's, for the whole run
    redirect_time = 0;   // the timer has fired
    deliver(packet(PACKET_DISCONNECT, {}));
    EXPECT_EQ(count_logged_lines("Disconnected"), 1);
    // Nothing of the connection survives it, not only what the handshake set.
    struct empty_case {
        const char* name;
        bool        empty;
    };
    const unsigned char no_hash[TRACK_HASH_BYTES] = {};
    // The conditions are worked out here, once, right after the disconnect. The loop below only
    // reports them, with the name of the one that failed.
    const empty_case CASES[] = {
        {"socket", server_socket == -1},
        {"own slot", own_slot == NO_SLOT},
        {"own race slot", own_race_slot == NO_SLOT},
        {"race id", race_id == 0},
        {"connection id", connection_id == 0},
        {"nonce", connection_nonce == 0},
        {"state", connection_state == STATE_CONNECTING},
        {"server's track", server_track_name == nullptr},
        {"server's track hash", memcmp(server_track_hash, no_hash, sizeof no_hash) == 0},
        {"line-up", network_line_up[9] == 0},
        {"rider info of the own slot", slot_info[4].rider_name == nullptr},
        {"last info slot", last_info_slot == NO_SLOT},
        {"state tics", last_state_tic[9] == 0},
        {"pings", slot_ping[9] == 0},
        {"server tic", server_tic == 0 && latest_server_tic == 0},
        {"off-course rule", off_course_bias == DEFAULT_OFF_COURSE_BIAS},
        {"reliable queue", reliable_queue == nullptr},
        {"redirect", redirect_host == nullptr},
    };
    for (const empty_case& c : CASES) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(c.empty);
    }
    EXPECT_STREQ(server_password, "secret");
    // Fatal, because the comparison below needs a string to read.
    ASSERT_NE(connect_target, nullptr);
    EXPECT_STREQ(connect_target, "next.host:19900");
    server_password = nullptr;
}

TEST_F(server_packets, a_redirect_before_accept_needs_the_nonce) {
    bytes wrong = packet(PACKET_REDIRECT, {999}, "elsewhere");
    deliver(wrong);
    EXPECT_GE(server_socket, 0);
    // The right nonce, then a host, a zero byte and more text. The target must end at the zero
    // byte, so "junk" must not show up in it.
    bytes right = packet(PACKET_REDIRECT, {1234}, "elsewhere:19801");
    right.push_back(0);
    put_text(right, "junk");
    deliver(right);
    EXPECT_EQ(server_socket, -1);
    ASSERT_NE(connect_target, nullptr);
    EXPECT_STREQ(connect_target, "elsewhere:19801");
    EXPECT_EQ(count_logged_lines("Disconnected"), 0) << "no message";
}

TEST_F(server_packets, the_fake_lag_holds_datagrams_back) {
    fake_lag = 0.5;
    total_time = 1.0;
    send_to_client(&server, SPARE_MESSAGE);
    send_to_client(&server, SPARE_MESSAGE);
    // Takes both datagrams off the socket at time 1.0. They are due at 1.0 + 0.5 = 1.5, and the
    // clock must be past that, so nothing is handled at 1.5 exactly and both are at 1.6.
    receive_packets();
    EXPECT_EQ(count_acknowledgements(), 0);
    total_time = 1.5;
    receive_packets();
    EXPECT_EQ(count_acknowledgements(), 0) << "not yet past the lag";
    total_time = 1.6;
    receive_packets();
    EXPECT_EQ(count_acknowledgements(), 2);
    receive_packets();
    EXPECT_EQ(count_acknowledgements(), 0);
}

// The program's own values, read before any test sets them.
const int    BUILT_IN_FAKE_LOSS = fake_loss;
const double BUILT_IN_FAKE_LAG = fake_lag;

// Without --fake-loss and --fake-lag every datagram from the server is
// handled in the tic it arrives.
TEST_F(server_packets, without_the_fake_options_every_datagram_arrives_at_once) {
    const int ROUNDS = 5;
    const int PER_ROUND = 100;   // well within the socket's receive buffer and a tic's datagrams
    fake_loss = BUILT_IN_FAKE_LOSS;
    fake_lag = BUILT_IN_FAKE_LAG;
    seed_small_random(99);
    total_time = 1.0;
    // Each reliable message is acknowledged as it is handled.
    for (int round = 0; round < ROUNDS; round++) {
        for (int i = 0; i < PER_ROUND; i++) send_to_client(&server, SPARE_MESSAGE);
        receive_packets();
        // The clock stays at 1.0 through all the rounds, so a datagram held back even briefly
        // would be missing from its round's count.
        EXPECT_EQ(count_acknowledgements(), PER_ROUND) << "round " << round;
    }
}

// At a loss of 100 a datagram passes only when the 15-bit random number is
// 32700 or above: one in about 480.
TEST_F(server_packets, the_fake_loss_drops_by_the_random_numbers) {
    const int ROUNDS = 20;
    const int PER_ROUND = 100;   // well within the socket's receive buffer
    seed_small_random(99);
    int expect = 0;
    // Works out in advance how many of the 2000 datagrams will pass, one random number for each.
    // Seeding again with 99 below makes the client draw the same numbers, so the result can be
    // compared exactly and not just roughly.
    for (int i = 0; i < ROUNDS * PER_ROUND; i++) expect += get_small_random() >= 32700;
    ASSERT_GT(expect, 0) << "a seed that lets some through";
    seed_small_random(99);
    fake_loss = 100;
    total_time = 1.0;
    for (int round = 0; round < ROUNDS; round++) {
        for (int i = 0; i < PER_ROUND; i++) send_to_client(&server, SPARE_MESSAGE);
        // Reading after each round keeps the socket's buffer from filling up. A datagram lost
        // there would draw no random number and the rest would no longer match the forecast.
        receive_packets();
    }
    EXPECT_EQ(count_acknowledgements(), 0) << "none is past its arrival time yet";
    total_time = 1.1;
    receive_packets();
    EXPECT_EQ(count_acknowledgements(), expect);
    fake_loss = 0;
}

}  // namespace
