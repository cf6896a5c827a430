/*
 * Exercises demo recording from opening to closing and checks the resulting files, mostly byte for
 * byte and once through the playback reader. A test fills the shared rider slots, names and race
 * state first, because beginning a recording already writes the header from them. States, frames
 * or text blocks are then added, and the recording is ended before the file is read back. The
 * later tests look at where a finished recording lands: the default demo, its numbered copies, a
 * lap file or a saved name.
 */
#include "demo_fixture.h"

#include "core/stream.h"
#include "sim/packed_state.h"

#include "tests/support/rider_slot_fixture.h"
#include "tests/support/test_support.h"

#include <filesystem>

namespace {

using demo_recording = demo_test;

// Two recorded riders (a local rider and a robot) and a remote rider who is
// not recorded offline: the header, two state blocks of 88 and 44 bytes
// and a console text block, byte for byte.
TEST_F(demo_recording, writes_header_and_linked_blocks) {
    add_made_up_rider(2, LOCAL_RIDER, 0, "7");
    add_made_up_rider(3, HISTORY_RIDER, 0, "99");
    add_made_up_rider(5, ROBOT_RIDER, 1, "12");
    rider_names[2] = "Ann";
    race_state.laps = 3;
    race_state.race_start_tic = 1792;

    // The slots, laps and start tic must be set before this call, since the header takes its rider
    // count, lap count and start tic from them.
    begin_demo_recording();
    ASSERT_NE(demo_out, nullptr);
    packed_rider_state a8 = made_up_state(0x21), r8 = made_up_state(0x42), a12 = made_up_state(0x63);
    add_state_to_history(2, &a8, 8);
    add_state_to_history(5, &r8, 8);
    add_state_to_history(3, &r8, 8);   // pending, but not a recorded rider
    write_pending_demo_states(8);
    // The state keeps its own tic 12 while the block around it carries 16, the tic at which it was
    // written. The reader needs both numbers.
    add_state_to_history(2, &a12, 12);
    write_pending_demo_states(16);
    write_pending_demo_states(20);   // nothing pending: no block
    EXPECT_EQ(write_demo_block(DEMO_CONSOLE_BLOCK, 16, "hi", 2), 1);
    end_demo_recording();

    // A rider takes four header lines: the bike with its four bar-separated texts, the number, the
    // name and an empty line. Missing texts leave their bars or lines in place, so the fields keep
    // their positions.
    std::string expect =
        "KV06 2 0 3 1792\n"
        "testtrack\n"
        "cr125||||\n7\nAnn\n\n"
        "crf250(2007)||||\n12\n\n\n";
    // 88 and 88 ^ 44 = 116 in the first words; a text of 2 after 44: 46.
    expect += std::string("\x58\0\0\0\x08\0\0\0\x01", 9) + state_entry(0, 8, 0x21) + state_entry(1, 8, 0x42);
    expect += std::string("\x74\0\0\0\x10\0\0\0\x01", 9) + state_entry(0, 12, 0x63);
    expect += std::string("\x2e\0\0\0\x10\0\0\0\x02hi", 11);
    EXPECT_EQ(default_demo(), expect);
    EXPECT_EQ(state_history.history_pending[2], 0);
    EXPECT_EQ(state_history.history_pending[5], 0);
}

// Offline the rider's own texts; online the server's table for the slot.
TEST_F(demo_recording, recorded_riders_follow_the_connection) {
    struct scope_case {
        const char* name;
        int socket, race_slot;
        const char* riders;   // the header after the first two lines
        int count;
    };
    // The same three slots serve each case; only the socket and the own race slot decide who is
    // recorded. With socket -1 the remote rider in slot 1 drops out, online without a race slot
    // the local rider in slot 0 does.
    const scope_case CASES[] = {
        {"offline: local rider and robot", -1, NO_SLOT, "cr125||||\n1\n\n\ncr125||||\n3\n\n\n", 2},
        {"online, racing: everyone, as the server knows them", 9, 0,
         "kx1|@g1.png|@b1.png|@w1.png|@h1.png\n31\n\n\nkx2|@g2.png|@b2.png|@w2.png|@h2.png\n32\nBea\n\n"
         "kx3|@g3.png|@b3.png|@w3.png|@h3.png\n33\n\n\n",
         3},
        {"online, watching: remote riders and robots", 9, NO_SLOT,
         "kx2|@g2.png|@b2.png|@w2.png|@h2.png\n32\nBea\n\nkx3|@g3.png|@b3.png|@w3.png|@h3.png\n33\n\n\n", 2},
    };
    add_made_up_rider(0, LOCAL_RIDER, 0, "1");
    add_made_up_rider(1, HISTORY_RIDER, 0, "2");
    add_made_up_rider(2, ROBOT_RIDER, 0, "3");
    rider_names[1] = "Bea";
    const char* TEXTS[3][6] = {{"kx1", "@g1.png", "@b1.png", "@w1.png", "@h1.png", "31"},
                               {"kx2", "@g2.png", "@b2.png", "@w2.png", "@h2.png", "32"},
                               {"kx3", "@g3.png", "@b3.png", "@w3.png", "@h3.png", "33"}};
    // The numbers 31 to 33 differ from the riders' own 1 to 3, so the header shows which source
    // its texts came from.
    for (int slot = 0; slot < 3; slot++) {
        slot_info[slot].bike_model = TEXTS[slot][0];
        slot_info[slot].riding_gear = TEXTS[slot][1];
        slot_info[slot].bike_graphics = TEXTS[slot][2];
        slot_info[slot].wheels = TEXTS[slot][3];
        slot_info[slot].helmet = TEXTS[slot][4];
        snprintf(slot_info[slot].rider_number, sizeof slot_info[slot].rider_number, "%s", TEXTS[slot][5]);
    }
    for (const scope_case& c : CASES) {
        SCOPED_TRACE(c.name);
        server_socket = c.socket;
        own_race_slot = c.race_slot;
        begin_demo_recording();
        end_demo_recording();
        // Laps and start tic are zero here, so the first line varies by the rider count alone.
        EXPECT_EQ(default_demo(), "KV06 " + std::to_string(c.count) + " 0 0 0\ntesttrack\n" + c.riders);
    }
    server_socket = -1;
}

// A name or number holding a line feed or a bar must not shift the fields
// of the riders after it.
TEST_F(demo_recording, header_texts_cannot_break_the_lines) {
    add_made_up_rider(0, LOCAL_RIDER, 0, "1\n2");
    rider_names[0] = "A|B\nC";
    add_made_up_rider(1, LOCAL_RIDER, 1, "3");
    begin_demo_recording();
    end_demo_recording();

    ASSERT_EQ(open_demo_playback(), 1);
    ASSERT_EQ(playback_count, 2);
    EXPECT_STREQ(playback_riders[0].number_text, "1 2");
    // The line feed turns into a space but the bar stays: the name has a line to itself, where a
    // bar separates nothing.
    EXPECT_STREQ(playback_riders[0].rider_name, "A|B C");
    EXPECT_STREQ(playback_riders[1].bike_name, "crf250(2007)");
    EXPECT_STREQ(playback_riders[1].number_text, "3");
}

// With a real bike: a state every fourth tic, a block every sixteenth, and
// the flush writes the current tic's state at once.
TEST_F(demo_recording, samples_every_fourth_tic_and_writes_every_sixteenth) {
    const float offset[3] = {10, 0, 10};
    rider_slot* rider = build_test_rider_slot(0, "cr125", offset);
    rider_slots[0] = rider;
    rider_slot_kinds[0] = LOCAL_RIDER;
    begin_demo_recording();
    ASSERT_NE(demo_out, nullptr);
    // The length is asked of the underlying file, so whatever the stream still holds has to be
    // flushed out first.
    flush_stream(demo_out);
    size_t header = (size_t)ftell(demo_out->file);
    // Tics 4, 8, 12 and 16 give a state. The one from tic 16 belongs to the block written at 16,
    // so sampling has to come before writing. Tic 17 adds nothing.
    for (race_state.current_tic = 1; race_state.current_tic <= 17; race_state.current_tic++) record_demo_frame(0);
    // Tic 18 is no multiple of four, so a state found for it can come only from the flush.
    race_state.current_tic = 18;
    record_demo_frame(1);
    end_demo_recording();
    packed_rider_state expect;
    // The rider is not stepped between frames, so this one packed state stands for all five
    // recorded ones. It must be taken before the rider is freed.
    pack_rider_state(rider, &expect);
    free_test_rider_slot(rider);
    rider_slots[0] = nullptr;

    std::string file = default_demo();
    ASSERT_EQ(file.size(), header + 9 + 4 * 44 + 9 + 44);
    std::string first = file.substr(header);
    // Four entries of 44 bytes make 176, or 0xb0, and the first block has no earlier size to
    // combine with.
    EXPECT_EQ(first.substr(0, 9), std::string("\xb0\0\0\0\x10\0\0\0\x01", 9));
    std::string state((const char*)expect.bytes, PACKED_STATE_BYTES);
    const unsigned TICS[4] = {4, 8, 12, 16};
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(first.substr(9 + 44 * i, 44), std::string(1, '\0') + le32(TICS[i]) + state);
    }
    std::string second = file.substr(header + 9 + 4 * 44);
    // The link is 44 ^ 176 = 156, the size of this block combined with that of the block before.
    EXPECT_EQ(second.substr(0, 9), le32(44 ^ 176) + le32(18) + "\x01");
    // Offset 10 skips the nine block bytes and the index byte, landing on the entry's own tic.
    EXPECT_EQ(second.substr(10, 4), le32(18));
}

