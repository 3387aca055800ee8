// Reading whole files: the accepted examples, the warnings and survivors of
// malformed input, streams without a size, and graphs larger than a million
// edges.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "node_info/condition.h"
#include "node_eval/evaluate.h"
#include "dotparser/reader.h"
#include "support.h"

namespace {

// Each message ends with its newline, so the expected output of several errors is simply these
// strings joined in the order they are printed.
const std::string kAnError = "WARNING: An error occurred while parsing a DOT file.\n";
const std::string kEdgeList = "WARNING: Error parsing an edge_list.\n";
const std::string kFailed = "ERROR: Parsing failed.\n";

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Returns the list, or null when reading failed, and leaves the messages in cap. The caller frees
// the list.
GraphList* read_path(const std::string& path, Captured* cap) {
  GraphList* list = nullptr;
  *cap = capture([&] {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    // Inside the lambda a failed assertion leaves only the lambda. The list is then still null and
    // the calling test goes on, so tests check the result before they use it.
    ASSERT_NE(f, nullptr) << path;
    list = read_graphs(f);
    std::fclose(f);
  });
  return list;
}

TEST(Reader, PatternExample) {
  Captured cap;
  GraphList* list = read_path(VORL_TEST_DATA "/pattern_example.vorlp", &cap);
  EXPECT_EQ(cap.err + cap.out, "");
  EXPECT_EQ(describe(list), "pattern_example: A* 1=B ; B <A ;");
  ASSERT_EQ(list->graphs.size(), 1u);
  for (const GraphNode* n : list->graphs[0]->nodes) {
    EXPECT_TRUE(n->info->has_getid);
    // In this file every node asks to be captured under its own identifier, so the two texts can
    // be compared without listing them.
    EXPECT_EQ(n->info->getid, n->id);
    EXPECT_EQ(condition_to_string(n->condition, n->info), "true");
  }
  free_graph_list(list);
}

TEST(Reader, TestExample) {
  Captured cap;
  GraphList* list = read_path(VORL_TEST_DATA "/test_example.vorlcfg", &cap);
  EXPECT_EQ(cap.err + cap.out, "");
  // Identifiers keep the quotes they have in the file. The only child of "0x12" sits in slot 2
  // while slot 1 stays empty, so the slot comes from the edge's number and not from a count.
  EXPECT_EQ(describe(list), "test: \"0x10\"* 1=\"0x12\" ; \"0x12\" 2=\"0x20\" <\"0x10\" ; \"0x20\" <\"0x12\" ;");
  ASSERT_EQ(list->graphs.size(), 1u);
  const Graph* g = list->graphs[0];
  EXPECT_EQ(g->node_count, 3u);
  EXPECT_EQ(g->node_counter, 3u);
  EXPECT_FALSE(g->has_edge_wildcard);
  struct Want {
    const char* inst;
    const char* opcode;
    uint8_t nargs;
    const char* arg1;
    const char* arg2;
    uint64_t address;
    // These counts come from the edges, not from attributes, so they are right only once the whole
    // graph has been finished.
    uint64_t nchildren, nfathers;
  } want[] = {
      {"xor eax, eax", "xor", 2, "eax", "eax", 0x10, 1, 0},
      {"jz 0x20", "jz", 1, "0x20", "", 0x12, 1, 1},
      {"ret", "ret", 0, "", "", 0x20, 0, 1},
  };
  // The rows are in file order, which is also the order of the node indexes.
  for (uint64_t i = 0; i < 3; ++i) {
    const NodeInfo* info = node_at(g, i)->info;
    EXPECT_EQ(node_at(g, i)->index, i);
    EXPECT_EQ(info->inst, want[i].inst);
    EXPECT_EQ(info->opcode, want[i].opcode);
    EXPECT_EQ(info->nargs, want[i].nargs);
    EXPECT_EQ(info->arg1, want[i].arg1);
    EXPECT_EQ(info->arg2, want[i].arg2);
    EXPECT_TRUE(info->has_address);
    EXPECT_EQ(info->address, want[i].address);
    EXPECT_EQ(info->nchildren, want[i].nchildren);
    EXPECT_EQ(info->nfathers, want[i].nfathers);
  }
  free_graph_list(list);
}

// Pins down what is left after an error. Broken parts inside a complete digraph are skipped and
// the nodes and edges before them survive. A digraph with an unusable name is dropped, but the
// next one is still read. A digraph that never closes makes the whole result null, even if a
// complete one came before it.
TEST(Reader, WarningsAndSurvivors) {
  struct Case {
    // A zero byte ends the input. The row that contains one passes its length, 26, explicitly,
    // because otherwise the string itself would stop at that byte and the text behind it would
    // never reach the reader.
    std::string text;
    // The number of messages matters too, since the parser can report again while it is still
    // recovering from one mistake.
    std::string err;
    std::string graphs;  // describe(); "null" when reading failed
    // Only edges with an unknown end write to standard output, so the other rows leave this out.
    std::string out = "";
  } cases[] = {
      {"", "", ""},
      {"// only a comment\n   \n\n", "", ""},
      {"digraph a { x [] } digraph b { y [] }", "", "a: x* ; | b: y* ;"},
      {"digraph { a [] ", kAnError + kFailed, "null"},
      {"digraph { a [] } digraph {", kAnError + kFailed, "null"},
      {"strict digraph { a [] }", kAnError, ": a* ;"},
      {"digraph \"g h\" { a [] }", kAnError, ""},
      {"digraph \"g h\" { a [] } digraph ok { b [] }", kAnError, "ok: b* ;"},
      {"digraph \"g\" { a [] }", "", "\"g\": a* ;"},
      {"digraph { a [] b [] a -> b b [] }", kAnError + repeat(kEdgeList, 3), ": a* 1=b ; b <a ;"},
      {"digraph { a [] b [] a -> b -> a }", kAnError + repeat(kEdgeList, 3), ": a* 1=b ; b <a ;"},
      {"digraph { a }", kAnError + "WARNING: Error parsing a node_list.\n", ":"},
      {"digraph { rankdir=LR a [] }", kAnError + repeat(kEdgeList, 6), ":"},
      {"digraph { node [shape=box] a [] }", "", ": node* ; a ;"},
      {"digraph { a [x=] }", kAnError + "WARNING: Error parsing an option_value.\n", ": a* ;"},
      {"digraph { a [x=1 y=2,] }", "", ": a* ;"},
      {"digraph { [x=1] }", kAnError + "WARNING: Error parsing a node_id.\n", ":"},
      {"digraph { a [] } garbage", kAnError, ": a* ;"},
      {"digraph { a [] a [root=1] }", "WARNING: Node already exists in graph (it was not duplicated).\n", ": a* ;"},
      {"digraph { a [] b [root=1] }", "", ": a ; b* ;"},
      {"digraph { a [] a -> b a -> a }", "", ": a* 1=a <a ;",
       "WARNING: When adding a node, father or child was not found in graph.\n"},
      {"digraph { a [] b [] c [] a -> b [childnumber=\"?\"] a -> c }", "", ": a*~ 1=b 2=c ; b <a ; c <a ;"},
      {"digraph { a [] b [] a -> b [childnumber=7] }",
       "WARNING: Edges' childnumber option should have values of 1 or 2.\n", ": a* 1=b ; b <a ;"},
      {std::string("digraph { a [] }\0digraph {", 26), "", ": a* ;"},
      {"labeljust=r\ndigraph { a []; b []; a -> b; }", "", ": a* 1=b ; b <a ;"},
  };
  for (const Case& c : cases) {
    GraphList* list = nullptr;
    Captured cap = capture([&] { list = read_text(c.text); });
    EXPECT_EQ(cap.err, c.err) << c.text;
    EXPECT_EQ(cap.out, c.out) << c.text;
    // An unnamed digraph starts with a bare colon, and one that lost all its nodes is the colon
    // alone. An empty string means that reading succeeded but found no graph, which is not the
    // same as null.
    EXPECT_EQ(describe(list), c.graphs) << c.text;
    // Rows that fail to read pass null here, so the function has to accept it.
    free_graph_list(list);
  }
}

// Code at 0x1411115621111215 and at 0x8126281111124121 gives two node texts
// with one hash: the file must keep all four instructions and every edge on
// its own nodes, as it does for texts that do not collide.
TEST(Reader, NodesWhoseIdentifierHashesCollideAreAllRead) {
  const std::string text =
      R"(digraph t {
"0x1411115621111215" [inst="jne 0x8126281111124121", address=0x1411115621111215]
"0x141111562111121b" [inst="ret", address=0x141111562111121b]
"0x8126281111124121" [inst="nop", address=0x8126281111124121]
"0x8126281111124122" [inst="ret", address=0x8126281111124122]
"0x1411115621111215" -> "0x141111562111121b" [childnumber=1]
"0x1411115621111215" -> "0x8126281111124121" [childnumber=2]
"0x8126281111124121" -> "0x8126281111124122" [childnumber=1]
}
)";
  Captured cap;
  GraphList* list = nullptr;
  cap = capture([&] { list = read_text(text); });
  EXPECT_EQ(cap.err + cap.out, "");
  // If the colliding nodes were merged, the third node would be missing and the edge to it from
  // the first would turn into a loop.
  EXPECT_EQ(describe(list),
            "t: \"0x1411115621111215\"* 1=\"0x141111562111121b\" 2=\"0x8126281111124121\" ;"
            " \"0x141111562111121b\" <\"0x1411115621111215\" ;"
            " \"0x8126281111124121\" 1=\"0x8126281111124122\" <\"0x1411115621111215\" ;"
            " \"0x8126281111124122\" <\"0x8126281111124121\" ;");
  ASSERT_NE(list, nullptr);
  // The count is asserted before the third node is used, because a merged node would leave only
  // three.
  ASSERT_EQ(list->graphs[0]->node_count, 4u);
  EXPECT_EQ(list->graphs[0]->nodes[2]->info->inst, "nop");
  free_graph_list(list);
}

