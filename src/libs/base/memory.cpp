#include "base/memory.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <sys/mman.h>
#include <unistd.h>
// The C library's allocator settings and trimming, where that allocator is
// the one in use: the sanitizers bring allocators of their own, and the C
// library's malloc_trim then walks heaps that were never set up (a crash).
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define VORL_SANITIZER_ALLOCATOR 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VORL_SANITIZER_ALLOCATOR 1
#endif
#if defined(__GLIBC__) && !defined(VORL_SANITIZER_ALLOCATOR)
#define VORL_GLIBC_ALLOCATOR 1
#include <malloc.h>
#endif

#include "base/diag.h"

void exit_now(int status) {
  std::fflush(stdout);
  _exit(status);
}

void fatal_error() {
  // No allocation on this path: the message is a constant written in one call.
  std::fflush(stdout);
  static const char msg[] = "Fatal error.\n";
  std::fwrite(msg, 1, sizeof msg - 1, stderr);
  std::fflush(stderr);
  _exit(1);
}

void* malloc_or_exit(std::size_t size) {
  void* p = std::malloc(size);
  if (p == nullptr && size != 0) fatal_error();
  return p;
}

void* calloc_or_exit(std::size_t count, std::size_t size) {
  void* p = std::calloc(count, size);
  // Either factor being zero makes this an empty request, for which null is a valid answer.
  if (p == nullptr && count != 0 && size != 0) fatal_error();
  return p;
}

void* realloc_or_exit(void* ptr, std::size_t size) {
  void* p = std::realloc(ptr, size);
  if (p == nullptr && size != 0) fatal_error();
  return p;
}

namespace {
// Must not return: operator new would retry the allocation.
void on_new_failure() { fatal_error(); }
}  // namespace

void install_fatal_new_handler() { std::set_new_handler(on_new_failure); }

void return_large_blocks_when_freed() {
#ifdef VORL_GLIBC_ALLOCATOR
  // Fixing the threshold also stops it from adapting.
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
#endif
}

void give_back_freed_memory() {
#ifdef VORL_GLIBC_ALLOCATOR
  malloc_trim(0);
#endif
}

const char* give_back_pages(const char* begin, const char* end) {
  static const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t from = (reinterpret_cast<uintptr_t>(begin) + page - 1) / page * page;
  const uintptr_t to = reinterpret_cast<uintptr_t>(end) / page * page;
  if (to <= from) return begin;
  madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
  return begin + (to - reinterpret_cast<uintptr_t>(begin));
}

void keep_freed_memory() {
#ifdef VORL_GLIBC_ALLOCATOR
  // The largest block served from the heap instead of its own mapping (the
  // library's upper limit), and no giving back from the top of the heap.
  mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, -1);
#endif
}
