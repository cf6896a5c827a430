// Hints to the system about how the game will use a block of its memory.
#pragma once

// The block is about to be written whole, megabytes at once: where the
// system backs memory with large pages on request, it is asked to for the
// part of the block that large pages can cover, so that the first writes
// take a few page faults instead of thousands. Nothing else changes; where
// the system cannot, nothing happens.
void korl_prefer_large_pages(void* block, long bytes);