// A text without any digraph and a text that can't be parsed both give null, so the result alone
// doesn't tell them apart.
TEST(Reader, FirstGraph) {
  struct Case {
    std::string text;
    std::string first;  // "null" for no graph
  } cases[] = {
      {"digraph a { x [] } digraph b { y [] }", "a: x* ;"},
      {"digraph a { x [] }", "a: x* ;"},
      {"", "null"},
      {"digraph {", "null"},
  };
  for (const Case& c : cases) {
    Graph* g = nullptr;
    capture([&] {
      std::FILE* f = std::tmpfile();
      std::fwrite(c.text.data(), 1, c.text.size(), f);
      // The position has to go back to the start before reading. The C standard also demands a
      // repositioning or a flush between writing to a stream and reading from it.
      std::rewind(f);
      g = read_first_graph(f);
      std::fclose(f);
    });
    EXPECT_EQ(g == nullptr ? "null" : describe(g), c.first) << c.text;
    // g is null in two of the rows, so free_graph is called with null as well.
    free_graph(g);
  }
}

// A test file's nodes without "cond" share one default leaf; the conditions
// they end up with must be those read_graphs gives each pattern node, and
// every reference to the shared leaf must be given back exactly once (the
// duplicate statement and the second digraph release theirs while reading).
TEST(Reader, FirstGraphSharesTheDefaultCondition) {
  // The nodes cover each way to get a condition: two that take the default, e with its empty
  // label, and c with a condition of its own. The repeated "0x10" is refused, so the first graph
  // has four nodes at indexes 0 to 3.
  const std::string text =
      R"(digraph t {
"0x10" [inst="xor eax, eax", address=0x10]
"0x12" []
e [label=""]
c [cond="opcode is mov"]
"0x10" [inst="dup"]
"0x10" -> "0x12"
}
digraph u { v [] w [] }
)";
  GraphList* all = nullptr;
  Graph* first = nullptr;
  const Captured cap_all = capture([&] { all = read_text(text); });
  const Captured cap_first = capture([&] {
    std::FILE* f = std::tmpfile();
    std::fwrite(text.data(), 1, text.size(), f);
    std::rewind(f);
    first = read_first_graph(f);
    std::fclose(f);
  });
  EXPECT_EQ(cap_first.out, cap_all.out);
  // Equal messages show that the text after the first digraph is still parsed and that the
  // duplicate is reported either way.
  EXPECT_EQ(cap_first.err, cap_all.err);
  ASSERT_NE(all, nullptr);
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(all->graphs.size(), 2u);
  const Graph* a = all->graphs[0];
  EXPECT_EQ(describe(first), describe(a));
  ASSERT_EQ(first->node_count, 4u);
  for (uint64_t i = 0; i < first->node_count; ++i) {
    const GraphNode* x = node_at(first, i);
    const GraphNode* y = node_at(a, i);
    // The text depends on the node's info as well as on the condition, so each condition is
    // printed with its own node.
    EXPECT_EQ(condition_to_string(x->condition, x->info), condition_to_string(y->condition, y->info)) << x->id;
    // Leaves with a literal are equal only to themselves, so only the
    // default conditions can be compared across the two readings.
    if (x->id == "c") continue;
    // Equality is asked in both directions, so a comparison that looked at only one side's fields
    // would be noticed.
    EXPECT_TRUE(conditions_equal(x->condition, y->condition)) << x->id;
    EXPECT_TRUE(conditions_equal(y->condition, x->condition)) << x->id;
  }
  // The leaf is shared with "0x12", yet it prints this node's instruction, because the text comes
  // from the info passed in.
  EXPECT_EQ(condition_to_string(node_at(first, 0)->condition, node_at(first, 0)->info), "str_beginswith:xor eax, eax");
  EXPECT_EQ(condition_to_string(node_at(first, 2)->condition, node_at(first, 2)->info), "not(true)");
  // Shared in the test graph, one each in the pattern graph.
  EXPECT_EQ(node_at(first, 0)->condition, node_at(first, 1)->condition);
  // Just the first two nodes hold the leaf by now. A count above 2 would mean that the refused
  // duplicate or the nodes v and w kept their references, and a lower one that a reference was
  // given back twice.
  EXPECT_EQ(node_at(first, 0)->condition->ref_count, 2u);
  EXPECT_NE(node_at(a, 0)->condition, node_at(a, 1)->condition);
  // Here each node has a leaf to itself, so changing or freeing one can't affect another node.
  EXPECT_EQ(node_at(a, 0)->condition->ref_count, 1u);
  free_graph(first);
  free_graph_list(all);
}

