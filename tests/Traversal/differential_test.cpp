// The tree matcher remembers condition results per test node, indexes the
// children of its nodes by what their conditions require, and skips siblings
// that behave like one that failed. None of it may change a count, a listed
// node, the order of results or a single diagnostic line: large random rule
// sets (many patterns sharing literal-free prefixes, conditions equal by value
// but not by identity, regular expressions that compile, that do not, and that
// fail while matching) are matched against random graphs with every switch
// and by counting alone (on the tree with siblings alike merged), and
// the results and the standard error output are compared with the plain
// transcription in reference.cpp, which evaluates every condition every time
// and tries every child.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Traversal/Parcours.h"
#include "Traversal/ParcoursNode.h"
#include "dotparser/graph.h"
#include "fixtures.h"
#include "reference.h"

namespace {

class RuleSetGenerator {
 public:
  explicit RuleSetGenerator(uint32_t seed) : rng_(seed) {}

  int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  bool chance(int percent) { return below(100) < percent; }

  std::string node_attributes() {
    static const char* const conds[] = {
        "cond=true",
        "cond=false",
        "cond=\"opcode is a\"",
        "cond=\"opcode is b\"",
        "cond=\"opcode is ja\"",
        "cond=\"op is mov\"",
        "cond=\"inst is 'a x'\"",
        "cond=\"inst is 'b y'\"",
        "cond=\"inst beginswith 'b'\"",
        "cond=\"opcode beginswith j\"",
        "cond=\"opcode beginswith ''\"",
        "cond=\"opcode regex 'j.*'\"",
        "cond=\"opcode regex 'ja|b'\"",
        "cond=\"inst regex 'mov e[a-d]x, .*'\"",
        "cond=\"opcode regex '('\"",
        "cond=\"opcode is a and opcode regex '['\"",
        "cond=\"inst regex '(a+a+)+b'\"",
        "cond=\"opcode is a or inst is 'b y'\"",
        "cond=\"( opcode is a or opcode is b ) and nfathers < 2\"",
        "cond=\"opcode is ja and basicblockend\"",
        "cond=\"opcode is mov and arg1 is _arg2\"",
        "cond=\"not ( opcode is c )\"",
        "cond=\"nchildren > 0\"",
        "cond=\"opcode is b or opcode regex 'j.*'\"",
        "cond=\"nfathers >= 2\"",
        "cond=\"nfathers == 1 and opcode is a\"",
        "cond=\"opcode beginswith j and nfathers <= 1\"",
        "cond=\"opcode beginswith m and arg2 is ecx\"",
        "label=a",
        "label=\"b y\"",
        "label=j",
    };
    static const char* const repeats[] = {
        "", "", "", "", "repeat=\"*\"", "repeat=\"+\"", "repeat=\"?\"", "repeat=2",
        "minrepeat=1, maxrepeat=2", "minrepeat=2, maxrepeat=40", "repeat=\"+\"", "minrepeat=33",
    };
    std::string attrs = conds[below(31)];
    const std::string rep = repeats[below(12)];
    if (!rep.empty()) attrs += ", " + rep;
    if (chance(15)) attrs += ", lazyrepeat=true";
    if (chance(10)) attrs += ", minchildren=1";
    if (chance(10)) attrs += ", maxfathers=1";
    if (chance(10)) attrs += ", minfathers=2";
    if (chance(50)) attrs += ", getid=" + std::string(1, static_cast<char>('A' + below(3)));
    return attrs;
  }

  // Patterns begin with one of a few literal-free nodes more often than not,
  // so that the tree merges their first letters and the nodes below get many
  // children.
  std::string pattern(const std::string& name) {
    static const char* const shared_roots[] = {"cond=true", "label=a", "cond=\"not basicblockend\"",
                                               "cond=\"true\", repeat=\"+\""};
    const int n = 1 + below(4);
    std::string s = "digraph " + name + " {\n";
    for (int i = 0; i < n; ++i) {
      const std::string attrs = (i == 0 && chance(50)) ? shared_roots[below(4)] : node_attributes();
      s += "p" + std::to_string(i) + " [" + attrs + "]\n";
    }
    std::vector<int> used(static_cast<std::size_t>(n), 0);
    auto edge = [&](int from, int to) {
      const int free_slots = 3 & ~used[static_cast<std::size_t>(from)];
      if (free_slots == 0) return;
      const int slot = (free_slots == 3) ? 1 + below(2) : (free_slots == 1 ? 1 : 2);
      used[static_cast<std::size_t>(from)] |= slot;
      std::string number = std::to_string(slot);
      if (chance(10) && (slot == 1 || (free_slots & 1) == 0)) number = "\"*\"";
      s += "p" + std::to_string(from) + " -> p" + std::to_string(to) + " [childnumber=" + number + "]\n";
    };
    for (int i = 1; i < n; ++i) edge(i - 1 - (i > 1 && chance(25) ? 1 : 0), i);
    if (chance(20)) edge(below(n), below(n));
    return s + "}\n";
  }

