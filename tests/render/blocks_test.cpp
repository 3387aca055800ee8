// Basic blocks of small graphs built in memory: where blocks start and end,
// which edges join them, and how far the region reaches.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dotparser/graph.h"
#include "dotparser/test_graph_builder.h"
#include "render/basic_blocks.h"
#include "render/text_escape.h"

namespace {

// Instructions at 0x10, 0x11, ... given by opcode; edges by position.
struct Prog {
  std::vector<std::string> opcodes;
  std::vector<std::vector<int>> edges;  // {from, to, slot}
};

Graph* build(const Prog& p) {
  TestGraphBuilder b;
  for (size_t i = 0; i < p.opcodes.size(); ++i) {
    std::string addr = hex_address(0x10 + i);
    b.add_node("\"" + addr + "\"", {{"inst", p.opcodes[i]}, {"address", addr}, {"opcode", p.opcodes[i]}});
  }
  for (const auto& e : p.edges) b.add_edge(e[0], e[1], e[2]);
  return b.finish("p");
}

// "0x10-0x12 | 0x13" etc.: each block as first-last address.
std::string layout(const FunctionBlocks& fb) {
  std::string s;
  for (const BasicBlock& b : fb.blocks) {
    if (!s.empty()) s += " | ";
    s += hex_address(b.nodes.front()->info->address);
    if (b.nodes.size() > 1) s += "-" + hex_address(b.nodes.back()->info->address);
  }
  return s;
}

std::string edges(const FunctionBlocks& fb) {
  std::string s;
  for (const BlockEdge& e : fb.edges) s += std::to_string(e.from) + ">" + std::to_string(e.to) + ":" +
                                           std::to_string(e.slot) + " ";
  for (const ExitEdge& e : fb.exits)
    s += std::to_string(e.from) + ">" + hex_address(e.target->info->address) + ":" + std::to_string(e.slot) + " ";
  return s;
}

struct BlockCase {
  const char* name;
  Prog prog;
  int seed;
  RegionOptions region;
  std::string blocks, edges;
  bool truncated;
};

RegionOptions start_at(uint64_t a) {
  RegionOptions r;
  r.has_function_start = true;
  r.function_start = a;
  return r;
}

RegionOptions capped(uint64_t n) {
  RegionOptions r;
  r.max_instructions = n;
  return r;
}

TEST(BasicBlocks, Table) {
  const BlockCase cases[] = {
      {"straight line is one block",
       {{"push", "mov", "ret"}, {{0, 1, 1}, {1, 2, 1}}}, 1, {}, "0x10-0x12", "", false},
      {"if-else diamond",
       // 0 cmp, 1 je ->4, 2 mov, 3 jmp ->5, 4 mov, 5 ret
       {{"cmp", "je", "mov", "jmp", "mov", "ret"},
        {{0, 1, 1}, {1, 2, 1}, {1, 4, 2}, {2, 3, 1}, {3, 5, 1}, {4, 5, 1}}},
       4, {}, "0x10-0x11 | 0x12-0x13 | 0x14 | 0x15", "0>1:1 0>2:2 1>3:1 2>3:1 ", false},
      {"loop: the head has two fathers, the back edge is child 2",
       {{"mov", "xor", "add", "jne", "ret"}, {{0, 1, 1}, {1, 2, 1}, {2, 3, 1}, {3, 4, 1}, {3, 1, 2}}},
       2, {}, "0x10 | 0x11-0x13 | 0x14", "0>1:1 1>2:1 1>1:2 ", false},
      {"jmp ends its block even when its target has one father",
       {{"mov", "jmp", "nop", "mov", "ret"}, {{0, 1, 1}, {1, 3, 1}, {3, 4, 1}}},
       0, start_at(0x10), "0x10-0x11 | 0x13-0x14", "0>1:1 ", false},
      {"a function start leaves the padding before it out",
       {{"nop", "push", "je", "ret", "ret"}, {{0, 1, 1}, {1, 2, 1}, {2, 3, 1}, {2, 4, 2}}},
       3, start_at(0x11), "0x11-0x12 | 0x13 | 0x14", "0>1:1 0>2:2 ", false},
      {"without a start the padding joins",
       {{"nop", "push", "je", "ret", "ret"}, {{0, 1, 1}, {1, 2, 1}, {2, 3, 1}, {2, 4, 2}}},
       3, {}, "0x10-0x12 | 0x13 | 0x14", "0>1:1 0>2:2 ", false},
      {"a jump out of the region is an exit",
       {{"push", "jmp", "ret", "ret"}, {{0, 1, 1}, {1, 3, 1}, {3, 2, 1}}},
       0, [] { RegionOptions r = start_at(0x10); r.max_instructions = 2; return r; }(),
       "0x10-0x11", "0>0x13:1 ", true},
      {"the cap keeps the seed and what follows it",
       {{"a", "b", "c", "d", "e", "f", "ret"}, {{0, 1, 1}, {1, 2, 1}, {2, 3, 1}, {3, 4, 1}, {4, 5, 1}, {5, 6, 1}}},
       3, capped(3), "0x13-0x15", "0>0x16:1 ", true},
      {"without a start: the entries above the seed, code jumping in included, and what they reach",
       // 0 push, 1 je ->3, 2 ret, 3 mov, 4 ret; 5 other: jmp -> 3
       {{"push", "je", "ret", "mov", "ret", "jmp"}, {{0, 1, 1}, {1, 2, 1}, {1, 3, 2}, {3, 4, 1}, {5, 3, 1}}},
       4, {}, "0x10-0x11 | 0x12 | 0x13-0x14 | 0x15", "0>1:1 0>2:2 3>2:1 ", false},
      {"a cycle of single-father instructions still gets a block",
       {{"a", "b"}, {{0, 1, 1}, {1, 0, 1}}}, 0, {}, "0x10-0x11", "0>0:1 ", false},
  };
  for (const BlockCase& c : cases) {
    SCOPED_TRACE(c.name);
    Graph* g = build(c.prog);
    FunctionBlocks fb = function_blocks(*g, {g->nodes[c.seed]}, c.region);
    EXPECT_EQ(layout(fb), c.blocks);
    EXPECT_EQ(edges(fb), c.edges);
    EXPECT_EQ(fb.truncated, c.truncated);
    uint64_t n = 0;
    for (const auto& b : fb.blocks) n += b.nodes.size();
    EXPECT_EQ(fb.instructions, n);
    free_graph(g);
  }
}

TEST(BasicBlocks, UnknownFunctionStartFallsBackToTheWalk) {
  Graph* g = build({{"push", "ret"}, {{0, 1, 1}}});
  FunctionBlocks fb = function_blocks(*g, {g->nodes[1]}, start_at(0x999));
  EXPECT_EQ(fb.entry, nullptr);
  EXPECT_EQ(layout(fb), "0x10-0x11");
  EXPECT_EQ(block_of(fb, g->nodes[1]), 0u);
  free_graph(g);
}

}  // namespace
