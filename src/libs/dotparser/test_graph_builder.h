// TestGraphBuilder: a test graph made in memory, for programs that
// disassemble binaries themselves instead of writing and reading DOT text.
//
// Each node is given by the attributes a test file would carry for it (names
// and values as written, quotes already removed), and they mean exactly what
// they mean in a file: the finished graph equals the one read_first_graph
// gives for a file that lists the same node statements, then the same edges
// with their child numbers. Nodes that share no "cond" share one default
// condition leaf, as in a test file read from disk.
//
// Ownership: the builder owns the graph until finish(), which hands it to the
// caller (free it with free_graph). A builder destroyed before finish() frees
// what it built. One builder belongs to one thread.
#ifndef VORL_DOTPARSER_TEST_GRAPH_BUILDER_H
#define VORL_DOTPARSER_TEST_GRAPH_BUILDER_H

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct ConditionNode;
struct DotOptionList;
struct Graph;

class TestGraphBuilder {
 public:
  TestGraphBuilder();
  ~TestGraphBuilder();
  TestGraphBuilder(const TestGraphBuilder&) = delete;
  TestGraphBuilder& operator=(const TestGraphBuilder&) = delete;

  // An attribute of a node: name and unquoted value, e.g. {"opcode", "mov"}.
  using Attribute = std::pair<std::string_view, std::string_view>;

  // Adds a node statement with identifier `id` (spelled as in a file,
  // quotes included: "\"0x4000\"") and `attributes` in the order a file
  // would list them. Returns the node's position, or UINT64_MAX when a node
  // with the same identity already exists (the reader's duplicate warning is
  // written, as for a file).
  uint64_t add_node(std::string id, const std::vector<Attribute>& attributes);

  // An edge statement from the node at position `from` to the node at
  // `to` with child number `slot` (1 or 2). Edges are linked in the order
  // they are added; one whose ends are not both added yet waits, with every
  // edge after it, for finish().
  void add_edge(uint64_t from, uint64_t to, int slot);

  // Links the edges in the order they were added and returns the graph, named
  // `name` as a file's digraph name would be.
  Graph* finish(std::string name);

 private:
  Graph* graph_;
  ConditionNode* shared_prefix_;
  DotOptionList* options_;  // reused for every node
  struct Edge {
    uint64_t from, to;
    int slot;
  };
  std::vector<Edge> edges_;
};

#endif
