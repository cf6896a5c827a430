/*
 * Feeds demo files, some recorded by the game's own writer and others built byte by byte, to demo
 * playback, then checks what reaches the state histories, race settings, erode queue and message
 * log. A typical test writes the file, calls open_demo_playback to parse the header, fills
 * playback_slot_map, and then calls play_demo_frame while race_state.current_tic moves on; the old
 * versions 4 and 5 need no map. All of this lives in globals, which the fixture resets around each
 * test. Tests that loop over cases must therefore close the playback themselves, and clear
 * whatever histories or messages the next case counts.
 */
#include "demo_fixture.h"

#include "core/stream.h"
#include "track/erode_packet.h"

#include <vector>

namespace {

using demo_playback = demo_test;

// The first line gives version, riders, time limit, laps and start tic: here 2 riders, no time
// limit, 3 laps and tic 1792. Each rider then has a bike line with its skins, a number, a name and
// a closing empty line. The second rider's name is empty, so two line feeds follow the one that
// ends "8".
const char V6_HEADER[] = "KV06 2 0 3 1792\ntesttrack\ncr125||||\n7\nAnn\n\ncr125||||\n8\n\n\n";

// A one-point erode packet, as the server relays it.
std::string erode_packet_bytes() {
    // The size matters beyond this packet: the block written after it must name 17 as its previous
    // length, or the chain breaks.
    std::string bytes(17, '\0');
    bytes[0] = ERODE_PACKET_VERSION;
    return bytes;
}

// The blocks after V6_HEADER: states of both riders at tic 8; the erode
// setting; a terrain edit; a console text; states at tic 12 and 16.
std::vector<std::string> small_demo_blocks() {
    // One entry is 44 bytes: 1 for the rider index, 4 for the tic and 39 for the state. Two
    // entries make the 88 that the next block names as its previous length.
    std::string states = state_entry(0, 8, 0x10) + state_entry(1, 8, 0x11);
    std::string later = state_entry(0, 12, 0x20) + state_entry(1, 12, 0x21) + state_entry(0, 16, 0x30);
    // The last argument of each block is the payload size of the block before it: 0 for the first,
    // then 88, 9 for "erode 300", 17 for the packet and 14 for the console text. Whoever changes a
    // payload must change the number in the following block too.
    return {
        demo_block(DEMO_STATES_BLOCK, 8, states, 0),
        demo_block(DEMO_ERODE_SETTING_BLOCK, 8, "erode 300", 88),
        demo_block(DEMO_TERRAIN_EDIT_BLOCK, 8, erode_packet_bytes(), 9),
        demo_block(DEMO_CONSOLE_BLOCK, 9, "Server says hi", 17),
        demo_block(DEMO_STATES_BLOCK, 16, later, 14),
    };
}

// Plays the default demo with rider 0 in slot 10 and rider 1 in slot 11.
void open_into_slots(void) {
    // A failed ASSERT leaves only this helper, not the test that called it, so the caller carries
    // on and its own checks fail as well. The map is set after opening and before the first frame,
    // because states are filed by it as they are read.
    ASSERT_EQ(open_demo_playback(), 1);
    playback_slot_map[0] = 10;
    playback_slot_map[1] = 11;
}

// What the recorder writes, the reader gives back: states into the right
// slots' histories at their tics, the console text, the erode setting and
// the terrain edit.
TEST_F(demo_playback, plays_back_what_was_recorded) {
    // Slots 1 and 4 become riders 0 and 1 of the demo. Playback later puts them into slots 10 and
    // 11, so a state can only be found there if it went through the rider index and the map.
    add_made_up_rider(1, LOCAL_RIDER, 0, "7");
    add_made_up_rider(4, ROBOT_RIDER, 0, "8");
    race_state.laps = 5;
    race_state.time_limit = 9000;
    race_state.race_start_tic = 640;
    begin_demo_recording();
    for (int tic = 0; tic <= 48; tic += 4) {
        packed_rider_state a = made_up_state(tic), b = made_up_state(tic + 1);
        add_state_to_history(1, &a, tic);
        add_state_to_history(4, &b, tic);
        // States gather in the histories every 4 tics but are written only at 0, 16, 32 and 48, so
        // a later block has to carry several tics for each rider. The last write falls on the last
        // state, so none is left behind.
        if (tic % 16 == 0) write_pending_demo_states(tic);
        if (tic == 16) {
            write_demo_block(DEMO_CONSOLE_BLOCK, tic, "Hello riders", 12);
            write_demo_block(DEMO_ERODE_SETTING_BLOCK, tic, "erode 512", 9);
            write_demo_block(DEMO_TERRAIN_EDIT_BLOCK, tic, erode_packet_bytes().data(), 17);
        }
    }
    // The recording has to be ended before the same file is opened for reading. Clearing the
    // histories afterwards makes sure that the states found below came from the file and not from
    // the loop above.
    end_demo_recording();
    reset_race_timing();
    clear_all_state_histories();

    race_state.current_tic = 200;   // set back to the first block's tic
    open_into_slots();
    EXPECT_EQ(race_state.laps, 5);
    EXPECT_EQ(race_state.time_limit, 9000);
    EXPECT_EQ(race_state.race_start_tic, 640);
    EXPECT_STREQ(demo_track, "testtrack");
    play_demo_frame();
    EXPECT_EQ(race_state.current_tic, 0);
    play_until(60);
    // Byte 0 is checked for one rider and byte 38 for the other, so a state that is shifted or cut
    // at either end shows up. The 13 states counted below are tics 0 to 48 in steps of 4.
    for (int tic = 0; tic <= 48; tic += 4) {
        SCOPED_TRACE(tic);
        const packed_rider_state* a = find_history_state(10, tic);
        const packed_rider_state* b = find_history_state(11, tic);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(a->bytes[0], tic);
        EXPECT_EQ(b->bytes[38], tic + 1);
    }
    EXPECT_EQ(count_history_states(10), 13);
    EXPECT_EQ(count_logged_lines("Hello riders"), 1);
    EXPECT_EQ(erode_amount, 512);
    EXPECT_EQ(erode_queue.count, 1);
    EXPECT_EQ(playback_stopped, 1);   // the end of the file
}

// A demo's console text is shown as a server's would be: a control
// sequence that could retitle a terminal or move its cursor becomes "?",
// the colours stay and the line end goes.
TEST_F(demo_playback, console_texts_lose_their_control_characters_but_keep_their_colours) {
    const std::string raw = "Server \x1b]0;owned\x07 says \x1b[31mhi\x1b[0m\x1b[2J\r\n";
    const std::string good = state_entry(0, 20, 1);
    // The following block is chained to the raw size as stored, not to the length of the cleaned
    // text. Cleaning must therefore leave the reader's block length alone, or the state at tic 20
    // would be lost.
    write_default_demo(V6_HEADER + demo_block(DEMO_CONSOLE_BLOCK, 8, raw, 0) +
                       demo_block(DEMO_STATES_BLOCK, 20, good, (unsigned)raw.size()));
    open_into_slots();
    play_until(40);
    EXPECT_EQ(count_logged_lines("Server ?]0;owned? says \x1b[31mhi\x1b[0m?[2J"), 1);
    EXPECT_NE(find_history_state(10, 20), nullptr) << "the blocks after it play";
}

// Playback keeps 64 tics ahead of the clock, never more.
TEST_F(demo_playback, reads_no_more_than_64_tics_ahead) {
    std::string file = "KV06 1 0 3 0\ntesttrack\ncr125||||\n1\n\n\n";
    unsigned previous = 0;
    // Eleven blocks of one 44-byte state each. With the clock at 0 the block at 64 is still within
    // reach, so one more is read and 80 arrives, while 96 does not. With the clock at 32 the reach
    // is 96, so 96 arrives and 128 stays unread.
    for (unsigned tic = 0; tic <= 160; tic += 16) {
        file += demo_block(DEMO_STATES_BLOCK, tic, state_entry(0, tic, 1), previous);
        previous = 44;
    }
    write_default_demo(file);
    ASSERT_EQ(open_demo_playback(), 1);
    playback_slot_map[0] = 0;
    play_demo_frame();
    EXPECT_NE(find_history_state(0, 64), nullptr);
    EXPECT_NE(find_history_state(0, 80), nullptr);   // read when the block at 64 was still due
    EXPECT_EQ(find_history_state(0, 96), nullptr);
    race_state.current_tic = 32;
    play_demo_frame();
    EXPECT_NE(find_history_state(0, 96), nullptr);
    EXPECT_EQ(find_history_state(0, 128), nullptr);
}

// One header and what opening it should give. The five numbers are compared only when ok is 1; the
// zeros in refused rows are fillers.
struct header_case {
    const char* name;
    const char* file;
    int ok;
    int version, riders, time_limit, laps, start_tic;
};

// The numbers after the version are riders, time limit, laps and start tic. Version 5 has no start
// tic and gets 1792. Its riders take two lines, while a version 6 rider runs on to an empty line,
// so extra lines such as "more" are skipped. The rider count is accepted up to 160, hence the row
// with 161.
const header_case HEADER_CASES[] = {
    {"version 6", "KV06 1 600 2 1000\ntt\na||||\n5\nBo\n\n", 1, 6, 1, 600, 2, 1000},
    {"version 6, lines before the empty one skipped", "KV06 1 0 2 9\ntt\na\n5\nBo\nmore\n\n", 1, 6, 1, 0, 2, 9},
    {"version 5 without a start tic", "KV05 1 0 4\ntt\na\n5\n", 1, 5, 1, 0, 4, 1792},
    {"version 4", "KV04 0 0 1 100\ntt\n", 1, 4, 0, 0, 1, 100},
    {"version 7", "KV07 0 0 1 100\ntt\n", 0, 0, 0, 0, 0, 0},
    {"version 3", "KV03 0 0 1 100\ntt\n", 0, 0, 0, 0, 0, 0},
    {"only two values", "KV06 1\ntt\n", 0, 0, 0, 0, 0, 0},
    {"not a demo", "hello\n", 0, 0, 0, 0, 0, 0},
    {"empty file", "", 0, 0, 0, 0, 0, 0},
    {"no track line", "KV06 0 0 1 100\n", 0, 0, 0, 0, 0, 0},
    {"track line without its line feed", "KV06 0 0 1 100\ntt", 0, 0, 0, 0, 0, 0},
    {"rider missing", "KV06 2 0 1 100\ntt\na\n5\nBo\n\n", 0, 0, 0, 0, 0, 0},
    {"version 6 rider without the empty line", "KV06 1 0 1 100\ntt\na\n5\nBo\n", 0, 0, 0, 0, 0, 0},
    {"161 riders", "KV06 161 0 1 100\ntt\n", 0, 0, 0, 0, 0, 0},
    {"negative riders", "KV06 -1 0 1 100\ntt\n", 0, 0, 0, 0, 0, 0},
    {"negative time limit", "KV06 0 -5 1 100\ntt\n", 0, 0, 0, 0, 0, 0},
    {"track folder climbing out", "KV06 0 0 1 100\n../../etc\n", 0, 0, 0, 0, 0, 0},
    {"absolute track folder", "KV06 0 0 1 100\n/etc\n", 0, 0, 0, 0, 0, 0},
};

TEST_F(demo_playback, header_is_read_or_refused_whole) {
    for (const header_case& c : HEADER_CASES) {
        SCOPED_TRACE(c.name);
        clear_message_ring();
        // 77 occurs in no row, so a value that matches an accepted header must have been read from
        // it, and laps still at 77 after a refusal shows that a bad header did not change them
        // halfway.
        race_state.laps = 77;
        race_state.time_limit = 77;
        race_state.race_start_tic = 77;
        write_default_demo(c.file);
        EXPECT_EQ(open_demo_playback(), c.ok);
        if (c.ok) {
            EXPECT_EQ(demo_version, c.version);
            EXPECT_EQ(playback_count, c.riders);
            EXPECT_EQ(race_state.time_limit, c.time_limit);
            EXPECT_EQ(race_state.laps, c.laps);
            EXPECT_EQ(race_state.race_start_tic, c.start_tic);
            // These files hold a header and nothing else, so the header must end exactly at the
            // end of the file, and the first block would start there.
            EXPECT_EQ(header_length, (int)strlen(c.file));
            EXPECT_EQ(demo_offset, header_length);
            EXPECT_STREQ(demo_track, "tt");
        } else {
            EXPECT_EQ(demo_in, nullptr);
            EXPECT_EQ(playback_count, 0);
            EXPECT_EQ(demo_track, nullptr);
            EXPECT_EQ(playback_riders[0].bike_name, nullptr);
            EXPECT_EQ(race_state.laps, 77);
            EXPECT_EQ(count_logged_lines("Demo '@demos/default.kvdemo' has a malformed header"), 1);
        }
        close_demo_playback();
    }
}

TEST_F(demo_playback, rider_texts_from_the_header) {
    // The bike line is split at "|" into bike, rider skin, bike skin, wheel skin and helmet skin.
    // A skin is kept only as an "@" data name; an empty field, a missing one and a plain path all
    // come out as null.
    write_default_demo(
        "KV06 2 0 1 0\ntt\nkx250|@riders/red.png||@wheels/gold.png|../../secret\n1234\nAnn Lee\n\n"
        "cr125|/etc/passwd\n\n\n\n");
    ASSERT_EQ(open_demo_playback(), 1);
    const playback_rider& a = playback_riders[0];
    EXPECT_STREQ(a.bike_name, "kx250");
    EXPECT_STREQ(a.rider_skin, "@riders/red.png");
    EXPECT_EQ(a.bike_skin, nullptr);              // empty field
    EXPECT_STREQ(a.wheel_skin, "@wheels/gold.png");
    EXPECT_EQ(a.helmet_skin, nullptr);            // not a data name
    // The number is cut to three characters, "1234" becoming "123". It is an array inside the
    // record, so a missing number is an empty text, whereas a missing name is a null pointer.
    EXPECT_STREQ(a.number_text, "123");
    EXPECT_STREQ(a.rider_name, "Ann Lee");
    const playback_rider& b = playback_riders[1];
    EXPECT_STREQ(b.bike_name, "cr125");
    EXPECT_EQ(b.rider_skin, nullptr);             // a plain path
    EXPECT_EQ(b.wheel_skin, nullptr);             // missing field
    EXPECT_STREQ(b.number_text, "");
    EXPECT_EQ(b.rider_name, nullptr);
}

TEST_F(demo_playback, first_state_block_starts_the_clock_or_the_ghost) {
    std::string file = std::string("KV06 1 0 3 0\ntesttrack\ncr125||||\n1\n\n\n") +
                       demo_block(DEMO_STATES_BLOCK, 0, state_entry(0, 0, 5) + state_entry(0, 4, 6), 0);
    struct start_case {
        const char* name;
        int time_trial;
        int clock_after, state_tic;
    };
    // The demo's states are at tics 0 and 4 and the clock stands at 500. In a race the clock jumps
    // to 0 and the offset is 0, so the states keep their tics. In a time trial the clock stays and
    // the offset becomes 500, so they land at 500 and 504.
    const start_case CASES[] = {
        {"a race is set back to the demo's clock", 0, 0, 0},
        {"a time-trial ghost starts now", 1, 500, 500},
    };
    for (const start_case& c : CASES) {
        SCOPED_TRACE(c.name);
        clear_all_state_histories();
        time_trial = c.time_trial;
        // A time trial reads the fastlap demo from the track's own folder, while a race reads the
        // default one from the demos folder, so the file has to be written where the mode looks
        // for it.
        write_whole_file(c.time_trial ? folders.home + "testtrack/fastlap.kvdemo" : demos + "default.kvdemo", file);
        race_state.current_tic = 500;
        ASSERT_EQ(open_demo_playback(), 1);
        playback_slot_map[0] = 3;
        play_demo_frame();
        EXPECT_EQ(race_state.current_tic, c.clock_after);
        EXPECT_EQ(tic_offset, c.state_tic);
        ASSERT_NE(find_history_state(3, c.state_tic), nullptr);
        EXPECT_EQ(find_history_state(3, c.state_tic)->bytes[0], 5);
        ASSERT_NE(find_history_state(3, c.state_tic + 4), nullptr);
        EXPECT_EQ(next_block_tic, c.state_tic);
        close_demo_playback();
    }
}

// A seek back to the start re-reads the blocks; the terrain edit must not
// dig the ground a second time.
TEST_F(demo_playback, terrain_edit_is_applied_once_after_a_rewind) {
    std::string file = std::string("KV06 0 0 3 0\ntesttrack\n") +
                       demo_block(DEMO_TERRAIN_EDIT_BLOCK, 0, erode_packet_bytes(), 0) +
                       demo_block(DEMO_STATES_BLOCK, 4, "", 17);
    write_default_demo(file);
    ASSERT_EQ(open_demo_playback(), 1);
    play_demo_frame();
    EXPECT_EQ(erode_queue.count, 1);

    // The four pieces of reader state go back together. The first block is chained to a previous
    // length of 0, so a leftover read_block_length would turn its first word into a wrong length,
    // and a playback still marked as stopped would read nothing.
    ASSERT_EQ(seek_stream(demo_in, header_length), 1);
    demo_offset = header_length;
    read_block_length = 0;
    playback_stopped = 0;
    play_demo_frame();
    EXPECT_EQ(erode_queue.count, 1);
    // The offset back at the end of the file proves that the blocks were really read again, so the
    // unchanged queue count means the edit was recognised and not merely never reached.
    EXPECT_EQ(demo_offset, (int)file.size());
}

// Blocks of a shape the reader does not expect are passed over whole and
// the chain goes on; blocks that cannot be true stop the playback.
struct damage_case {
    const char* name;
    std::string blocks;          // after V6_HEADER
    int slot10_states;           // states found for rider 0 afterwards: none, or the good one at tic 20
    const char* message;         // logged once; none: the demo simply ends
};

// The 89-byte case holds two good entries and a stray byte; had the entries been used, tics 8 and
// 12 would add to the count of 1. The long console text is chained by its stored 2000 bytes,
// however much of it is shown. In the broken link, the second block's first word is 44 XOR
// 1000000; the reader undoes it with the 44 it really read and gets a length of 1000000. States
// cut short keeps the head, one whole entry and 10 bytes of the next, and the whole entry still
// counts.
std::vector<damage_case> damage_cases() {
    std::string good = state_entry(0, 20, 9);
    return {
        {"states of 45 bytes skipped whole",
         demo_block(DEMO_STATES_BLOCK, 8, good + "x", 0) + demo_block(DEMO_STATES_BLOCK, 20, good, 45), 1, nullptr},
        {"states of 89 bytes skipped whole, the next block plays",
         demo_block(DEMO_STATES_BLOCK, 8, state_entry(0, 8, 1) + state_entry(0, 12, 1) + "x", 0) +
             demo_block(DEMO_STATES_BLOCK, 20, good, 89),
         1, nullptr},
        {"unknown type skipped", demo_block(9, 8, "abc", 0) + demo_block(DEMO_STATES_BLOCK, 20, good, 3), 1, nullptr},
        {"rider index past the demo's riders ignored",
         demo_block(DEMO_STATES_BLOCK, 8, state_entry(200, 8, 1) + state_entry(2, 8, 1) + good, 0), 1, nullptr},
        {"state tic past every tic ignored",
         demo_block(DEMO_STATES_BLOCK, 8, state_entry(0, 0xfffffff0u, 1) + good, 0), 1, nullptr},
        {"long console text cut, the chain kept",
         demo_block(DEMO_CONSOLE_BLOCK, 8, std::string(2000, 'a'), 0) + demo_block(DEMO_STATES_BLOCK, 20, good, 2000),
         1, nullptr},
        {"impossible length",
         le32(0xffffff00u) + le32(8) + "\x01" + good, 0, "Demo '@demos/default.kvdemo' is damaged; playback stops"},
        {"broken link", demo_block(DEMO_STATES_BLOCK, 8, good, 0) + demo_block(DEMO_STATES_BLOCK, 20, good, 1000000),
         1, "Demo '@demos/default.kvdemo' is damaged; playback stops"},
        {"impossible block tic", demo_block(DEMO_STATES_BLOCK, 0xfffffff0u, good, 0), 0,
         "Demo '@demos/default.kvdemo' is damaged; playback stops"},
        {"states cut short", demo_block(DEMO_STATES_BLOCK, 8, good + good, 0).substr(0, 9 + 44 + 10), 1,
         "Demo '@demos/default.kvdemo' ends inside a block; playback stops"},
        {"head cut short", demo_block(DEMO_STATES_BLOCK, 8, good, 0) + "\x01\x02", 1,
         "Demo '@demos/default.kvdemo' ends inside a block; playback stops"},
    };
}

TEST_F(demo_playback, damaged_blocks) {
    for (const damage_case& c : damage_cases()) {
        SCOPED_TRACE(c.name);
        clear_message_ring();
        clear_all_state_histories();
        // play_until leaves the clock at 401 after each case, and from there its loop would not
        // play a single frame of the next one.
        race_state.current_tic = 0;
        write_default_demo(V6_HEADER + c.blocks);
        open_into_slots();
        play_until(400);
        EXPECT_EQ(count_history_states(10), c.slot10_states);
        if (c.slot10_states) {
            EXPECT_NE(find_history_state(10, 20), nullptr);
        }
        EXPECT_EQ(count_history_states(11), 0);
        if (c.message) {
            EXPECT_EQ(count_logged_lines(c.message), 1);
        } else {
            EXPECT_EQ(count_logged_lines("Demo '@demos/default.kvdemo' ends inside a block; playback stops"), 0);
            EXPECT_EQ(count_logged_lines("Demo '@demos/default.kvdemo' is damaged; playback stops"), 0);
        }
        // Running out of file stops the playback just as damage does, so only the message tells
        // the two apart.
        EXPECT_EQ(playback_stopped, 1);
        close_demo_playback();
    }
}

// A state counts only for a rider the header holds, whatever slots are
// mapped beyond them; a header holds at most 160 riders, so rider 160 is
// never one of them.
TEST_F(demo_playback, states_of_riders_the_header_does_not_hold_add_nothing) {
    struct index_case { const char* name; int riders, index, added; };
    const index_case CASES[] = {
        {"the last of two riders", 2, 1, 1},
        {"one past two riders", 2, 2, 0},
        {"the last of 160 riders", 160, 159, 1},
        {"rider 160", 160, 160, 0},
    };
    for (const index_case& c : CASES) {
        SCOPED_TRACE(c.name);
        clear_all_state_histories();
        std::string file = "KV06 " + std::to_string(c.riders) + " 0 3 0\ntesttrack\n";
        // The two empty lines after the number are the rider's empty name and the line that closes
        // the rider.
        for (int r = 0; r < c.riders; r++) file += "cr125||||\n" + std::to_string(r) + "\n\n\n";
        write_default_demo(file + demo_block(DEMO_STATES_BLOCK, 8, state_entry(c.index, 8, 1), 0));
        race_state.current_tic = 0;
        ASSERT_EQ(open_demo_playback(), 1);
        ASSERT_EQ(playback_count, c.riders);
        // Slots are mapped even for riders the header lacks, so with two riders index 2 does have
        // a slot to go to. The sum over all slots is then 0 only if the index was checked against
        // the rider count.
        for (int i = 0; i < MAX_RIDER_SLOTS; i++) playback_slot_map[i] = i;
        play_demo_frame();
        int states = 0;
        for (int slot = 0; slot < RIDER_SLOT_COUNT; slot++) states += count_history_states(slot);
        EXPECT_EQ(states, c.added);
        if (c.added) {
            EXPECT_NE(find_history_state(c.index, 8), nullptr);
        }
        close_demo_playback();
    }
}

// Cut anywhere: never a read past the cut, and a message exactly when the
// cut falls inside a block.
TEST_F(demo_playback, truncated_anywhere) {
    std::string file = V6_HEADER;
    std::vector<int> boundaries;
    for (const std::string& block : small_demo_blocks()) {
        // Noted before the block is added, so these are the places where a cut leaves only whole
        // blocks. The end of the header is the first of them: a demo without blocks ends without a
        // message.
        boundaries.push_back((int)file.size());
        file += block;
    }
    // The blocks take 97, 18, 26, 23 and 141 bytes, their 9-byte heads included, so 305 cuts are
    // tried: 5 on a boundary and 300 inside a block. The cut at the full size is left to the run
    // after the loop.
    for (int cut = (int)strlen(V6_HEADER); cut < (int)file.size(); cut++) {
        SCOPED_TRACE(cut);
        clear_message_ring();
        clear_all_state_histories();
        race_state.current_tic = 0;
        write_default_demo(file.substr(0, cut));
        open_into_slots();
        play_until(100);
        EXPECT_EQ(playback_stopped, 1);
        bool on_boundary = false;
        for (int b : boundaries) on_boundary |= b == cut;
        EXPECT_EQ(count_logged_lines("Demo '@demos/default.kvdemo' ends inside a block; playback stops"),
                  on_boundary ? 0 : 1);
        EXPECT_LE(demo_offset, cut);
        close_demo_playback();
    }

    // Whole, it plays to the end.
    clear_message_ring();
    clear_all_state_histories();
    race_state.current_tic = 0;
    write_default_demo(file);
    open_into_slots();
    play_until(100);
    EXPECT_EQ(demo_offset, (int)file.size());
    // Rider 0 has states at tics 8, 12 and 16, rider 1 only at 8 and 12.
    EXPECT_EQ(count_history_states(10), 3);
    EXPECT_EQ(count_history_states(11), 2);
    EXPECT_EQ(erode_amount, 300);
    EXPECT_EQ(count_logged_lines("Server says hi"), 1);
}

// Builds a demo in the older form, which has no blocks and no tics: after the header come frames
// of one bare state per rider, 26 bytes in version 4 and 39 in version 5. Frame f is filled with
// 2f+1 for the first rider and 2f+2 for the second, so frame 3 holds 7 and 8 and a mixed-up rider
// or frame shows at once.
std::string old_demo(int version, int frames) {
    std::string file = version == 4 ? "KV04 2 0 3 50\ntt\ncr125\n4\ncr125\n9\n" : "KV05 2 0 3 50\ntt\ncr125\n4\ncr125\n9\n";
    int size = version == 4 ? 26 : 39;
    for (int f = 0; f < frames; f++) file += std::string(size, (char)(f * 2 + 1)) + std::string(size, (char)(f * 2 + 2));
    return file;
}

// One state per rider per tic, in the order of the history-driven slots,
// kept 8 to 9 tics ahead of the clock.
TEST_F(demo_playback, old_versions_feed_a_state_per_tic) {
    for (int version : {4, 5}) {
        SCOPED_TRACE(version);
        clear_all_state_histories();
        // Nothing in the old form names a slot, so slot order decides: the first state of a frame
        // goes to slot 4 and the second to slot 9. If slot 2 were counted, both would shift.
        add_made_up_rider(2, LOCAL_RIDER, 0, "1");   // not history-driven: skipped
        add_made_up_rider(4, HISTORY_RIDER, 0, "4");
        add_made_up_rider(9, HISTORY_RIDER, 0, "9");
        write_default_demo(old_demo(version, 20));
        race_state.current_tic = 100;
        ASSERT_EQ(open_demo_playback(), 1);
        play_demo_frame();
        // From tic 100 the first call reads nine frames, for tics 100 to 108. One tic later a
        // single frame more is read, for 109.
        for (int f = 0; f < 9; f++) {
            SCOPED_TRACE(f);
            ASSERT_NE(find_history_state(4, 100 + f), nullptr);
            EXPECT_EQ(find_history_state(4, 100 + f)->bytes[0], f * 2 + 1);
            EXPECT_EQ(find_history_state(9, 100 + f)->bytes[0], f * 2 + 2);
            // the old form's last 13 bytes are not part of the state
            EXPECT_EQ(find_history_state(9, 100 + f)->bytes[38], version == 4 ? 0 : f * 2 + 2);
        }
        EXPECT_EQ(find_history_state(4, 109), nullptr);
        EXPECT_EQ(count_history_states(2), 0);
        race_state.current_tic = 101;
        play_demo_frame();
        EXPECT_NE(find_history_state(4, 109), nullptr);
        EXPECT_EQ(find_history_state(4, 110), nullptr);
        EXPECT_EQ(engine_audible[9], 1.0f);
        close_demo_playback();
    }
}

// The end of an old demo: between frames it simply ends; inside a frame
// the riders whose state is missing fall silent and a message says why.
TEST_F(demo_playback, old_version_ends) {
    struct end_case {
        const char* name;
        int cut;             // bytes taken off three whole frames
        int first_states;    // states of the first rider read
        int second_states;
        // The last factor the sound hook got for slot 9. It is 0 even where the file ends between
        // frames, so the plain end silences the engine too.
        float second_audible;
        int message;
    };
    // A state is 39 bytes and a frame 78. Taking off 10 bytes spoils only the second rider's third
    // state. Taking off 49 removes that state whole and 10 bytes of the first rider's, which
    // leaves two states each.
    const end_case CASES[] = {
        {"at a frame's end", 0, 3, 3, 0.0f, 0},
        {"inside the second rider's state", 10, 3, 2, 0.0f, 1},
        {"inside the first rider's state", 39 + 10, 2, 2, 0.0f, 1},
    };
    add_made_up_rider(4, HISTORY_RIDER, 0, "4");
    add_made_up_rider(9, HISTORY_RIDER, 0, "9");
    for (const end_case& c : CASES) {
        SCOPED_TRACE(c.name);
        clear_all_state_histories();
        clear_message_ring();
        std::string file = old_demo(5, 3);
        write_default_demo(file.substr(0, file.size() - c.cut));
        race_state.current_tic = 0;
        ASSERT_EQ(open_demo_playback(), 1);
        play_until(20);
        EXPECT_EQ(count_history_states(4), c.first_states);
        EXPECT_EQ(count_history_states(9), c.second_states);
        EXPECT_EQ(engine_audible[9], c.second_audible);
        EXPECT_EQ(count_logged_lines("Demo '@demos/default.kvdemo' ends inside a frame; playback stops"), c.message);
        EXPECT_EQ(playback_stopped, 1);
        close_demo_playback();
    }
}

TEST_F(demo_playback, a_missing_demo_plays_nothing) {
    EXPECT_EQ(open_demo_playback(), 0);
    EXPECT_EQ(demo_in, nullptr);
    EXPECT_EQ(playback_count, 0);
    // A frame may be played with no demo open, as after a failed opening, and must then do
    // nothing.
    play_demo_frame();
    // The default demo exists by now, so the second refusal shows that a named demo that is
    // missing is not replaced by the default one.
    demo_file_name = "@demos/none.kvdemo";
    write_default_demo(V6_HEADER);
    EXPECT_EQ(open_demo_playback(), 0);
}

}  // namespace

