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
  // Leaves one digit per pattern in `added`, in order: 1 for stored, 0 for a duplicate or a
  // refused pattern. Only stored patterns raise max_nodes, the limit that match() later hands to
  // the matcher.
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
  // Holds the pattern graphs until the destructor, so they stay alive during matching. They are
  // then released before the tree, which therefore must not need them in free().
  std::vector<std::unique_ptr<GraphSet>> sets;
  ParcoursNode* root = new ParcoursNode();
  uint64_t max_nodes = 0;
  std::string added;
};

std::string dec(uint64_t v) { return std::to_string(v); }
// Gives the low 32 bits of the pointer in hex, without prefix or padding: 0x7f0012345678 becomes
// "12345678". At most eight digits and the terminator go into the buffer.
std::string hex(const void* p) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%" PRIx32,
                static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)));
  return buf;
}

// kP1 and kP2 begin with the same node r and part after it, by child number and by the id of the
// second node. Their nodes have no cond; the DOT text expected below shows that such a node gets a
// str_beginswith condition on its own id.
const char* const kP1 = R"(digraph P1 {
r []
a []
r -> a [childnumber=1]
}
)";
const char* const kP2 = R"(digraph P2 {
r []
b []
r -> b [childnumber=2]
}
)";

TEST(ParcoursNodeTree, WorkedExampleShapeAndDot) {
  // The third pattern repeats the first, so it is not added. The two reads of r merge into one
  // tree node even with labels checked, unlike the "opcode is" conditions in the table further
  // down.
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

  // The ids and condition addresses differ from run to run, so the expected text is built from the
  // live tree. childnumber=1 in a pattern appears as "-0>", because child numbers are stored
  // counting from zero, and leaves are marked with "F ".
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
  Tree t({R"(digraph first {
a [cond=true]
}
)", R"(digraph second {
a [cond=true]
}
)"}, true);
  EXPECT_EQ(t.added, "10");
  ASSERT_EQ(t.root->fils.size(), 1u);
  // A duplicate is reported as not added, yet it still changes the tree: the existing leaf takes
  // over the name of the later pattern.
  EXPECT_EQ(t.root->fils[0]->name, "second");
}

TEST(ParcoursNodeTree, WildcardEdgeBecomesTwoLeaves) {
  Tree t({R"(digraph W {
r [cond=true]
x [cond=true]
y [cond=true]
r -> x [childnumber="?"]
x -> y [childnumber=1]
}
)"},
         true);
  EXPECT_EQ(t.added, "1");
  ASSERT_EQ(t.root->fils.size(), 1u);
  const ParcoursNode& r = *t.root->fils[0];
  ASSERT_EQ(r.fils.size(), 2u);
  // The wildcard is unrolled into one branch for child 0 and one for child 1, each with an
  // ordinary, non-wildcard letter. The rest of the pattern is repeated under both, so the name W
  // stands on two leaves.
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
  // The copies of y have separate letters but point to one condition object. Freeing one branch
  // must therefore leave the condition usable for the other, which is why conditions are reference
  // counted.
  EXPECT_EQ(r.fils[0]->fils[0]->mot->condition, r.fils[1]->fils[0]->mot->condition);
}

// Both graphs are turned down with the same warning, and the root must stay without children: a
// refused pattern may not leave a partial branch behind.
TEST(ParcoursNodeTree, RefusedPatterns) {
  struct Case {
    const char* what;
    const char* text;
  };
  const Case cases[] = {
      {"unreachable node", R"(digraph I {
a []
b []
}
)"},
      {"no node at all", R"(digraph E {
}
)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Capture has to start before the Tree is built, since the warning is written while the
    // constructor adds the pattern.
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
  EXPECT_EQ(root->dotString(), R"(digraph G {
"0" [label="0"]

})");
  Graph* test = read_one(R"(digraph t {
a []
b []
a -> b [childnumber=1]
}
)");
  // With no pattern stored, the largest pattern size is 0. The matcher must accept a bare root and
  // return no entry at all, not a name with an empty list.
  const TreeResult r = root->match_graph(test, 0, true, true, false);
  EXPECT_EQ(r.count, 0u);
  EXPECT_TRUE(r.by_pattern.empty());
  free_graph(test);
  root->free();
}

// Five "a" instructions in a row, then one "b". A greedy repeated "a" followed by "b" thus matches
// once from each of n1 to n5, with a chain one node shorter each time.
const char* const kLine =
    R"(digraph line {
