// Allocation wrappers, the one fatal out-of-memory ending, and the growable
// array of the game's code.
//
// With KV_CHECK_ALLOC above 0 every live block is tracked: a free of an
// unknown address (a double free) is reported and skipped, freed blocks are
// zero-filled first, and dump_allocations lists what was never freed.
#pragma once

void* alloc_memory(int size);                          // none on failure or a negative size
void* alloc_zeroed_memory(int count, int element_size);
// alloc_memory for a block of megabytes that the caller writes whole
// straight away: its pages are made at once, so that the writing takes no
// page fault per page.
void* alloc_bulk_memory(int size);
void* realloc_memory(void* block, int size);           // none on failure; the old block stays valid and tracked
void  free_memory(void* block);                        // none is ignored
void  dump_allocations(void);                          // "%p:%d\n" per live tracked block, on stderr
void* xmalloc(int size);                               // never none
[[noreturn]] void fatal_out_of_memory(void);           // "Out of virtual memory", status 1

// Test hooks: decide tracking again at the next call and forget every
// entry; make the next allocation or reallocation fail.
void reset_allocation_tracking_for_test(void);
void fail_next_allocation_for_test(void);

// The growable array: capacity 16 at creation, doubled when full; elements
// are copied in by value.
struct vector {
    void* items;        // count elements back to back
    int   capacity;     // elements the block holds
    int   count;        // elements in use
    int   element_size; // bytes per element
};

int   create_vector(vector* v, int element_size);   // 1, or 0 when out of memory
int   append_vector(vector* v, const void* value);  // 1, or 0 when the growth failed (nothing appended)
void* get_vector_item(const vector* v, int index);  // none outside 0..count-1
void  pop_vector(vector* v);                        // drops the last element, never below 0
// Grows the block to hold at least capacity elements (never shrinks it), so
// that appends up to there allocate nothing. 1, or 0 when out of memory (the
// vector then as it was).
int   reserve_vector(vector* v, int capacity);
void  free_vector(vector* v);
