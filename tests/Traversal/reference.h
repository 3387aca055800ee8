// A plain transcription of both matchers, kept for comparison with the
// library: a zero-filled bindings table per start node, `taken` as an
// ordered set, and the branch state (taken set and Match) copied for every
// child the tree walk tries. Slow on purpose; only tests and the benchmark
// use it.
#ifndef VORL_TESTS_TRAVERSAL_REFERENCE_H
#define VORL_TESTS_TRAVERSAL_REFERENCE_H

#include <cstdint>

#include "Traversal/Match.h"
#include "Traversal/Parcours.h"
#include "Traversal/ParcoursNode.h"

ParcoursResult reference_match_graph(const Parcours& p, const Graph* test, uint64_t max_nodes,
                                     bool check_labels, bool find_all, bool get_ids,
                                     bool print_all);

TreeResult reference_tree_match_graph(const ParcoursNode& root, const Graph* test,
                                      uint64_t max_nodes, bool check_labels, bool get_ids,
                                      bool print_all);

#endif
