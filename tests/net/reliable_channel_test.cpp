/*
 * Tests the channel that delivers messages in order over datagrams, and what the delivered
 * messages do. Outgoing messages wait in reliable_queue, where the head is resent until its
 * sequence number is acknowledged; incoming ones are acknowledged and held in early_reliable_list
 * until their turn. The later tests follow text commands, file upload, gate progress and erode
 * messages from the channel into the race state. The code under test works on globals, so the
 * fixture connects, sets a known slot, id, race and clock, and resets the client afterwards. Time
 * moves only when a test sets total_time.
 */
#include "net/client_state.h"
#include "net/connection.h"
#include "net/erode_messages.h"
#include "net/race_packets.h"
#include "net/reliable_channel.h"

#include "core/message_log.h"
#include "core/run_state.h"
#include "core/stream.h"
#include "race/demo_playback.h"
#include "race/gate_progress.h"
#include "race/race_reset.h"
#include "race/race_state.h"
#include "sim/crash.h"
#include "sim/tyre_ruts.h"
#include "track/erode_queue.h"

#include "tests/net/server_peer.h"
#include "tests/support/message_capture.h"
#include "tests/support/rider_slot_fixture.h"
#include "tests/support/terrain_fixture.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

namespace {

typedef std::vector<unsigned char> bytes;

// Connects a client to a test server before each test. The identity has to be set after
// connecting, and the expected packets below rely on it: slot 2 at offset 1 and id 0x55 at offset
// 5. Race 7 is the one that progress and erode messages must name to take effect.
class reliable_channel : public ::testing::Test {
protected:
    server_peer server;

