// Compiling pattern graphs into words, the word's text, and the
// single-traversal matcher.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Traversal/Parcours.h"
#include "node_info/condition.h"
#include "fixtures.h"
#include "dotparser/graph.h"
#include "node_info/node_info.h"

namespace {

// Owns a pattern graph together with the word compiled from it. A graph without a root is compiled
// from index 0, which still gives a word, though an empty one. A test that frees the word itself
// must set p to null, or the destructor frees it a second time.
struct Word {
  explicit Word(const std::string& text) : graph(read_one(text)) {
    if (graph != nullptr)
      p = make_parcours(graph, graph->root ? graph->root->index : 0, graph->node_count);
  }
  // The word goes first: its letters borrow node records that belong to the graph, so they must
  // not outlive it.
  ~Word() {
    if (p != nullptr) p->free(true);
    if (graph != nullptr) free_graph(graph);
  }
  Graph* graph = nullptr;
  Parcours* p = nullptr;
};

// The nodes carry no attributes; the expected letters show that the identifier then serves as inst
// and as the text of a str_beginswith condition.
const char* const kXYZ =
    R"(digraph xyz {
X []
Y []
Z []
X -> Y [childnumber=1]
X -> Z [childnumber=2]
Y -> Z [childnumber=1]
}
)";

// Nodes are numbered when first reached, depth first and child 1 before child 2: X is 1, Y is 2,
// and Z, reached through Y, is 3. The walk then returns to 1 for X's second edge. That edge leads
// to Z, which already has a number, so the fifth letter only refers back to 3 and introduces no
// node.
TEST(MakeParcours, WorkedExampleLetters) {
  Word w(kXYZ);
  ASSERT_NE(w.p, nullptr);
  EXPECT_TRUE(w.p->complete);
  EXPECT_EQ(w.p->name, "xyz");
  ASSERT_EQ(w.p->size, 5u);
  ASSERT_EQ(w.p->letters.size(), 5u);
  struct Want {
    uint32_t type;
    bool new_node, is_return;
    uint64_t node_number;
    uint8_t child_number;
    const char* inst;  // of the letter's record; null for none
  };
  // Child numbers are zero-based here, so childnumber=2 in the DOT text is 1 in the letter and
  // "-1>" in the word's text.
  const Want want[] = {
      {TYPE_M1, true, false, 1, 0, "X"},  {TYPE_M2, true, false, 2, 0, "Y"},
      {TYPE_M2, true, false, 3, 0, "Z"},  {TYPE_M2, false, true, 1, 0, nullptr},
      {TYPE_M2, false, false, 3, 1, "Z"},
  };
  for (int k = 0; k < 5; ++k) {
    const MotParcours& m = *w.p->letters[k];
    SCOPED_TRACE(k);
    EXPECT_EQ(m.type, want[k].type);
    EXPECT_EQ(m.new_node, want[k].new_node);
    EXPECT_EQ(m.is_return, want[k].is_return);
    // The first letter is reached by no edge, so its node and child numbers are not compared; a
    // return letter is likewise spared the child number check below.
    if (k != 0) {
      EXPECT_EQ(m.node_number, want[k].node_number);
    }
    if (!m.is_return && k != 0) {
      EXPECT_EQ(m.child_number, want[k].child_number);
    }
    EXPECT_FALSE(m.child_wildcard);
    // Only a letter that introduces a node has a condition. The last letter shows the difference:
    // it carries Z's record but no condition, as Z was tested when it was bound.
    EXPECT_EQ(m.condition != nullptr, m.new_node);
    if (want[k].inst == nullptr) {
      EXPECT_EQ(m.info, nullptr);
    } else {
      ASSERT_NE(m.info, nullptr);
      EXPECT_EQ(m.info->inst, want[k].inst);
    }
  }
  // Letters borrow the pattern's records and hold a reference of its trees.
  EXPECT_EQ(w.p->letters[1]->info, w.graph->nodes[1]->info);
  EXPECT_EQ(w.p->letters[1]->condition, w.graph->nodes[1]->condition);
  // One reference is the graph's and one the letter's.
  EXPECT_EQ(w.graph->nodes[1]->condition->ref_count, 2u);
  EXPECT_EQ(w.p->toString(),
            "1:?str_beginswith:X -0> 2:?str_beginswith:Y -0> 3:?str_beginswith:Z -R> 1 -1> 3 ");
}

