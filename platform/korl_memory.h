// Hints to the system about how the game will use a block of its memory.
#pragma once

// The block is about to be written whole, megabytes at once: the pages
// that lie wholly inside it are made now, in one request, instead of one
// page fault at a time as the writes reach them. Large pages are not asked
// for: on a virtual machine that hands freed memory back to its host, a
// fresh large page costs many times what a small one does on its first
// write, and a load in a new process would pay it for every one. Nothing
// else changes; where the system cannot, nothing happens.
void korl_populate_pages(void* block, long bytes);
