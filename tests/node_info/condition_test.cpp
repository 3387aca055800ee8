/*
 * Exercises condition trees built by hand, without the parser: the name tables, the unset leaf,
 * the text form, literal printing and reference counts. leaf and text_leaf make single nodes, and
 * make_unary and make_binary take over the references passed to them, so a test releases just the
 * top. retain and release act on the nodes below as well, and the count tests follow that through
 * shared and nested trees. The last test expects the constructors to abort on a wrong number of
 * operands.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "node_info/condition.h"
#include "node_info/node_info.h"
#include "test_util.h"

namespace {

// Starts from the false leaf so that the fields a test doesn't set hold their unset values. The
// caller owns the one reference.
ConditionNode* leaf(int32_t fun) {
  ConditionNode* cn = make_false();
  cn->comparison_fun = fun;
  return cn;
}

// Sets the flags a parsed text literal has, but compiles nothing: a STR_REGEX leaf made here has a
// null regex, which is enough for printing.
ConditionNode* text_leaf(int32_t fun, const std::string& text, Field test_field) {
  ConditionNode* cn = leaf(fun);
  cn->has_literal = true;
  cn->value_owned = true;
  cn->literal_text = text;
  cn->test_field = test_field;
  return cn;
}

// The condition a pattern node without "cond" gets: its inst is a prefix of
// the test node's inst.
ConditionNode* default_leaf() {
  ConditionNode* cn = leaf(STR_BEGINSWITH);
  // has_literal stays false, so the text form has to take the value from a record; this is what
  // makes a null pattern an error for this leaf.
  cn->value_field = Field::INST;
  cn->test_field = Field::INST;
  return cn;
}

// comparison_fun is an index into the table, so the order counts as much as the names; joining
// them in table order catches two swapped rows as well as a misspelt one.
TEST(ConditionNames, TablesHoldTheFunctionNames) {
  const std::string expected =
      "str_equals str_contains str_beginswith str_regex true false bool_test_true bool_equals "
      "vsizet_equals vsizet_gt vsizet_geq vsizet_lt vsizet_leq uint8t_equals uint8t_gt "
      "uint8t_geq uint8t_lt uint8t_leq";
  std::string joined;
  for (const char* n : comparison_fun_names) joined += (joined.empty() ? "" : " ") + std::string(n);
  EXPECT_EQ(joined, expected);
  EXPECT_STREQ(unary_fun_names[UNARY_NOT], "not");
  EXPECT_STREQ(binary_fun_names[BINARY_OR], "or");
  EXPECT_STREQ(binary_fun_names[BINARY_AND], "and");
}

TEST(ConditionNode, FalseLeafHasNothingSet) {
  ConditionNode* cn = make_false();
  EXPECT_EQ(cn->ref_count, 1u);
  EXPECT_TRUE(cn->children.empty());
  EXPECT_EQ(cn->comparison_fun, CMP_FALSE);
  EXPECT_EQ(cn->value_field, Field::NONE);
  EXPECT_EQ(cn->test_field, Field::NONE);
  EXPECT_FALSE(cn->bb_end_test || cn->has_bound_info || cn->value_owned || cn->value_from_test ||
               cn->has_literal);
  EXPECT_EQ(cn->bound_info, nullptr);
  EXPECT_EQ(cn->regex, nullptr);
  // Resetting a filled leaf gives the same leaf again.
  ConditionNode* t = text_leaf(STR_REGEX, "a.*", Field::OPCODE);
  // Sets more of the fields than text_leaf does, so that a reset that forgets one of them is
  // noticed.
  t->value_from_test = true;
  t->bb_end_test = true;
  reset_to_false(t);
  EXPECT_EQ(describe(t), "false");
  EXPECT_FALSE(t->has_literal || t->value_owned || t->value_from_test || t->bb_end_test);
  EXPECT_EQ(t->literal_text, "");
  release(t);
  release(cn);
}

struct TextCase {
  const char* what;
  // A plain function pointer, which lambdas without captures convert to; the tree is built when
  // its row runs.
  ConditionNode* (*build)();
  // False passes a null pattern.
  bool with_pattern;
  const char* text;
  const char* err;
};

const char kMissing[] = "ERROR: Missing leaf node info.\n";

// A literal follows a colon, and an empty value drops the colon too. A leaf without a literal
// needs a record even when it is plain true or false; without one it writes the error and
// contributes empty text, which leaves the gap in "or(, str_regex:j.*)".
TEST(ConditionToString, WritesTheTextForm) {
  const TextCase cases[] = {
      {"false leaf", [] { return make_false(); }, true, "false", ""},
      {"true leaf", [] { return leaf(CMP_TRUE); }, true, "true", ""},
      {"false leaf without record", [] { return make_false(); }, false, "", kMissing},
      {"true leaf without record", [] { return leaf(CMP_TRUE); }, false, "", kMissing},
      {"not false", [] { return make_unary({make_false()}, UNARY_NOT); }, true, "not(false)", ""},
      {"and of three",
       [] {
         return make_binary(BINARY_AND, {text_leaf(STR_EQUALS, "mov", Field::OPCODE), leaf(CMP_TRUE),
                                         text_leaf(STR_CONTAINS, "eax", Field::INST)});
       },
       true, "and(str_equals:mov, true, str_contains:eax)", ""},
      {"or with empty literal",
       [] { return make_binary(BINARY_OR, {text_leaf(STR_EQUALS, "", Field::INST), make_false()}); },
       true, "or(str_equals, false)", ""},
      {"default condition", default_leaf, true, "str_beginswith:push ebp", ""},
      {"default condition without record", default_leaf, false, "", kMissing},
      {"missing record inside a tree",
       [] { return make_unary({make_binary(BINARY_OR, {make_false(), text_leaf(STR_REGEX, "j.*", Field::OPCODE)})}, UNARY_NOT); },
       false, "not(or(, str_regex:j.*))", kMissing},
      {"literal leaves need no record", [] { return text_leaf(STR_REGEX, "j.*", Field::OPCODE); },
       false, "str_regex:j.*", ""},
      {"reference shows the pattern's field",
       [] {
         ConditionNode* cn = leaf(STR_EQUALS);
         // Evaluation takes such a value from the test node, but the text form has just the
         // pattern at hand and prints its arg1, esp. The tested field, ARG2, doesn't appear.
         cn->value_from_test = true;
         cn->value_field = Field::ARG1;
         cn->test_field = Field::ARG2;
         return cn;
       },
       true, "str_equals:esp", ""},
      {"basic-block end reads false",
       [] {
         ConditionNode* cn = make_false();
         cn->bb_end_test = true;
         return cn;
       },
       true, "false", ""},
      {"number and byte literals",
       [] {
         ConditionNode* a = leaf(VSIZET_GT);
         a->has_literal = true;
         // The extremes show that the full width is printed and that a byte appears as a number,
         // not a character. For BOOL_EQUALS a nonzero byte such as 2 reads true, and d, whose byte
         // is left at zero, reads false.
         a->literal_number = UINT64_MAX;
         ConditionNode* b = leaf(UINT8T_LEQ);
         b->has_literal = true;
         b->literal_byte = 255;
         ConditionNode* c = leaf(BOOL_EQUALS);
         c->has_literal = true;
         c->literal_byte = 2;
         ConditionNode* d = leaf(BOOL_EQUALS);
         d->has_literal = true;
         return make_binary(BINARY_AND, {a, b, c, d});
       },
       true, "and(vsizet_gt:18446744073709551615, uint8t_leq:255, bool_equals:true, bool_equals:false)", ""},
  };
  NodeInfo pattern;
  pattern.inst = "push ebp";
  pattern.arg1 = "esp";
  for (const TextCase& c : cases) {
    ConditionNode* cn = c.build();
    std::string text;
    const std::string err =
        stderr_of([&] { text = condition_to_string(cn, c.with_pattern ? &pattern : nullptr); });
    EXPECT_EQ(text, c.text) << c.what;
    EXPECT_EQ(err, c.err) << c.what;
    // A true result shows that printing left no extra reference behind.
    EXPECT_TRUE(release(cn)) << c.what;
  }
}

TEST(ConditionToString, BoundRecordReplacesThePatternBelowIt) {
  NodeInfo pattern, bound;
  pattern.inst = "mine";
  bound.inst = "successor";
  ConditionNode* inner = default_leaf();
  ConditionNode* cn = make_unary({default_leaf()}, UNARY_NOT);
  cn->has_bound_info = true;
  // Points at a local of this test, so the tree must be released before the function ends, and the
  // record is not the tree's to free.
  cn->bound_info = &bound;
  ConditionNode* tree = make_binary(BINARY_AND, {inner, cn});
  EXPECT_EQ(condition_to_string(tree, &pattern), "and(str_beginswith:mine, not(str_beginswith:successor))");
  // A bound subtree needs no record from the caller; its unbound sibling does.
  std::string text;
  EXPECT_EQ(stderr_of([&] { text = condition_to_string(tree, nullptr); }), kMissing);
  EXPECT_EQ(text, "and(, not(str_beginswith:successor))");
  release(tree);
}

struct LiteralCase {
  int32_t fun;
  const char* text;
};

// The three literal fields are filled at once, so the result shows which one the comparison
// selects: text for the str group, the number for vsizet, the byte for uint8t. BOOL_EQUALS turns
// byte 7 into true, and comparisons without an operand give empty text.
TEST(LiteralToString, FollowsTheComparisonKind) {
  const LiteralCase cases[] = {
      {STR_EQUALS, "a b"},  {STR_CONTAINS, "a b"},  {STR_BEGINSWITH, "a b"}, {STR_REGEX, "a b"},
      {CMP_TRUE, ""},       {CMP_FALSE, ""},        {BOOL_TEST_TRUE, ""},    {BOOL_EQUALS, "true"},
      {VSIZET_EQUALS, "4198400"}, {VSIZET_LEQ, "4198400"}, {UINT8T_EQUALS, "7"}, {UINT8T_LT, "7"},
  };
  ConditionNode cn;
  cn.literal_text = "a b";
  cn.literal_number = 4198400;
  cn.literal_byte = 7;
  for (const LiteralCase& c : cases) {
    cn.comparison_fun = c.fun;
    EXPECT_EQ(literal_to_string(&cn), c.text) << comparison_fun_names[c.fun];
  }
  // Valid values run from 0 to 17, so 18 is the first one past the table and -1 the first below
  // it.
  for (int32_t bad : {18, -1, 1000}) {
    cn.comparison_fun = bad;
    // Starts non-empty so that the check below proves an empty string was returned.
    std::string text = "x";
    EXPECT_EQ(stderr_of([&] { text = literal_to_string(&cn); }),
              "ERROR in node_info: unknown comparison_fun.\n");
    EXPECT_EQ(text, "");
  }
}

TEST(ConditionRefs, RetainedTreeNeedsTwoReleases) {
  ConditionNode* a = make_false();
  ConditionNode* b = make_false();
  // The constructors add no reference of their own: the counts are still one after this, and reach
  // two only through the retain.
  ConditionNode* top = make_binary(BINARY_OR, {a, make_unary({b}, UNARY_NOT)});
  retain(top);
  EXPECT_EQ(top->ref_count, 2u);
  EXPECT_EQ(b->ref_count, 2u);
  EXPECT_FALSE(release(top));
  EXPECT_EQ(top->ref_count, 1u);
  EXPECT_EQ(a->ref_count, 1u);
  EXPECT_EQ(b->ref_count, 1u);
  EXPECT_TRUE(release(top));  // frees every node; the sanitizer build checks
  EXPECT_FALSE(release(nullptr));
}

TEST(ConditionRefs, SharedChildSurvivesItsFirstParent) {
  ConditionNode* shared = make_false();
  ConditionNode* first = make_unary({shared}, UNARY_NOT);
  // Without this the shared node would be freed along with first, and second would point at freed
  // memory. Its count goes from 1 to 2 here, to 1 with first, and to 0 with second.
  retain(shared);  // the second parent's reference
  ConditionNode* second = make_binary(BINARY_AND, {shared, make_false()});
  EXPECT_EQ(shared->ref_count, 2u);
  EXPECT_TRUE(release(first));
  EXPECT_EQ(shared->ref_count, 1u);
  EXPECT_EQ(describe(second), "and(false, false)");
  EXPECT_TRUE(release(second));
}

TEST(ConditionRefs, NodeBuiltOverAnExistingTreeKeepsItAlive) {
  // As the traversal engine does: a new node over a tree held elsewhere.
  ConditionNode* held = make_binary(BINARY_OR, {make_false(), make_false()});
  // Raises held and its two children to two. over takes that extra reference, and releasing it
  // brings them back to one, which works because both calls visit the same nodes.
  retain(held);
  ConditionNode* over = make_unary({held}, UNARY_NOT);
  EXPECT_TRUE(release(over));
  EXPECT_EQ(held->ref_count, 1u);
  EXPECT_EQ(held->children[0]->ref_count, 1u);
  EXPECT_TRUE(release(held));
}

TEST(ConditionDeath, ConstructorsCheckTheirOperandCounts) {
  // This style starts the test program anew for each death check instead of continuing from a
  // fork, which matters when other threads may be running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The pattern is a regular expression, hence the escaped parentheses, and it matches the text of
  // assert, so the checks need a build with assertions enabled.
  EXPECT_DEATH(make_unary({}, UNARY_NOT), "Assertion `cn->size\\(\\) == 1' failed");
  EXPECT_DEATH(make_unary({make_false(), make_false()}, UNARY_NOT),
               "Assertion `cn->size\\(\\) == 1' failed");
  EXPECT_DEATH(make_binary(BINARY_AND, {make_false()}), "Assertion `cn->size\\(\\) >= 2' failed");
  EXPECT_DEATH(make_binary(BINARY_OR, {}), "Assertion `cn->size\\(\\) >= 2' failed");
}

}  // namespace