// The word's text states its shape, so one table covers the walk, the letter
// conditions and every part of the letter text.
TEST(MakeParcours, WordsOfPatternShapes) {
  // `complete` is false when the walk from the start node does not reach every node of the
  // pattern. In `text`, "-0>" and "-1>" follow child 1 and child 2, "-R>" goes back to a numbered
  // node, and the part after "?" is the condition. A bare number is a back-reference.
  struct Case {
    const char* what;
    const char* body;  // inside "digraph p { ... }"
    bool complete;
    const char* text;
  };
  // In the join row, b leads to d before c is visited, so d is 3 and c is 4, and c's edge ends in
  // a plain "-0> 3". A lazy node's condition becomes its own and the negation of its successor's,
  // which shrinks to the negation alone when its own is true. Addresses are given in hexadecimal
  // but written in decimal: 0x401000 becomes 4198400.
  const Case cases[] = {
      {"one node", "a []", true, "1:?str_beginswith:a "},
      {"only child 2 continues directly", "a []\nb []\na -> b [childnumber=2]", true,
       "1:?str_beginswith:a -1> 2:?str_beginswith:b "},
      {"cycle back to the root", "a []\nb []\na -> b [childnumber=1]\nb -> a [childnumber=1]", true,
       "1:?str_beginswith:a -0> 2:?str_beginswith:b -0> 1 "},
      {"join: second edge is a back-reference",
       "a []\nb []\nc []\nd []\na -> b [childnumber=1]\na -> c [childnumber=2]\n"
       "b -> d [childnumber=1]\nc -> d [childnumber=1]",
       true,
       "1:?str_beginswith:a -0> 2:?str_beginswith:b -0> 3:?str_beginswith:d -R> 1 "
       "-1> 4:?str_beginswith:c -0> 3 "},
      {"unreachable node", "a []\nb []\nc []\na -> b [childnumber=1]", false,
       "1:?str_beginswith:a -0> 2:?str_beginswith:b "},
      {"the root marker picks the start", "a []\nb [root=true]\na -> b [childnumber=1]", false,
       "1:?str_beginswith:b "},
      {"lazy node with a successor",
       "a [repeat=\"+\", lazyrepeat=true]\nb [cond=\"opcode is mov\"]\na -> b [childnumber=1]", true,
       "1:+?and(str_beginswith:a, not(str_equals:mov)) -0> 2:?str_equals:mov "},
      {"lazy node whose own condition is true",
       "a [cond=true, repeat=\"*\", lazyrepeat=true]\nb []\na -> b [childnumber=2]", true,
       "1:*?not(str_beginswith:b) -1> 2:?str_beginswith:b "},
      {"lazy node without successor", "a [repeat=\"+\", lazyrepeat=true]", true,
       "1:+?str_beginswith:a "},
      {"lazy successor is child 1 when there are two",
       "a [lazyrepeat=true]\nb []\nc []\na -> c [childnumber=2]\na -> b [childnumber=1]", true,
       "1:?and(str_beginswith:a, not(str_beginswith:b)) -0> 2:?str_beginswith:b -R> 1 "
       "-1> 3:?str_beginswith:c "},
      {"repetition parts",
       "a [repeat=\"*\"]\nb [repeat=\"++\"]\nc [repeat=\"?\"]\nd [repeat=3]\ne [repeat=0]\n"
       "f [minrepeat=1, maxrepeat=3]\ng [repeat=\"+\"]\nh [minrepeat=2]\n"
       "a -> b [childnumber=1]\nb -> c [childnumber=1]\nc -> d [childnumber=1]\n"
       "d -> e [childnumber=1]\ne -> f [childnumber=1]\nf -> g [childnumber=1]\n"
       "g -> h [childnumber=1]",
       true,
       "1:*?str_beginswith:a -0> 2:{2,}?str_beginswith:b -0> 3:{0,1}?str_beginswith:c "
       "-0> 4:{3}?str_beginswith:d -0> 5:{0}?str_beginswith:e -0> 6:{1,3}?str_beginswith:f "
       "-0> 7:+?str_beginswith:g -0> 8:{2,}?str_beginswith:h "},
      {"bounds parts",
       "a [maxfathers=1]\nb [minchildren=2, maxchildren=2]\n"
       "c [maxfathers=3, minfathers=1, maxchildren=\"-1\", minchildren=1]\n"
       "a -> b [childnumber=1]\nb -> c [childnumber=1]",
       true,
       "1:_maxf=1?str_beginswith:a -0> 2:_minc=2,maxc=2?str_beginswith:b "
       "-0> 3:_minc=1,maxc=-1,minf=1,maxf=3?str_beginswith:c "},
      {"address of a new node, back-reference without parts",
       "a [repeat=\"+\", maxfathers=1]\nb [address=0x401000, cond=true]\nc [address=0x402000]\n"
       "a -> b [childnumber=1]\nb -> c [childnumber=2]\nc -> a [childnumber=1]",
       true,
       "1:+_maxf=1?str_beginswith:a -0> 2 (4198400):?true -1> 3 (4202496):?str_beginswith:c "
       "-0> 1 "},
      {"wildcard edge keeps its child number", "a []\nb []\na -> b [childnumber=\"?\"]", true,
       "1:?str_beginswith:a -0> 2:?str_beginswith:b "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The closing brace goes on a line of its own because the bodies do not end in a line feed.
    Word w(std::string("digraph p {\n") + c.body + "\n}\n");
    ASSERT_NE(w.p, nullptr);
    EXPECT_EQ(w.p->complete, c.complete);
    EXPECT_EQ(w.p->toString(), c.text);
    EXPECT_EQ(w.p->size, w.p->letters.size());
  }
}

// The text of a wildcard edge looks like that of a plain one, as the last row of the table above
// shows, so the flag has to be checked on the letter. It belongs to the letter the edge leads to,
// which is why the first letter does not have it.
TEST(MakeParcours, WildcardFlagAndGraphWithoutNodes) {
  Word w(R"(digraph p {
a []
b []
a -> b [childnumber="*"]
}
)");
  ASSERT_EQ(w.p->size, 2u);
  EXPECT_FALSE(w.p->letters[0]->child_wildcard);
  EXPECT_TRUE(w.p->letters[1]->child_wildcard);

  // With no node to reach, the word is still created and named, but it is empty and counts as not
  // complete.
  Word empty(R"(digraph nothing {
}
)");
  ASSERT_NE(empty.p, nullptr);
  EXPECT_EQ(empty.p->size, 0u);
  EXPECT_FALSE(empty.p->complete);
  EXPECT_EQ(empty.p->name, "nothing");
  EXPECT_EQ(empty.p->toString(), "");
}

