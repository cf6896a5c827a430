// In-place heapsort over elements of any size.
#pragma once

// Greater than 0 when a sorts after b.
typedef int (*compare_function)(const void* a, const void* b);

void heapsort(void* base, int count, int element_size, compare_function compare);