    void SetUp() override {
        ASSERT_TRUE(connect_to_test_server(&server));
        own_slot = 2;
        connection_id = 0x55;
        race_id = 7;
        total_time = 1.0;
        clear_message_ring();
    }
    void TearDown() override {
        disconnect_test_server(&server);
        reset_client_state();
        connect_target = nullptr;   // a redirect a test fired goes nowhere
    }
};

// Server messages have a shorter head than the client's: type, 4-byte sequence and sub-type, so
// the payload starts at offset 6. Client messages also carry slot and id, which puts their
// sub-type at 13 and their payload at 14.
bytes server_message(uint32_t sequence, int sub_type, const std::string& payload) {
    bytes p = {PACKET_RELIABLE};
    for (int i = 0; i < 4; i++) p.push_back((unsigned char)(sequence >> (8 * i)));
    p.push_back((unsigned char)sub_type);
    p.insert(p.end(), payload.begin(), payload.end());
    return p;
}

void receive(const bytes& p) { receive_reliable_message(p.data(), (int)p.size()); }

// The newest lines of the message ring, oldest first.
std::vector<std::string> newest_lines(int n) {
    std::vector<std::string> lines;
    // Counts back from the write position. Adding the ring size before the modulo keeps the index
    // from going negative: with write_index 1 and i 3 it is the ring size minus 2. n must not
    // exceed the ring size.
    for (int i = n; i >= 1; i--)
        lines.push_back(messages.lines[(messages.write_index - i + MESSAGE_RING_LINES) % MESSAGE_RING_LINES]);
    return lines;
}

void acknowledge(uint32_t sequence) {
    unsigned char ack[5] = {PACKET_RELIABLE_ACK};
    write_net_int(ack + 1, sequence);
    receive_reliable_ack(ack, 5);
}

TEST_F(reliable_channel, only_the_head_goes_out_until_it_is_acknowledged) {
    send_reliable_text(MESSAGE_CHAT, "hi");
    send_reliable_text(MESSAGE_CHAT, "second");
    send_reliable_head();
    // Type 17, slot 2, id 0x55, sequence 0, sub-type 19, then the text without a NUL. A resend has
    // to repeat these bytes exactly, since the sequence number is how the receiver knows a copy.
    const bytes FIRST = {17, 2, 0, 0, 0, 0x55, 0, 0, 0, 0, 0, 0, 0, 19, 'h', 'i'};
    EXPECT_EQ(take_from_client(&server), FIRST);
    EXPECT_TRUE(take_from_client(&server).empty()) << "one message on the wire at a time";

    // The first send was at 1.0. After 0.4 seconds the head is not due again, after 0.6 it is. The
    // wrong acknowledgement further down must not remove the head, so at 2.2 the same bytes go out
    // once more.
    total_time = 1.4;   // before the resend time
    send_reliable_head();
    EXPECT_TRUE(take_from_client(&server).empty());
    total_time = 1.6;
    send_reliable_head();
    EXPECT_EQ(take_from_client(&server), FIRST);

    acknowledge(1);   // not the head: nothing changes
    total_time = 2.2;
    send_reliable_head();
    EXPECT_EQ(take_from_client(&server), FIRST);

    acknowledge(0);
    send_reliable_head();   // the next one goes in the same tic
    bytes second = take_from_client(&server);
    ASSERT_EQ(second.size(), 14u + 6u);
    EXPECT_EQ(second[9], 1);
    EXPECT_EQ(std::string(second.begin() + 14, second.end()), "second");
    acknowledge(1);
    EXPECT_EQ(reliable_queue, nullptr);
}

TEST_F(reliable_channel, messages_are_cut_to_fit_a_node) {
    send_reliable_text(MESSAGE_TEXT_COMMAND, std::string(600, 'x').c_str());
    ASSERT_NE(reliable_queue, nullptr);
    EXPECT_EQ(reliable_queue->length, MAX_RELIABLE_MESSAGE);
    send_reliable_progress(7, 4, 900);
    reliable_node* progress = reliable_queue->next;
    ASSERT_NE(progress, nullptr);
    // The cut text message used up sequence 0, so this one carries 1. After sub-type 21 come the
    // three arguments in call order; 900 is 0x384, sent as 84 03 00 00.
    const bytes PROGRESS = {17, 2, 0, 0, 0, 0x55, 0, 0, 0, 1, 0, 0, 0, 21, 7, 0, 0, 0, 4, 0, 0, 0, 0x84, 3, 0, 0};
    EXPECT_EQ(bytes(progress->packet, progress->packet + progress->length), PROGRESS);
}

TEST_F(reliable_channel, early_messages_wait_and_every_copy_is_acknowledged) {
    receive(server_message(2, MESSAGE_CHAT, "two"));
    receive(server_message(1, MESSAGE_CHAT, "one"));
    receive(server_message(2, MESSAGE_CHAT, "two"));   // held already
    EXPECT_EQ(count_logged_lines("two"), 0);
    // The missing message releases the held ones: 0 is delivered, then 1 and 2 follow from the
    // early list, which ends up empty with 3 expected next.
    receive(server_message(0, MESSAGE_CHAT, "zero"));
    EXPECT_EQ(newest_lines(3), (std::vector<std::string>{"zero", "one", "two"}));
    EXPECT_EQ(early_reliable_list, nullptr);
    EXPECT_EQ(next_expected_sequence, 3u);

    receive(server_message(1, MESSAGE_CHAT, "one"));   // delivered before
    EXPECT_EQ(count_logged_lines("one"), 1);

    // Acknowledgements follow the order of arrival, not of delivery. Repeats are answered too,
    // because the server goes on sending a message if the first acknowledgement was lost.
    const uint32_t ACKED[] = {2, 1, 2, 0, 1};
    for (uint32_t s : ACKED) {
        bytes ack = take_from_client(&server);
        ASSERT_EQ(ack.size(), 13u);
        EXPECT_EQ(ack[0], PACKET_RELIABLE_ACK);
        EXPECT_EQ(ack[1], 2);
        EXPECT_EQ(ack[5], 0x55);
        EXPECT_EQ(read_net_int(ack.data() + 9), s);
    }
    // Too short to hold a sub-type: neither acknowledged nor delivered.
    bytes stub = server_message(3, MESSAGE_CHAT, "");
    receive_reliable_message(stub.data(), 5);
    EXPECT_TRUE(take_from_client(&server).empty());
    EXPECT_EQ(next_expected_sequence, 3u);
}

TEST_F(reliable_channel, an_early_message_too_long_to_hold_waits_for_its_turn) {
    std::string long_text(600, 'y');
    // The message does not fit a held node. Acknowledging it would stop the server from sending it
    // again while no whole copy was kept, so it is left unanswered. When it arrives in turn it is
    // delivered straight from the datagram, and only the log line is cut.
    receive(server_message(1, MESSAGE_CHAT, long_text));
    EXPECT_TRUE(take_from_client(&server).empty()) << "not acknowledged, so the server sends it again";
    EXPECT_EQ(early_reliable_list, nullptr);
    receive(server_message(0, MESSAGE_CHAT, "zero"));
    receive(server_message(1, MESSAGE_CHAT, long_text));
    EXPECT_EQ(newest_lines(2), (std::vector<std::string>{"zero", long_text.substr(0, MESSAGE_LINE_SIZE - 1)}));
    EXPECT_EQ(next_expected_sequence, 2u);
}

struct knockout_case {
    const char* text;
    int         expect[3];   // entries 0, 1 and 15
};

TEST_F(reliable_channel, knockout_fills_all_sixteen_entries) {
    // The last number read fills the remaining entries, so "100 200" gives 100 and then fifteen
    // times 200. Values are held between 0 and 460800, reading stops at the first word that is not
    // a number, and a seventeenth number is ignored.
    const knockout_case CASES[] = {
        {"knockout 100 200", {100, 200, 200}},
        {"knockout", {0, 0, 0}},
        {"  knockout 999999 -5", {460800, 0, 0}},
        {"knockout 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17", {1, 2, 16}},
        {"knockout 5 x 9", {5, 5, 5}},
    };
    for (const knockout_case& c : CASES) {
        SCOPED_TRACE(c.text);
        for (int& e : crash_delay_table) e = -1;
        handle_text_command(c.text);
        EXPECT_EQ(crash_delay_table[0], c.expect[0]);
        EXPECT_EQ(crash_delay_table[1], c.expect[1]);
        EXPECT_EQ(crash_delay_table[15], c.expect[2]);
    }
    for (int& e : crash_delay_table) e = 7;
    handle_text_command("knockouts 1");   // not the word
    EXPECT_EQ(crash_delay_table[0], 7);
    for (int& e : crash_delay_table) e = 0;
}

struct erode_case {
    const char* name;
    int         before;
    const char* text;
    int         expect_amount;
    int         expect_reload;
    const char* expect_block;   // the setting the recorded demo keeps; none for none
};

// The demo being recorded keeps every amount the server set, so that it
// digs alike when played; the first zero of a race sets nothing new.
TEST_F(reliable_channel, erode_commands_set_the_amount_for_this_race_only) {
    // The fixture's race is 7, so "erode 8" changes nothing. An amount of -1 means none was set
    // yet: a zero then writes no block, while a zero after 2048 does, because the demo must learn
    // of the change. Only a nonzero amount asks for a reload here.
    const erode_case CASES[] = {
        {"first zero", -1, "erode 7 0", 0, 0, nullptr},
        {"amount", -1, "erode 7 2048", 2048, 1, "erode 2048"},
        {"zero after an amount", 2048, "erode 7 0", 0, 0, "erode 0"},
        {"another race", 5, "erode 8 2048", 5, 0, nullptr},
        {"one number", 5, "erode 7", 5, 0, nullptr},
    };
    const std::string demo = make_test_folder("erode-demo") + "/demo";
    for (const erode_case& c : CASES) {
        SCOPED_TRACE(c.name);
        erode_amount = c.before;
        force_reload = 0;
        clear_message_ring();
        demo_out = open_stream(demo.c_str(), "wb");
        ASSERT_NE(demo_out, nullptr);
        last_block_length = 0;
        race_state.current_tic = 300;
        handle_text_command(c.text);
        EXPECT_EQ(close_stream(demo_out), 1);
        demo_out = nullptr;
        EXPECT_EQ(erode_amount, c.expect_amount);
        EXPECT_EQ(force_reload, c.expect_reload);
        std::string block;
        if (c.expect_block) {
            std::string text = c.expect_block;
            // A block is a 4-byte text length, a 4-byte tic, a type byte and the text. Tic 300 is
            // 0x12c, hence the bytes 44 and 1.
            block = {(char)text.size(), 0, 0, 0, (char)44, 1, 0, 0, (char)DEMO_ERODE_SETTING_BLOCK};
            block += text;
        }
        EXPECT_EQ(read_whole_file(demo), block);
    }
    // The ring is cleared at the start of each round, so this sees only the lines of the last
    // case. The one with a single number has to stay last.
    EXPECT_EQ(count_logged_lines("Malformed erode command received"), 1);
    erode_amount = -1;
    force_reload = 0;
    race_state.current_tic = 0;
}

struct redirect_case {
    std::string text;
    std::string expect;
};

TEST_F(reliable_channel, rules_and_redirects_from_text_commands) {
    handle_text_command("off_course_bias 12.5");
    handle_text_command("off_course_scale 2");
    // Unlike knockout, which accepts leading spaces, this command is ignored after one, so the
    // bias stays at 12.5.
    handle_text_command(" off_course_bias 3");   // this one must start the text
    EXPECT_EQ(off_course_bias, 12.5f);
    EXPECT_EQ(off_course_scale, 2.0f);
    handle_text_command("no_arcade ");
    EXPECT_EQ(server_no_arcade, 0) << "no_arcade must be the whole text";
    handle_text_command("no_arcade");
    EXPECT_EQ(server_no_arcade, 1);
    EXPECT_EQ(count_logged_lines("Arcade physics disabled"), 0) << "the player had it off";
    // The notice depends on the hook's answer, so arcade physics is reported as on for one
    // command. Assigning a fresh table afterwards keeps the hook from reaching later tests.
    net_hooks.is_arcade_physics_on = [] { return 1; };
    handle_text_command("no_arcade");
    net_hooks = net_hook_table();
    EXPECT_EQ(count_logged_lines("Arcade physics disabled"), 1);

    const redirect_case CASES[] = {
        {"redirect other.host:19801  ", "other.host:19801"},
        {"redirect", ""},
        {"redirect " + std::string(200, 'h'), std::string(127, 'h')},
    };
    for (const redirect_case& c : CASES) {
        SCOPED_TRACE(c.text);
        redirect_host = nullptr;
        handle_text_command(c.text.c_str());
        ASSERT_NE(redirect_host, nullptr);
        EXPECT_EQ(std::string(redirect_host), c.expect);
        EXPECT_EQ(redirect_time, 11.0);
    }
    EXPECT_EQ(count_logged_lines("Redirecting to 'other.host:19801' in 10 seconds"), 1);
    redirect_host = nullptr;
    redirect_time = 0;
}

TEST_F(reliable_channel, a_file_goes_up_in_paced_parts_then_its_name) {
    std::string folder = make_test_folder("reliable_upload");
    std::string content(300, 'a');
    content[0] = 0;   // raw bytes, NUL included
    write_whole_file(folder + "/track.zip", content);
    outgoing_file = open_stream((folder + "/track.zip").c_str(), "rb");
    ASSERT_NE(outgoing_file, nullptr);
    snprintf(namefile_text, sizeof namefile_text, "namefile track.zip");
    next_part_time = 0;
    step_file_upload();
    EXPECT_EQ(reliable_queue, nullptr) << "nothing before sendready";
    handle_text_command("sendready");

    // The 300 bytes make one part of 256 and one of 44, and the name follows as a third message.
    // Five steps for three messages mean that some steps must queue nothing.
    const double TIMES[] = {1.0, 1.1, 1.25, 1.5, 1.75};
    for (double t : TIMES) {
        total_time = t;
        step_file_upload();
    }
    std::vector<std::string> sent;
    for (reliable_node* n = reliable_queue; n; n = n->next) {
        ASSERT_EQ(n->packet[13], MESSAGE_TEXT_COMMAND);
        sent.push_back(std::string((const char*)n->packet + 14, n->length - 14));
    }
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0], "sendpart -" + content.substr(0, 256));
    EXPECT_EQ(sent[1], "sendpart -" + content.substr(256));
    EXPECT_EQ(sent[2], "namefile track.zip");
    EXPECT_EQ(outgoing_file, nullptr);
    EXPECT_EQ(file_sending, 1) << "stays set for the next upload";

    outgoing_file = open_stream((folder + "/track.zip").c_str(), "rb");
    handle_text_command("senddenied now");
    EXPECT_EQ(file_sending, 0);
    EXPECT_EQ(outgoing_file, nullptr);
    EXPECT_EQ(namefile_text[0], 0);
    EXPECT_EQ(count_logged_lines("Send file denied"), 1);
}

