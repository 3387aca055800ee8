/*
 * Confirms that a graph's redundant records (counters, id map, child flags and father lists) agree
 * with one another, ending the run at the first that does not.
 */
#include "graph_checks.h"

#include "support.h"

void check_graph(const Graph* g) {
  FUZZ_CHECK(g != nullptr);
  // Comes before the loop, which indexes nodes up to node_count.
  FUZZ_CHECK(g->node_count == g->nodes.size());
  FUZZ_CHECK(g->node_counter == g->node_count);
  FUZZ_CHECK(g->node_map.size() == g->node_count);
  FUZZ_CHECK((g->root == nullptr) == (g->node_count == 0));
  uint64_t links = 0, fathers = 0;
  for (uint64_t i = 0; i < g->node_count; ++i) {
    const GraphNode* n = g->nodes[i];
    FUZZ_CHECK(n->index == i);
    FUZZ_CHECK(g->node_map.find(n->id) == n);
    FUZZ_CHECK(n->condition != nullptr);
    // The flags add as 0 or 1, so a node with only its second slot filled has count 1.
    FUZZ_CHECK(n->child_count == uint64_t{n->has_child1} + uint64_t{n->has_child2});
    FUZZ_CHECK(!n->has_child1 || n->child1 != nullptr);
    FUZZ_CHECK(!n->has_child2 || n->child2 != nullptr);
    FUZZ_CHECK(n->info->nchildren == n->child_count);
    FUZZ_CHECK(n->info->nfathers == n->father_count);
    FUZZ_CHECK(n->father_count == n->fathers.size());
    FUZZ_CHECK(n->info->nargs <= 3);
    links += n->child_count;
    fathers += n->father_count;
  }
  // An overwritten child slot leaves its father entry behind.
  FUZZ_CHECK(links <= fathers);
}
