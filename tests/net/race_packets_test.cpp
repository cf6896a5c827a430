/*
 * Pins down the race protocol from the client's side: the exact bytes its builders write, how its
 * parsers take server datagrams apart, and how a rider's info text is formatted and stored again.
 * Builders fill a caller's buffer and return the length, which the tests compare with hand-spelled
 * byte lists. Parsers take a pointer and a length and return 1 or 0, so the tests vary the length
 * to find the limits. The rider info tests write to the global slot_info table and clear the slots
 * they used before they end.
 */
#include "net/client_state.h"
#include "net/race_packets.h"
#include "net/rider_info.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

namespace {

typedef std::vector<unsigned char> bytes;

// In the calls below the builder runs as the argument for n, so the buffer is filled before this
// body copies it. Comparing the vectors then checks returned length and content at once.
bytes packet_bytes(const unsigned char* p, int n) { return bytes(p, p + n); }

// A little-endian int in a byte list, as the tests spell packets.
void put(bytes& b, uint32_t v) {
    // The value is unsigned, so a negative number goes through as its 32 bits. 5000 is 0x1388 and
    // goes in as 88 13 00 00.
    for (int i = 0; i < 4; i++) b.push_back((unsigned char)(v >> (8 * i)));
}

TEST(race_packets, client_packets_have_their_golden_bytes) {
    unsigned char out[1100];
    const bytes CONNECT = {0,  1, 0, 0, 0,  0, 0, 0, 0,  41, 0, 0, 0,  0x44, 0x33, 0x22, 0x11,  0, 0, 0, 0};
    EXPECT_EQ(packet_bytes(out, build_connect_packet(out, 1, 0x11223344u)), CONNECT);
    EXPECT_EQ(build_connect_packet(out, 0, 0), 21);
    EXPECT_EQ(out[1], 0);

    const bytes TRACK_ACK = {5, 7, 0, 0, 0, 0xef, 0xbe, 0xad, 0xde, 3, 0, 0, 0};
    EXPECT_EQ(packet_bytes(out, build_session_packet(out, PACKET_TRACK_ACK, 7, 0xdeadbeefu, 3)), TRACK_ACK);

    const bytes INFO_ACK = {7, 7, 0, 0, 0, 0xef, 0xbe, 0xad, 0xde, 3, 0, 0, 0, 159, 0, 0, 0};
    EXPECT_EQ(packet_bytes(out, build_rider_info_ack_packet(out, 7, 0xdeadbeefu, 3, 159)), INFO_ACK);

    const bytes RESTART = {13, 2, 0, 0, 0, 9, 0, 0, 0, 1, 0, 0, 0};
    EXPECT_EQ(packet_bytes(out, build_restart_request_packet(out, 2, 9)), RESTART);

    const bytes DISCONNECT = {15, 2, 0, 0, 0, 9, 0, 0, 0};
    EXPECT_EQ(packet_bytes(out, build_disconnect_packet(out, 2, 9)), DISCONNECT);

    const bytes ACK = {18, 160, 0, 0, 0, 9, 0, 0, 0, 0x04, 0x03, 0x02, 0x01};
    EXPECT_EQ(packet_bytes(out, build_reliable_ack_packet(out, 160, 9, 0x01020304u)), ACK);

    packed_rider_state state;
    for (int i = 0; i < PACKED_STATE_BYTES; i++) state.bytes[i] = (unsigned char)(100 + i);
    bytes expect = {11, 4, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0};
    put(expect, 5000);
    put(expect, 0xfffffffeu);   // a tic of -2 is sent as its 32 bits
    expect.insert(expect.end(), state.bytes, state.bytes + PACKED_STATE_BYTES);
    EXPECT_EQ(packet_bytes(out, build_rider_state_packet(out, 4, 1, 2, 5000, -2, &state)), expect);
}

TEST(race_packets, client_info_carries_the_text_without_terminator) {
    unsigned char out[CLIENT_INFO_HEAD_BYTES + CLIENT_INFO_TEXT_CAPACITY];
    // The fill makes an unwritten byte visible. The expected packet has zeros from offset 21 to
    // 40, so the builder must clear that gap itself and not leave what the buffer held.
    memset(out, 0xcc, sizeof out);
    int n = build_client_info_packet(out, 3, 0x0a0b0c0du, 0x01020304u, 77, "bike\n12\nme");
    ASSERT_EQ(n, 41 + 10);
    bytes expect = {3, 3, 0, 0, 0, 0x0d, 0x0c, 0x0b, 0x0a, 4, 3, 2, 1, 0, 0, 0, 0, 77, 0, 0, 0};
    expect.resize(41, 0);
    for (const char* c = "bike\n12\nme"; *c; c++) expect.push_back((unsigned char)*c);
    EXPECT_EQ(packet_bytes(out, n), expect);

    // Text beyond the capacity is cut without an error: 2000 characters become 981, the most a
    // 982-byte rider info buffer holds before its NUL.
    std::string long_text(2000, 'x');
    EXPECT_EQ(build_client_info_packet(out, 3, 1, 0, 0, long_text.c_str()), 41 + 981);
}

TEST(race_packets, password_proof_is_the_digest_start_read_big_endian) {
    // RIPEMD-160("message digest") begins 5d 06 89 ef; the id's four bytes
    // complete the message.
    const uint32_t id = 't' << 24 | 's' << 16 | 'e' << 8 | 'g';
    // The id enters the digest low byte first, as g, e, s, t, so "message di" grows to the full
    // message. Reading 5d 06 89 ef high byte first gives 0x5d0689ef.
    EXPECT_EQ(get_password_proof("message di", id), 0x5d0689efu);
    EXPECT_EQ(get_password_proof(nullptr, id), 0u);
    unsigned char out[CLIENT_INFO_HEAD_BYTES + 1];
    build_client_info_packet(out, 0, id, get_password_proof("message di", id), 0, "");
    // The proof follows the type, slot and id, at offset 1 + 4 + 4 = 9. It is written low byte
    // first like the other ints, so the digest bytes appear reversed.
    const bytes PROOF = {0xef, 0x89, 0x06, 0x5d};
    EXPECT_EQ(packet_bytes(out + 9, 4), PROOF);
}

TEST(race_packets, server_packets_are_read_field_by_field) {
    bytes accept = {2};
    put(accept, 5);
    put(accept, 0x89abcdefu);
    put(accept, 6);
    accept_packet a;
    ASSERT_EQ(parse_accept_packet(accept.data(), (int)accept.size(), &a), 1);
    EXPECT_EQ(a.slot, 5);
    EXPECT_EQ(a.id, 0x89abcdefu);
    EXPECT_EQ(a.protocol, 6);

    bytes track = {4};
    put(track, 0xfffffff0u);
    put(track, 7680);
    put(track, 3);
    put(track, 640);
    for (int i = 0; i < 20; i++) track.push_back((unsigned char)(0xa0 + i));
    for (const char* c = "hills"; *c; c++) track.push_back((unsigned char)*c);
    track_packet t;
    ASSERT_EQ(parse_track_packet(track.data(), (int)track.size(), &t), 1);
    EXPECT_EQ(t.race, 0xfffffff0u);
    EXPECT_EQ(t.time_limit, 7680);
    EXPECT_EQ(t.laps, 3);
    EXPECT_EQ(t.start_tic, 640);
    EXPECT_EQ(t.hash[0], 0xa0);
    EXPECT_EQ(t.hash[19], 0xa0 + 19);
    EXPECT_EQ(std::string(t.name, t.name_length), "hills");

    bytes info = {6};
    put(info, 2);
    put(info, 159);
    info.push_back('b');
    slot_text_packet s;
    ASSERT_EQ(parse_slot_text_packet(info.data(), (int)info.size(), &s), 1);
    EXPECT_EQ(s.race, 2u);
    EXPECT_EQ(s.slot, 159);
    EXPECT_EQ(std::string(s.text, s.text_length), "b");

    bytes redirect = {25};
    put(redirect, 1234);
    for (const char* c = "other:19801"; *c; c++) redirect.push_back((unsigned char)*c);
    redirect.push_back(0);
    redirect.push_back('z');   // past the NUL: not part of the host
    uint32_t nonce = 0;
    char host[MAX_REDIRECT_HOST + 1];
    ASSERT_EQ(parse_redirect_packet(redirect.data(), (int)redirect.size(), &nonce, host), 1);
    EXPECT_EQ(nonce, 1234u);
    EXPECT_STREQ(host, "other:19801");
    // Keeps the type and the nonce, then adds 300 host characters with no NUL. The parser has to
    // stop at the datagram's end, cut the host to 127 characters and still terminate it.
    redirect.resize(5);
    redirect.insert(redirect.end(), 300, 'h');
    ASSERT_EQ(parse_redirect_packet(redirect.data(), (int)redirect.size(), &nonce, host), 1);
    EXPECT_EQ(strlen(host), 127u);
}

struct short_case {
    int type;
    int least;   // bytes the client needs
};

// A datagram cut before its fixed fields end is refused, never read past.
TEST(race_packets, datagrams_short_of_their_fields_are_refused) {
    // Each least length is the type byte plus the fixed fields: 13 is three ints, 37 is four ints
    // and a 20-byte hash, 5 is a single int. Type 11 needs four bytes more than type 10 for its
    // record count.
    const short_case CASES[] = {{2, 13}, {4, 37}, {6, 9}, {8, 9}, {10, 13}, {11, 17}, {14, 5}, {25, 5}};
    for (const short_case& c : CASES) {
        SCOPED_TRACE(c.type);
        // Starts at 1 because the type byte is written below. The last round has exactly the
        // needed length and must succeed, so an empty text, name or record list is accepted.
        for (int n = 1; n <= c.least; n++) {
            // Exactly n bytes on the heap, so reading one more is caught.
            std::vector<unsigned char> p(n, 0);
            p[0] = (unsigned char)c.type;
            accept_packet a;
            track_packet t;
            slot_text_packet s;
            timing_packet g;
            uint32_t v;
            char host[MAX_REDIRECT_HOST + 1];
            int ok = 0;
            switch (c.type) {
                case 2: ok = parse_accept_packet(p.data(), n, &a); break;
                case 4: ok = parse_track_packet(p.data(), n, &t); break;
                case 6:
                case 8: ok = parse_slot_text_packet(p.data(), n, &s); break;
                case 10:
                case 11: ok = parse_timing_packet(p.data(), n, &g); break;
                case 14: ok = parse_value_packet(p.data(), n, &v); break;
                case 25: ok = parse_redirect_packet(p.data(), n, &v, host); break;
            }
            EXPECT_EQ(ok, n == c.least ? 1 : 0) << n;
        }
    }
}

// Builds a state packet whose stated count and real number of records can differ. After 17 bytes
// of head, a record is slot and ping in two bytes each, a 4-byte tic and the packed state.
bytes states_packet(uint32_t count, int records) {
    bytes p = {11};
    put(p, 1);
    put(p, 900);
    put(p, 880);
    put(p, count);
    for (int r = 0; r < records; r++) {
        p.push_back((unsigned char)(r + 1));
        p.push_back(1);   // slot 256 + r + 1
        p.push_back(0x34);
        p.push_back(0x12);
        put(p, 800u + r);
        for (int i = 0; i < PACKED_STATE_BYTES; i++) p.push_back((unsigned char)(r * 50 + i));
    }
    return p;
}

struct records_case {
    const char* name;
    uint32_t    count;
    int         records;
    int         extra_bytes;   // a part record after the whole ones
    int         expect_held;
};

TEST(race_packets, state_records_are_bounded_by_the_datagram) {
    // The number held is the smaller of the stated count and the whole records present. In the
    // third case 46 spare bytes do not make a third record, so 2 are held. As a signed int
    // 0xffffffff would be -1 and compare as less than 1.
    const records_case CASES[] = {
        {"no records", 0, 0, 0, 0},
        {"count matches", 2, 2, 0, 2},
        {"count above what came", 3, 2, 46, 2},
        {"huge count", 0xffffffffu, 1, 0, 1},
        {"count below what came", 1, 2, 0, 1},
    };
    for (const records_case& c : CASES) {
        SCOPED_TRACE(c.name);
        bytes p = states_packet(c.count, c.records);
        p.insert(p.end(), c.extra_bytes, 0x77);
        timing_packet g;
        ASSERT_EQ(parse_timing_packet(p.data(), (int)p.size(), &g), 1);
        EXPECT_EQ(g.race, 1u);
        EXPECT_EQ(g.server_tic, 900);
        EXPECT_EQ(g.echoed_tic, 880);
        EXPECT_EQ(g.record_count, c.count);
        EXPECT_EQ(g.records_held, c.expect_held);
        // Loops over the records present, not the count. With a count of 1 and two records, index
        // 1 still reads, because read_state_record is bounded by the datagram alone; a caller that
        // honours the count must stop at records_held.
        for (int i = 0; i < c.records; i++) {
            state_record r;
            ASSERT_EQ(read_state_record(p.data(), (int)p.size(), i, &r), 1);
            EXPECT_EQ(r.slot, 256 + i + 1);
            EXPECT_EQ(r.ping, 0x1234);
            EXPECT_EQ(r.tic, 800 + i);
            EXPECT_EQ(r.state[0], i * 50);
            EXPECT_EQ(r.state[38], i * 50 + 38);
        }
        state_record r;
        EXPECT_EQ(read_state_record(p.data(), (int)p.size(), c.records, &r), 0);
        // The byte offset of this index does not fit 32 bits, and a wrapped offset could land
        // inside the datagram again.
        EXPECT_EQ(read_state_record(p.data(), (int)p.size(), 0xffffffffu, &r), 0);
    }
    // A timing packet has no records, whatever follows its fields.
    bytes timing = states_packet(5, 1);
    timing[0] = PACKET_TIMING;
    timing_packet g;
    ASSERT_EQ(parse_timing_packet(timing.data(), (int)timing.size(), &g), 1);
    EXPECT_EQ(g.records_held, 0);
}

TEST(rider_info, the_long_form_falls_back_to_bike_number_and_name) {
    rider_info_fields f = {"crf", "gear.png", "gfx.png", nullptr, "lid.png", "12", "Ann"};
    char buffer[982];
    int n = format_rider_info(buffer, sizeof buffer, &f);
    EXPECT_STREQ(buffer, "crf|gear.png|gfx.png||lid.png\n12\nAnn");
    EXPECT_EQ(n, (int)strlen(buffer));
    // 3 + 8 + 7 + 0 + 7 + 2 + 3 texts and 6 separators make 36: the long
    // form needs a capacity of 37 (36 and the NUL).
    EXPECT_EQ(format_rider_info(buffer, 37, &f), 36);
    EXPECT_STREQ(buffer, "crf|gear.png|gfx.png||lid.png\n12\nAnn");
    // One byte short of the long form, so the skins are dropped as a whole and not cut. The short
    // form is 3 + 2 + 3 characters and two newlines, 10 in all.
    EXPECT_EQ(format_rider_info(buffer, 36, &f), 10);
    EXPECT_STREQ(buffer, "crf\n12\nAnn");
    // Too small even for the short form: cut, still terminated.
    EXPECT_EQ(format_rider_info(buffer, 5, &f), 4);
    EXPECT_STREQ(buffer, "crf\n");
}

struct store_case {
    const char* name;
    const char* text;
    const char* bike;
    const char* helmet;
    const char* number;
    const char* rider;
};

TEST(rider_info, texts_from_the_server_fill_only_what_they_hold) {
    // A missing line leaves its field alone: a text with only bike and number keeps the old name.
    // The name ends at the next newline, so "extra" is dropped, and a first line without bars
    // keeps the old helmet.
    const store_case CASES[] = {
        {"whole text", "crf|@g|@b|@w|@h\n123\nAnn", "crf", "@h", "123", "Ann"},
        {"short form keeps the skins", "yz\n7\nBo", "yz", "old-helmet", "7", "Bo"},
        {"number cut to three", "crf\n12345\nAnn\nextra", "crf", "old-helmet", "123", "Ann"},
        {"no name line", "crf\n9", "crf", "old-helmet", "9", "old-name"},
        {"no newline at all", "crf|g", "crf", "old-helmet", "", "old-name"},
        {"sixth field dropped", "a|@b|@c|@d|@e|@f\n1\nN", "a", "@e", "1", "N"},
        {"empty", "", "", "old-helmet", "", "old-name"},
    };
    for (const store_case& c : CASES) {
        SCOPED_TRACE(c.name);
        // Cleared in each round so that nothing of the previous case stays. Where a case expects
        // an empty bike or number, the empty text comes from here.
        clear_slot_info(3);
        slot_info[3].helmet = "old-helmet";
        slot_info[3].rider_name = "old-name";
        std::string text = c.text;
        store_slot_info(3, text.data());
        EXPECT_STREQ(slot_info[3].bike_model, c.bike);
        EXPECT_STREQ(slot_info[3].helmet, c.helmet);
        EXPECT_STREQ(slot_info[3].rider_number, c.number);
        EXPECT_STREQ(slot_info[3].rider_name, c.rider);
    }
    std::string text = "x\n1\n2";
    store_slot_info(160, text.data());   // out of range: nothing touched
    store_slot_info(-1, text.data());
    EXPECT_EQ(text, "x\n1\n2");
    clear_slot_info(3);
}

TEST(rider_info, skins_from_the_server_stay_inside_the_data_folders) {
    // An absolute path, a step up with two dots and a backslash each read back as an empty skin. A
    // subfolder with a forward slash is kept as sent.
    std::string text = "crf|/etc/passwd|@../up.png|@pack/wheels-gold.png|@a\\b.png\n1\nN";
    store_slot_info(4, text.data());
    EXPECT_STREQ(slot_info[4].bike_model, "crf");
    EXPECT_STREQ(slot_info[4].riding_gear, "");
    EXPECT_STREQ(slot_info[4].bike_graphics, "");
    EXPECT_STREQ(slot_info[4].wheels, "@pack/wheels-gold.png");
    EXPECT_STREQ(slot_info[4].helmet, "");
    clear_slot_info(4);
}

TEST(rider_info, what_is_written_is_read_back) {
    // Formatting and storing must agree on the order of the seven fields and on their separators.
    // The text fits the buffer, so the long form with the skins is the one tested.
    rider_info_fields f = {"kx", "@gear.png", "@graphics.png", "@wheels.png", "@helmet.png", "42", "Rider"};
    char buffer[982];
    format_rider_info(buffer, sizeof buffer, &f);
    store_slot_info(9, buffer);
    const slot_info_record& s = slot_info[9];
    EXPECT_STREQ(s.bike_model, "kx");
    EXPECT_STREQ(s.riding_gear, "@gear.png");
    EXPECT_STREQ(s.bike_graphics, "@graphics.png");
    EXPECT_STREQ(s.wheels, "@wheels.png");
    EXPECT_STREQ(s.helmet, "@helmet.png");
    EXPECT_STREQ(s.rider_number, "42");
    EXPECT_STREQ(s.rider_name, "Rider");
    clear_slot_info(9);
}

}  // namespace