n1 [inst="a 1"]
n2 [inst="a 2"]
n3 [inst="a 3"]
n4 [inst="a 4"]
n5 [inst="a 5"]
n6 [inst="b 6"]
n1 -> n2 [childnumber=1]
n2 -> n3 [childnumber=1]
n3 -> n4 [childnumber=1]
n4 -> n5 [childnumber=1]
n5 -> n6 [childnumber=1]
}
)";
// t0 has no incoming edge, t1 has one and t2 has two, which lets the minfathers case drop exactly
// t0.
const char* const kTriangle =
    R"(digraph t {
t0 [inst="a"]
t1 [inst="b"]
t2 [inst="c"]
t0 -> t1 [childnumber=1]
t0 -> t2 [childnumber=2]
t1 -> t2 [childnumber=1]
}
)";
// Both children of s carry the same instruction and each leads to its own "b", so a wildcard edge
// from s has two complete ways to match.
const char* const kFork =
    R"(digraph fork {
s [inst="c"]
a1 [inst="a"]
a2 [inst="a"]
b1 [inst="b"]
b2 [inst="b"]
s -> a1 [childnumber=1]
s -> a2 [childnumber=2]
a1 -> b1 [childnumber=1]
a2 -> b2 [childnumber=1]
}
)";

// The wildcard sits in the middle of the pattern, so each unrolled branch must go on to find its
// own y: a1 pairs with b1, and a2 with b2.
const char* const kW2 =
    R"(digraph W2 {
r [cond=true]
x [cond="opcode is a", getid=X]
y [cond="opcode is b", getid=Y]
r -> x [childnumber="?"]
x -> y [childnumber=1]
}
)";

TEST(ParcoursNodeMatch, Table) {
  struct Case {
    const char* what;
    std::vector<std::string> patterns;
    bool check_labels;
    // The expected Tree::added text. It is checked before the matches because a merged duplicate
    // changes how many of them there are.
    const char* added;
    const char* test;
    bool get_ids, print_all;
    // The expected describe() text: the total count, then each pattern name with its Matches,
    // names in sorted order. A pattern without a match is not listed.
    const char* want;
  };
  // Two counts worked out. In the bounds case, repeat=2 fits from n1 to n5 and the single node
  // fits all six instructions, giving 5 + 6 = 11. In the laziness case, labels are ignored, so the
  // greedy repeat of L2 runs to n6 and leaves nothing for b. L1 stops after one node and matches
  // from n1 to n5, giving 5.
  const Case cases[] = {
      {"worked example: one empty Match per pattern",
       {kP1, kP2},
       true,
       "11",
       R"(digraph t {
s [inst=r]
x [inst=a]
y [inst=b]
s -> x [childnumber=1]
s -> y [childnumber=2]
}
)",
       true,
       false,
       "2 | P1: {} | P2: {}"},
      {"literal conditions of two reads never merge",
       {R"(digraph L {
a [cond="opcode is a"]
}
)", R"(digraph L {
a [cond="opcode is a"]
}
)"},
       true, "11", kTriangle, true, false, "2 | L: {} {}"},
      {"labels off: the second read is a duplicate",
       {R"(digraph L {
a [cond="opcode is a"]
}
)", R"(digraph L {
a [cond="opcode is a"]
}
)"},
       false, "10", kTriangle, true, false, "3 | L: {} {} {}"},
      {"labels off: conditions do not tell patterns apart",
       {R"(digraph L {
a [cond="opcode is a"]
}
)", R"(digraph M {
a [cond="opcode is b"]
}
)"},
       false, "10", kTriangle, true, false, "3 | M: {} {} {}"},
      {"same-name patterns share one list",
       {R"(digraph S {
a [cond="opcode is a", getid=A]
}
)",
        R"(digraph S {
b [cond="opcode is b", getid=B]
}
)"},
       true, "11", kLine, true, false,
       "6 | S: {A=[n1]} {A=[n2]} {A=[n3]} {A=[n4]} {A=[n5]} {B=[n6]}"},
      {"a prefix of another pattern",
       {R"(digraph Short {
a [getid=A]
}
)",
        R"(digraph Long {
