/*
 * Cuts the surroundings of some graph nodes into straight runs of instructions and links the runs
 * by edges. A region is gathered first by breadth-first walks that share one cap, then a run is
 * grown from each leader along child 1, then the runs are sorted. The map from node to block is
 * filled while runs grow, so it holds positions from before the sort and has to be renumbered
 * before edges and exits are looked up through it.
 */
#include "render/basic_blocks.h"

#include <algorithm>
#include <deque>
#include <unordered_map>
#include <unordered_set>

#include "dotparser/graph.h"

namespace {

using NodeSet = std::unordered_set<const GraphNode*>;

bool ends_by_jump(const GraphNode* n) {
  return n->info != nullptr && (n->info->opcode == "jmp" || n->info->opcode == "ljmp");
}

bool ends_block(const GraphNode* n) { return n->has_child2 || !n->has_child1 || ends_by_jump(n); }

// Breadth-first from `starts` (already in `region`) through children, and
// fathers too when `both_ways`, until `region` holds `cap` nodes.
bool walk(std::deque<const GraphNode*> queue, bool both_ways, uint64_t cap, NodeSet* region) {
  // False means that a new node was refused for lack of room. A null or already held node counts
  // as success, so a chain of 3 nodes under a cap of 3 is complete, and a fourth node makes it
  // incomplete.
  auto visit = [&](const GraphNode* n) {
    if (n == nullptr || region->count(n) != 0) return true;
    if (region->size() >= cap) return false;
    region->insert(n);
    queue.push_back(n);
    return true;
  };
  bool complete = true;
  while (!queue.empty()) {
    const GraphNode* n = queue.front();
    queue.pop_front();
    if (n->has_child1) complete &= visit(n->child1);
    if (n->has_child2) complete &= visit(n->child2);
    if (both_ways) {
      for (const GraphNode* f : n->fathers) complete &= visit(f);
    }
  }
  return complete;
}

// The order of tests matters: fathers[0] is read only once there is known to be exactly one
// father. If A branches to B (child 1) and C (child 2), both lead a block, because A ends its own.
bool is_leader(const GraphNode* n, const NodeSet& region, const GraphNode* entry) {
  if (n == entry || n->fathers.size() != 1) return true;
  const GraphNode* f = n->fathers[0];
  if (region.count(f) == 0) return true;
  if (f->has_child2 && f->child2 == n) return true;
  return ends_block(f);
}

// Compares first instructions, so no block may be empty; grow() puts in at least the leader. The
// graph index breaks ties between equal addresses, which keeps the order the same from run to run.
bool block_less(const BasicBlock& a, const BasicBlock& b) {
  const GraphNode* x = a.nodes.front();
  const GraphNode* y = b.nodes.front();
  bool xa = x->info != nullptr && x->info->has_address;
  bool ya = y->info != nullptr && y->info->has_address;
  if (xa != ya) return xa;
  if (xa && x->info->address != y->info->address) return x->info->address < y->info->address;
  return x->index < y->index;
}

}  // namespace

const GraphNode* node_at_address(const Graph& graph, uint64_t address) {
  for (const GraphNode* n : graph.nodes) {
    if (n->info != nullptr && n->info->has_address && n->info->address == address) return n;
  }
  return nullptr;
}

size_t block_of(const FunctionBlocks& blocks, const GraphNode* node) {
  for (size_t b = 0; b < blocks.blocks.size(); ++b) {
    for (const GraphNode* n : blocks.blocks[b].nodes) {
      if (n == node) return b;
    }
  }
  return SIZE_MAX;
}