  // Long straight runs of few instructions, with a few side edges, back
  // edges (rings of single-father nodes among them) and joins.
  std::string long_runs() {
    static const char* const insts[] = {"a", "a", "a", "a x", "b", "c"};
    const int m = 40 + below(100);
    std::string s = "digraph t {\n";
    for (int i = 0; i < m; ++i) s += "t" + std::to_string(i) + " [inst=\"" + insts[below(6)] + "\"]\n";
    for (int i = 0; i < m; ++i) {
      if (i + 1 < m && chance(97)) {
        s += "t" + std::to_string(i) + " -> t" + std::to_string(i + 1) + " [childnumber=1]\n";
      } else if (chance(50)) {
        s += "t" + std::to_string(i) + " -> t0 [childnumber=1]\n";  // closes a ring
      }
      if (chance(4))
        s += "t" + std::to_string(i) + " -> t" + std::to_string(below(m)) + " [childnumber=2]\n";
    }
    return s + "}\n";
  }

  std::string test_graph() {
    static const char* const insts[] = {"a",  "a x", "b", "b y", "c", "ja z", "jb", "mov eax, eax",
                                        "mov ebx, ecx", "aaaaaaaaaaaaaaaaaaaaaaaaa"};
    const int m = 4 + below(20);
    std::string s = "digraph t {\n";
    for (int i = 0; i < m; ++i) s += "t" + std::to_string(i) + " [inst=\"" + insts[below(10)] + "\"]\n";
    for (int i = 0; i < m; ++i) {
      if (chance(80)) {
        const int to = (i + 1 < m && chance(70)) ? i + 1 : below(m);
        s += "t" + std::to_string(i) + " -> t" + std::to_string(to) + " [childnumber=1]\n";
      }
      if (chance(30))
        s += "t" + std::to_string(i) + " -> t" + std::to_string(below(m)) + " [childnumber=2]\n";
    }
    return s + "}\n";
  }

