// Binaries straight into the matcher's graph model, without DOT text in
// between: the way a program matches binaries in memory.
//
// The graph built here is the graph vorl-match reads from the .vorlcfg text
// that vorl-cfg writes for the same binary and options: the same nodes in
// the same order, with identifiers "\"0x...\"" and the same attributes,
// the same edges and child numbers, and the digraph name vorl-cfg gives it.
//
// Link the library target vorl_cfg_graph. Every function may run on many
// threads at once, each on its own binary. A returned Graph belongs to the
// caller, who frees it with free_graph (dotparser/graph.h).
#ifndef VORL_CFG_MEMORY_GRAPH_H
#define VORL_CFG_MEMORY_GRAPH_H

#include <cstdint>
#include <string>
#include <vector>

#include "cfg/arch.h"
#include "cfg/binary_image.h"
#include "cfg/graph_options.h"
#include "cfg/program.h"
#include "dotparser/test_graph_builder.h"

struct Graph;

// The function of every node of a built graph, which the graph model does
// not keep (the matcher ignores the "function" and "offset" attributes).
// Indexed by the node's position in Graph::nodes (GraphNode::index).
struct NodeFunctions {
  static constexpr uint32_t kNone = UINT32_MAX;
  std::vector<std::string> names;  // each function name once
  std::vector<uint32_t> function;  // per node: index into names, or kNone
  std::vector<uint64_t> offset;    // per node: offset in its function

  // The function holding node `index` and the node's offset in it; false
  // when it has none (graphs built with GraphOptions::symbols off).
  bool lookup(uint64_t index, std::string_view* name, uint64_t* node_offset) const;
};

// The fields of a node's statement as the graph model takes them (the
// attributes of node_attributes but for function and offset, which the
// reader ignores). The views point into `node`.
InstructionFields instruction_fields(const ProgramNode& node);

// A GraphSink that builds the graph with TestGraphBuilder.
class TestGraphSink : public GraphSink {
 public:
  void add_node(const ProgramNode& node) override;
  void add_edge(uint64_t from, uint64_t to, int childnumber) override;
  // The graph, named `name`; the sink is spent afterwards. `functions`,
  // when given, receives the function of every node.
  Graph* finish(const std::string& name, NodeFunctions* functions = nullptr);

 private:
  TestGraphBuilder builder_;
  std::vector<uint64_t> positions_;  // builder position of each node, UINT64_MAX if refused
  NodeFunctions functions_;
  std::string last_function_;  // the last name added, at last_index_ in functions_.names
  uint32_t last_index_ = NodeFunctions::kNone;
};

// What was converted, besides the graph.
struct BinaryGraphInfo {
  std::string format;  // "ELF32", "ELF64", "PE32" or "PE32+"
  Arch arch = Arch::X86_64;
  GraphCounts counts;  // nodes and edges of the graph
  NodeFunctions functions;  // the function of every node
};

// The graph of an image already loaded (load_binary_image), named
// `graph_name` (use graph_name_for(file name) to match vorl-cfg).
Graph* build_test_graph(const BinaryImage& image, const GraphOptions& options,
                        const std::string& graph_name, GraphCounts* counts,
                        NodeFunctions* functions = nullptr);

// Loads the binary held in `data` and builds its graph, named as vorl-cfg
// names the graph of a file called `file_name`. Null with a one-line reason
// in `error` (the messages vorl-cfg prints after the file name) when the
// bytes are not a binary vorl-cfg converts.
Graph* binary_bytes_to_graph(const uint8_t* data, uint64_t size, const std::string& file_name,
                             const GraphOptions& options, BinaryGraphInfo* info, std::string* error);

// The same for the file at `path` (named after its last component).
Graph* binary_file_to_graph(const std::string& path, const GraphOptions& options,
                            BinaryGraphInfo* info, std::string* error);

#endif
