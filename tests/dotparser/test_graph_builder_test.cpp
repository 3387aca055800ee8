// A graph built in memory must be the graph the reader makes of the same
// statements in a file, field for field.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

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

// The instruction forms (one by one and in batches made ahead) must build
// what add_node builds from the same attributes: texts with a quote, an
// empty instruction, an opcode left to the instruction text, addresses
// that fall back and repeat (the node map is consulted from there on, and
// the duplicate is refused with the reader's warning at its place).
TEST(TestGraphBuilder, InstructionNodesEqualTheirAttributeStatements) {
  struct Row {
    uint64_t address;
    const char* inst;
    const char* opcode;
    std::vector<const char*> args;
  };
  const std::vector<Row> rows = {
      {0x10, "mov rax, 1", "mov", {"rax", "1"}},
      {0x17, "ret", "ret", {}},
      {0x18, "", "", {}},
      {0x19, "lea rsi, [\"x\"]", "lea", {"rsi", "[\"x\"]"}},
      {0x20, "push rbp", "", {"rbp"}},
      {0x12, "nop", "nop", {}},
      {0x17, "int3", "int3", {}},
      {0x30, "jmp 0x10", "jmp", {"0x10"}},
  };
  auto id_of = [](uint64_t a) { return "\"0x" + [&] { char b[32]; std::snprintf(b, sizeof b, "%llx", static_cast<unsigned long long>(a)); return std::string(b); }() + "\""; };
  auto fields_of = [](const Row& r) {
    InstructionFields f;
    f.inst = r.inst;
    f.address = r.address;
    f.opcode = r.opcode;
    f.nargs = static_cast<int>(r.args.size());
    for (std::size_t k = 0; k < r.args.size(); ++k) f.args[k] = r.args[k];
    return f;
  };
  auto edges = [](TestGraphBuilder& b) {
    b.add_edge(0, 1, 1);
    b.add_edge(4, 0, 2);
    b.add_edge(6, 0, 1);
  };

  TestGraphBuilder by_attributes;
  std::vector<uint64_t> expected;
  Captured want = capture([&] {
    for (const Row& r : rows) {
      char address[32];
      std::snprintf(address, sizeof address, "0x%llx", static_cast<unsigned long long>(r.address));
      std::vector<TestGraphBuilder::Attribute> a = {{"inst", r.inst}, {"address", address}, {"opcode", r.opcode}};
      const char* names[3] = {"arg1", "arg2", "arg3"};
      for (std::size_t k = 0; k < r.args.size(); ++k) a.emplace_back(names[k], r.args[k]);
      expected.push_back(by_attributes.add_node(id_of(r.address), a));
    }
  });
  edges(by_attributes);
  Graph* reference = by_attributes.finish("prog");
  ASSERT_EQ(reference->node_count, rows.size() - 1);

  TestGraphBuilder one_by_one;
  std::vector<uint64_t> positions;
  Captured got = capture([&] {
    for (const Row& r : rows) positions.push_back(one_by_one.add_instruction_node(id_of(r.address), fields_of(r)));
  });
  edges(one_by_one);
  Graph* built = one_by_one.finish("prog");
  EXPECT_EQ(positions, expected);
  EXPECT_EQ(got.err, want.err);
  EXPECT_EQ(describe(built), describe(reference));
  EXPECT_EQ(fields(built), fields(reference));
  EXPECT_EQ(built->node_map.find("\"0x17\""), built->nodes[1]);
  EXPECT_EQ(built->node_map.find("\"0x30\""), built->nodes.back());
  free_graph(built);

  // Batches of three, two of them filled before either is added.
  TestGraphBuilder batched;
  batched.without_node_map();
  positions.clear();
  got = capture([&] {
    for (std::size_t start = 0; start < rows.size(); start += 6) {
      for (std::size_t k = start; k < std::min(rows.size(), start + 6); ++k)
        batched.batch((k - start) / 3)->add_instruction_node(id_of(rows[k].address), fields_of(rows[k]));
      batched.add_batch(batched.batch(0), &positions);
      batched.add_batch(batched.batch(1), &positions);
    }
  });
  edges(batched);
  built = batched.finish("prog");
  EXPECT_EQ(positions, expected);
  EXPECT_EQ(got.err, want.err);
  EXPECT_EQ(describe(built), describe(reference));
  EXPECT_EQ(fields(built), fields(reference));
  EXPECT_EQ(built->node_map.find("\"0x17\""), nullptr);
  free_graph(built);
  free_graph(reference);
}

// A batch filled and never added gives back what its nodes hold (the
// sanitizer build finds a leak otherwise).
TEST(TestGraphBuilder, DropsBatchesNeverAdded) {
  TestGraphBuilder b;
  InstructionFields f;
  f.address = 1;
  b.batch(0)->add_instruction_node("\"0x1\"", f);
  f.inst = "nop";
  f.address = 2;
  b.batch(0)->add_instruction_node("\"0x2\"", f);
}

}  // namespace