 private:
  std::mt19937 rng_;
};

template <class F>
std::string stderr_of(F&& f) {
  testing::internal::CaptureStderr();
  f();
  return testing::internal::GetCapturedStderr();
}

struct Totals {
  uint64_t found = 0, messages = 0;
};

void compare_rounds(RuleSetGenerator& gen, int rounds, int most_patterns, bool long_runs, Totals& totals) {
  uint64_t& found = totals.found;
  uint64_t& messages = totals.messages;
  for (int round = 0; round < rounds; ++round) {
    const int count = 1 + gen.below(most_patterns);
    // Some patterns are copies of earlier ones under another name: equal by
    // value, told apart only by the identity of their literals.
    std::string patterns;
    std::vector<std::string> bodies;
    for (int k = 0; k < count; ++k) {
      std::string body;
      if (!bodies.empty() && gen.chance(30)) {
        body = bodies[static_cast<std::size_t>(gen.below(static_cast<int>(bodies.size())))];
      } else {
        const std::string text = gen.pattern("x");
        body = text.substr(text.find('{'));
        bodies.push_back(body);
      }
      patterns += "digraph P" + std::to_string(gen.below(12)) + " " + body;
    }
    const std::string test_text = long_runs ? gen.long_runs() : gen.test_graph();
    SCOPED_TRACE(test_text + patterns);
    GraphSet set(patterns);
    Graph* test = read_one(test_text);
    ASSERT_NE(test, nullptr);
    for (int cl = 0; cl < 2; ++cl) {
      ParcoursNode* root = new ParcoursNode();
      uint64_t max_nodes = 0;
      stderr_of([&] {
        for (std::size_t k = 0; k < set.size(); ++k) {
          Graph* g = set[k];
          if (root->add_pattern(g, g->root, g->node_counter, cl != 0) && g->node_counter > max_nodes)
            max_nodes = g->node_counter;
        }
      });
      if (max_nodes == 0) max_nodes = 1;
      for (int flags = 0; flags < 4; ++flags) {
        const bool ids = flags & 1, pa = flags & 2;
        TreeResult got, want;
        const std::string got_err =
            stderr_of([&] { got = root->match_graph(test, max_nodes, cl != 0, ids, pa); });
        const std::string want_err = stderr_of(
            [&] { want = reference_tree_match_graph(*root, test, max_nodes, cl != 0, ids, pa); });
        ASSERT_EQ(describe(got), describe(want)) << "labels " << cl << ", flags " << flags;
        ASSERT_EQ(got_err, want_err) << "labels " << cl << ", flags " << flags;
        found += got.count;
        messages += got_err.size();
        if (flags == 0) {
          // Counting alone (siblings alike walked once) gives the lengths
          // of the lists and the same lines.
          TreeCounts counted;
          const std::string err = stderr_of([&] { counted = root->count_graph(test, max_nodes, cl != 0); });
          std::map<std::string, uint64_t> lengths;
          for (const auto& e : want.by_pattern)
            if (!e.second.empty()) lengths[e.first] = e.second.size();
          ASSERT_EQ(counted.by_pattern, lengths) << "labels " << cl;
          ASSERT_EQ(counted.count, want.count) << "labels " << cl;
          ASSERT_EQ(err, want_err) << "labels " << cl;
          // Counted in ranges of start nodes, the counts add up.
          TreeCounts pieces;
          const uint64_t n = test->nodes.size();
          const std::string pieces_err = stderr_of([&] {
            for (uint64_t b = 0; b < n; b += 3) {
              const TreeCounts c = root->count_starts(test, b, b + 3, max_nodes, cl != 0);
              for (const auto& e : c.by_pattern) pieces.by_pattern[e.first] += e.second;
              pieces.count += c.count;
            }
          });
          ASSERT_EQ(pieces.by_pattern, counted.by_pattern) << "labels " << cl;
          ASSERT_EQ(pieces.count, counted.count) << "labels " << cl;
          ASSERT_EQ(pieces_err, want_err) << "labels " << cl;
        }
        // Start node by start node, merged, gives the whole run.
        if (flags == 1) {
          TreeResult merged;
          const std::string err = stderr_of([&] {
            for (uint64_t k = 0; k < test->nodes.size(); ++k) {
              TreeMatches one = root->match_from(test, k, max_nodes, cl != 0, ids, pa);
              merge_tree_matches(merged.by_pattern, one);
            }
          });
          for (const auto& e : merged.by_pattern) merged.count += e.second.size();
          ASSERT_EQ(describe(merged), describe(got)) << "labels " << cl;
          ASSERT_EQ(err, got_err) << "labels " << cl;
        }
      }
      root->free();
    }
    // The single traversal, every pattern, every switch.
    for (std::size_t k = 0; k < set.size(); ++k) {
      Graph* g = set[k];
      if (g->root == nullptr) continue;
      Parcours* w = make_parcours(g, g->root->index, g->node_count);
      for (int flags = 0; flags < 16; ++flags) {
        const bool cl = flags & 1, fa = flags & 2, ids = flags & 4, pa = flags & 8;
        ParcoursResult got, want;
        const std::string got_err =
            stderr_of([&] { got = w->match_graph(test, g->node_count, cl, fa, ids, pa); });
        const std::string want_err = stderr_of(
            [&] { want = reference_match_graph(*w, test, g->node_count, cl, fa, ids, pa); });
        ASSERT_EQ(describe(got), describe(want)) << "single, flags " << flags;
        ASSERT_EQ(got_err, want_err) << "single, flags " << flags;
      }
      w->free(true);
    }
    free_graph(test);
  }
}

TEST(Differential, LargeRuleSetsMatchAsThePlainAlgorithmDoes) {
  RuleSetGenerator gen(19);
  Totals totals;
  compare_rounds(gen, 60, 45, false, totals);
  // The rule sets do match, and the failing expressions do report.
  EXPECT_GT(totals.found, 5000u);
  EXPECT_GT(totals.messages, 1000u);
}

// Repetition chains of dozens of nodes are looked up, not walked, once they
// grow long: rings, joins and taken nodes must stop them where the walk did.
TEST(Differential, LongRunsMatchAsThePlainAlgorithmDoes) {
  RuleSetGenerator gen(15);
  Totals totals;
  compare_rounds(gen, 40, 8, true, totals);
  EXPECT_GT(totals.found, 5000u);
}

}  // namespace

