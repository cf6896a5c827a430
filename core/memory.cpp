/*
 * Puts a layer over malloc, calloc, realloc and free that can keep a table of live blocks, and
 * builds the growable array on top of it. The allocating calls settle the tracking flag first,
 * then pass their result to record_block, which reads the flag directly. Freeing and reallocating
 * look the address up and take its entry out. The array gets, grows and frees its block through
 * the same wrappers, so it is tracked like other memory.
 */
#include "core/memory.h"

#include "core/run_state.h"
#include "platform/korl_audio.h"
#include "platform/korl_memory.h"
#include "platform/korl_window.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const int MAX_TRACKED_BLOCKS = 1048576;

// Live tracked blocks, oldest first; the three arrays are parallel.
// Removing an entry moves the later ones down, so the order stays the
// order of recording. The arrays are only touched while tracking is on.
struct allocation_table {
    void* pointers[MAX_TRACKED_BLOCKS];
    int   sequences[MAX_TRACKED_BLOCKS];
    int   sizes[MAX_TRACKED_BLOCKS];
    int   live_count;
    int   next_sequence;
};

static allocation_table allocations;
static int tracking = -1;   // -1 not decided yet, 0 off, 1 on
static bool fail_next;      // test hook

// The environment is read once and the answer kept until the test reset. Text that atoi reads as 0
// leaves tracking off.
static int is_tracking(void) {
    if (tracking < 0) {
        const char* value = getenv("KV_CHECK_ALLOC");
        tracking = value && atoi(value) > 0;
    }
    return tracking;
}

// Callers run is_tracking first: an undecided -1 would count as on here.
static void record_block(void* block, int size) {
    if (!block || !tracking)
        return;
    // A full table ends tracking altogether, because with a partial one free_memory would report
    // and skip every block that found no room. From here on it goes straight to free.
    if (allocations.live_count == MAX_TRACKED_BLOCKS) {
        fputs("Too many allocations to check!\n", stderr);
        tracking = 0;
        return;
    }
    int i = allocations.live_count++;
    allocations.pointers[i] = block;
    allocations.sequences[i] = allocations.next_sequence++;
    allocations.sizes[i] = size;
}

// Searches from the newest entry back, so short-lived blocks are found soon.
static int find_block(const void* block) {
    for (int i = allocations.live_count - 1; i >= 0; i--)
        if (allocations.pointers[i] == block)
            return i;
    return -1;
}

static void remove_entry(int i) {
    // With 5 live entries and i = 1, later is 3: entries 2 to 4 move to 1 to 3.
    int later = allocations.live_count - i - 1;
    memmove(&allocations.pointers[i], &allocations.pointers[i + 1], later * sizeof(void*));
    memmove(&allocations.sequences[i], &allocations.sequences[i + 1], later * sizeof(int));
    memmove(&allocations.sizes[i], &allocations.sizes[i + 1], later * sizeof(int));
    allocations.live_count--;
}

void* alloc_memory(int size) {
    is_tracking();
    if (size < 0)
        return nullptr;
    void* block = fail_next ? nullptr : malloc((size_t)size);
    // One attempt uses up the hook; a negative size returns earlier and leaves it set.
    fail_next = false;
    record_block(block, size);
    return block;
}

void* alloc_bulk_memory(int size) {
    void* block = alloc_memory(size);
    korl_populate_pages(block, size);
    return block;
}

void* alloc_zeroed_memory(int count, int element_size) {
    is_tracking();
    if (count < 0 || element_size < 0)
        return nullptr;
    long long total = (long long)count * element_size;
    void* block = calloc((size_t)count, (size_t)element_size);
    record_block(block, total > 0x7fffffff ? 0x7fffffff : (int)total);
    return block;
}

// A failed reallocation leaves the old block valid, so its entry stays.
void* realloc_memory(void* block, int size) {
    is_tracking();
    if (size <= 0) {
        if (size == 0 && block)
            free_memory(block);
        return nullptr;
    }
    // Looked up before realloc, since a success ends the old block's life.
    int entry = tracking && block ? find_block(block) : -1;
    if (tracking && block && entry < 0)
        fprintf(stderr, "Allocation not found for %p!\n", block);
    void* moved = fail_next ? nullptr : realloc(block, (size_t)size);
    fail_next = false;
    if (!moved)
        return nullptr;
    // Removing first leaves a slot for the new entry even in a full table. The block then counts
    // as the newest, with a fresh sequence number.
    if (entry >= 0)
        remove_entry(entry);
    record_block(moved, size);
    return moved;
}

void free_memory(void* block) {
    if (!is_tracking()) {
        free(block);
        return;
    }
    if (!block)
        return;
    int i = find_block(block);
    if (i < 0) {
        fprintf(stderr, "Allocation not found for %p!\n", block);
        return;
    }
    // The fill needs the recorded size, so it comes before remove_entry moves another entry into
    // slot i.
    memset(block, 0, (size_t)allocations.sizes[i]);
    remove_entry(i);
    free(block);
}

void dump_allocations(void) {
    for (int i = 0; i < allocations.live_count; i++)
        fprintf(stderr, "%p:%d\n", allocations.pointers[i], allocations.sequences[i]);
}

void reset_allocation_tracking_for_test(void) {
    tracking = -1;
    allocations.live_count = 0;
    allocations.next_sequence = 0;
}

void fail_next_allocation_for_test(void) {
    fail_next = true;
}

void* xmalloc(int size) {
    void* block = alloc_memory(size);
    if (!block)
        fatal_out_of_memory();
    return block;
}

void fatal_out_of_memory(void) {
    if (main_audio)
        korl_close_audio(main_audio);
    if (main_window)
        korl_close_gl_window(main_window);
    korl_message_box("Error", "Out of virtual memory");
    exit(1);
}

int create_vector(vector* v, int element_size) {
    v->element_size = element_size;
    v->count = 0;
    v->capacity = 16;
    v->items = alloc_memory(16 * element_size);
    if (!v->items) {
        // With capacity 0 the vector is still usable: a later append tries again with 16.
        v->capacity = 0;
        return 0;
    }
    return 1;
}

int append_vector(vector* v, const void* value) {
    // A full table doubles (from 16); past 2^30 items no block could hold it.
    if (v->count == v->capacity &&
        (v->capacity > 0x3fffffff || !reserve_vector(v, v->capacity ? v->capacity * 2 : 16)))
        return 0;
    // The address is worked out after any growth, which may have moved the items.
    memcpy((char*)v->items + (size_t)v->count * v->element_size, value, (size_t)v->element_size);
    v->count++;
    return 1;
}

void* get_vector_item(const vector* v, int index) {
    if (index < 0 || index >= v->count)
        return nullptr;
    return (char*)v->items + (size_t)index * v->element_size;
}

int reserve_vector(vector* v, int capacity) {
    if (capacity <= v->capacity)
        return 1;
    // Counted in 64 bits: 33554432 items of 64 bytes make 2^31, one more than an int holds, and
    // are refused.
    long long bytes = (long long)capacity * v->element_size;
    if (bytes > 0x7fffffff)
        return 0;
    void* grown = realloc_memory(v->items, (int)bytes);
    if (!grown)
        return 0;
    v->items = grown;
    v->capacity = capacity;
    return 1;
}

void pop_vector(vector* v) {
    if (v->count > 0)
        v->count--;
}

void free_vector(vector* v) {
    free_memory(v->items);
    v->items = nullptr;
    // element_size stays, so the emptied vector can be appended to again.
    v->capacity = 0;
    v->count = 0;
}
