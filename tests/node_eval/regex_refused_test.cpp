// Expressions on which Boost takes unbounded time are refused before Boost
// sees them, as expressions that do not compile: a possessive repeat right
// before a comment group (the compiler never returns) and recursion (one
// match takes most of a second). Their leaves then write the regex error at
// every evaluation and are false, at once. Near misses still reach Boost.
#include <gtest/gtest.h>

#include <string>

#include <boost/regex.hpp>

#include "node_eval/evaluate.h"
#include "node_info/condition.h"
#include "node_info/condition_parser.h"
#include "node_info/internal/compiled_regex.h"
#include "node_info/node_info.h"
#include "test_util.h"

namespace {

const std::string kRegexError = "ERROR: Regex creation failed.\n";

TEST(RegexRefused, LoopingAndRecursiveFormsAreRefused) {
  // Never handed to Boost here: most of them would not return.
  for (const char* e : {"'++(?#)\\", "a++(?#)b", "a*+(?#x)b", "a?+(?#)\\d", "a{1,2}+(?#)b",
                        "(?:a)*+(?#)b", "a++(?#)(?#)b", "(?x)a++ (?#)b", "()((|(?2))?)", "(?R)",
                        "a(?0)?", "(a)(?1)", "(a)(?-1)", "(?+1)(a)", "(?<n>a)(?&n)", "(?P<n>a)(?P>n)"}) {
    EXPECT_TRUE(regex_refused(e)) << e;
    EXPECT_EQ(compile_regex(e), nullptr) << e;
  }
}

TEST(RegexRefused, NearMissesStillCompile) {
  for (const char* e : {"a+(?#)b", "a++b", "\\*+(?#)b", "[*]+(?#)b", "\\Q*\\E+(?#)b", "a++ (?#)b",
                        "(?#)a++", "(?i)a", "(?-i)a", "(?<n>a)b", "(?<n>a)\\k<n>", "j.*",
                        "cmov[a-z]+", "[(?R)]", "\\(?R\\)", "(?#R)a"}) {
    EXPECT_FALSE(regex_refused(e)) << e;
    CompiledRegex* rx = compile_regex(e);
    EXPECT_NE(rx, nullptr) << e;
    free_regex(rx);
  }
}

// The condition text of the report, through the parser: it returns, and its
// leaf reports at each evaluation without running a match.
TEST(RegexRefused, TheParserReturnsAndEveryEvaluationReports) {
  NodeInfo test;
  test.inst = "push rbp";
  test.opcode = "push";
  for (const char* text : {"op regex '++(?#)\\", "opcode regex '()((|(?2))?)'"}) {
    ConditionNode* cn = nullptr;
    EXPECT_EQ(stderr_of([&] { cn = parse_condition(text); }), "") << text;
    ASSERT_NE(cn, nullptr);
    std::string err;
    int accepted = 0;
    err = stderr_of([&] {
      for (int k = 0; k < 200; ++k) accepted += evaluate_condition(cn, nullptr, &test, nullptr) ? 1 : 0;
    });
    EXPECT_EQ(accepted, 0) << text;
    std::string want;
    for (int k = 0; k < 200; ++k) want += kRegexError;
    EXPECT_EQ(err, want) << text;
    release(cn);
  }
}

}  // namespace
