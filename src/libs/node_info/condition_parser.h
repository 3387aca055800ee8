// The condition language of the "cond" attribute.
//
// parse_condition turns a text such as "opcode is mov and not arg1 is eax"
// into a condition tree. It never fails: what cannot be understood is reported
// on standard error and replaced by the always-false leaf. The parser keeps no
// state between calls and may run on several threads at once.
#ifndef VORL_NODE_INFO_CONDITION_PARSER_H
#define VORL_NODE_INFO_CONDITION_PARSER_H

#include <cstddef>
#include <deque>
#include <string>

#include "node_info/condition.h"

// One token of a condition text. kind is "LP", "RP", "OR", "AND", "NOT",
// "OP", "BOOL" or "W"; text is empty for the first five kinds.
struct ConditionToken {
  std::string kind;
  std::string text;
  // Where the token starts in the condition text (its quote, for a quoted
  // word), for tools that point at it; the parser does not read it.
  std::size_t offset = 0;
  // A quoted word without its closing quote: it ran to the end of the text.
  bool unterminated = false;
};

// Cuts a condition text into tokens (see condition_parser.cpp for the rules).
std::deque<ConditionToken> tokenize_condition(const std::string& text);

// The token for the text of one operator run or unquoted word.
ConditionToken classify_word(const std::string& word);

// A new tree holding one reference; never null.
ConditionNode* parse_condition(const std::string& text);

// A comparison leaf for `key` `op` `value` (never null).
ConditionNode* make_comparison(const std::string& key, const std::string& op,
                               const std::string& value);

#endif