TEST_F(demo_recording, numbered_copies_move_up) {
    struct backup_case {
        const char* name;
        int backups;
        const char* expect[5];   // default, default00 .. default03 afterwards; "" = no file
    };
    // With three copies, d moves to default00, d00 to default01 and d01 to default02, where it
    // replaces d02. With one copy only default00 changes, and files beyond the setting stay as
    // they are.
    const backup_case CASES[] = {
        {"three copies, the oldest dropped", 3, {"new", "d", "d00", "d01", ""}},
        {"one copy", 1, {"new", "d", "d01", "d02", ""}},
        {"none", 0, {"new", "d00", "d01", "d02", ""}},
        {"a negative setting keeps none", -5, {"new", "d00", "d01", "d02", ""}},
    };
    const char* NAMES[5] = {"default", "default00", "default01", "default02", "default03"};
    for (const backup_case& c : CASES) {
        SCOPED_TRACE(c.name);
        // Files left by the case before would otherwise pass for copies made in this one.
        for (const char* n : NAMES) remove((demos + n + ".kvdemo").c_str());
        write_whole_file(demos + "default.kvdemo", "d");
        write_whole_file(demos + "default00.kvdemo", "d00");
        write_whole_file(demos + "default01.kvdemo", "d01");
        write_whole_file(demos + "default02.kvdemo", "d02");
        demo_backups = c.backups;
        begin_demo_recording();
        ASSERT_NE(demo_out, nullptr);
        // The marker follows the header, which is why the check below reads the last three bytes.
        write_stream_string(demo_out, "new");
        end_demo_recording();
        std::string content = read_whole_file(demos + "default.kvdemo");
        EXPECT_EQ(content.substr(content.size() - 3), "new");
        for (int i = 1; i < 5; i++) {
            SCOPED_TRACE(NAMES[i]);
            EXPECT_EQ(read_whole_file(demos + NAMES[i] + ".kvdemo"), c.expect[i]);
        }
    }
}

