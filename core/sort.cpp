/*
 * Sorts an array in place by building a heap with its greatest element first, then repeatedly
 * moving that element behind the shrinking heap; equal elements may change order.
 */
#include "core/sort.h"

static void swap_elements(unsigned char* a, unsigned char* b, int size) {
    for (int k = 0; k < size; k++) {
        unsigned char t = a[k];
        a[k] = b[k];
        b[k] = t;
    }
}

static void sift_down(unsigned char* base, int i, int n, int size, compare_function compare) {
    for (;;) {
        int c = 2 * i + 1;
        if (c >= n)
            return;
        // Picks the greater child; the bounds test keeps compare inside the heap.
        if (c + 1 < n && compare(base + (long)(c + 1) * size, base + (long)c * size) > 0)
            c++;
        if (compare(base + (long)c * size, base + (long)i * size) <= 0)
            return;
        swap_elements(base + (long)c * size, base + (long)i * size, size);
        i = c;
    }
}

void heapsort(void* base, int count, int element_size, compare_function compare) {
    unsigned char* bytes = (unsigned char*)base;
    // Starts at the last element with a child: index 1 for five elements.
    for (int i = count / 2 - 1; i >= 0; i--)
        sift_down(bytes, i, count, element_size, compare);
    for (int n = count - 1; n > 0; n--) {
        swap_elements(bytes, bytes + (long)n * element_size, element_size);
        sift_down(bytes, 0, n, element_size, compare);
    }
}
