// What the demo tests share: a fresh data folder, empty race, history,
// slots and queue, slots of made-up riders without bodies, and the bytes of
// blocks written by hand.
#pragma once

#include "core/message_log.h"
#include "race/demo_playback.h"
#include "race/race_hooks.h"
#include "race/race_state.h"
#include "race/server_race.h"
#include "sim/rider_slot.h"
#include "sim/state_history.h"
#include "track/erode_queue.h"
#include "track/track.h"

#include "tests/support/data_fixtures.h"
#include "tests/support/message_capture.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>

inline std::string le32(unsigned v) {
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; i++) bytes[i] = (char)(v >> (8 * i));
    return bytes;
}

// A block as it lies in the file: the first word is length XOR previous.
inline std::string demo_block(int type, unsigned tic, const std::string& payload, unsigned previous_length) {
    return le32((unsigned)payload.size() ^ previous_length) + le32(tic) + std::string(1, (char)type) + payload;
}

// A made-up packed state whose 39 bytes all hold fill.
inline packed_rider_state made_up_state(int fill) {
    packed_rider_state state;
    memset(state.bytes, fill, sizeof state.bytes);
    return state;
}

inline std::string state_entry(int rider_index, unsigned tic, int fill) {
    return std::string(1, (char)rider_index) + le32(tic) + std::string(PACKED_STATE_BYTES, (char)fill);
}

// The slot's history entry for tic, or none.
inline const packed_rider_state* find_history_state(int slot, int tic) {
    for (int i = 0; i < HISTORY_LENGTH; i++)
        if (state_history.history_tics[slot][i] == tic) return &state_history.history_states[slot][i];
    return nullptr;
}

inline int count_history_states(int slot) {
    int n = 0;
    for (int i = 0; i < HISTORY_LENGTH; i++) n += state_history.history_tics[slot][i] != FREE_HISTORY_TIC;
    return n;
}

// How loud demo playback asks each slot's engine to be, as the sound hook
// hears it.
inline float engine_audible[RIDER_SLOT_COUNT];

struct demo_test : ::testing::Test {
    test_data_folders folders;
    std::string demos;   // the demos folder in data folder 0

    void SetUp() override {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        folders = use_test_data_folders(make_test_folder(std::string("demo-") + info->name()));
        demos = folders.home + "demos/";
        reset_demo_state();
        race_hooks.set_engine_audible = [](int slot, float factor) { engine_audible[slot] = factor; };
        track.track_folder = "testtrack";
    }
    void TearDown() override {
        reset_demo_state();
        track.track_folder = nullptr;
    }

    static void reset_demo_state() {
        end_demo_recording();
        close_demo_playback();
        demo_file_name = nullptr;
        demo_save_name[0] = 0;
        demo_backups = 0;
        server_race = server_race_state{};
        for (float& heard : engine_audible) heard = 1.0f;
        race_hooks = race_hook_table{};
        time_trial = 0;
        demo_version = CURRENT_STATE_VERSION;
        reset_race_timing();
        clear_all_state_histories();
        clear_message_ring();
        reset_erode_queue();
        erode_amount = -1;
        for (int i = 0; i < RIDER_SLOT_COUNT; i++) {
            rider_slots[i] = nullptr;
            rider_slot_kinds[i] = HISTORY_RIDER;
            rider_names[i] = nullptr;
        }
    }

    // A slot record with a bike row and a number but no bodies: enough for
    // the header and for everything that only moves packed states.
    static rider_slot* add_made_up_rider(int slot, int kind, int model_index, const char* number) {
        rider_slot* rider = get_rider_slot_record(slot);
        rider->model_index = model_index;
        rider->rider_texture = rider->helmet_texture = rider->bike_texture = rider->wheel_texture = 0;
        snprintf(rider->number_text, sizeof rider->number_text, "%s", number);
        rider_slots[slot] = rider;
        rider_slot_kinds[slot] = kind;
        return rider;
    }

    std::string default_demo() const { return read_whole_file(demos + "default.kvdemo"); }
    void write_default_demo(const std::string& bytes) const { write_whole_file(demos + "default.kvdemo", bytes); }

    // Plays every tic from the current one up to last.
    static void play_until(int last) {
        for (; race_state.current_tic <= last; race_state.current_tic++) play_demo_frame();
    }
};
