// A binary's graph handed to a sink: the nodes (instructions in address
// order, with the texts and attributes of their node statements), then the
// edges. The same discovered program can so be written as DOT text
// (dot_writer.h) or built straight into the matcher's graph model
// (memory_graph.h); both give the graph vorl-match reads from the text.
#ifndef VORL_CFG_PROGRAM_H
#define VORL_CFG_PROGRAM_H

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cfg/binary_image.h"
#include "cfg/graph_options.h"
#include "cfg/instruction_text.h"
#include "cfg/instructions.h"

// One node as a sink receives it. Valid during the add_node call only.
struct ProgramNode {
  const Instruction* insn = nullptr;
  std::string address;  // "0x1000": the node identifier without its quotes
  InstructionText text;
  // With GraphOptions::symbols: the function holding the instruction
  // (empty when none does) and the instruction's offset in it ("0x10").
  std::string_view function;
  std::string offset;
  uint64_t function_offset = 0;
  // Whatever the sink's prepare() made of the node on a worker thread.
  std::string prepared;
};

// An attribute as the matcher's reader ends up with it: name and value, the
// quotes of the file removed.
using NodeAttribute = std::pair<std::string_view, std::string_view>;

// The attributes of a node in the order its statement lists them: inst,
// address, opcode, arg1..arg3 (names fixed by the file-format contract),
// then function and offset when the node has a function.
// The views point into `node` and into static names.
void node_attributes(const ProgramNode& node, std::vector<NodeAttribute>* out);

// Receives a program's graph. Nodes come first, in address order, each
// known afterwards by its position (0, 1, ...); then the edges, in the
// order of their tails, child 1 before child 2. Called on one thread.
class GraphSink {
 public:
  virtual ~GraphSink() = default;
  // Runs on the worker threads, any number at once, before add_node gets
  // the node: the place for per-node work that needs no order (a text
  // sink formats the statement here). Must touch no state of the sink.
  virtual void prepare(ProgramNode* node) const { (void)node; }
  // Before the first node: how many nodes follow, and in how many slots
  // their pieces are made (see prepare_piece).
  virtual void expect_nodes(size_t count, size_t slots) { (void)count, (void)slots; }
  // The nodes come in pieces of consecutive nodes, each made in a slot
  // (below the count expect_nodes gave). prepare_piece runs on a worker
  // thread, and may touch the slot's own state only; add_piece runs for the
  // same piece afterwards, on the sink's thread, before the slot is used
  // again. By default they call prepare and add_node for each node.
  virtual void prepare_piece(size_t slot, std::vector<ProgramNode>* nodes) {
    (void)slot;
    for (ProgramNode& n : *nodes) prepare(&n);
  }
  virtual void add_piece(size_t slot, const std::vector<ProgramNode>& nodes) {
    (void)slot;
    for (const ProgramNode& n : nodes) add_node(n);
  }
  virtual void add_node(const ProgramNode& node) = 0;
  // After the last node, before the first edge.
  virtual void nodes_done() {}
  virtual void add_edge(uint64_t from, uint64_t to, int childnumber) = 0;
};

// Finds the instructions of `image`, describes them (on the worker threads
// the options ask for) and hands nodes and edges to `sink`.
void emit_program(const BinaryImage& image, const GraphOptions& options, GraphSink* sink,
                  GraphCounts* counts);

#endif