TEST_F(reliable_channel, progress_records_never_run_past_the_message) {
    // The payload is the race, a record count and records of slot, gate and tic, 12 bytes each.
    // The first record ends at 6 + 8 + 12 = 26 and a second would need 38 bytes, but only 31 are
    // there. The count of 1000 therefore must not be trusted.
    bytes p = server_message(0, MESSAGE_PROGRESS, "");
    for (uint32_t v : {7u, 1000u, 3u, 5u, 640u, 4u}) {
        for (int i = 0; i < 4; i++) p.push_back((unsigned char)(v >> (8 * i)));
    }
    p.push_back(0xee);   // a part record
    progress_record r;
    ASSERT_EQ(read_progress_record(p.data(), (int)p.size(), 0, &r), 1);
    EXPECT_EQ(r.slot, 3);
    EXPECT_EQ(r.gates_passed, 5);
    EXPECT_EQ(r.tic, 640);
    EXPECT_EQ(read_progress_record(p.data(), (int)p.size(), 1, &r), 0);
    EXPECT_EQ(read_progress_record(p.data(), 13, 0, &r), 0);
    receive(p);   // a count of 1000 with one record: read safely
    EXPECT_EQ(next_expected_sequence, 1u);

    // A remote rider in slot 3 takes the gate tic and the gates passed.
    const float offset[3] = {0, 0, 0};
    rider_slot* remote = build_test_rider_slot(3, "cr125", offset);
    ASSERT_NE(remote, nullptr);
    rider_slots[3] = remote;
    // With its old number 0 the message would count as delivered before and would not be applied
    // to the new rider.
    p[1] = 1;   // the next sequence number
    receive(p);
    EXPECT_EQ(next_expected_sequence, 2u);
    // The record's 5 is the index of the gate last passed, counted from 0, so six gates are passed
    // and the tic belongs to gate 5.
    EXPECT_EQ(get_gates_passed(remote), 6);
    EXPECT_EQ(get_rider_gate_tic(remote, 5), 640);
    rider_slots[3] = nullptr;
    free_vector(&remote->gate_tics);
    free_test_rider_slot(remote);
}

