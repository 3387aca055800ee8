// A graph built in memory must be the graph the reader makes of the same
// statements in a file, field for field.
#include <gtest/gtest.h>

#include "dotparser/graph.h"
#include "dotparser/test_graph_builder.h"
#include "node_info/condition.h"
#include "node_info/node_info.h"
#include "support.h"

namespace {

// One line per node with the details that describe leaves out: instruction, arguments, address,
// counters and condition. The address flag and the address stand next to each other, so a node at
// 0x10 with the flag set shows "116".
std::string fields(const Graph* g) {
  std::string s;
  for (const GraphNode* n : g->nodes) {
    const NodeInfo* i = n->info;
    s += n->id + "|" + i->inst + "|" + i->opcode + "|" + std::to_string(i->nargs) + "|" + i->arg1 + "|" +
         i->arg2 + "|" + i->arg3 + "|" + std::to_string(i->has_address) + std::to_string(i->address) + "|" +
         std::to_string(i->nchildren) + std::to_string(i->nfathers) + "|" +
         condition_to_string(n->condition, i) + "\n";
  }
  return s;
}

TEST(TestGraphBuilder, EqualsTheGraphReadFromTheSameStatements) {
  // The quotes around an identifier are part of the node's id, so the builder calls below pass
  // them along; those around attribute values are not.
  const std::string text = R"(digraph prog {
"0x10" [inst="mov rax, qword ptr [rip + 8]", address=0x10, opcode=mov, arg1=rax, arg2="qword ptr [rip + 8]"]
"0x17" [inst="bnd ret", address=0x17, opcode=ret]
"0x18" [inst="je 0x10", address=0x18, opcode=je, arg1="0x10"]
"0x1a" [inst=nop, address=0x1a, opcode=nop]
"0x10" -> "0x17" [childnumber=1]
"0x18" -> "0x1a" [childnumber=1]
"0x18" -> "0x10" [childnumber=2]
}
)";
  GraphList* list = read_text(text);
  // Both checks must stop the test, as graphs[0] is read further down.
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->graphs.size(), 1u);

  TestGraphBuilder b;
  b.add_node("\"0x10\"", {{"inst", "mov rax, qword ptr [rip + 8]"}, {"address", "0x10"}, {"opcode", "mov"},
                          {"arg1", "rax"}, {"arg2", "qword ptr [rip + 8]"}});
  b.add_node("\"0x17\"", {{"inst", "bnd ret"}, {"address", "0x17"}, {"opcode", "ret"}});
  b.add_node("\"0x18\"", {{"inst", "je 0x10"}, {"address", "0x18"}, {"opcode", "je"}, {"arg1", "0x10"}});
  b.add_node("\"0x1a\"", {{"inst", "nop"}, {"address", "0x1a"}, {"opcode", "nop"}});
  // Nodes are named by their position in the order of the add_node calls, followed by the child
  // number: (2, 0, 2) is the edge from "0x18" to "0x10" with childnumber=2.
  b.add_edge(0, 1, 1);
  b.add_edge(2, 3, 1);
  b.add_edge(2, 0, 2);
  Graph* built = b.finish("prog");

  // describe compares root, edges and fathers, fields the contents of each node; neither covers
  // the other.
  EXPECT_EQ(describe(built), describe(list->graphs[0]));
  EXPECT_EQ(fields(built), fields(list->graphs[0]));
  EXPECT_EQ(built->name, list->graphs[0]->name);
  free_graph(built);
  free_graph_list(list);
}

TEST(TestGraphBuilder, RefusesADuplicateIdentifierAsTheReaderDoes) {
  TestGraphBuilder b;
  EXPECT_EQ(b.add_node("\"0x1\"", {{"inst", "nop"}}), 0u);
  // A refused node yields UINT64_MAX instead of an index and leaves the first one in place, so
  // node_count stays at 1.
  Captured c = capture([&] { EXPECT_EQ(b.add_node("\"0x1\"", {{"inst", "ret"}}), UINT64_MAX); });
  EXPECT_EQ(c.err, "WARNING: Node already exists in graph (it was not duplicated).\n");
  Graph* g = b.finish("g");
  EXPECT_EQ(g->node_count, 1u);
  free_graph(g);
}

}  // namespace
