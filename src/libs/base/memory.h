// Allocation that never returns failure.
//
// Running out of memory is the one failure the program does not try to
// survive: these functions, and the new-handler installed by
// install_fatal_new_handler(), write "Fatal error." on standard error and end
// the process with status 1. They are safe to call from any thread: the exit
// flushes standard output and then leaves through _exit, so no static
// destructor runs under the feet of threads that are still working.
#ifndef VORL_BASE_MEMORY_H
#define VORL_BASE_MEMORY_H

#include <cstddef>

// Writes "Fatal error.\n" on standard error and ends the process with status 1.
[[noreturn]] void fatal_error();

// Ends the process with `status` after flushing standard output, without
// running static destructors (other threads may still be running).
[[noreturn]] void exit_now(int status);

void* malloc_or_exit(std::size_t size);
void* calloc_or_exit(std::size_t count, std::size_t size);
// A null result for a zero size counts as success.
void* realloc_or_exit(void* ptr, std::size_t size);

// Makes every failing operator new end the process like the functions above,
// so standard containers share the same behaviour. Call once at start-up.
void install_fatal_new_handler();

// Has blocks of 256 KB and more given back to the system when freed. A
// program's graph is built from pieces whose large temporaries are freed as
// it grows; with the allocator's threshold left to adapt, they stay with the
// process and count against the graph (70 MB on a 7 million instruction
// program). Call once at start-up; does nothing where it cannot be done.
void return_large_blocks_when_freed();

// Gives memory that is free inside the allocator's heaps back to the system
// (the small blocks that threads have freed stay there otherwise). Costs
// about a millisecond; does nothing where it cannot be done (another C
// library, or a sanitizer's allocator).
void give_back_freed_memory();

// Gives the pages wholly inside [begin, end) back to the system, for memory
// that is still allocated but will not be read again: reading it afterwards
// gives zeros. Returns the end of the last page given back (`begin` when
// none was): where the next call for the memory after it starts, so that a
// page on the border is given back by the call that covers it whole.
const char* give_back_pages(const char* begin, const char* end);

// Keeps memory the program frees for its later allocations instead of giving
// large blocks back to the system: a run frees each test graph before it
// reads the next, and faulting the same amount in again costs more than the
// reading itself where several workers fault pages at once. Call once at
// start-up; does nothing where the C library has no such setting.
void keep_freed_memory();

#endif