// On Linux a directory can be opened for reading and only the read itself fails. That must end the
// work at once: parsing the empty text would give an empty list, and a second message would hide
// the cause.
TEST(Reader, DirectoryFailsAloneWithReadingFailed) {
  Captured cap;
  GraphList* list = read_path(VORL_TEST_DATA, &cap);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(cap.err, "ERROR: Reading failed.\n");
  EXPECT_EQ(cap.out, "");
}

// A pipe has no size: the whole stream is read, well past any first buffer.
TEST(Reader, PipeIsReadToItsEnd) {
  const char* cmd =
      "echo 'digraph piped {'; seq 0 19999 | sed 's/.*/n& [inst=\"nop &\"]/'; "
      "echo 'n0 -> n19999'; echo '}'";
  Graph* g = nullptr;
  Captured cap = capture([&] {
    std::FILE* p = popen(cmd, "r");
    ASSERT_NE(p, nullptr);
    g = read_first_graph(p);
    pclose(p);
  });
  EXPECT_EQ(cap.err + cap.out, "");
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->name, "piped");
  ASSERT_EQ(g->node_count, 20000u);
  EXPECT_EQ(node_at(g, 19999)->info->inst, "nop 19999");
  // The only edge is written last and joins the first node to the last, so it is found only if the
  // stream was read to its end.
  EXPECT_EQ(node_at(g, 0)->child1, node_at(g, 19999));
  free_graph(g);
}

