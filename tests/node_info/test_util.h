// Helpers shared by the condition tests.
#ifndef VORL_TESTS_NODE_INFO_TEST_UTIL_H
#define VORL_TESTS_NODE_INFO_TEST_UTIL_H

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "capture.h"
#include "node_info/condition.h"

inline const char* field_name(Field f) {
  switch (f) {
    case Field::NONE: return "none";
    case Field::INST: return "inst";
    case Field::OPCODE: return "opcode";
    case Field::NARGS: return "nargs";
    case Field::ARG1: return "arg1";
    case Field::ARG2: return "arg2";
    case Field::ARG3: return "arg3";
    case Field::ADDRESS: return "address";
    case Field::NCHILDREN: return "nchildren";
    case Field::NFATHERS: return "nfathers";
  }
  return "?";
}

// A complete structural description of a tree, showing what the text form
// hides: the test field, references, the basic-block-end flag. A leaf reads
// "<function> <test field> =<literal>" or "... &<referenced field>"; the
// basic-block-end leaf reads "bbend"; inner nodes "not(...)", "and(a, b)".
inline std::string describe(const ConditionNode* cn) {
  if (cn->children.size() == 1) {
    return std::string(cn->unary_fun == UNARY_NOT ? "not" : "?") + "(" + describe(cn->children[0]) + ")";
  }
  if (cn->children.size() >= 2) {
    std::string s = cn->binary_fun == BINARY_AND ? "and(" : cn->binary_fun == BINARY_OR ? "or(" : "?(";
    for (std::size_t i = 0; i < cn->children.size(); ++i) {
      if (i) s += ", ";
      s += describe(cn->children[i]);
    }
    return s + ")";
  }
  if (cn->bb_end_test) return "bbend";
  std::string s = comparison_fun_names[cn->comparison_fun];
  if (cn->test_field != Field::NONE) s += std::string(" ") + field_name(cn->test_field);
  if (cn->has_literal) s += " =" + literal_to_string(cn);
  if (cn->value_from_test) s += std::string(" &") + field_name(cn->value_field);
  return s;
}

#endif
