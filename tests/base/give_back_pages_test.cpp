// Pages given back read as zeros; the bytes around them, which other work may
// still be reading, keep their values.
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

#include <gtest/gtest.h>

#include "base/memory.h"

namespace {

TEST(GiveBackPages, OnlyWholePagesInsideTheRangeAreGivenBack) {
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const std::size_t size = 8 * page;
  void* map = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(map, MAP_FAILED);
  char* bytes = static_cast<char*>(map);
  std::memset(bytes, 'x', size);

  struct Case {
    std::size_t begin, end;       // offsets given
    std::size_t zero_from, zero_to;  // what reads zero afterwards
    std::size_t returned;
  };
  const Case cases[] = {
      {page / 2, page + page / 2, 0, 0, page / 2},   // no whole page: nothing, begin back
      {page / 2, 3 * page + 7, page, 3 * page, 3 * page},
      {3 * page, 5 * page, 3 * page, 5 * page, 5 * page},  // aligned both ends
      {5 * page + 1, 8 * page, 6 * page, 8 * page, 8 * page},
  };
  for (const Case& c : cases) {
    std::memset(bytes, 'x', size);
    const char* next = give_back_pages(bytes + c.begin, bytes + c.end);
    EXPECT_EQ(next, bytes + c.returned) << c.begin << ".." << c.end;
    for (std::size_t i = 0; i < size; ++i) {
      const char want = i >= c.zero_from && i < c.zero_to ? 0 : 'x';
      if (bytes[i] != want) {
        ADD_FAILURE() << "byte " << i << " after giving back " << c.begin << ".." << c.end;
        break;
      }
    }
  }
  munmap(map, size);
}

}  // namespace
