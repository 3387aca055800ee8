// The compiled form of a "str_regex" leaf's expression.
//
// The expression is compiled once, when the leaf is made, and then only read:
// Boost.Regex allows any number of threads to match against one compiled
// expression at the same time. A leaf whose expression does not compile keeps
// no CompiledRegex; its evaluation compiles again, which fails again, so the
// error line is written at every evaluation as before.
#ifndef VORL_NODE_INFO_COMPILED_REGEX_H
#define VORL_NODE_INFO_COMPILED_REGEX_H

#include <string>

#include <boost/regex.hpp>

struct CompiledRegex {
  boost::regex re;
  // Every text the expression matches as a whole begins with these bytes
  // (often empty). A subject without them is refused without asking Boost,
  // which would refuse it at its first state.
  std::string literal_prefix;
};

// Compiles `expr` in the default Perl syntax; null when it does not compile.
CompiledRegex* compile_regex(const std::string& expr);
void free_regex(CompiledRegex* rx);

#endif