namespace {

// A run of 100 nodes with a jump back from t80 to t10: from the start node
// t80, B binds t10 and C's chain runs t11..t79 and must stop before t80, which
// A took; D then lands on t80 and fails. Walking on to t80 would let D bind
// t81 and match.
TEST(Differential, ATakenNodeStopsALongChain) {
  std::string test_text = "digraph t {\n";
  for (int i = 0; i < 100; ++i) test_text += "t" + std::to_string(i) + " [inst=\"a\"]\n";
  for (int i = 0; i + 1 < 100; ++i)
    test_text += "t" + std::to_string(i) + " -> t" + std::to_string(i + 1) + " [childnumber=1]\n";
  test_text += "t80 -> t10 [childnumber=2]\n}\n";
  const std::string pattern =
      R"(digraph P {
A [cond=true, root=true]
B [cond=true]
C [cond=true, repeat="+"]
D [cond=true]
A -> B [childnumber=2]
B -> C [childnumber=1]
C -> D [childnumber=1]
}
)";
  Graph* test = read_one(test_text);
  GraphSet set(pattern);
  Graph* g = set[0];
  Parcours* w = make_parcours(g, g->root->index, g->node_count);
  const ParcoursResult single = w->match_graph(test, g->node_count, true, true, false, false);
  EXPECT_EQ(describe(single), describe(reference_match_graph(*w, test, g->node_count, true, true, false, false)));
  EXPECT_EQ(single.count, 0u);
  w->free(true);
  ParcoursNode* root = new ParcoursNode();
  ASSERT_TRUE(root->add_pattern(g, g->root, g->node_counter, true));
  const TreeResult tree = root->match_graph(test, g->node_counter, true, true, false);
  EXPECT_EQ(describe(tree), describe(reference_tree_match_graph(*root, test, g->node_counter, true, true, false)));
  EXPECT_EQ(tree.count, 0u);
  root->free();
  free_graph(test);
}

}  // namespace

namespace {

// A ring of 50 single-father nodes: a chain from any of them comes round to
// its own start, which is taken, so each start node's chain holds the 50.
TEST(Differential, ARingStopsAtItsStart) {
  std::string test_text = "digraph t {\n";
  for (int i = 0; i < 50; ++i) test_text += "t" + std::to_string(i) + " [inst=\"a\"]\n";
  for (int i = 0; i < 50; ++i)
    test_text += "t" + std::to_string(i) + " -> t" + std::to_string((i + 1) % 50) + " [childnumber=1]\n";
  test_text += "}\n";
  Graph* test = read_one(test_text);
  GraphSet set(R"(digraph P {
n [cond=true, repeat="+"]
m [cond=true]
n -> m [childnumber=1]
}
)");
  Graph* g = set[0];
  for (int cl = 0; cl < 2; ++cl) {
    Parcours* w = make_parcours(g, g->root->index, g->node_count);
    const ParcoursResult single = w->match_graph(test, g->node_count, cl != 0, true, false, false);
    EXPECT_EQ(describe(single),
              describe(reference_match_graph(*w, test, g->node_count, cl != 0, true, false, false)));
    w->free(true);
    ParcoursNode* root = new ParcoursNode();
    ASSERT_TRUE(root->add_pattern(g, g->root, g->node_counter, cl != 0));
    const TreeResult tree = root->match_graph(test, g->node_counter, cl != 0, false, false);
    EXPECT_EQ(describe(tree),
              describe(reference_tree_match_graph(*root, test, g->node_counter, cl != 0, false, false)));
    root->free();
  }
  // Counting alone keeps where chains from start nodes end and serves the
  // next start nodes of a chain from it: on a ring each start node's chain
  // is its own. The first pattern finds nothing, the second finds the 50
  // chains of 50 nodes and the third none of them, from any start node.
  GraphSet counted(R"(digraph P {
n [cond=true, repeat="+"]
m [cond=true]
n -> m [childnumber=1]
}
digraph Q {
n [cond="opcode is a", minrepeat=50]
}
digraph R {
n [cond="opcode is a", minrepeat=51]
}
)");
  ParcoursNode* root = new ParcoursNode();
  for (std::size_t k = 0; k < counted.size(); ++k)
    ASSERT_TRUE(root->add_pattern(counted[k], counted[k]->root, counted[k]->node_counter, true));
  const TreeCounts counts = root->count_graph(test, 2, true);
  const TreeResult want = reference_tree_match_graph(*root, test, 2, true, false, false);
  EXPECT_EQ(counts.count, want.count);
  EXPECT_EQ(counts.by_pattern, (std::map<std::string, uint64_t>{{"Q", 50}}));
  root->free();
  free_graph(test);
}

