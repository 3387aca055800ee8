// The pattern tree: insertion of words, its DOT text, and the tree matcher.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Traversal/Parcours.h"
#include "Traversal/ParcoursNode.h"
#include "node_info/condition.h"
#include "fixtures.h"
#include "dotparser/graph.h"

namespace {

// A tree with the patterns added one by one, each from its own read of its
// text, as the driver adds the graphs of several files.
struct Tree {
  Tree(const std::vector<std::string>& patterns, bool check_labels) {
    for (const std::string& text : patterns) {
      sets.emplace_back(new GraphSet(text));
      for (std::size_t g = 0; g < sets.back()->size(); ++g) {
        Graph* graph = (*sets.back())[g];
        const bool r = root->add_pattern(graph, graph->root, graph->node_counter, check_labels);
        added += r ? "1" : "0";
        if (r && graph->node_counter > max_nodes) max_nodes = graph->node_counter;
      }
    }
  }
  ~Tree() {
    // The driver frees the pattern graphs before the tree.
    sets.clear();
    root->free();
  }
  TreeResult match(const Graph* test, bool check_labels, bool get_ids, bool print_all) const {
    return root->match_graph(test, max_nodes, check_labels, get_ids, print_all);
  }
  std::vector<std::unique_ptr<GraphSet>> sets;
  ParcoursNode* root = new ParcoursNode();
  uint64_t max_nodes = 0;
  std::string added;
};

std::string dec(uint64_t v) { return std::to_string(v); }
std::string hex(const void* p) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%" PRIx32,
                static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)));
  return buf;
}

const char* const kP1 = "digraph P1 {\nr []\na []\nr -> a [childnumber=1]\n}\n";
const char* const kP2 = "digraph P2 {\nr []\nb []\nr -> b [childnumber=2]\n}\n";

TEST(ParcoursNodeTree, WorkedExampleShapeAndDot) {
  Tree t({kP1, kP2, kP1}, true);
  EXPECT_EQ(t.added, "110");
  const ParcoursNode& root = *t.root;
  EXPECT_EQ(root.dot_id, 0u);
  EXPECT_EQ(root.mot, nullptr);
  ASSERT_EQ(root.fils.size(), 1u);
  const ParcoursNode& r = *root.fils[0];
  EXPECT_FALSE(r.feuille);
  ASSERT_EQ(r.fils.size(), 2u);
  const ParcoursNode& a = *r.fils[0];
  const ParcoursNode& b = *r.fils[1];
  EXPECT_TRUE(a.feuille);
  EXPECT_TRUE(b.feuille);
  EXPECT_EQ(a.name, "P1");
  EXPECT_EQ(b.name, "P2");
  EXPECT_TRUE(a.fils.empty());
  EXPECT_NE(a.dot_id, 0u);
  EXPECT_NE(a.dot_id, b.dot_id);
  // The tree's node holds a reference besides its letter's.
  EXPECT_EQ(a.mot->condition->ref_count, 3u);

  const std::string want =
      "digraph G {\n\"0\" [label=\"0\"]\n"
      "\"0\" -> \"" + dec(r.dot_id) + "\" [label=\"1:?str_beginswith:r\"]\n"
      "\"" + dec(r.dot_id) + "\" [label=\"" + hex(reinterpret_cast<void*>(r.dot_id)) + " " +
      hex(r.mot->condition) + "\"]\n"
      "\"" + dec(r.dot_id) + "\" -> \"" + dec(a.dot_id) + "\" [label=\"-0> 2:?str_beginswith:a\"]\n"
      "\"" + dec(a.dot_id) + "\" [label=\"F " + hex(reinterpret_cast<void*>(a.dot_id)) + " " +
      hex(a.mot->condition) + "\"]\n"
      "\"" + dec(r.dot_id) + "\" -> \"" + dec(b.dot_id) + "\" [label=\"-1> 2:?str_beginswith:b\"]\n"
      "\"" + dec(b.dot_id) + "\" [label=\"F " + hex(reinterpret_cast<void*>(b.dot_id)) + " " +
      hex(b.mot->condition) + "\"]\n"
      "\n}";
  EXPECT_EQ(root.dotString(), want);
}

