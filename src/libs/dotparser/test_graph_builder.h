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

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dotparser/expression.h"

struct ConditionNode;
struct GraphNode;
struct GraphStorage;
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

  // The node statement vorl-cfg writes for an instruction: identifier
  // "\"0x...\"" spelled from `fields.address` as vorl-cfg spells it, then
  // the attributes inst, address, opcode and arg1..arg`nargs`. The same as
  // add_node with those attributes, without making them: the scan of a
  // large binary adds millions. While addresses rise, the identifiers
  // cannot repeat and the node map is not consulted.
  uint64_t add_instruction_node(std::string_view id, const InstructionFields& fields);

  // Instruction nodes keep no identifier (GraphNode::id stays empty), for
  // callers that know nodes by position and address only: it saves the
  // text per node. Call before the first node.
  void without_identifiers() { identifiers_ = false; }

  // No node is added after this: the tables that find equal texts go.
  void nodes_done();

  // Room for `nodes` nodes in all, so that the node list never grows.
  void reserve(std::size_t nodes);

  // Nodes made ahead of adding them, away from the builder's thread: a
  // large binary's nodes are made by the threads that describe its
  // instructions, and only put in order on the builder's. A batch belongs
  // to its builder (batch()); one thread at a time may fill it, and the
  // builder's thread adds it once that thread is done (a lock or a join
  // between the two).
  class NodeBatch {
   public:
    // The node add_instruction_node would make, kept for add_batch.
    void add_instruction_node(std::string_view id, const InstructionFields& fields);
    // Whether the builder keeps identifiers (without_identifiers); when not,
    // `id` may be left empty.
    bool wants_identifiers() const { return identifiers_; }

   private:
    friend class TestGraphBuilder;
    NodeBatch();
    struct Made {
      GraphNode* node;
      bool shared_prefix;  // is to take the builder's shared leaf
    };
    std::unique_ptr<GraphStorage> storage_;  // what its nodes hold, the graph's at finish
    std::vector<Made> made_;
    bool identifiers_ = true;
  };

  // Batch number `k` (0, 1, ...) of this builder, made on first use; call
  // on the builder's thread, before the batch is handed to another.
  NodeBatch* batch(std::size_t k);

  // Adds the batch's nodes in the order they were made, as many
  // add_instruction_node calls would, and empties it for reuse. With
  // `positions`, one position per node is appended there (UINT64_MAX for a
  // refused one).
  void add_batch(NodeBatch* batch, std::vector<uint64_t>* positions);

  // The finished graph has an empty node map (Graph::node_map), for callers
  // that never look a node up by its identifier: it saves a slot per node.
  // Call before the first node.
  void without_node_map() { node_map_ = false; }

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
  bool node_map_ = true;
  bool identifiers_ = true;
  // While every node came from add_instruction_node with rising addresses,
  // none is in the node map yet; nodes 0..mapped_-1 are.
  bool rising_ = true;
  uint64_t last_address_ = 0;
  uint64_t mapped_ = 0;
  void map_pending_nodes();
  uint64_t add_made_node(GraphNode* node, bool shared_prefix);
  std::vector<std::unique_ptr<NodeBatch>> batches_;
};

#endif