// The pages of text already turned into records are given back while a big
// file is read; what comes later in the file, the names of later digraphs
// included, must read exactly as in a small one.
TEST(Reader, BigFilesReadWholeAfterTheirTextIsGivenBack) {
  const int per_graph = 60000;  // about 6 MB of text per digraph
  // The later names are the interesting ones: one is 3000 characters long and one keeps its
  // quotes. Both are read after the text of earlier digraphs may already have been given back.
  const std::string names[] = {"first", std::string(3000, 'n') + "_second", "\"third.g\""};
  std::string text;
  text.reserve(20000000);
  for (const std::string& name : names) {
    text += "digraph " + name + " {\n";
    for (int i = 0; i < per_graph; ++i) {
      // The digits are decimal despite the 0x. That does no harm, because an identifier is only
      // text and the address is written separately.
      const std::string id = "\"0x" + std::to_string(i) + "\"";
      text += id + " [inst=\"mov r" + std::to_string(i) + ", QWORD PTR [rbp-0x18]\", address=" +
              std::to_string(i) + ", opcode=mov]\n";
    }
    // The bound leaves out the last node, so 60000 nodes form a chain of 59999 edges.
    for (int i = 0; i + 1 < per_graph; ++i)
      text += "\"0x" + std::to_string(i) + "\" -> \"0x" + std::to_string(i + 1) + "\" [childnumber=1]\n";
    text += "}\n";
  }
  // Giving pages back matters only for big files, so the test makes sure that its text is still
  // big if someone shortens the lines.
  ASSERT_GT(text.size(), 15000000u);
  GraphList* list = nullptr;
  const Captured cap = capture([&] { list = read_text(text); });
  EXPECT_EQ(cap.err + cap.out, "");
  ASSERT_TRUE(list != nullptr && list->graphs.size() == 3);
  for (int k = 0; k < 3; ++k) {
    const Graph* g = list->graphs[k];
    EXPECT_EQ(g->name, names[k]);
    ASSERT_EQ(g->node_count, uint64_t(per_graph));
    // The checks inside use ASSERT, so damaged text stops at the first wrong node instead of
    // printing a failure for each of the 180000.
    for (int i = 0; i < per_graph; ++i) {
      const GraphNode* n = node_at(g, i);
      ASSERT_EQ(n->id, "\"0x" + std::to_string(i) + "\"") << k;
      ASSERT_EQ(n->info->inst, "mov r" + std::to_string(i) + ", QWORD PTR [rbp-0x18]") << k;
      // Only the first space, behind the opcode, and the comma split the instruction. The spaces
      // within the argument have to survive.
      ASSERT_EQ(n->info->arg2, "QWORD PTR [rbp-0x18]") << k;
      ASSERT_EQ(n->info->address, uint64_t(i)) << k;
      ASSERT_EQ(n->child_count, i + 1 < per_graph ? 1u : 0u) << k << " " << i;
      if (i + 1 < per_graph) {
        ASSERT_EQ(n->child1, node_at(g, i + 1)) << k;
      }
    }
  }
  free_graph_list(list);
}