// The lazy letter gets a new AND node over a's condition and a NOT node. Both patterns' trees are
// shared, not copied, which the pointer comparisons establish.
TEST(MakeParcours, LazyConditionIsBoundToTheSuccessor) {
  Word w(R"(digraph p {
a [lazyrepeat=true, repeat="+"]
b [cond="opcode is mov"]
a -> b [childnumber=1]
}
)");
  const ConditionNode* c = w.p->letters[0]->condition;
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->size(), 2u);
  EXPECT_EQ(c->binary_fun, BINARY_AND);
  EXPECT_EQ(c->children[0], w.graph->nodes[0]->condition);
  // The negated half tests b's condition while sitting in a's letter, so it carries b's record
  // with it; a's record would be the wrong one for that condition.
  const ConditionNode* n = c->children[1];
  ASSERT_EQ(n->size(), 1u);
  EXPECT_TRUE(n->has_bound_info);
  EXPECT_EQ(n->bound_info, w.graph->nodes[1]->info);
  EXPECT_EQ(n->children[0], w.graph->nodes[1]->condition);
  // Graph, the combined node and the letter of b each hold one.
  EXPECT_EQ(w.graph->nodes[1]->condition->ref_count, 3u);
}

// Follows the reference count of Y's condition through each way of releasing letters: 2 at first,
// 3 with the copy, 2 once the copy is freed, still 2 after free(false), and 1 after free(true),
// when only the graph holds it.
TEST(Parcours, FreeWithAndWithoutLettersAndLetterCopy) {
  Word w(kXYZ);
  ConditionNode* y = w.graph->nodes[1]->condition;
  ASSERT_EQ(y->ref_count, 2u);

  MotParcours* copy = w.p->letters[1]->copy();
  // A copied letter gets a record of its own, equal in value, but shares the condition tree by
  // taking another reference.
  EXPECT_NE(copy->info, w.p->letters[1]->info);
  EXPECT_TRUE(copy->owns_info);
  EXPECT_TRUE(node_info_equal(copy->info, w.p->letters[1]->info));
  EXPECT_EQ(copy->condition, y);
  EXPECT_EQ(y->ref_count, 3u);
  EXPECT_EQ(copy->toString(), w.p->letters[1]->toString());
  MotParcours* back = w.p->letters[3]->copy();  // a return letter has no record
  EXPECT_EQ(back->info, nullptr);
  EXPECT_EQ(back->toString(), "-R> 1");
  back->free();
  copy->free();
  EXPECT_EQ(y->ref_count, 2u);

  // The letter pointers are saved before the word goes, because free(false) releases the word and
  // leaves its letters alive. A new word then adopts them and frees them with free(true).
  std::vector<MotParcours*> kept = w.p->letters;
  w.p->free(false);
  // Keeps the destructor of w from freeing the word again.
  w.p = nullptr;
  EXPECT_EQ(y->ref_count, 2u);
  Parcours* again = new Parcours();
  for (MotParcours* m : kept) again->append(m);
  EXPECT_EQ(again->size, 5u);
  again->free(true);
  EXPECT_EQ(y->ref_count, 1u);
}