a [getid=A]
b [getid=B]
a -> b [childnumber=1]
}
)"},
       false, "11", kTriangle, true, false,
       "5 | Long: {A=[t0] B=[t1]} {A=[t1] B=[t2]} | Short: {A=[t0]} {A=[t1]} {A=[t2]}"},
      {"wildcard edge: two matches from one start node",
       {R"(digraph W {
r [cond=true]
x [cond="opcode is a", getid=X]
r -> x [childnumber="?"]
}
)"},
       true, "1", kFork, true, false, "2 | W: {X=[a1]} {X=[a2]}"},
      {"wildcard edge followed by more nodes, added twice",
       {kW2, kW2},
       true, "11", kFork, true, false,
       "4 | W2: {X=[a1] Y=[b1]} {X=[a2] Y=[b2]} {X=[a1] Y=[b1]} {X=[a2] Y=[b2]}"},
      {"wildcard edge followed by more nodes, duplicate without labels",
       {kW2, kW2},
       false, "10", kFork, true, false, "2 | W2: {X=[a1] Y=[b1]} {X=[a2] Y=[b2]}"},
      {"two wildcard edges in a row",
       {R"(digraph W3 {
r [cond=true]
x [cond=true, getid=X]
y [cond=true, getid=Y]
r -> x [childnumber="?"]
x -> y [childnumber="*"]
}
)"},
       true, "1",
       R"(digraph t {
s []
a1 []
a2 []
b1 []
b2 []
s -> a1 [childnumber=1]
s -> a2 [childnumber=2]
a1 -> b1 [childnumber=1]
a1 -> b2 [childnumber=2]
}
)",
       true, false, "2 | W3: {X=[a1] Y=[b1]} {X=[a1] Y=[b2]}"},
      {"print-all lists the whole chain of a repeated node",
       {R"(digraph P {
pa [cond="opcode is a", repeat="+"]
pb [cond="opcode is b"]
pa -> pb [childnumber=1]
}
)"},
       true, "1", kLine, true, true,
       "5 | P: {pa=[n1,n2,n3,n4,n5] pb=[n6]} {pa=[n2,n3,n4,n5] pb=[n6]} {pa=[n3,n4,n5] pb=[n6]} "
       "{pa=[n4,n5] pb=[n6]} {pa=[n5] pb=[n6]}"},
      {"ids off: empty Matches still counted",
       {R"(digraph P {
pa [cond="opcode is a", repeat="+", getid=A]
pb [cond="opcode is b"]
pa -> pb [childnumber=1]
}
)"},
       true, "1", kLine, false, false, "5 | P: {} {} {} {} {}"},
      {"a Match that lists no node is kept",
       {R"(digraph Z {
z [cond="opcode is b", repeat="?", getid=Z]
w [cond="opcode is a"]
z -> w [childnumber=1]
}
)"},
       true, "1", kLine, true, false, "5 | Z: {} {} {} {} {}"},
      {"labels off: minfathers keeps patterns apart",
       {R"(digraph M1 {
a [minfathers=1, getid=A]
}
)", R"(digraph M2 {
a [getid=A]
}
)"},
       false, "11", kTriangle, true, false,
       "5 | M1: {A=[t1]} {A=[t2]} | M2: {A=[t0]} {A=[t1]} {A=[t2]}"},
      {"labels off: laziness keeps patterns apart",
       {R"(digraph L1 {
a [repeat="+", lazyrepeat=true, getid=A]
b [getid=B]
a -> b [childnumber=1]
}
)",
        R"(digraph L2 {
a [repeat="+", getid=A]
b [getid=B]
a -> b [childnumber=1]
}
)"},
       false, "11", kLine, true, false,
       "5 | L1: {A=[n1] B=[n2]} {A=[n2] B=[n3]} {A=[n3] B=[n4]} {A=[n4] B=[n5]} {A=[n5] B=[n6]}"},
      {"labels off: getid names keep patterns apart",
       {R"(digraph G1 {
a [getid=A]
}
)", R"(digraph G2 {
a [getid=Z]
}
)",
        R"(digraph G3 {
a []
}
)"},
       false, "111", kTriangle, true, false,
       "9 | G1: {A=[t0]} {A=[t1]} {A=[t2]} | G2: {Z=[t0]} {Z=[t1]} {Z=[t2]} | G3: {} {} {}"},
      {"bounds tell letters apart with labels off",
       {R"(digraph R1 {
a [repeat=2, getid=A]
}
)", R"(digraph R2 {
a [getid=A]
}
)"},
       false, "11", kLine, true, false,
       "11 | R1: {A=[n1,n2]} {A=[n2,n3]} {A=[n3,n4]} {A=[n4,n5]} {A=[n5,n6]} | R2: {A=[n1]} "
       "{A=[n2]} {A=[n3]} {A=[n4]} {A=[n5]} {A=[n6]}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // check_labels must be the same for building and matching. With labels off, patterns that
    // differ only in their conditions have been merged, so the tree can no longer tell them apart.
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
      R"(digraph t {
