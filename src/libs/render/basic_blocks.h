// The basic blocks of the function around some instructions of a test graph.
//
// A test graph has one node per instruction and knows nothing of functions,
// so the region to draw is found from the graph's shape: with a known
// function start, every instruction reachable from it through child edges;
// without one, the entries above the given instructions (instructions
// without fathers, found walking fathers back from them) and everything
// those entries and the given instructions reach through child edges, down
// to the returns. Either walk stops after max_instructions, nearest
// instructions first, and says so.
//
// Inside the region an instruction starts a block (a leader) when it has
// other than one father, when its father lies outside the region, when it is
// the target of a child 2 edge, when it follows an instruction that ends a
// block, or when it is the function start. A block ends at an instruction
// with a child 2, without a child 1, at an unconditional jump (opcode "jmp",
// whose child 1 is its target, not the next instruction), or before a
// leader.
//
// The result points into the graph without owning it: use it while the
// graph lives. Pure function of its inputs; any number of threads may build
// blocks of one finished graph at the same time.
#ifndef VORL_RENDER_BASIC_BLOCKS_H
#define VORL_RENDER_BASIC_BLOCKS_H

#include <cstddef>
#include <cstdint>
#include <vector>

struct Graph;
struct GraphNode;

struct RegionOptions {
  // The address of the function's first instruction, when the caller knows
  // it (from symbols, or from a node's function and offset).
  bool has_function_start = false;
  uint64_t function_start = 0;
  // The most instructions drawn; the walk keeps the nearest ones.
  uint64_t max_instructions = 2000;
};

struct BasicBlock {
  std::vector<const GraphNode*> nodes;  // in execution order
};

// An edge between blocks: the child `slot` (1 or 2) of the last instruction
// of block `from` starts block `to`.
struct BlockEdge {
  size_t from = 0;
  size_t to = 0;
  int slot = 1;
};

// An edge from the last instruction of block `from` to an instruction that
// is not drawn (a tail jump into another function, or past the cap).
struct ExitEdge {
  size_t from = 0;
  const GraphNode* target = nullptr;
  int slot = 1;
};

struct FunctionBlocks {
  // Ordered by the address of their first instruction (nodes without an
  // address after those with one, in graph order); the block that holds the
  // function start, when given and found, comes first.
  std::vector<BasicBlock> blocks;
  std::vector<BlockEdge> edges;  // by `from`, child 1 before child 2
  std::vector<ExitEdge> exits;
  const GraphNode* entry = nullptr;  // the function start's node, if found
  uint64_t instructions = 0;         // in all blocks
  bool truncated = false;            // the cap stopped the walk
};

// The blocks of the region around `seeds` (nodes of `graph`; null entries
// are ignored). With a function start that names no node of the graph, the
// region is found as without one.
FunctionBlocks function_blocks(const Graph& graph, const std::vector<const GraphNode*>& seeds,
                               const RegionOptions& options);

// The node whose address is `address`, or null. Linear in the graph's size.
const GraphNode* node_at_address(const Graph& graph, uint64_t address);

// The block holding `node`, or SIZE_MAX.
size_t block_of(const FunctionBlocks& blocks, const GraphNode* node);

#endif