TEST(Parcours, LetterNumbersAreWrittenAsSigned32Bits) {
  NodeInfo* info = create_node_info();
  info->has_address = true;
  info->address = 0x180000005ull;
  info->minrepeat = 0xfffffffffffffffeull;  // "-2" in a file: repetition bounds print unsigned 64-bit
  info->has_maxrepeat = false;
  info->has_maxfathers = true;
  info->maxfathers = 0xffffffffull;
  MotParcours m;
  m.type = TYPE_M2;
  m.new_node = true;
  m.node_number = 0x100000004ull;
  m.child_number = 1;
  m.info = info;
  EXPECT_EQ(m.toString(), "-1> 4 (-2147483643):{18446744073709551614,}_maxf=-1");
  free_node_info(info);
}

// Writing an unknown letter is not fatal: the text is "ERR" and one line goes to standard error.
// Appending such a letter, tested next, ends the process instead.
TEST(Parcours, LetterOfUnknownTypeIsReported) {
  MotParcours m;
  m.type = 7;
  testing::internal::CaptureStderr();
  EXPECT_EQ(m.toString(), "ERR");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR in MotParcours::toString.\n");
}

// The expected text is that of a failed assert, so this test needs a build in which NDEBUG is not
// defined. The threadsafe style runs the statement in a freshly started copy of the test program.
TEST(ParcoursDeathTest, AppendRefusesUnknownType) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        Parcours* p = new Parcours();
        MotParcours* m = new MotParcours();
        m->type = 2;
        p->append(m);
      },
      "append: Assertion `m->type == TYPE_M1 or m->type == TYPE_M2' failed\\.");
}

// ---------------------------------------------------------------------------
// Single-traversal matching

// t0 -> t1 (1), t0 -> t2 (2), t1 -> t2 (1).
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

// n1 .. n5 (opcode a) in a line, then n6 (opcode b).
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

// The fields stand in the order in which match_graph takes them after the node count. Each helper
// below changes one default, so a table row names just the switch it is about.
struct Flags {
  bool check_labels = true, find_all = true, get_ids = true, print_all = false;
};
const Flags kDefault;
Flags labels_off() {
  Flags f;
  f.check_labels = false;
  return f;
}
Flags first_only() {
  Flags f;
  f.find_all = false;
  return f;
}
Flags ids_off() {
  Flags f;
  f.get_ids = false;
  return f;
}
Flags print_all() {
  Flags f;
  f.print_all = true;
  return f;
}

