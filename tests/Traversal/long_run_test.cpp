// A straight run of 100,000 nops under a repeated pattern node: every start
// node inside the run accepts the rest of it. The walk once went to the end
// of the run from every start node (5 * 10^9 steps here, minutes of work);
// it must now cost about what the same pattern without repetition costs, so
// this case finishes at once, and counts every start node in both matchers.
#include <gtest/gtest.h>

#include <string>

#include "Traversal/Parcours.h"
#include "Traversal/ParcoursNode.h"
#include "dotparser/graph.h"
#include "fixtures.h"

namespace {

TEST(LongRun, ARepeatedNodeAcceptsTheRestOfTheRunFromEveryStartNode) {
  const int n = 100000;
  std::string text = "digraph nops {\n";
  for (int i = 0; i < n; ++i) text += "n" + std::to_string(i) + " [inst=nop]\n";
  for (int i = 0; i + 1 < n; ++i)
    text += "n" + std::to_string(i) + " -> n" + std::to_string(i + 1) + " [childnumber=1]\n";
  text += "}\n";
  Graph* test = read_one(text);
  ASSERT_NE(test, nullptr);
  // The second pattern needs a node after the run: it never matches.
  GraphSet set(
      R"(digraph plus {
n [cond="opcode is nop", repeat="+"]
}
digraph then {
n [cond="opcode is nop", repeat="+"]
x [cond=true]
n -> x [childnumber=1]
}
)");
  for (int cl = 0; cl < 2; ++cl) {
    for (std::size_t k = 0; k < set.size(); ++k) {
      Graph* g = set[k];
      const uint64_t want = k == 0 ? n : 0;
      Parcours* w = make_parcours(g, g->root->index, g->node_count);
      EXPECT_EQ(w->match_graph(test, g->node_count, cl != 0, true, false, false).count, want);
      w->free(true);
      ParcoursNode* root = new ParcoursNode();
      ASSERT_TRUE(root->add_pattern(g, g->root, g->node_counter, cl != 0));
      EXPECT_EQ(root->match_graph(test, g->node_counter, cl != 0, false, false).count, want);
      root->free();
    }
  }
  free_graph(test);
}

}  // namespace