s [inst=r]
x [inst=a]
y [inst=b]
s -> x [childnumber=1]
s -> y [childnumber=2]
}
)");
  TreeResult r;
  // match_from returns only the lists for one start node and keeps no total. The count in r
  // therefore stays 0, and the text starts with "0" although two patterns matched.
  r.by_pattern = t.root->match_from(test, 0, t.max_nodes, true, true, false);
  EXPECT_EQ(describe(r), "0 | P1: {} | P2: {}");
  // Node 1 is x, whose instruction "a" does not begin with "r", so the shared first letter already
  // fails and the map comes back empty.
  EXPECT_TRUE(t.root->match_from(test, 1, t.max_nodes, true, true, false).empty());
  free_graph(test);
}

TEST(ParcoursNodeMatch, LetterOfUnknownTypeFailsItsBranch) {
  ParcoursNode* root = new ParcoursNode();
  // Built by hand: add_word never stores such a letter.
  Graph* pattern = read_one(R"(digraph p {
a [cond=true]
}
)");
  Parcours* word = make_parcours(pattern, 0, 1);
  ParcoursNode* bad = new ParcoursNode();
  bad->mot = new MotParcours();
  bad->mot->type = 9;
  bad->feuille = true;
  // The broken leaf goes in first, so both add_word and the matcher meet it before the good one.
  bad->name = "bad";
  root->fils.push_back(bad);
  EXPECT_TRUE(root->add_word(word, 0, true));
  // The tree is matched after this call, so whatever it took from the word has to survive it. That
  // is why false is passed here, where the threads test, which compiles its word for itself alone,
  // passes true.
  word->free(false);
  Graph* test = read_one(R"(digraph t {
u []
v []
u -> v [childnumber=1]
}
)");
  testing::internal::CaptureStderr();
  // The unknown type is reported once per start node, hence two lines for u and v. Only that
  // branch fails: its sibling p still matches both nodes.
  const TreeResult r = root->match_graph(test, 1, true, true, false);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ERROR: Unknown type.\nERROR: Unknown type.\n");
  EXPECT_EQ(describe(r), "2 | p: {} {}");
  free_graph(test);
  free_graph(pattern);
  root->free();
}

TEST(ParcoursNodeMatchDeathTest, InnerNodeWithoutChildrenIsABrokenTree) {
  // In this style the child process runs the test binary again from the start instead of
  // continuing from a bare fork, which is the dependable choice when threads may exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The node is neither leaf nor root and has no children, which breaks the tree's invariant. The
  // expected message quotes the assertion's own condition, so rewording it in visit, or building
  // without assertions, makes this test fail.
  EXPECT_DEATH(
      {
        Graph* pattern = read_one(R"(digraph p {
a [cond=true]
}
)");
        Parcours* word = make_parcours(pattern, 0, 1);
        ParcoursNode* root = new ParcoursNode();
        ParcoursNode* inner = new ParcoursNode();
        inner->mot = word->letters[0];
        root->fils.push_back(inner);
        Graph* test = read_one(R"(digraph t {
u []
}
)");
        root->match_graph(test, 1, true, true, false);
      },
      "visit: Assertion `this->feuille or racine or not this->fils.empty\\(\\)' failed\\.");
}

TEST(TreeMatches, MergeAppendsListsByName) {
  Graph* g = read_one(R"(digraph t {
u []
v []
w []
}
)");
  const GraphNode* u = g->nodes[0];
  const GraphNode* v = g->nodes[1];
  const GraphNode* w = g->nodes[2];
  TreeMatches dst;
  dst["B"].push_back(Match{{"k", {u}}});
  TreeMatches src;
  src["A"].push_back(Match{{"k", {v}}});
  src["B"].push_back(Match{{"k", {w}}});
  src["B"].push_back(Match{});
  // Lists of src go behind those already in dst, so B keeps u first, then gets w and the empty
  // Match, while A is created. src must end up empty.
  merge_tree_matches(dst, src);
  EXPECT_TRUE(src.empty());
  TreeResult r;
  r.by_pattern = dst;
  EXPECT_EQ(describe(r), "0 | A: {k=[v]} | B: {k=[u]} {k=[w]} {}");
  free_graph(g);
}

}  // namespace