// A run of 60 nodes, t0..t59, with a jump from t45 back to t30: a chain stops
// before t30 (two fathers) and at t45 (two children), so from tk it ends at
// t29, t45 or t59. Counting alone keeps where the chains from start nodes end
// and serves other start nodes of a run from it, or a walk that runs into a
// known part; the lengths must be those the walk counts: at least 10 from
// t0..t20, t30..t36 and t46..t50, at least 25 from t0..t5, 30 from t0. The
// nodes are written first to last, then last to first, so that start nodes
// come in both orders.
TEST(Differential, ChainsFromStartNodesCountAsWalked) {
  GraphSet set(R"(digraph Ten {
n [cond="opcode is a", minrepeat=10]
}
digraph TwentyFive {
n [cond="opcode is a", minrepeat=25]
}
digraph Thirty {
n [cond="opcode is a", minrepeat=30]
}
)");
  ParcoursNode* root = new ParcoursNode();
  for (std::size_t k = 0; k < set.size(); ++k)
    ASSERT_TRUE(root->add_pattern(set[k], set[k]->root, set[k]->node_counter, true));
  for (int reversed = 0; reversed < 2; ++reversed) {
    std::string test_text = "digraph t {\n";
    for (int k = 0; k < 60; ++k)
      test_text += "t" + std::to_string(reversed ? 59 - k : k) + " [inst=\"a\"]\n";
    for (int i = 0; i + 1 < 60; ++i)
      test_text += "t" + std::to_string(i) + " -> t" + std::to_string(i + 1) + " [childnumber=1]\n";
    test_text += "t45 -> t30 [childnumber=2]\n}\n";
    Graph* test = read_one(test_text);
    const TreeCounts counts = root->count_graph(test, 2, true);
    const TreeResult want = reference_tree_match_graph(*root, test, 2, true, false, false);
    std::map<std::string, uint64_t> lengths;
    for (const auto& e : want.by_pattern) lengths[e.first] = e.second.size();
    EXPECT_EQ(counts.by_pattern, lengths) << reversed;
    EXPECT_EQ(lengths, (std::map<std::string, uint64_t>{{"Ten", 21 + 7 + 5}, {"TwentyFive", 6}, {"Thirty", 1}}));
    free_graph(test);
  }
  root->free();
}

}  // namespace

namespace {

// Roots that may match zero times: the one-node pattern matches (zero times)
// at every start node and is never left out; the other leads on from the same
// start node and is left out only where neither its own condition nor the
// next one can hold (t0: inst b, opcode b), and tried where the next one can
// (t1: opcode c) or its own can (t2: inst a).
TEST(Differential, RootsThatMayMatchZeroTimes) {
  const std::string patterns =
      R"(digraph alone {
p0 [label=a, repeat="?"]
}
digraph on {
p0 [label=a, repeat="?"]
p1 [cond="opcode is c"]
p0 -> p1 [childnumber=1]
}
digraph x1 {
p0 [cond="opcode is x"]
}
digraph x2 {
p0 [cond="opcode is y"]
}
digraph x3 {
p0 [cond="opcode is z"]
}
)";
  Graph* test = read_one(R"(digraph t {
t0 [inst=b]
t1 [inst=c]
t2 [inst=a]
t0 -> t1 [childnumber=1]
}
)");
  GraphSet set(patterns);
  ParcoursNode* root = new ParcoursNode();
  uint64_t max_nodes = 0;
  for (std::size_t k = 0; k < set.size(); ++k) {
    Graph* g = set[k];
    ASSERT_TRUE(root->add_pattern(g, g->root, g->node_counter, true));
    if (g->node_counter > max_nodes) max_nodes = g->node_counter;
  }
  const TreeResult got = root->match_graph(test, max_nodes, true, true, false);
  EXPECT_EQ(describe(got), describe(reference_tree_match_graph(*root, test, max_nodes, true, true, false)));
  EXPECT_EQ(got.by_pattern.at("alone").size(), 3u);
  EXPECT_EQ(got.by_pattern.at("on").size(), 1u);
  root->free();
  free_graph(test);
}

}  // namespace
