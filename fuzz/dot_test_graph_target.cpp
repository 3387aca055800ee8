// Test files: the first digraph of the input, as vorl-match reads a test
// graph, checked and walked the way a matcher starts on each node.
#include "dotparser/reader.h"
#include "graph_checks.h"
#include "node_eval/evaluate.h"
#include "support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  quiet_library_output();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::FILE* f = open_input(data, size);
  if (f == nullptr) return 0;
  Graph* g = read_first_graph(f);
  std::fclose(f);
  if (g == nullptr) return 0;
  check_graph(g);
  for (const GraphNode* n : g->nodes) {
    (void)is_basic_block_end(n);
    (void)evaluate_condition(n->condition, n->info, n->info, n);
  }
  free_graph(g);
  return 0;
}
