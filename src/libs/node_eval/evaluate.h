// Evaluation of condition trees against test nodes, and structural equality
// of trees. Evaluation only reads: any number of threads may evaluate the same
// tree at once.
#ifndef VORL_NODE_EVAL_EVALUATE_H
#define VORL_NODE_EVAL_EVALUATE_H

#include <cstdint>
#include <string>
#include <string_view>

#include "node_info/condition.h"
#include "dotparser/graph.h"
#include "node_info/node_info.h"

// One operand of a comparison: texts are borrowed, never copied. Which member
// a comparison reads follows from its function's kind (kComparisons in
// node_info/condition_language.h). A missing text is empty.
struct CompareOperand {
  std::string_view text;
  uint64_t number = 0;
  uint8_t byte = 0;
};

// Applies comparison function `comparison_fun` to the value (left) and the
// test node's field (right). `regex`, when given, is `value` compiled for
// "str_regex"; without it the expression is compiled for this call.
bool compare_values(int32_t comparison_fun, const CompareOperand& value,
                    const CompareOperand& field, const CompiledRegex* regex = nullptr);

// Whether the test node (its record `test` and the node itself, which may be
// null) fits the pattern node whose record is `pattern`. Every operand of an
// and/or node is evaluated, so every diagnostic is written.
bool evaluate_condition(const ConditionNode* cn, const NodeInfo* pattern,
                        const NodeInfo* test, const GraphNode* test_node);

// How many diagnostic lines evaluation has written on the calling thread so
// far. A result may be remembered and reused only when evaluating it wrote
// nothing: a leaf whose regular expression fails reports at every evaluation.
uint64_t evaluation_messages();

// True when the instruction ends a basic block (its opcode begins with 'j').
bool is_basic_block_end(const GraphNode* test_node);

// Whether two trees test the same thing. Literals and bound records compare
// by identity.
bool conditions_equal(const ConditionNode* a, const ConditionNode* b);

#endif