// Each start node gives at most one match, and the number before the bar counts the start nodes
// that matched. Matches are listed only if they hold some node, so "5 |" means five matches with
// nothing to show, either because ids are off or because no pattern node has a getid.
TEST(ParcoursMatch, Table) {
  struct Case {
    const char* what;
    const char* pattern;  // inside "digraph p { ... }"
    const char* test;
    Flags flags;
    const char* want;
  };
  // On kLine a greedy "opcode is a" chain from n1 takes n1 to n5 and leaves n6 for b; n6 itself
  // cannot start one, hence 5. With cond=true the greedy chain takes n6 too, nothing is left for
  // b, and the count is 0. The lazy form stops before n6 because its condition excludes b's. With
  // repeat=3 the last start is n3, since from n4 the third node would be n6, whose opcode is b.
  const Case cases[] = {
      {"worked example, getid on Z",
       "X [cond=true]\nY [cond=true]\nZ [cond=true, getid=z]\nX -> Y [childnumber=1]\n"
       "X -> Z [childnumber=2]\nY -> Z [childnumber=1]",
       kTriangle, kDefault, "1 | {z=[t2]}"},
      {"back-reference to a different node fails",
       "X [cond=true]\nY [cond=true]\nZ [cond=true]\nX -> Y [childnumber=1]\n"
       "X -> Z [childnumber=2]\nY -> Z [childnumber=1]",
       R"(digraph t {
t0 []
t1 []
t2 []
t3 []
t0 -> t1 [childnumber=1]
t0 -> t3 [childnumber=2]
t1 -> t2 [childnumber=1]
}
)",
       kDefault, "0 |"},
      {"two pattern nodes on one test node",
       "a [cond=true]\nb [cond=true]\nc [cond=true]\na -> b [childnumber=1]\na -> c [childnumber=2]",
       R"(digraph t {
u []
v []
u -> v [childnumber=1]
u -> v [childnumber=2]
}
)", kDefault,
       "0 |"},
      {"+ over five nodes, then the next letter from the fifth",
       "a [cond=\"opcode is a\", repeat=\"+\", getid=A]\nb [cond=\"opcode is b\", getid=B]\n"
       "a -> b [childnumber=1]",
       kLine, kDefault,
       "5 | {A=[n1,n2,n3,n4,n5] B=[n6]} {A=[n2,n3,n4,n5] B=[n6]} {A=[n3,n4,n5] B=[n6]} "
       "{A=[n4,n5] B=[n6]} {A=[n5] B=[n6]}"},
      {"first match only", "a [cond=\"opcode is a\", repeat=\"+\", getid=A]\nb [cond=\"opcode is b\"]\n"
       "a -> b [childnumber=1]",
       kLine, first_only(), "1 | {A=[n1,n2,n3,n4,n5]}"},
      {"ids off: counted, not listed",
       "a [cond=\"opcode is a\", repeat=\"+\", getid=A]\nb [cond=\"opcode is b\"]\n"
       "a -> b [childnumber=1]",
       kLine, ids_off(), "5 |"},
      {"no getid: counted, no Match kept", "a [cond=\"opcode is a\"]", kLine, kDefault, "5 |"},
      {"* root that does not fit: next node tried on the start node",
       "a [cond=\"opcode is b\", repeat=\"*\", getid=A]\nb [cond=\"opcode is a\", getid=B]\n"
       "a -> b [childnumber=1]",
       kLine, kDefault, "5 | {B=[n1]} {B=[n2]} {B=[n3]} {B=[n4]} {B=[n5]}"},
      {"? inner node that does not fit leaves the replay on its father",
       "a [cond=\"opcode is a\", getid=A]\no [cond=\"opcode is c\", repeat=\"?\", getid=O]\n"
       "b [cond=\"opcode is a\", getid=B]\na -> o [childnumber=1]\no -> b [childnumber=1]",
       kLine, kDefault,
       "4 | {A=[n1] B=[n2]} {A=[n2] B=[n3]} {A=[n3] B=[n4]} {A=[n4] B=[n5]}"},
      {"exactly three",
       "a [cond=\"opcode is a\", repeat=3, getid=A]\nb [cond=true, getid=B]\na -> b [childnumber=1]",
       kLine, kDefault,
       "3 | {A=[n1,n2,n3] B=[n4]} {A=[n2,n3,n4] B=[n5]} {A=[n3,n4,n5] B=[n6]}"},
      {"lazy, labels off: stops at its minimum",
       "a [repeat=\"+\", lazyrepeat=true, getid=A]\nb [getid=B]\na -> b [childnumber=1]", kLine,
       labels_off(),
       "5 | {A=[n1] B=[n2]} {A=[n2] B=[n3]} {A=[n3] B=[n4]} {A=[n4] B=[n5]} {A=[n5] B=[n6]}"},
      {"lazy *, labels off: zero occurrences at once",
       "a [repeat=\"*\", lazyrepeat=true, getid=A]\nb [getid=B]\na -> b [childnumber=1]", kLine,
       labels_off(), "6 | {B=[n1]} {B=[n2]} {B=[n3]} {B=[n4]} {B=[n5]} {B=[n6]}"},
      {"lazy, labels on: stops where the successor fits",
       "a [cond=true, repeat=\"+\", lazyrepeat=true, getid=A]\nb [cond=\"opcode is b\", getid=B]\n"
       "a -> b [childnumber=1]",
       kLine, kDefault,
       "5 | {A=[n1,n2,n3,n4,n5] B=[n6]} {A=[n2,n3,n4,n5] B=[n6]} {A=[n3,n4,n5] B=[n6]} "
       "{A=[n4,n5] B=[n6]} {A=[n5] B=[n6]}"},
      {"greedy, labels on: runs over the successor's node",
       "a [cond=true, repeat=\"+\", getid=A]\nb [cond=\"opcode is b\", getid=B]\n"
       "a -> b [childnumber=1]",
       kLine, kDefault, "0 |"},
      {"both bounds 0: binds when acceptable, else zero times",
       "a [cond=\"opcode is a\", repeat=0, getid=A]\nb [cond=true, getid=B]\na -> b [childnumber=1]",
       kLine, kDefault,
       "6 | {A=[n1] B=[n2]} {A=[n2] B=[n3]} {A=[n3] B=[n4]} {A=[n4] B=[n5]} {A=[n5] B=[n6]} "
       "{B=[n6]}"},
      {"a node whose only child is itself stops its chain",
       "a [cond=true, repeat=\"+\", getid=A]",
       R"(digraph t {
s []
s -> s [childnumber=1]
}
)", kDefault, "1 | {A=[s]}"},
      {"chain ends where the child count bound fails",
       "a [cond=true, repeat=\"+\", minchildren=1, getid=A]", kLine,
       first_only(), "1 | {A=[n1,n2,n3,n4,n5]}"},
      {"minchildren", "a [cond=true, minchildren=2, getid=A]", kTriangle, kDefault,
       "1 | {A=[t0]}"},
      {"maxchildren 0", "a [cond=true, maxchildren=0, getid=A]", kTriangle, kDefault,
       "1 | {A=[t2]}"},
      {"minfathers", "a [cond=true, minfathers=2, getid=A]", kTriangle, kDefault,
       "1 | {A=[t2]}"},
      {"maxfathers 0", "a [cond=true, maxfathers=0, getid=A]", kTriangle, kDefault,
       "1 | {A=[t0]}"},
      {"father bounds on every chain node",
       "a [cond=\"opcode is a\", repeat=\"+\", minfathers=1, getid=A]\nb [cond=true]\n"
       "a -> b [childnumber=1]",
       kLine, kDefault,
       "4 | {A=[n2,n3,n4,n5]} {A=[n3,n4,n5]} {A=[n4,n5]} {A=[n5]}"},
      {"print-all lists only the first node of a chain, keyed by inst",
       "pa [cond=\"opcode is a\", repeat=\"+\"]\npb [cond=\"opcode is b\"]\npa -> pb [childnumber=1]",
       kLine, print_all(), "5 | {pa=[n1] pb=[n6]} {pa=[n2] pb=[n6]} {pa=[n3] pb=[n6]} "
                           "{pa=[n4] pb=[n6]} {pa=[n5] pb=[n6]}"},
      {"print-all with getid lists the chain under the getid",
       "pa [cond=\"opcode is a\", repeat=2, getid=G]\npb [cond=true]\npa -> pb [childnumber=1]",
       kLine, print_all(),
       "4 | {G=[n1,n2] pb=[n3]} {G=[n2,n3] pb=[n4]} {G=[n3,n4] pb=[n5]} {G=[n4,n5] pb=[n6]}"},
      {"same getid twice: the first list stays",
       "a [cond=true, getid=X]\nb [cond=true, getid=X]\na -> b [childnumber=1]", kTriangle,
       kDefault, "2 | {X=[t0]} {X=[t1]}"},
      {"labels off: only counts and bounds decide",
       "a [cond=false, minchildren=1, getid=A]", kTriangle, labels_off(),
       "2 | {A=[t0]} {A=[t1]}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The pattern must be compiled before the test graph is matched, and it stays alive through
    // the whole row; w frees both its parts when the row ends.
    Word w(std::string("digraph p {\n") + c.pattern + "\n}\n");
    Graph* test = read_one(c.test);
    ASSERT_NE(w.p, nullptr);
    ASSERT_NE(test, nullptr);
    // The pattern's node count is passed along with the test graph. It must not be 0, which ends
    // the process, as the death test at the end shows.
    const ParcoursResult r = w.p->match_graph(test, w.graph->node_count, c.flags.check_labels,
                                              c.flags.find_all, c.flags.get_ids,
                                              c.flags.print_all);
    EXPECT_EQ(describe(r), c.want);
    free_graph(test);
  }
}