// Online the own rider's gates are his own: the server's progress message
// that names his slot beside a remote rider's, come through the socket,
// moves only the remote rider, so the own gates and laps never jump back.
TEST_F(reliable_channel, the_servers_progress_moves_remote_riders_and_never_the_own_one) {
    const float offset[3] = {0, 0, 0};
    rider_slot* own = build_test_rider_slot(own_slot, "cr125", offset);
    rider_slot* remote = build_test_rider_slot(3, "cr125", offset);
    ASSERT_TRUE(own && remote);
    rider_slots[own_slot] = own;
    rider_slots[3] = remote;
    for (int gate = 0; gate < 8; gate++) set_rider_gate_tic(own, gate, 1000 + 100 * gate);
    own->gates_passed = 8;
    bytes p = server_message(0, MESSAGE_PROGRESS, "");
    // Two records: the own slot at gate 3 with tic 1200, and slot 3 at gate 5 with tic 1640. The
    // own rider holds 1300 for gate 3 and eight gates passed, so applying the first record would
    // show in both the tic and the count.
    for (uint32_t v : {7u, 2u, (uint32_t)own_slot, 3u, 1200u, 3u, 5u, 1640u}) {
        for (int i = 0; i < 4; i++) p.push_back((unsigned char)(v >> (8 * i)));
    }
    send_to_client(&server, p);
    receive_packets();
    EXPECT_EQ(next_expected_sequence, 1u) << "the message came through";
    EXPECT_EQ(get_gates_passed(remote), 6);
    EXPECT_EQ(get_rider_gate_tic(remote, 5), 1640);
    EXPECT_EQ(get_gates_passed(own), 8);
    for (int gate = 0; gate < 8; gate++) EXPECT_EQ(get_rider_gate_tic(own, gate), 1000 + 100 * gate) << gate;
    for (rider_slot* rider : {own, remote}) {
        rider_slots[rider->slot_index] = nullptr;
        free_vector(&rider->gate_tics);
        free_test_rider_slot(rider);
    }
}

