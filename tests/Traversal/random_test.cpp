// Random patterns against random test graphs: the library's matchers must
// give exactly what the plain transcription in reference.cpp gives (which
// copies the branch state instead of cutting it back), and one pattern must
// be counted alike by the single traversal and by a tree holding only it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Traversal/Parcours.h"
#include "Traversal/ParcoursNode.h"
#include "fixtures.h"
#include "dotparser/graph.h"
#include "reference.h"

namespace {

struct Generated {
  std::string text;
  bool wildcard = false;
};

// Builds pattern and test graphs as text from one random stream. A draw moves that stream on, so
// adding, dropping or reordering one changes the graphs made after it, even with the same seed.
class Generator {
 public:
  explicit Generator(uint32_t seed) : rng_(seed) {}

  // Gives 0 to n - 1, so n must be at least 1. The standard leaves the distribution's algorithm
  // open, so one seed can give different graphs with another standard library.
  int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  bool chance(int percent) { return below(100) < percent; }

  Generated pattern(const std::string& name, bool allow_wildcard) {
    static const char* const conds[] = {
        "cond=true",
        "cond=\"opcode is a\"",
        "cond=\"opcode is b\"",
        "cond=\"not ( opcode is c )\"",
        "cond=\"opcode is a or opcode is b\"",
        "cond=\"nfathers < 2\"",
        "cond=\"nchildren > 0\"",
        "label=a",
        "label=b",
    };
    // Three of the ten entries are blank, so about 30% of the nodes carry no repeat attribute.
    static const char* const repeats[] = {
        "", "", "", "repeat=\"*\"", "repeat=\"+\"", "repeat=\"?\"", "repeat=2", "repeat=0",
        "minrepeat=2, maxrepeat=3", "minrepeat=1, maxrepeat=2",
    };
    const int n = 1 + below(5);
    Generated g;
    std::string s = "digraph " + name + " {\n";
    for (int i = 0; i < n; ++i) {
      std::string attrs = conds[below(9)];
      const std::string rep = repeats[below(10)];
      if (!rep.empty()) attrs += ", " + rep;
      if (chance(20)) attrs += ", lazyrepeat=true";
      if (chance(10)) attrs += ", minchildren=1";
      if (chance(10)) attrs += ", maxchildren=1";
      if (chance(10)) attrs += ", minfathers=" + std::to_string(1 + below(2));
      if (chance(10)) attrs += ", maxfathers=1";
      if (chance(50)) attrs += ", getid=" + std::string(1, static_cast<char>('A' + below(3)));
      s += "p" + std::to_string(i) + " [" + attrs + "]\n";
    }
    std::vector<int> used(static_cast<std::size_t>(n), 0);  // bit 0: slot 1, bit 1: slot 2
    auto edge = [&](int from, int to) {
      // Slot numbers double as bits: with slot 1 taken, used is 1 and 3 & ~1 leaves 2, so the edge
      // must go to slot 2. A node with both slots taken drops the edge silently, which can leave
      // its target unreachable.
      const int free_slots = 3 & ~used[static_cast<std::size_t>(from)];
      if (free_slots == 0) return;
      int slot = (free_slots == 3) ? 1 + below(2) : (free_slots == 1 ? 1 : 2);
      used[static_cast<std::size_t>(from)] |= slot;
      std::string number = std::to_string(slot);
      // A wildcard takes the first free slot, like an edge without number.
      if (allow_wildcard && chance(15) && (slot == 1 || (free_slots & 1) == 0)) {
        // Slot 2 drawn while slot 1 is free keeps its number: a wildcard there would land in slot
        // 1 while used marks slot 2, and a later edge could claim slot 1 again.
        number = chance(50) ? "\"?\"" : "\"*\"";
        g.wildcard = true;
      }
      s += "p" + std::to_string(from) + " -> p" + std::to_string(to) + " [childnumber=" +
           number + "]\n";
    };
    for (int i = 1; i < n; ++i) {
      if (chance(4)) continue;  // sometimes a node the walk cannot reach
      // The source has a lower number than i, so these edges alone form no cycle; the extra ones
      // below can add loops, self-edges and second parents.
      edge(below(i), i);
    }
    for (int extra = below(3); extra > 0; --extra) edge(below(n), below(n));
    s += "}\n";
    g.text = s;
    return g;
  }

  std::string test_graph() {
    static const char* const insts[] = {"a", "a x", "b", "c", "b y", "a z"};
    const int m = 3 + below(23);
    std::string s = "digraph t {\n";
    for (int i = 0; i < m; ++i)
      s += "t" + std::to_string(i) + " [inst=\"" + insts[below(6)] + "\"]\n";
    for (int i = 0; i < m; ++i) {
      if (chance(75)) {
        // Favouring the next node builds the straight runs that repeats need. The last node has no
        // successor and draws from all nodes, itself included.
        const int to = (i + 1 < m && chance(60)) ? i + 1 : below(m);
        s += "t" + std::to_string(i) + " -> t" + std::to_string(to) + " [childnumber=1]\n";
      }
      if (chance(30)) {
        s += "t" + std::to_string(i) + " -> t" + std::to_string(below(m)) + " [childnumber=2]\n";
      }
    }
    s += "}\n";
    return s;
  }

