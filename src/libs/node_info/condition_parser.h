// The condition language of the "cond" attribute.
//
// parse_condition turns a text such as "opcode is mov and not arg1 is eax"
// into a condition tree. It never fails: what cannot be understood is reported
// on standard error and replaced by the always-false leaf. The parser keeps no
// state between calls and may run on several threads at once.
#ifndef VORL_NODE_INFO_CONDITION_PARSER_H
#define VORL_NODE_INFO_CONDITION_PARSER_H

#include <string>

#include "condition.h"

// A new tree holding one reference; never null.
ConditionNode* parse_condition(const std::string& text);

// A comparison leaf for `key` `op` `value` (never null).
ConditionNode* make_comparison(const std::string& key, const std::string& op,
                               const std::string& value);

#endif