// In a time trial the recording goes to the track's own folder, so the default demo is neither
// replaced nor moved to a copy.
TEST_F(demo_recording, time_trial_writes_the_lap_file_and_keeps_the_copies) {
    write_whole_file(demos + "default.kvdemo", "d");
    demo_backups = 3;
    time_trial = 1;
    begin_demo_recording();
    ASSERT_NE(demo_out, nullptr);
    end_demo_recording();
    EXPECT_EQ(read_whole_file(folders.home + "testtrack/lastlap.kvdemo").substr(0, 5), "KV06 ");
    EXPECT_EQ(read_whole_file(demos + "default.kvdemo"), "d");
    EXPECT_EQ(read_whole_file(demos + "default00.kvdemo"), "");
}

// A recording the disk refuses replaces nothing: not the default demo, not
// a demo saved under the "namedemo" name, and no copy moves up.
TEST_F(demo_recording, a_recording_that_fails_replaces_no_demo) {
    write_whole_file(demos + "default.kvdemo", "good default");
    write_whole_file(demos + "default00.kvdemo", "good copy");
    write_whole_file(demos + "race1.kvdemo", "good saved race");
    demo_backups = 3;
    {
        // Eight bytes are too few even for the header, yet opening still succeeds, so the failure
        // has to be caught by the time the recording ends. The limit lasts until the closing
        // brace.
        file_size_limit full(8);
        begin_demo_recording();
        ASSERT_NE(demo_out, nullptr);
        snprintf(demo_save_name, sizeof demo_save_name, "race1.kvdemo");
        end_demo_recording();
    }
    EXPECT_EQ(demo_out, nullptr);
    EXPECT_EQ(read_whole_file(demos + "default.kvdemo"), "good default");
    EXPECT_EQ(read_whole_file(demos + "default00.kvdemo"), "good copy");
    EXPECT_FALSE(std::filesystem::exists(demos + "default01.kvdemo"));
    EXPECT_EQ(read_whole_file(demos + "race1.kvdemo"), "good saved race");
    // The name is used up even by a failed recording, so it cannot carry over to the next one.
    EXPECT_STREQ(demo_save_name, "");
    // Only the three files from the start remain, so no partial recording is left behind in the
    // folder.
    EXPECT_EQ(list_folder(demos).size(), 3u);
}

TEST_F(demo_recording, a_saved_name_takes_the_recording) {
    begin_demo_recording();
    // The name is set after recording has begun, so the destination is settled at the end.
    snprintf(demo_save_name, sizeof demo_save_name, "race1.kvdemo");
    end_demo_recording();
    EXPECT_EQ(read_whole_file(demos + "race1.kvdemo").substr(0, 5), "KV06 ");
    EXPECT_EQ(default_demo(), "");
    EXPECT_STREQ(demo_save_name, "");

    // Not recording: nothing to write, nothing moved.
    EXPECT_EQ(write_demo_block(DEMO_CONSOLE_BLOCK, 0, "x", 1), 0);
    record_demo_frame(1);
    EXPECT_EQ(default_demo(), "");
}

}  // namespace
