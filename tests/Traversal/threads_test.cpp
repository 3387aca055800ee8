// Four threads match against one compiled word and one tree at once, as the
// driver's workers do (also counting alone); each must get what a lone thread
// gets.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "Traversal/Parcours.h"
#include "Traversal/ParcoursNode.h"
#include "fixtures.h"
#include "dotparser/graph.h"

namespace {

// Four patterns that between them use lazy repetition, a regex condition, a wildcard edge, a cycle
// and a greedy repeat. The first one, lazy, is also compiled on its own into the single word.
const char* const kPatterns =
    R"(digraph lazy {
a [cond=true, repeat="+", lazyrepeat=true, getid=A]
b [cond="opcode regex 'j.*'", getid=B]
a -> b [childnumber=1]
}
digraph wild {
r [cond="opcode is cmp", getid=R]
x [cond="opcode is mov or opcode is add"]
r -> x [childnumber="?"]
}
digraph loop {
h [cond="opcode is add", getid=H]
j [cond="opcode is jnz", getid=J]
h -> j [childnumber=1]
j -> h [childnumber=2]
}
digraph run {
m [cond="opcode is mov", repeat="*"]
c [cond="opcode is cmp"]
m -> c [childnumber=1]
}
)";

// A graph of `n` instructions: straight runs, conditional jumps back and
// forward, so every pattern above finds something.
std::string make_test_graph(int n, int salt) {
  // The i / 5 term shifts the sequence, which would otherwise repeat every eight instructions.
  // With salt 0, n0 takes ops[0] (mov), n2 takes ops[14 % 8] (add) and n5 takes ops[36 % 8] (mov).
  static const char* const ops[] = {"mov", "add", "cmp", "jnz", "mov", "jmp", "add", "mov"};
  std::string s = "digraph t {\n";
  for (int i = 0; i < n; ++i)
    s += "n" + std::to_string(i) + " [inst=\"" + ops[(i * 7 + salt + i / 5) % 8] + " x\"]\n";
  for (int i = 0; i + 1 < n; ++i) {
    s += "n" + std::to_string(i) + " -> n" + std::to_string(i + 1) + " [childnumber=1]\n";
    // With n = 1500 and salt 0, n3 gets a forward edge to n39, and n119 a backward one, since 1547
    // % 1500 = 47. The last instruction gets no outgoing edge.
    if ((i + salt) % 4 == 3)
      s += "n" + std::to_string(i) + " -> n" + std::to_string((i * 13 + salt) % n) +
           " [childnumber=2]\n";
  }
  return s + "}\n";
}

TEST(TraversalThreads, SharedPatternsFromFourThreads) {
  GraphSet patterns(kPatterns);
  ASSERT_EQ(patterns.size(), 4u);
  ParcoursNode* tree = new ParcoursNode();
  uint64_t max_nodes = 0;
  for (std::size_t k = 0; k < patterns.size(); ++k) {
    Graph* g = patterns[k];
    ASSERT_TRUE(tree->add_pattern(g, g->root, g->node_counter, true));
    if (g->node_counter > max_nodes) max_nodes = g->node_counter;
  }
  Graph* first = patterns[0];
  Parcours* word = make_parcours(first, first->root->index, first->node_count);

  constexpr int kThreads = 4;
  std::vector<Graph*> tests;
  std::vector<std::string> want_tree, want_single;
  std::vector<std::map<std::string, uint64_t>> want_counts(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    tests.push_back(read_one(make_test_graph(1500, t)));
    want_tree.push_back(describe(tree->match_graph(tests[t], max_nodes, true, true, true)));
    for (const auto& e : tree->match_graph(tests[t], max_nodes, true, false, false).by_pattern)
      want_counts[t][e.first] = e.second.size();
    want_single.push_back(
        describe(word->match_graph(tests[t], first->node_count, true, true, true, false)));
    EXPECT_NE(want_tree.back().substr(0, 2), "0 ");
    EXPECT_NE(want_single.back().substr(0, 2), "0 ");
  }

  // Counting alone makes the tree's merged form at its first call, which
  // here comes from all threads at once.
  std::vector<std::string> got_tree(kThreads), got_single(kThreads);
  std::vector<std::map<std::string, uint64_t>> got_counts(kThreads);
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    workers.emplace_back([&, t] {
      for (int repeat = 0; repeat < 2; ++repeat) {
        got_counts[t] = tree->count_graph(tests[t], max_nodes, true).by_pattern;
        got_tree[t] = describe(tree->match_graph(tests[t], max_nodes, true, true, true));
        got_single[t] =
            describe(word->match_graph(tests[t], first->node_count, true, true, true, false));
      }
    });
  }
  for (std::thread& w : workers) w.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(got_tree[t], want_tree[t]) << t;
    EXPECT_EQ(got_counts[t], want_counts[t]) << t;
    EXPECT_EQ(got_single[t], want_single[t]) << t;
    free_graph(tests[t]);
  }
  word->free(true);
  tree->free();
}

}  // namespace
