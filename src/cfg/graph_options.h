// How a binary's graph is made, whatever it is written to.
#ifndef VORL_CFG_GRAPH_OPTIONS_H
#define VORL_CFG_GRAPH_OPTIONS_H

#include <cstdint>

struct GraphOptions {
  // Give a direct call a child 2 edge into its callee.
  bool callee_edges = false;
  // Worker threads for the sweep and the node texts; 0 takes the machine's
  // cores, at most 4. The graph is the same for every count.
  unsigned threads = 0;
  // Name functions and call targets: every node gets "function" and
  // "offset" attributes and named targets are appended to "inst"
  // (program_names.h). Off, the graph is written as older versions wrote
  // it.
  bool symbols = true;
  // The DOT text is written so that Graphviz's dot reads it too: every
  // attribute value quoted (dot splits a bare 0x1000 into a number and a
  // name), and a digraph name dot would misread gets "g_" in front. The
  // matcher reads the same graph either way.
  bool graphviz = false;
  // Bytes of code per piece of work.
  uint64_t chunk_bytes = 64 * 1024;
};

struct GraphCounts {
  uint64_t nodes = 0;
  uint64_t edges = 0;
};

// The worker count that `options` asks for on this machine.
unsigned worker_threads(const GraphOptions& options);

#endif