namespace {

// Five bytes, the rider index and then the position; this is the size a gate block must have to be
// used.
std::string gate_payload(int rider_index, unsigned position) { return std::string(1, (char)rider_index) + le32(position); }

}   // namespace

// Gate blocks: each played rider's gates come back in order, each only once
// its tic has come; a gate block of the wrong size is passed over.
TEST_F(demo_playback, recorded_gates_come_back_per_rider_when_due) {
    std::string bytes = V6_HEADER;
    bytes += demo_block(DEMO_STATES_BLOCK, 8, state_entry(0, 8, 1) + state_entry(1, 8, 2), 0);
    bytes += demo_block(DEMO_GATE_BLOCK, 20, gate_payload(0, 0), 88);
    bytes += demo_block(DEMO_GATE_BLOCK, 22, gate_payload(1, 0), 5);
    // The chain still counts this block's 4 bytes, which is why the next one names 4. Its position
    // 7 must not turn up below.
    bytes += demo_block(DEMO_GATE_BLOCK, 25, gate_payload(0, 7).substr(0, 4), 5);   // one byte short
    bytes += demo_block(DEMO_GATE_BLOCK, 30, gate_payload(0, 1), 4);
    write_default_demo(bytes);
    open_into_slots();
    EXPECT_EQ(playback_gates_recorded, 0);
    play_until(10);
    EXPECT_EQ(playback_gates_recorded, 1) << "read ahead of the clock";
    EXPECT_EQ(playback_stopped, 1) << "to the end of the file";
    struct take_case { int slot, tic, taken, position; };
    // The order of the rows matters, because taking a gate uses it up. Slot 10 gets nothing at 19,
    // its first gate at 20, nothing at 29 and its second at 40, after which none is left. Slot 11
    // has a queue of its own, so its gate from tic 22 is still there at 40.
    const take_case CASES[] = {
        {10, 19, 0, 0}, {10, 20, 1, 0}, {10, 29, 0, 0}, {11, 40, 1, 0}, {10, 40, 1, 1}, {10, 40, 0, 0},
    };
    for (const take_case& c : CASES) {
        SCOPED_TRACE(testing::Message() << "slot " << c.slot << " at tic " << c.tic);
        int position = -1;
        EXPECT_EQ(take_recorded_gate(c.slot, c.tic, &position), c.taken);
        if (c.taken) {
            EXPECT_EQ(position, c.position);
        }
    }
    close_demo_playback();
    EXPECT_EQ(playback_gates_recorded, 0);
}
