#include "platform/korl_memory.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <sys/mman.h>
#include <unistd.h>

#include <vector>

namespace {

// Fresh anonymous pages of a mapping, the two ragged ends of the block
// excepted: each is resident after the request and before any write, and
// still reads 0.
TEST(korl_memory, populating_makes_the_whole_pages_of_a_block_before_any_write) {
    long page = sysconf(_SC_PAGESIZE);
    ASSERT_GT(page, 0);
    const long PAGES = 64;
    unsigned char* map = (unsigned char*)mmap(nullptr, (size_t)(PAGES * page), PROT_READ | PROT_WRITE,
                                              MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(map, MAP_FAILED);
#if defined(MADV_POPULATE_WRITE)
    void* probe = mmap(nullptr, (size_t)page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(probe, MAP_FAILED);
    int refused = madvise(probe, (size_t)page, MADV_POPULATE_WRITE) != 0 && errno == EINVAL;
    munmap(probe, (size_t)page);
    if (refused) {
        munmap(map, (size_t)(PAGES * page));
        GTEST_SKIP() << "the system does not make pages on request";
    }
#else
    munmap(map, (size_t)(PAGES * page));
    GTEST_SKIP() << "the system headers know no request to make pages";
#endif
    // A block from the middle of the second page to the middle of the last.
    unsigned char* block = map + page + page / 2;
    long bytes = (PAGES - 2) * page;
    korl_populate_pages(block, bytes);
    std::vector<unsigned char> resident((size_t)PAGES);
    ASSERT_EQ(mincore(map, (size_t)(PAGES * page), resident.data()), 0);
    EXPECT_FALSE(resident[0] & 1);   // before the block
    int missing = 0;
    for (long i = 2; i < PAGES - 1; i++) missing += !(resident[(size_t)i] & 1);
    EXPECT_EQ(missing, 0);
    int written = 0;
    for (long i = 0; i < bytes; i++) written += block[i] != 0;
    EXPECT_EQ(written, 0);
    munmap(map, (size_t)(PAGES * page));
}

TEST(korl_memory, populating_nothing_or_a_sliver_is_harmless) {
    unsigned char sliver[3] = {1, 2, 3};
    korl_populate_pages(nullptr, 4096);
    korl_populate_pages(sliver, 0);
    korl_populate_pages(sliver, -5);
    korl_populate_pages(sliver, 3);
    EXPECT_EQ(sliver[0] + sliver[1] + sliver[2], 6);
}

}  // namespace