 private:
  std::mt19937 rng_;
};

TEST(RandomMatching, LibraryAgreesWithThePlainAlgorithm) {
  Generator gen(20261222);
  uint64_t single_found = 0, tree_found = 0, listed = 0;
  for (int round = 0; round < 150; ++round) {
    std::vector<Generated> patterns;
    const int count = 1 + gen.below(6);
    // Up to six patterns share four names, so a batch often repeats a name, and with five or more
    // it must. This exercises the merging of results under one name.
    for (int k = 0; k < count; ++k)
      patterns.push_back(gen.pattern("P" + std::to_string(gen.below(4)), true));
    const std::string test_text = gen.test_graph();
    Graph* test = read_one(test_text);
    ASSERT_NE(test, nullptr);
    std::string all = test_text;
    for (const Generated& p : patterns) all += p.text;
    SCOPED_TRACE(all);

    std::vector<std::unique_ptr<GraphSet>> sets;
    for (const Generated& p : patterns) sets.emplace_back(new GraphSet(p.text));

    // Single traversal, every pattern, every switch.
    for (const auto& set : sets) {
      Graph* g = (*set)[0];
      Parcours* w = make_parcours(g, g->root->index, g->node_count);
      // The four low bits are the four switches: flags 5 (4 + 1) checks labels and gathers ids,
      // with find_all and print_all off.
      for (int flags = 0; flags < 16; ++flags) {
        const bool cl = flags & 1, fa = flags & 2, ids = flags & 4, pa = flags & 8;
        const ParcoursResult got = w->match_graph(test, g->node_count, cl, fa, ids, pa);
        const ParcoursResult want = reference_match_graph(*w, test, g->node_count, cl, fa, ids, pa);
        ASSERT_EQ(describe(got), describe(want)) << "single, flags " << flags;
        single_found += got.count;
      }
      w->free(true);
    }

    // One tree per label mode holding the whole batch.
    for (int cl = 0; cl < 2; ++cl) {
      ParcoursNode* root = new ParcoursNode();
      uint64_t max_nodes = 0;
      // Google Test allows one stderr capture at a time, so this one must end before another
      // begins.
      testing::internal::CaptureStderr();  // incomplete patterns are reported
      for (const auto& set : sets) {
        Graph* g = (*set)[0];
        // One limit serves the whole tree, so it has to be the largest node_counter among the
        // patterns added.
        if (root->add_pattern(g, g->root, g->node_counter, cl != 0) && g->node_counter > max_nodes)
          max_nodes = g->node_counter;
      }
      testing::internal::GetCapturedStderr();
      for (int flags = 0; flags < 4; ++flags) {
        const bool ids = flags & 1, pa = flags & 2;
        const TreeResult got = root->match_graph(test, max_nodes, cl != 0, ids, pa);
        const TreeResult want = reference_tree_match_graph(*root, test, max_nodes, cl != 0, ids, pa);
        ASSERT_EQ(describe(got), describe(want)) << "tree, labels " << cl << ", flags " << flags;
        tree_found += got.count;
        // An entry holds a whole node list, so m.size() adds 1 for a list of three nodes.
        for (const auto& e : got.by_pattern)
          for (const Match& m : e.second) listed += m.size();
      }
      root->free();
    }
    free_graph(test);
  }
  // The random cases do find things, and list nodes.
  std::printf("single matches %llu, tree matches %llu, listed entries %llu\n",
              static_cast<unsigned long long>(single_found),
              static_cast<unsigned long long>(tree_found), static_cast<unsigned long long>(listed));
  // Two matchers that find nothing also agree, so these floors keep the test from passing on empty
  // results.
  EXPECT_GT(single_found, 1000u);
  EXPECT_GT(tree_found, 1000u);
  EXPECT_GT(listed, 1000u);
}

TEST(RandomMatching, SingleTraversalAndOnePatternTreeCountAlike) {
  Generator gen(7);
  int compared = 0;
  for (int round = 0; round < 300; ++round) {
    const Generated p = gen.pattern("P", false);
    const std::string test_text = gen.test_graph();
    SCOPED_TRACE(p.text + test_text);
    GraphSet set(p.text);
    Graph* g = set[0];
    Graph* test = read_one(test_text);
    for (int cl = 0; cl < 2; ++cl) {
      ParcoursNode* root = new ParcoursNode();
      testing::internal::CaptureStderr();
      const bool added = root->add_pattern(g, g->root, g->node_counter, cl != 0);
      testing::internal::GetCapturedStderr();
      if (added) {
        Parcours* w = make_parcours(g, g->root->index, g->node_count);
        // find_all has to be on: the tree tries every start node, while the single traversal would
        // otherwise stop at a count of 1. With one pattern in the tree, a start node adds at most
        // one match on either side.
        EXPECT_EQ(w->match_graph(test, g->node_count, cl != 0, true, false, false).count,
                  root->match_graph(test, g->node_counter, cl != 0, false, false).count);
        w->free(true);
        // Counts label modes, not rounds: 300 rounds give at most 600, and the floor below asks
        // for more than two thirds of that.
        ++compared;
      }
      root->free();
    }
    free_graph(test);
  }
  // Most random patterns are complete, so most rounds compare something.
  EXPECT_GT(compared, 400);
}

}  // namespace