TEST(ParcoursNodeTree, DuplicateTakesTheNewName) {
  Tree t({"digraph first {\na [cond=true]\n}\n", "digraph second {\na [cond=true]\n}\n"}, true);
  EXPECT_EQ(t.added, "10");
  ASSERT_EQ(t.root->fils.size(), 1u);
  EXPECT_EQ(t.root->fils[0]->name, "second");
}

TEST(ParcoursNodeTree, WildcardEdgeBecomesTwoLeaves) {
  Tree t({"digraph W {\nr [cond=true]\nx [cond=true]\ny [cond=true]\n"
          "r -> x [childnumber=\"?\"]\nx -> y [childnumber=1]\n}\n"},
         true);
  EXPECT_EQ(t.added, "1");
  ASSERT_EQ(t.root->fils.size(), 1u);
  const ParcoursNode& r = *t.root->fils[0];
  ASSERT_EQ(r.fils.size(), 2u);
  for (uint8_t c = 0; c < 2; ++c) {
    const ParcoursNode& x = *r.fils[c];
    EXPECT_EQ(x.mot->child_number, c);
    EXPECT_FALSE(x.mot->child_wildcard);
    EXPECT_FALSE(x.feuille);
    ASSERT_EQ(x.fils.size(), 1u);
    EXPECT_TRUE(x.fils[0]->feuille);
    EXPECT_EQ(x.fils[0]->name, "W");
  }
  // Each tree node owns its own letter.
  EXPECT_NE(r.fils[0]->mot, r.fils[1]->mot);
  EXPECT_NE(r.fils[0]->fils[0]->mot, r.fils[1]->fils[0]->mot);
  EXPECT_EQ(r.fils[0]->fils[0]->mot->condition, r.fils[1]->fils[0]->mot->condition);
}

TEST(ParcoursNodeTree, RefusedPatterns) {
  struct Case {
    const char* what;
    const char* text;
  };
  const Case cases[] = {
      {"unreachable node", "digraph I {\na []\nb []\n}\n"},
      {"no node at all", "digraph E {\n}\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::internal::CaptureStderr();
    Tree t({c.text}, true);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "WARNING: Graph is not complete (hint: the patterns need to be connected graphs, "
              "from the root node).\n");
    EXPECT_EQ(t.added, "0");
    EXPECT_TRUE(t.root->fils.empty());
  }
}

TEST(ParcoursNodeTree, EmptyTree) {
  ParcoursNode* root = new ParcoursNode();
  EXPECT_EQ(root->dotString(), "digraph G {\n\"0\" [label=\"0\"]\n\n}");
  Graph* test = read_one("digraph t {\na []\nb []\na -> b [childnumber=1]\n}\n");
  const TreeResult r = root->match_graph(test, 0, true, true, false);
  EXPECT_EQ(r.count, 0u);
  EXPECT_TRUE(r.by_pattern.empty());
  free_graph(test);
  root->free();
}

const char* const kLine =
    "digraph line {\nn1 [inst=\"a 1\"]\nn2 [inst=\"a 2\"]\nn3 [inst=\"a 3\"]\nn4 [inst=\"a 4\"]\n"
    "n5 [inst=\"a 5\"]\nn6 [inst=\"b 6\"]\nn1 -> n2 [childnumber=1]\nn2 -> n3 [childnumber=1]\n"
    "n3 -> n4 [childnumber=1]\nn4 -> n5 [childnumber=1]\nn5 -> n6 [childnumber=1]\n}\n";