TEST_F(reliable_channel, erode_packets_travel_as_messages_while_connected) {
    build_test_terrain(4, 1.0f, nullptr);
    reset_erode_queue();
    static rut_recorder rut;
    memset(&rut, 0, sizeof rut);
    for (float x : {4.0f, 6.0f}) {
        rut.sum_x = x;
        rut.sum_z = 9.0f;
        rut.sum_push_x = 1.0f;
        rut.sample_count = 1;
        add_rut_point(&rut);
    }
    unsigned char packet[MAX_ERODE_PACKET_BYTES];
    int length = encode_erode_packet(packet, &rut);
    send_erode_packet(packet, length);
    EXPECT_EQ(erode_queue.count, 0) << "online, the ground waits for the server";
    ASSERT_NE(reliable_queue, nullptr);
    // The 13 bytes of head are followed by the sub-type and the 4-byte race number, which are the
    // 5. The encoded packet therefore starts at offset 18.
    EXPECT_EQ(reliable_queue->length, 13 + 5 + length);
    EXPECT_EQ(reliable_queue->packet[13], ERODE_MESSAGE_TYPE);
    EXPECT_EQ(read_net_int(reliable_queue->packet + 14), 7u);
    EXPECT_EQ(memcmp(reliable_queue->packet + 18, packet, length), 0);

    // What the server echoes back digs the ground, for this race only.
    std::string body(4, '\0');
    std::string other(4, '\0');
    write_net_int((unsigned char*)body.data(), 7);
    write_net_int((unsigned char*)other.data(), 8);
    body.append((const char*)packet, length);
    other.append((const char*)packet, length);
    // A message for another race is dropped but still uses up its sequence number. Otherwise
    // message 1 would be held as early, and its two rut points would not reach the queue.
    receive(server_message(0, MESSAGE_ERODE, other));
    EXPECT_EQ(erode_queue.count, 0);
    receive(server_message(1, MESSAGE_ERODE, body));
    EXPECT_EQ(erode_queue.count, 2);
    reset_erode_queue();
    free_test_terrain();
}

}  // namespace
