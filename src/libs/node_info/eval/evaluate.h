// Evaluation of condition trees against test nodes, and structural equality
// of trees. Evaluation only reads: any number of threads may evaluate the same
// tree at once.
#ifndef VORL_NODE_INFO_EVAL_EVALUATE_H
#define VORL_NODE_INFO_EVAL_EVALUATE_H

#include "condition.h"
#include "graph.h"
#include "node_info.h"

// Whether the test node (its record `test` and the node itself, which may be
// null) fits the pattern node whose record is `pattern`. Every operand of an
// and/or node is evaluated, so every diagnostic is written.
bool evaluate_condition(const ConditionNode* cn, const NodeInfo* pattern,
                        const NodeInfo* test, const GraphNode* test_node);

// True when the instruction ends a basic block (its opcode begins with 'j').
bool is_basic_block_end(const GraphNode* test_node);

// Whether two trees test the same thing. Literals and bound records compare
// by identity.
bool conditions_equal(const ConditionNode* a, const ConditionNode* b);

#endif
