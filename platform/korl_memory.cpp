#include "platform/korl_memory.h"

#include <stdint.h>

#if defined(__linux__)
#include <sys/mman.h>
#endif

static const uintptr_t LARGE_PAGE_BYTES = (uintptr_t)2 << 20;

void korl_prefer_large_pages(void* block, long bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (!block || bytes <= 0) return;
    uintptr_t start = ((uintptr_t)block + LARGE_PAGE_BYTES - 1) & ~(LARGE_PAGE_BYTES - 1);
    uintptr_t end = ((uintptr_t)block + (uintptr_t)bytes) & ~(LARGE_PAGE_BYTES - 1);
    // Only a hint: a system without large pages refuses it, and the block
    // is then what it would have been anyway.
    if (end > start) (void)madvise((void*)start, end - start, MADV_HUGEPAGE);
#else
    (void)block;
    (void)bytes;
#endif
}