// The edge list is right-recursive: the parser holds one stack entry per edge
// until the closing brace, so 1,200,000 edges need stacks far beyond their
// first size.
TEST(Reader, MoreThanAMillionEdges) {
  // Every node writes two edges, which gives the 1,200,000 edges that the stacks have to hold.
  const int nodes = 600000;
  std::string text = "digraph big {\n";
  text.reserve(30000000);
  for (int i = 0; i < nodes; ++i) text += "n" + std::to_string(i) + " []\n";
  for (int i = 0; i < nodes; ++i) {
    const std::string from = "n" + std::to_string(i);
    // This edge has no number and is the first for its node, so it takes slot 1. The next one asks
    // for slot 2, so no edge overwrites another and no warning is expected.
    text += from + " -> n" + std::to_string((i + 1) % nodes) + "\n";
    text += from + " -> n" + std::to_string((i * 7 + 3) % nodes) + " [childnumber=2]\n";
  }
  text += "}\n";
  GraphList* list = nullptr;
  Captured cap = capture([&] { list = read_text(text); });
  EXPECT_EQ(cap.err + cap.out, "");
  ASSERT_TRUE(list != nullptr && list->graphs.size() == 1);
  const Graph* g = list->graphs[0];
  ASSERT_EQ(g->node_count, uint64_t(nodes));
  uint64_t fathers = 0;
  for (int i = 0; i < nodes; ++i) {
    const GraphNode* n = node_at(g, i);
    ASSERT_EQ(n->child_count, 2u) << i;
    ASSERT_EQ(n->child1, node_at(g, (i + 1) % nodes)) << i;
    // The formula is the one used to write the text: node 1 has node 10 in slot 2. A lost or
    // misplaced edge shows up at the node that wrote it.
    ASSERT_EQ(n->child2, node_at(g, (uint64_t(i) * 7 + 3) % nodes)) << i;
    fathers += n->info->nfathers;
  }
  // Each edge adds one father, so the sum equals the number of edges. As 7 and 600000 share no
  // factor, the fathers are spread evenly, two for each node.
  EXPECT_EQ(fathers, 1200000u);
  // Fathers are linked in file order.
  EXPECT_EQ(node_at(g, 3)->fathers[0], node_at(g, 0));
  free_graph_list(list);
}

}  // namespace
