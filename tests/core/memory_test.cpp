/*
 * Exercises the allocation wrappers and the growable vector. Checks that need allocation tracking,
 * or that end the process, run in a child process and are judged by its exit status and the text
 * it writes to standard error; the others run in place. Refusals are staged with
 * fail_next_allocation_for_test, called right before the allocation that should fail.
 */
#include "core/memory.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>

namespace {

// Tracking is decided at the first allocation call, so each case runs in a
// child process that sets KV_CHECK_ALLOC first.
void start_tracking(void) {
    setenv("KV_CHECK_ALLOC", "1", 1);
    // The child may inherit a decision the parent process has already made, so it has to be
    // cleared after the variable is set and before the first allocation.
    reset_allocation_tracking_for_test();
}

TEST(memory_tracking, double_free_is_reported_and_skipped) {
    EXPECT_EXIT(
        {
            start_tracking();
            char* block = (char*)alloc_memory(32);
            free_memory(block);
            fprintf(stderr, "freed %p\n", (void*)block);
            free_memory(block);
            exit(0);
        },
        ::testing::ExitedWithCode(0), "freed (0x[0-9a-f]+)\nAllocation not found for 0x[0-9a-f]+!\n");
}

// The report prints address and sequence number. The pattern runs to the end of the output, so a
// line for a or c would fail it.
TEST(memory_tracking, leak_report_lists_exactly_the_live_blocks) {
    EXPECT_EXIT(
        {
            start_tracking();
            void* a = alloc_memory(10);              // sequence 0, freed
            void* b = alloc_zeroed_memory(4, 4);     // sequence 1, kept
            void* c = alloc_memory(8);               // sequence 2, reallocated
            void* d = realloc_memory(c, 64);         // sequence 3, kept
            free_memory(a);
            free_memory(nullptr);                    // ignored, nothing printed
            fprintf(stderr, "live %p %p\n", b, d);
            dump_allocations();
            exit(0);
        },
        ::testing::ExitedWithCode(0), "live (0x[0-9a-f]+) (0x[0-9a-f]+)\n0x[0-9a-f]+:1\n0x[0-9a-f]+:3\n$");
}

// The pattern covers the whole output: neither the free nor the report may add a line after kept.
TEST(memory_tracking, failed_reallocation_keeps_the_block_tracked) {
    EXPECT_EXIT(
        {
            start_tracking();
            void* block = alloc_memory(16);
            fail_next_allocation_for_test();
            void* none = realloc_memory(block, 64);
            fprintf(stderr, "%s\n", none ? "grew" : "kept");
            free_memory(block);                             // still known: no message
            dump_allocations();
            exit(0);
        },
        ::testing::ExitedWithCode(0), "^kept\n$");
}

// A block for bulk writing is an ordinary block: it fails as one, and what
// is written into it, across its pages made up front and its ragged ends,
// stays.
TEST(memory, a_bulk_block_keeps_what_is_written_and_fails_as_a_plain_one) {
    struct bulk_case { const char* name; int size; bool refused; bool made; };
    const bulk_case CASES[] = {
        {"a negative size", -1, false, false},
        {"a refused allocation", 1 << 20, true, false},
        {"a small block", 100, false, true},
        {"several megabytes and a ragged end", (9 << 20) + 13, false, true},
    };
    for (const bulk_case& c : CASES) {
        SCOPED_TRACE(c.name);
        if (c.refused) fail_next_allocation_for_test();
        unsigned char* block = (unsigned char*)alloc_bulk_memory(c.size);
        ASSERT_EQ(block != nullptr, c.made);
        if (!block) continue;
        // i * 31 repeats every 256 bytes; adding i >> 20 shifts it by one each megabyte, so bytes
        // a megabyte apart differ: byte 0 holds 0, byte 1048576 holds 1.
        for (int i = 0; i < c.size; i++) block[i] = (unsigned char)(i * 31 + (i >> 20));
        int wrong = 0;
        for (int i = 0; i < c.size; i++) wrong += block[i] != (unsigned char)(i * 31 + (i >> 20));
        EXPECT_EQ(wrong, 0);
        free_memory(block);
    }
}

// The call has to end the process itself; returning would let the child run off the end of the
// block, which counts as a failure.
TEST(memory, xmalloc_failure_ends_with_the_error_and_status_1) {
    EXPECT_EXIT(
        {
            fail_next_allocation_for_test();
            xmalloc(16);
        },
        ::testing::ExitedWithCode(1), "Error: Out of virtual memory");
}

TEST(memory, vector_doubles_and_bounds_its_index) {
    vector v;
    ASSERT_EQ(create_vector(&v, sizeof(int)), 1);
    EXPECT_EQ(v.capacity, 16);
    // Appends 17 and 33 find the vector full, so its capacity goes 16, 32, 64.
    for (int i = 0; i < 40; i++)
        ASSERT_EQ(append_vector(&v, &i), 1);
    EXPECT_EQ(v.count, 40);
    EXPECT_EQ(v.capacity, 64);
    EXPECT_EQ(*(int*)get_vector_item(&v, 39), 39);
    EXPECT_EQ(get_vector_item(&v, 40), nullptr);
    EXPECT_EQ(get_vector_item(&v, -1), nullptr);
    pop_vector(&v);
    EXPECT_EQ(v.count, 39);
    free_vector(&v);
    EXPECT_EQ(v.items, nullptr);
    EXPECT_EQ(v.count, 0);
    // Popping an empty vector, here one already freed, keeps the count at 0 instead of taking it
    // to -1.
    pop_vector(&v);
    EXPECT_EQ(v.count, 0);
}

TEST(memory, a_reserved_vector_takes_its_appends_in_place_and_a_refused_reserve_changes_nothing) {
    vector v;
    ASSERT_EQ(create_vector(&v, sizeof(int)), 1);
    int seven = 7;
    ASSERT_EQ(append_vector(&v, &seven), 1);
    ASSERT_EQ(reserve_vector(&v, 100), 1);
    // A reserve sets exactly the size asked for, not the next doubling, 128.
    EXPECT_EQ(v.capacity, 100);
    EXPECT_EQ(*(int*)get_vector_item(&v, 0), 7);
    const void* block = v.items;
    for (int i = 1; i < 100; i++)
        ASSERT_EQ(append_vector(&v, &i), 1);
    EXPECT_EQ(v.items, block);   // no growth up to what was reserved
    EXPECT_EQ(reserve_vector(&v, 10), 1);
    EXPECT_EQ(v.capacity, 100);  // never shrinks

    fail_next_allocation_for_test();
    EXPECT_EQ(reserve_vector(&v, 1000), 0);
    EXPECT_EQ(v.capacity, 100);
    EXPECT_EQ(v.count, 100);
    EXPECT_EQ(v.items, block);
    // 0x7fffffff items of 4 bytes would take 8589934588 bytes, which a 32-bit size can't express.
    EXPECT_EQ(reserve_vector(&v, 0x7fffffff), 0);   // more bytes than a block can hold
    EXPECT_EQ(v.capacity, 100);
    free_vector(&v);
}

}  // namespace