const char* const kTriangle =
    "digraph t {\nt0 [inst=\"a\"]\nt1 [inst=\"b\"]\nt2 [inst=\"c\"]\n"
    "t0 -> t1 [childnumber=1]\nt0 -> t2 [childnumber=2]\nt1 -> t2 [childnumber=1]\n}\n";
const char* const kFork =
    "digraph fork {\ns [inst=\"c\"]\na1 [inst=\"a\"]\na2 [inst=\"a\"]\nb1 [inst=\"b\"]\n"
    "b2 [inst=\"b\"]\ns -> a1 [childnumber=1]\ns -> a2 [childnumber=2]\n"
    "a1 -> b1 [childnumber=1]\na2 -> b2 [childnumber=1]\n}\n";

const char* const kW2 =
    "digraph W2 {\nr [cond=true]\nx [cond=\"opcode is a\", getid=X]\n"
    "y [cond=\"opcode is b\", getid=Y]\nr -> x [childnumber=\"?\"]\nx -> y [childnumber=1]\n}\n";

TEST(ParcoursNodeMatch, Table) {
  struct Case {
    const char* what;
    std::vector<std::string> patterns;
    bool check_labels;
    const char* added;
    const char* test;
    bool get_ids, print_all;
    const char* want;
  };
  const Case cases[] = {
      {"worked example: one empty Match per pattern",
       {kP1, kP2},
       true,
       "11",
       "digraph t {\ns [inst=r]\nx [inst=a]\ny [inst=b]\ns -> x [childnumber=1]\n"
       "s -> y [childnumber=2]\n}\n",
       true,
       false,
       "2 | P1: {} | P2: {}"},
      {"literal conditions of two reads never merge",
       {"digraph L {\na [cond=\"opcode is a\"]\n}\n", "digraph L {\na [cond=\"opcode is a\"]\n}\n"},
       true, "11", kTriangle, true, false, "2 | L: {} {}"},
      {"labels off: the second read is a duplicate",
       {"digraph L {\na [cond=\"opcode is a\"]\n}\n", "digraph L {\na [cond=\"opcode is a\"]\n}\n"},
       false, "10", kTriangle, true, false, "3 | L: {} {} {}"},
      {"labels off: conditions do not tell patterns apart",
       {"digraph L {\na [cond=\"opcode is a\"]\n}\n", "digraph M {\na [cond=\"opcode is b\"]\n}\n"},
       false, "10", kTriangle, true, false, "3 | M: {} {} {}"},
      {"same-name patterns share one list",
       {"digraph S {\na [cond=\"opcode is a\", getid=A]\n}\n",
        "digraph S {\nb [cond=\"opcode is b\", getid=B]\n}\n"},
       true, "11", kLine, true, false,
       "6 | S: {A=[n1]} {A=[n2]} {A=[n3]} {A=[n4]} {A=[n5]} {B=[n6]}"},
      {"a prefix of another pattern",
       {"digraph Short {\na [getid=A]\n}\n",
        "digraph Long {\na [getid=A]\nb [getid=B]\na -> b [childnumber=1]\n}\n"},
       false, "11", kTriangle, true, false,
       "5 | Long: {A=[t0] B=[t1]} {A=[t1] B=[t2]} | Short: {A=[t0]} {A=[t1]} {A=[t2]}"},
      {"wildcard edge: two matches from one start node",
       {"digraph W {\nr [cond=true]\nx [cond=\"opcode is a\", getid=X]\n"
        "r -> x [childnumber=\"?\"]\n}\n"},
       true, "1", kFork, true, false, "2 | W: {X=[a1]} {X=[a2]}"},
      {"wildcard edge followed by more nodes, added twice",
       {kW2, kW2},
       true, "11", kFork, true, false,
       "4 | W2: {X=[a1] Y=[b1]} {X=[a2] Y=[b2]} {X=[a1] Y=[b1]} {X=[a2] Y=[b2]}"},
      {"wildcard edge followed by more nodes, duplicate without labels",
       {kW2, kW2},
       false, "10", kFork, true, false, "2 | W2: {X=[a1] Y=[b1]} {X=[a2] Y=[b2]}"},
      {"two wildcard edges in a row",
       {"digraph W3 {\nr [cond=true]\nx [cond=true, getid=X]\ny [cond=true, getid=Y]\n"
        "r -> x [childnumber=\"?\"]\nx -> y [childnumber=\"*\"]\n}\n"},
       true, "1",
       "digraph t {\ns []\na1 []\na2 []\nb1 []\nb2 []\ns -> a1 [childnumber=1]\n"
       "s -> a2 [childnumber=2]\na1 -> b1 [childnumber=1]\na1 -> b2 [childnumber=2]\n}\n",
       true, false, "2 | W3: {X=[a1] Y=[b1]} {X=[a1] Y=[b2]}"},
      {"print-all lists the whole chain of a repeated node",
       {"digraph P {\npa [cond=\"opcode is a\", repeat=\"+\"]\npb [cond=\"opcode is b\"]\n"
        "pa -> pb [childnumber=1]\n}\n"},
       true, "1", kLine, true, true,
       "5 | P: {pa=[n1,n2,n3,n4,n5] pb=[n6]} {pa=[n2,n3,n4,n5] pb=[n6]} {pa=[n3,n4,n5] pb=[n6]} "
       "{pa=[n4,n5] pb=[n6]} {pa=[n5] pb=[n6]}"},
      {"ids off: empty Matches still counted",
       {"digraph P {\npa [cond=\"opcode is a\", repeat=\"+\", getid=A]\npb [cond=\"opcode is b\"]\n"
        "pa -> pb [childnumber=1]\n}\n"},
       true, "1", kLine, false, false, "5 | P: {} {} {} {} {}"},
      {"a Match that lists no node is kept",
       {"digraph Z {\nz [cond=\"opcode is b\", repeat=\"?\", getid=Z]\n"
        "w [cond=\"opcode is a\"]\nz -> w [childnumber=1]\n}\n"},
       true, "1", kLine, true, false, "5 | Z: {} {} {} {} {}"},
      {"labels off: minfathers keeps patterns apart",
       {"digraph M1 {\na [minfathers=1, getid=A]\n}\n", "digraph M2 {\na [getid=A]\n}\n"},
       false, "11", kTriangle, true, false,
       "5 | M1: {A=[t1]} {A=[t2]} | M2: {A=[t0]} {A=[t1]} {A=[t2]}"},
      {"labels off: laziness keeps patterns apart",
       {"digraph L1 {\na [repeat=\"+\", lazyrepeat=true, getid=A]\nb [getid=B]\n"
        "a -> b [childnumber=1]\n}\n",
        "digraph L2 {\na [repeat=\"+\", getid=A]\nb [getid=B]\na -> b [childnumber=1]\n}\n"},
       false, "11", kLine, true, false,
       "5 | L1: {A=[n1] B=[n2]} {A=[n2] B=[n3]} {A=[n3] B=[n4]} {A=[n4] B=[n5]} {A=[n5] B=[n6]}"},
      {"labels off: getid names keep patterns apart",
       {"digraph G1 {\na [getid=A]\n}\n", "digraph G2 {\na [getid=Z]\n}\n",
        "digraph G3 {\na []\n}\n"},
       false, "111", kTriangle, true, false,
       "9 | G1: {A=[t0]} {A=[t1]} {A=[t2]} | G2: {Z=[t0]} {Z=[t1]} {Z=[t2]} | G3: {} {} {}"},
      {"bounds tell letters apart with labels off",
       {"digraph R1 {\na [repeat=2, getid=A]\n}\n", "digraph R2 {\na [getid=A]\n}\n"},
       false, "11", kLine, true, false,
       "11 | R1: {A=[n1,n2]} {A=[n2,n3]} {A=[n3,n4]} {A=[n4,n5]} {A=[n5,n6]} | R2: {A=[n1]} "
       "{A=[n2]} {A=[n3]} {A=[n4]} {A=[n5]} {A=[n6]}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Tree t(c.patterns, c.check_labels);
    EXPECT_EQ(t.added, c.added);
    Graph* test = read_one(c.test);
    ASSERT_NE(test, nullptr);
    const TreeResult r = t.match(test, c.check_labels, c.get_ids, c.print_all);
    EXPECT_EQ(describe(r), c.want);
    free_graph(test);
  }
}

TEST(ParcoursNodeMatch, MatchFromGivesOneStartNode) {
  Tree t({kP1, kP2}, true);
  Graph* test = read_one(
      "digraph t {\ns [inst=r]\nx [inst=a]\ny [inst=b]\ns -> x [childnumber=1]\n"
      "s -> y [childnumber=2]\n}\n");
  TreeResult r;
  r.by_pattern = t.root->match_from(test, 0, t.max_nodes, true, true, false);
  EXPECT_EQ(describe(r), "0 | P1: {} | P2: {}");
  EXPECT_TRUE(t.root->match_from(test, 1, t.max_nodes, true, true, false).empty());
  free_graph(test);
}

TEST(ParcoursNodeMatch, LetterOfUnknownTypeFailsItsBranch) {
  ParcoursNode* root = new ParcoursNode();
  // Built by hand: add_word never stores such a letter.
  Graph* pattern = read_one("digraph p {\na [cond=true]\n}\n");
  Parcours* word = make_parcours(pattern, 0, 1);
  ParcoursNode* bad = new ParcoursNode();
  bad->mot = new MotParcours();
  bad->mot->type = 9;
  bad->feuille = true;
  bad->name = "bad";
  root->fils.push_back(bad);
  EXPECT_TRUE(root->add_word(word, 0, true));
  word->free(false);
  Graph* test = read_one("digraph t {\nu []\nv []\nu -> v [childnumber=1]\n}\n");
  testing::internal::CaptureStderr();
  const TreeResult r = root->match_graph(test, 1, true, true, false);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ERROR: Unknown type.\nERROR: Unknown type.\n");
  EXPECT_EQ(describe(r), "2 | p: {} {}");
  free_graph(test);
  free_graph(pattern);
  root->free();
}

TEST(ParcoursNodeMatchDeathTest, InnerNodeWithoutChildrenIsABrokenTree) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        Graph* pattern = read_one("digraph p {\na [cond=true]\n}\n");
        Parcours* word = make_parcours(pattern, 0, 1);
        ParcoursNode* root = new ParcoursNode();
        ParcoursNode* inner = new ParcoursNode();
        inner->mot = word->letters[0];
        root->fils.push_back(inner);
        Graph* test = read_one("digraph t {\nu []\n}\n");
        root->match_graph(test, 1, true, true, false);
      },
      "visit: Assertion `this->feuille or racine or not this->fils.empty\\(\\)' failed\\.");
}

TEST(TreeMatches, MergeAppendsListsByName) {
  Graph* g = read_one("digraph t {\nu []\nv []\nw []\n}\n");
  const GraphNode* u = g->nodes[0];
  const GraphNode* v = g->nodes[1];
  const GraphNode* w = g->nodes[2];
  TreeMatches dst;
  dst["B"].push_back(Match{{"k", {u}}});
  TreeMatches src;
  src["A"].push_back(Match{{"k", {v}}});
  src["B"].push_back(Match{{"k", {w}}});
  src["B"].push_back(Match{});
  merge_tree_matches(dst, src);
  EXPECT_TRUE(src.empty());
  TreeResult r;
  r.by_pattern = dst;
  EXPECT_EQ(describe(r), "0 | A: {k=[v]} | B: {k=[u]} {k=[w]} {}");
  free_graph(g);
}

}  // namespace
