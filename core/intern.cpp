/*
 * Keeps heap copies of texts in a vector and returns the stored address when an equal text comes
 * again.
 */
#include "core/intern.h"

#include "core/memory.h"

#include <string.h>

static vector interned;   // of const char*, created on first use

const char* intern_string(const char* text) {
    if (!interned.items && !create_vector(&interned, sizeof(const char*)))
        fatal_out_of_memory();
    // A linear scan, so a call costs more as the number of distinct texts grows.
    for (int i = 0; i < interned.count; i++) {
        const char* stored = ((const char**)interned.items)[i];
        if (!strcmp(stored, text))
            return stored;
    }
    size_t length = strlen(text);
    char* copy = (char*)alloc_memory((int)length + 1);
    if (!copy)
        fatal_out_of_memory();
    memcpy(copy, text, length + 1);
    append_vector(&interned, &copy);   // a failed growth still hands out the copy
    return copy;
}

void free_interned_strings(void) {
    // Each copy is its own block and must go before the vector that holds its address.
    for (int i = 0; i < interned.count; i++)
        free_memory(((char**)interned.items)[i]);
    free_vector(&interned);
}
