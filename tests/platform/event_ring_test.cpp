// The event ring: stamp order, arrival order among equal stamps, overflow,
// and fetching only what is due. Runs on the null window.
#include "platform/korl_local.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

struct stamped {
    int code;
    int pressed;
    int seconds;
    int microseconds;
};

TEST(event_ring, keeps_stamp_order_and_arrival_order_among_equal_stamps) {
    event_ring ring = {};
    const stamped pushed[] = {
        {0x101e, 1, 5, 500}, {'a', 1, 5, 500},    // a key and the character it typed
        {0x2000, 1, 3, 0},                          // stamped before both
        {0x101e, 0, 5, 400},                        // between, by microseconds
        {0x1001, 1, 6, 0}, {0xDEAD, 1, 5, 500},    // equal to the first two: after them
    };
    for (const stamped& e : pushed)
        ASSERT_EQ(push_ring_event(&ring, e.code, e.pressed, e.seconds, e.microseconds), 1);
    const stamped expect[] = {
        {0x2000, 1, 3, 0}, {0x101e, 0, 5, 400}, {0x101e, 1, 5, 500},
        {'a', 1, 5, 500}, {0xDEAD, 1, 5, 500}, {0x1001, 1, 6, 0},
    };
    for (const stamped& e : expect) {
        stamped got;
        ASSERT_EQ(pop_ring_event(&ring, &got.code, &got.pressed, &got.seconds, &got.microseconds), 1);
        EXPECT_EQ(got.code, e.code);
        EXPECT_EQ(got.pressed, e.pressed);
        EXPECT_EQ(got.seconds, e.seconds);
        EXPECT_EQ(got.microseconds, e.microseconds);
    }
    EXPECT_EQ(pop_ring_event(&ring, nullptr, nullptr, nullptr, nullptr), 0);
}

TEST(event_ring, drops_the_event_past_256_unread_and_keeps_the_others) {
    event_ring ring = {};
    // Start mid-array so that the held events wrap around its end.
    ring.head = 200;
    for (int i = 0; i < EVENT_RING_SIZE; i++)
        ASSERT_EQ(push_ring_event(&ring, 0x1000 + i, 1, 1, i), 1);
    EXPECT_EQ(push_ring_event(&ring, 0xDEAD, 1, 0, 0), 0);   // even though stamped earliest
    for (int i = 0; i < EVENT_RING_SIZE; i++) {
        int code, pressed;
        ASSERT_EQ(pop_ring_event(&ring, &code, &pressed, nullptr, nullptr), 1);
        EXPECT_EQ(code, 0x1000 + i);
    }
    EXPECT_EQ(pop_ring_event(&ring, nullptr, nullptr, nullptr, nullptr), 0);
    // Once read, there is room again.
    EXPECT_EQ(push_ring_event(&ring, 0xDEAD, 1, 0, 0), 1);
}

TEST(event_ring, device_codes_keep_their_high_bits_and_release_flag) {
    event_ring ring = {};
    const int code = 0x7fff0000 | 255;
    push_ring_event(&ring, code, 0, 1, 0);
    push_ring_event(&ring, code, 1, 1, 0);
    int got, pressed;
    ASSERT_EQ(pop_ring_event(&ring, &got, &pressed, nullptr, nullptr), 1);
    EXPECT_EQ(got, code);
    EXPECT_EQ(pressed, 0);
    ASSERT_EQ(pop_ring_event(&ring, &got, &pressed, nullptr, nullptr), 1);
    EXPECT_EQ(got, code);
    EXPECT_EQ(pressed, 1);
}

TEST(event_ring, fetch_until_leaves_later_events_for_later_tics) {
    korl_window* window = open_null_window();
    ASSERT_NE(window, nullptr);
    push_timed_event(window, 0x1010, 1, 10, 250000);
    push_timed_event(window, 0x1011, 1, 10, 500000);
    int code, pressed;
    EXPECT_EQ(korl_get_event_until(window, &code, &pressed, 10, 249999), 0);
    ASSERT_EQ(korl_get_event_until(window, &code, &pressed, 10, 250000), 1);
    EXPECT_EQ(code, 0x1010);
    EXPECT_EQ(korl_get_event_until(window, &code, &pressed, 10, 499999), 0);
    int seconds, microseconds;
    ASSERT_EQ(korl_get_timed_event(window, &code, &pressed, &seconds, &microseconds), 1);
    EXPECT_EQ(code, 0x1011);
    EXPECT_EQ(seconds, 10);
    EXPECT_EQ(microseconds, 500000);
    EXPECT_EQ(korl_get_event(window, &code, &pressed), 0);
    korl_close_window(window);
}

// A close asked from another thread (a benchmark's timer) reaches the
// next fetch as the close request, on a window with no native side too.
TEST(event_ring, a_close_asked_from_another_thread_is_fetched_as_the_close_request) {
    korl_window* window = open_null_window();
    ASSERT_NE(window, nullptr);
    std::thread asker([window] { korl_request_close(window); });
    asker.join();
    int code, pressed;
    ASSERT_EQ(korl_get_event(window, &code, &pressed), 1);
    EXPECT_EQ(code, KORL_CLOSE_REQUEST);
    EXPECT_EQ(pressed, 1);
    EXPECT_EQ(korl_get_event(window, &code, &pressed), 0);
    korl_close_window(window);
}

}  // namespace
