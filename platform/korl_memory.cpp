#include "platform/korl_memory.h"

#include <stdint.h>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

void korl_populate_pages(void* block, long bytes) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    if (!block || bytes <= 0) return;
    long page = sysconf(_SC_PAGESIZE);
    if (page <= 0) return;
    uintptr_t start = ((uintptr_t)block + (uintptr_t)page - 1) & ~((uintptr_t)page - 1);
    uintptr_t end = ((uintptr_t)block + (uintptr_t)bytes) & ~((uintptr_t)page - 1);
    // Only a hint: a system that does not know the request refuses it, and
    // the pages are then made by the writes as they would have been anyway.
    if (end > start) (void)madvise((void*)start, end - start, MADV_POPULATE_WRITE);
#else
    (void)block;
    (void)bytes;
#endif
}
