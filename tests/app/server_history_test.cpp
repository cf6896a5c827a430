/*
 * These tests drive the remembered server names directly, through remember_server_name and the
 * server_history record it fills, newest name at entry 0. The record is global, so the fixture
 * clears it before and after each test.
 */
#include "app/server_history.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class server_names : public ::testing::Test {
protected:
    void SetUp() override { clear_server_history(); }
    void TearDown() override { clear_server_history(); }
};

TEST_F(server_names, the_same_name_twice_is_remembered_once) {
    remember_server_name("a");
    server_history.browse_cursor = 3;
    remember_server_name("a");
    EXPECT_STREQ(server_history.entries[0], "a");
    EXPECT_STREQ(server_history.entries[1], "");
    EXPECT_EQ(server_history.browse_cursor, 3);   // nothing new entered
    remember_server_name("");
    EXPECT_STREQ(server_history.entries[0], "a");
}

TEST_F(server_names, a_seventeenth_name_drops_the_oldest) {
    server_history.browse_cursor = 2;
    // The loop runs one name past the size, server0 to server16, so server0 falls out and server1
    // ends in the last entry.
    for (int i = 0; i <= SERVER_HISTORY_SIZE; i++)
        remember_server_name(("server" + std::to_string(i)).c_str());
    EXPECT_STREQ(server_history.entries[0], "server16");
    EXPECT_STREQ(server_history.entries[SERVER_HISTORY_SIZE - 1], "server1");
    EXPECT_EQ(server_history.browse_cursor, NO_HISTORY_ENTRY);
}

TEST_F(server_names, long_names_are_cut_to_fit) {
    std::string name(300, 'n');
    set_server_field_text(name.c_str());
    remember_server_name(server_field_text);
    EXPECT_EQ(std::string(server_field_text), name.substr(0, SERVER_NAME_SIZE - 1));
    EXPECT_EQ(std::string(server_history.entries[0]), name.substr(0, SERVER_NAME_SIZE - 1));
    // The repeat check must work on the cut form, or the 300 letters would count as a second name.
    remember_server_name(name.c_str());   // the same name, uncut
    EXPECT_STREQ(server_history.entries[1], "");
}

}  // namespace
