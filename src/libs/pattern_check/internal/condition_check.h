// Checks of one "cond" text: each problem with its byte offset in the text.
//
// The tokens are cut by the same rules as the project's condition parser
// (and compared with its tokenize_condition, so positions cannot drift from
// what the parser reads); the walk over them follows the parser's grammar
// and says, for each place where the parser would warn, fall back to
// 'not true' or silently stop, what the writer got wrong. Pure functions.
#ifndef VORL_PATTERN_CHECK_CONDITION_CHECK_H
#define VORL_PATTERN_CHECK_CONDITION_CHECK_H

#include <cstddef>
#include <string>
#include <vector>

#include "node_info/condition.h"
#include "pattern_check/diagnostic.h"

struct ConditionFinding {
  std::size_t offset = 0;  // byte offset in the condition text
  Severity severity = Severity::ERROR;
  std::string message;
  std::string hint;
};

// `first_column`: the file column of the text's first byte, when messages
// may name columns; 0 names offsets in the text instead.
std::vector<ConditionFinding> check_condition_text(const std::string& text, int first_column = 0);

// Why the parsed condition `cn` can never be true, or empty when it may be.
std::string never_true_reason(const ConditionNode* cn);

// The condition keys, in the parser's table order.
const std::vector<std::string>& condition_keys();

#endif