// The start node is given by its position in the graph, so 0 is n1 and 4 is n5. From n5, a binds
// but b fails on n6, whose opcode is b. The call returns false and still leaves A=[n5] in the
// match, so a caller has to look at the result before using it. B from the first call is gone: the
// old contents do not survive.
TEST(ParcoursMatch, MatchFromReturnsTheMatchAlsoOnFailure) {
  Word w(R"(digraph p {
a [cond="opcode is a", getid=A]
b [cond="opcode is a", getid=B]
a -> b [childnumber=1]
}
)");
  Graph* test = read_one(kLine);
  Match m;
  EXPECT_TRUE(w.p->match_from(test, 0, 2, true, true, false, &m));
  EXPECT_EQ(describe(m), "A=[n1] B=[n2]");
  EXPECT_FALSE(w.p->match_from(test, 4, 2, true, true, false, &m));
  EXPECT_EQ(describe(m), "A=[n5]");
  free_graph(test);
}

TEST(ParcoursMatch, WordsThatMatchNowhere) {
  Graph* test = read_one(kTriangle);
  // A word without letters matches at no start node, instead of trivially at all three. The node
  // count is 1 here although the word has no nodes, because 0 would be fatal.
  Parcours* empty = new Parcours();
  EXPECT_EQ(describe(empty->match_graph(test, 1, true, true, true, false)), "0 |");
  empty->free(true);

  // A word that does not begin with the root letter.
  Word w(R"(digraph p {
a [cond=true]
b [cond=true]
a -> b [childnumber=1]
}
)");
  // A check on the pattern itself: the whole word matches from t0 and from t1, while t2 has no
  // child for b. The 0 found below therefore comes from the missing root letter.
  EXPECT_EQ(w.p->match_graph(test, 2, true, true, true, false).count, 2u);
  Parcours* tail = new Parcours();
  // A copy is appended because free(true) releases the letters of `tail`, while the original still
  // belongs to w.
  tail->append(w.p->letters[1]->copy());
  EXPECT_EQ(tail->match_graph(test, 2, true, true, true, false).count, 0u);
  tail->free(true);
  free_graph(test);
}

// A node count of 0 makes match_graph print one line and exit with status 1. That is an ordinary
// exit and not an abort, so the test checks the exit code as well as the whole of the standard
// error output.
TEST(ParcoursMatchDeathTest, NoBindingsTableIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        Word w(R"(digraph p {
a [cond=true]
}
)");
        Graph* test = read_one(kTriangle);
        w.p->match_graph(test, 0, true, true, true, false);
      },
      testing::ExitedWithCode(1), "^Fatal error\\.\n$");
}

}  // namespace
