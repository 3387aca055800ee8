// Expression: what the attributes of a node statement mean.
//
// The grammar calls apply_node_attributes once for every node statement,
// pattern or test graph alike, and so does TestGraphBuilder for every node it
// is given. It fills the node's NodeInfo and gives the node its condition:
// the parsed "cond" text, or a default that asks test instructions to begin
// with the node's instruction text. It prints nothing
// itself; only the condition parser reports what it cannot understand.
#ifndef VORL_DOTPARSER_EXPRESSION_H
#define VORL_DOTPARSER_EXPRESSION_H

#include <cstdint>
#include <string_view>

#include "dotparser/graph.h"

// Interprets `options` (last-written first, as the grammar builds it; may be
// null) into `node`, a node of `g`, which leaves with a condition (one
// reference held). The list stays the caller's (its values lose their quote
// characters); the texts a field keeps are kept with `g`.
//
// Attributes that assign a field keep their first-written occurrence, since
// the list is walked from the last-written one; "arg1".."arg3" keep their
// last-written one. "inst"/"instruction" prevail over "label". "addr" and
// "address" are read as unsigned 64-bit numbers, every other number as a
// 32-bit one widened with its sign. When `shared_prefix` is given (a leaf
// from make_inst_prefix_leaf), a node without "cond" and with an instruction
// text takes one more reference on it instead of a leaf of its own.
void apply_node_attributes(Graph* g, DotOptionList* options, GraphNode* node, ConditionNode* shared_prefix);

// The fields of a test node written with exactly the attributes inst,
// address (as a number), opcode and arg1..arg`nargs`: what
// apply_node_attributes makes of such a statement, without the option
// records. `shared_prefix` as there.
struct InstructionFields {
  std::string_view inst;
  uint64_t address = 0;
  std::string_view opcode;
  std::string_view args[3];
  int nargs = 0;
};
void apply_instruction_fields(Graph* g, const InstructionFields& fields, GraphNode* node,
                              ConditionNode* shared_prefix);

// apply_node_attributes without a shared leaf, then frees the list; returns
// the node. Name fixed by the reader's contract, kept for code written
// against it: the readers call apply_node_attributes, which leaves the option
// records to be reused.
GraphNode* interpret_node_attributes(Graph* g, DotOptionList* options, GraphNode* node);

// The default condition of a node with an instruction text: test
// instructions must begin with the pattern node's "inst".
ConditionNode* make_inst_prefix_leaf();

#endif