FunctionBlocks function_blocks(const Graph& graph, const std::vector<const GraphNode*>& seeds,
                               const RegionOptions& options) {
  FunctionBlocks out;
  // A cap of 0 becomes 1, so the region has room for the entry or the first seed.
  uint64_t cap = options.max_instructions == 0 ? 1 : options.max_instructions;
  const GraphNode* entry = options.has_function_start ? node_at_address(graph, options.function_start) : nullptr;
  out.entry = entry;

  NodeSet region;
  bool complete = true;
  if (entry != nullptr) {
    region.insert(entry);
    complete = walk({entry}, false, cap, &region);
  }
  // Instructions the function start does not reach (or all of them, with no
  // start): the entries above them (instructions without fathers, found
  // walking fathers), then what those entries and the instructions reach.
  // Walking fathers and children at once would also take in whatever jumps
  // into any instruction below the match, and what that code reaches.
  std::deque<const GraphNode*> missing;
  for (const GraphNode* s : seeds) {
    if (s != nullptr && region.count(s) == 0) missing.push_back(s);
  }
  if (!missing.empty()) {
    NodeSet above;
    std::deque<const GraphNode*> queue;
    for (const GraphNode* s : missing) {
      // Seeds enter whatever the cap is, and a seed given twice is queued once.
      if (above.insert(s).second) queue.push_back(s);
    }
    std::deque<const GraphNode*> starts;
    while (!queue.empty()) {
      const GraphNode* n = queue.front();
      queue.pop_front();
      if (n->fathers.empty()) starts.push_back(n);
      for (const GraphNode* f : n->fathers) {
        // At the cap no more fathers are taken, but the queue still drains, so fatherless nodes
        // already in it are still found as starts.
        if (above.size() >= cap) break;
        if (above.insert(f).second) queue.push_back(f);
      }
    }
    // The seeds first, so that the cap never leaves them out.
    std::deque<const GraphNode*> from;
    for (const GraphNode* s : missing) from.push_back(s);
    for (const GraphNode* s : starts) from.push_back(s);
    std::deque<const GraphNode*> roots;
    for (const GraphNode* s : from) {
      // A seed without fathers is in both lists; this keeps it from becoming a root twice.
      if (region.count(s) != 0) continue;
      if (region.size() >= cap) {
        complete = false;
        break;
      }
      region.insert(s);
      roots.push_back(s);
    }
    complete &= walk(roots, false, cap, &region);
  }
  out.truncated = !complete;

  // Leaders in graph order, so that the result does not depend on hashing.
  std::vector<const GraphNode*> members(region.begin(), region.end());
  std::sort(members.begin(), members.end(),
            [](const GraphNode* a, const GraphNode* b) { return a->index < b->index; });
  std::unordered_map<const GraphNode*, size_t> block_index;
  // Follows child 1 from a leader until the run must stop. The id is the block's position before
  // sorting.
  auto grow = [&](const GraphNode* leader) {
    BasicBlock block;
    const GraphNode* cur = leader;
    size_t id = out.blocks.size();
    for (;;) {
      block.nodes.push_back(cur);
      block_index[cur] = id;
      if (ends_block(cur)) break;
      const GraphNode* next = cur->child1;
      // The test for an already placed node stops a loop from running round for good: with A to B
      // to A, the block is A, B, and the way back to A becomes an edge.
      if (region.count(next) == 0 || block_index.count(next) != 0 || is_leader(next, region, entry)) break;
      cur = next;
    }
    out.blocks.push_back(std::move(block));
  };
  for (const GraphNode* n : members) {
    if (is_leader(n, region, entry)) grow(n);
  }
  // A cycle of single-father instructions has no leader of its own.
  for (const GraphNode* n : members) {
    // Must come after the pass over leaders, or a run could start in the middle of a block that a
    // leader would have claimed.
    if (block_index.count(n) == 0) grow(n);
  }

  std::vector<size_t> order(out.blocks.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  // SIZE_MAX equals no block position, so without an entry the sort falls through to block_less().
  size_t entry_block = entry != nullptr && block_index.count(entry) ? block_index[entry] : SIZE_MAX;
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    if ((a == entry_block) != (b == entry_block)) return a == entry_block;
    return block_less(out.blocks[a], out.blocks[b]);
  });
  std::vector<BasicBlock> sorted;
  std::vector<size_t> new_index(order.size());
  for (size_t i = 0; i < order.size(); ++i) {
    // order maps new position to old, new_index the reverse: order 2, 0, 1 gives block 2 the index
    // 0, block 0 the index 1 and block 1 the index 2.
    new_index[order[i]] = i;
    sorted.push_back(std::move(out.blocks[order[i]]));
  }
  out.blocks = std::move(sorted);
  for (auto& entry_pair : block_index) entry_pair.second = new_index[entry_pair.second];

  for (size_t b = 0; b < out.blocks.size(); ++b) {
    const GraphNode* last = out.blocks[b].nodes.back();
    out.instructions += out.blocks[b].nodes.size();
    for (int slot = 1; slot <= 2; ++slot) {
      bool has = slot == 1 ? last->has_child1 : last->has_child2;
      const GraphNode* to = slot == 1 ? last->child1 : last->child2;
      if (!has || to == nullptr) continue;
      // A node missing from the map lies outside the region, so the edge to it becomes an exit.
      auto it = block_index.find(to);
      if (it != block_index.end()) {
        out.edges.push_back({b, it->second, slot});
      } else {
        out.exits.push_back({b, to, slot});
      }
    }
  }
  return out;
}
