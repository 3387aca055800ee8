// The invariants of the graph model that any file, however malformed, must
// leave intact once read_graphs accepted it.
#ifndef VORL_FUZZ_GRAPH_CHECKS_H
#define VORL_FUZZ_GRAPH_CHECKS_H

#include "dotparser/graph.h"

// Aborts through FUZZ_CHECK on the first broken invariant.
void check_graph(const Graph* g);

#endif
