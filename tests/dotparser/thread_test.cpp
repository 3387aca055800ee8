// The reader keeps no global state: threads reading at the same time get the
// same graphs as one thread alone.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "support.h"

namespace {

TEST(ReaderThreads, ConcurrentReadsAgree) {
  std::string text;
  for (int i = 0; i < 300; ++i) {
    // For i = 7 this is graph g7, whose node "0x7" has b as its second child and no first child.
    text += "digraph g" + std::to_string(i) + " {\n\"0x" + std::to_string(i) +
            "\" [inst=\"mov eax, ebx\", address=0x10]\nb [repeat=\"?\", getid=B]\n\"0x" + std::to_string(i) +
            "\" -> b [childnumber=2]\n}\n";
  }
  GraphList* alone = read_text(text);
  const std::string expected = describe(alone);
  free_graph_list(alone);
  // If reading failed everywhere, all results would be "null" and agree, so that case is ruled out
  // first.
  ASSERT_NE(expected, "null");

  std::vector<std::string> seen(4);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < seen.size(); ++t)
    threads.emplace_back([&, t] {
      // Each thread writes only its own element of seen, which is never resized meanwhile, so no
      // lock is needed.
      for (int round = 0; round < 5; ++round) {
        GraphList* list = read_text(text);
        seen[t] = describe(list);
        free_graph_list(list);
        // Leaving early keeps the differing text in seen for the comparison after the join.
        if (seen[t] != expected) return;
      }
    });
  for (std::thread& th : threads) th.join();
  for (const std::string& s : seen) EXPECT_EQ(s, expected);
}

}  // namespace
