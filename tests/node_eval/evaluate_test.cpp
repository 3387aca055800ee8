/*
 * Checks condition trees from their text to the boolean they yield: tables of conditions are
 * parsed, evaluated on small hand-built records, and compared with the expected result and the
 * exact text on stderr. Other tests call compare_values, is_basic_block_end and conditions_equal
 * directly, or assemble trees by hand to reach states that need bound records or unknown function
 * codes. Trees are reference counted, so a test retains a node before it hangs it under a further
 * parent and releases each root once. The last tests nest conditions 40001 levels deep to show
 * that no walk depends on the depth of the call stack.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <pthread.h>
#include <string>

#include "node_info/internal/compiled_regex.h"
#include "node_info/condition_parser.h"
#include "node_eval/evaluate.h"
#include "dotparser/graph.h"
#include "node_info/node_info.h"
#include "test_util.h"

namespace {

const std::string kRegexError = "ERROR: Regex creation failed.\n";

// Test records the tables pick from.
struct Records {
  NodeInfo mov;    // mov eax, ebx at 0x401000, one child, no father
  NodeInfo same;   // arguments equal
  NodeInfo empty;  // nothing set
  NodeInfo badrx;  // its third argument is not a valid expression
  Records() {
    mov.inst = "mov eax, ebx";
    mov.opcode = "mov";
    mov.nargs = 2;
    mov.arg1 = "eax";
    mov.arg2 = "ebx";
    mov.has_address = true;
    // 4198400 is 0x401000. The table's 'address == 401000' and 'address == 0x401000' both match
    // it, so address literals are hexadecimal with or without the prefix.
    mov.address = 4198400;
    mov.nchildren = 1;
    same.inst = "xor eax, eax";
    same.opcode = "xor";
    same.nargs = 2;
    same.arg1 = same.arg2 = "eax";
    badrx.arg1 = "x";
    badrx.arg3 = "(";
  }
  // Letters other than m, s and e select badrx; the table uses 'f' for it.
  const NodeInfo* pick(char which) const {
    switch (which) {
      case 'm': return &mov;
      case 's': return &same;
      case 'e': return &empty;
      default: return &badrx;
    }
  }
};

struct EvalCase {
  const char* cond;
  char record;
  bool expected;
  std::string err;  // of one evaluation
};

// Each row is parsed once and evaluated twice without a graph node, so a result or message that
// depended on an earlier evaluation would show up as a difference.
TEST(EvaluateCondition, ComparesFieldsOfTheTestNode) {
  // Some rows fix less obvious rules. A count literal is cut to a byte, so 'nargs == 258' holds
  // for 2 (258 - 256). Both sides of and/or are evaluated even when the first one decides: 'true
  // or opcode regex '['' is true and still reports the bad expression, and two bad expressions
  // report twice. A bad expression counts as false, which 'not' turns into true.
  const EvalCase cases[] = {
      {"inst is mov", 'm', false, ""},
      {"inst beginswith mov", 'm', true, ""},
      {"opcode is mov", 'm', true, ""},
      {"inst contains eax", 'm', true, ""},
      {"inst contains 'eax, e'", 'm', true, ""},
      {"inst contains 'ebx,'", 'm', false, ""},
      {"inst is 'mov eax, ebx'", 'm', true, ""},
      {"inst is 'MOV eax, ebx'", 'm', false, ""},
      {"inst beginswith 'mov eax, ebx '", 'm', false, ""},
      {"inst contains ''", 'm', true, ""},
      {"inst beginswith ''", 'e', true, ""},
      {"inst is ''", 'm', false, ""},
      {"inst is ''", 'e', true, ""},
      {"inst regex 'mov.*'", 'm', true, ""},
      {"inst regex mov", 'm', false, ""},  // the whole text must match
      {"inst regex 'e.x'", 'm', false, ""},
      {"opcode regex 'j.*'", 'm', false, ""},
      {"inst regex 'MOV.*'", 'm', false, ""},
      {"arg1 is _arg2", 'm', false, ""},
      {"arg1 is _arg2", 's', true, ""},
      {"arg1 is _arg2", 'e', true, ""},
      {"inst contains _arg2", 'm', true, ""},
      {"arg1 regex _arg1", 'm', true, ""},
      {"inst regex _arg1", 'm', false, ""},
      {"arg1 regex _arg3", 'f', false, kRegexError},  // compiled at evaluation
      {"nargs >= 2", 'm', true, ""},
      {"nargs < 2", 'm', false, ""},
      {"nargs > 1", 'm', true, ""},
      {"nargs <= 1", 'm', false, ""},
      {"nargs == 2", 'm', true, ""},
      {"nargs == 258", 'm', true, ""},
      {"address == 401000", 'm', true, ""},
      {"address == 0x401000", 'm', true, ""},
      {"address < 401001", 'm', true, ""},
      {"address > 400fff", 'm', true, ""},
      {"address >= 401001", 'm', false, ""},
      {"address <= 401000", 'm', true, ""},
      {"nfathers > 0", 'm', false, ""},
      {"nchildren == 1", 'm', true, ""},
      {"nchildren < 2", 'm', true, ""},
      {"true", 'e', true, ""},
      {"*", 'e', true, ""},
      {"false", 'm', false, ""},
      {"not not true", 'm', true, ""},
      {"not false", 'm', true, ""},
      {"opcode is mov and nargs == 2", 'm', true, ""},
      {"opcode is mov and nargs == 3", 'm', false, ""},
      {"opcode is xor or nargs == 2", 'm', true, ""},
      {"not (opcode regex '[')", 'm', true, kRegexError},
      {"true or opcode regex '['", 'm', true, kRegexError},
      {"false and opcode regex '['", 'm', false, kRegexError},
      {"opcode regex '[' or inst regex '(' or true", 'm', true, kRegexError + kRegexError},
      {"basicblockend", 'm', false, ""},  // no test node given
  };
  const Records r;
  NodeInfo pattern;
  // Only inst is set, which shows where _argN is read: 'arg1 is _arg2' is true on 's' because both
  // come from the test record (eax and eax), while this record's arg2 is empty.
  pattern.inst = "mov";
  for (const EvalCase& c : cases) {
    ConditionNode* cn = nullptr;
    cn = parse_condition(c.cond);
    // Both start as the opposite of the expected value, so a result that is not assigned fails the
    // check.
    bool first = !c.expected, second = !c.expected;
    // An expression is reported at every evaluation, not once.
    const std::string err = stderr_of([&] {
      first = evaluate_condition(cn, &pattern, r.pick(c.record), nullptr);
      second = evaluate_condition(cn, &pattern, r.pick(c.record), nullptr);
    });
    EXPECT_EQ(first, c.expected) << c.cond << " on " << c.record;
    EXPECT_EQ(second, c.expected) << c.cond << " on " << c.record;
    EXPECT_EQ(err, c.err + c.err) << c.cond << " on " << c.record;
    release(cn);
  }
}

TEST(EvaluateCondition, LeafWithoutLiteralReadsThePatternRecord) {
  // The condition of a pattern node without "cond": the test inst begins
  // with the pattern's inst.
  ConditionNode* leaf = make_false();
  leaf->comparison_fun = STR_BEGINSWITH;
  leaf->value_field = Field::INST;
  leaf->test_field = Field::INST;
  NodeInfo pattern, successor, test;
  pattern.inst = "mov";
  successor.inst = "push";
  test.inst = "push ebp";
  EXPECT_FALSE(evaluate_condition(leaf, &pattern, &test, nullptr));
  EXPECT_TRUE(evaluate_condition(leaf, &successor, &test, nullptr));
  // A bound record replaces the pattern record for the whole subtree below.
  retain(leaf);
  ConditionNode* bound = make_unary({leaf}, UNARY_NOT);
  bound->has_bound_info = true;
  bound->bound_info = &successor;
  // The binding must end with its own subtree. If successor were still in force for the second
  // child, "push ebp" would give or(false, true) and the next check but one would fail.
  ConditionNode* tree = make_binary(BINARY_OR, {bound, leaf});
  EXPECT_FALSE(evaluate_condition(bound, &pattern, &test, nullptr));  // not(push is a prefix)
  EXPECT_FALSE(evaluate_condition(tree, &pattern, &test, nullptr));   // or(false, false)
  test.inst = "mov eax, 1";
  EXPECT_TRUE(evaluate_condition(tree, &pattern, &test, nullptr));    // or(true, true)
  release(tree);
}

TEST(EvaluateCondition, BrokenNodesReportAndAreFalse) {
  NodeInfo rec;
  // 7 is no known unary function. The message contains the address of the node, so the expected
  // text has to be formatted from the pointer at run time.
  ConditionNode* unary = make_unary({make_false()}, 7);
  char expected[96];
  std::snprintf(expected, sizeof expected, "ERROR in node_info: unknown unary_fun %p.\n",
                static_cast<const void*>(unary));
  bool r = true;
  EXPECT_EQ(stderr_of([&] { r = evaluate_condition(unary, &rec, &rec, nullptr); }), expected);
  EXPECT_FALSE(r);
  // With three children the unknown function is applied twice, once for each child after the
  // first, hence two messages. The last child is not(false), so the result stays false even though
  // one operand is true.
  ConditionNode* binary = make_binary(2, {make_false(), make_false(), make_unary({make_false()}, UNARY_NOT)});
  r = true;
  EXPECT_EQ(stderr_of([&] { r = evaluate_condition(binary, &rec, &rec, nullptr); }),
            "ERROR in node_info: unknown binary_fun.\nERROR in node_info: unknown binary_fun.\n");
  EXPECT_FALSE(r);
  ConditionNode* leaf = make_false();
  leaf->comparison_fun = 18;
  r = true;
  EXPECT_EQ(stderr_of([&] { r = evaluate_condition(leaf, &rec, &rec, nullptr); }),
            "ERROR in node_info: unknown comparison_fun.\n");
  EXPECT_FALSE(r);
  release(unary);
  release(binary);
  release(leaf);
}

// One number per side fills both the 64-bit and the byte member of an operand, so a row need not
// say which of the two its comparison reads.
struct CompareCase {
  int32_t fun;
  const char* left;
  const char* right;
  uint64_t lnum, rnum;
  bool expected;
};

// The string functions look for the left text in the right one: STR_CONTAINS with "b" and "abc" is
// true, swapped operands give false. The numeric functions read from left to right, so VSIZET_GT
// with 3 and 2 is true. BOOL_TEST_TRUE looks at the right side and accepts 1 but not 2.
TEST(CompareValues, ValueComesFirstFieldSecond) {
  const CompareCase cases[] = {
      {STR_EQUALS, "ab", "ab", 0, 0, true},
      {STR_EQUALS, "ab", "abc", 0, 0, false},
      {STR_EQUALS, "", "", 0, 0, true},
      {STR_CONTAINS, "b", "abc", 0, 0, true},
      {STR_CONTAINS, "abc", "b", 0, 0, false},
      {STR_CONTAINS, "", "", 0, 0, true},
      {STR_BEGINSWITH, "ab", "abc", 0, 0, true},
      {STR_BEGINSWITH, "abc", "ab", 0, 0, false},
      {STR_BEGINSWITH, "bc", "abc", 0, 0, false},
      {STR_REGEX, "a.c", "abc", 0, 0, true},
      {STR_REGEX, "abc", "a.c", 0, 0, false},
      {STR_REGEX, "b", "abc", 0, 0, false},
      {CMP_TRUE, "", "", 0, 0, true},
      {CMP_FALSE, "", "", 0, 0, false},
      {BOOL_TEST_TRUE, "", "", 0, 1, true},
      {BOOL_TEST_TRUE, "", "", 1, 2, false},
      {BOOL_TEST_TRUE, "", "", 1, 0, false},
      {BOOL_EQUALS, "", "", 2, 2, true},
      {BOOL_EQUALS, "", "", 1, 2, false},
      {VSIZET_EQUALS, "", "", 5, 5, true},
      {VSIZET_EQUALS, "", "", 5, 6, false},
      {VSIZET_GT, "", "", 3, 2, true},
      {VSIZET_GT, "", "", 3, 3, false},
      {VSIZET_GT, "", "", 2, 3, false},
      {VSIZET_GEQ, "", "", 3, 3, true},
      {VSIZET_GEQ, "", "", 2, 3, false},
      {VSIZET_LT, "", "", 2, 3, true},
      {VSIZET_LT, "", "", 3, 3, false},
      {VSIZET_LEQ, "", "", 3, 3, true},
      {VSIZET_LEQ, "", "", 4, 3, false},
      {VSIZET_GT, "", "", UINT64_MAX, 0x140000000ULL, true},  // unsigned, 64 bits
      {UINT8T_EQUALS, "", "", 7, 7, true},
      {UINT8T_EQUALS, "", "", 7, 8, false},
      {UINT8T_GT, "", "", 3, 2, true},
      {UINT8T_GT, "", "", 2, 3, false},
      {UINT8T_GEQ, "", "", 3, 3, true},
      {UINT8T_GEQ, "", "", 2, 3, false},
      {UINT8T_LT, "", "", 2, 3, true},
      {UINT8T_LT, "", "", 3, 2, false},
      {UINT8T_LEQ, "", "", 3, 3, true},
      {UINT8T_LEQ, "", "", 4, 3, false},
      {UINT8T_GT, "", "", 255, 0, true},  // unsigned bytes
  };
  for (const CompareCase& c : cases) {
    const std::string l = c.left, r = c.right;
    CompareOperand lo, ro;
    lo.text = l;
    ro.text = r;
    lo.number = c.lnum;
    ro.number = c.rnum;
    // The cast keeps the low eight bits as an unsigned value, so 255 stays greater than 0; as a
    // signed byte it would be -1.
    lo.byte = static_cast<uint8_t>(c.lnum);
    ro.byte = static_cast<uint8_t>(c.rnum);
    EXPECT_EQ(compare_values(c.fun, lo, ro), c.expected)
        << comparison_fun_names[c.fun] << " " << c.left << "/" << c.lnum << " " << c.right << "/" << c.rnum;
  }
  // Texts are byte strings: an embedded NUL is an ordinary byte.
  const std::string a("a\0b", 3), b("a\0c", 3);
  CompareOperand ao, bo;
  ao.text = a;
  bo.text = b;
  EXPECT_FALSE(compare_values(STR_EQUALS, ao, bo));
  EXPECT_TRUE(compare_values(STR_EQUALS, ao, ao));
  EXPECT_FALSE(compare_values(STR_CONTAINS, ao, bo));
  // The unknown codes stay out of the table above, because its failure message uses the code as an
  // index into comparison_fun_names.
  for (int32_t bad : {18, -1}) {
    bool r = true;
    EXPECT_EQ(stderr_of([&] { r = compare_values(bad, ao, bo); }),
              "ERROR in node_info: unknown comparison_fun.\n");
    EXPECT_FALSE(r);
  }
}

// compare_values has two ways to a regex result: with a compiled expression it uses that, without
// one it builds the expression from the left text. Both must give the same answer and the same
// message for every pair.
TEST(CompareValues, CompiledAndFreshExpressionsAgree) {
  const char* exprs[] = {"j.*", "mov", "[a-z]+ e.x, ebx", "(", "(x+x+)+y", ""};
  // Forty x and no y leave (x+x+)+y with a vast number of ways to split the text, so the
  // expression compiles but matching it against this subject gives up.
  const std::string xs(40, 'x');
  const std::string subjects[] = {"jz", "mov", "mov eax, ebx", "", xs};
  for (const char* e : exprs) {
    const std::string expr = e;
    CompiledRegex* rx = compile_regex(expr);
    // "(" is the one entry that does not compile. Its rx is null, so the second call below falls
    // back to compiling at evaluation and reports the error like the first.
    EXPECT_EQ(rx == nullptr, expr == "(") << expr;
    for (const std::string& subject : subjects) {
      CompareOperand l, r;
      l.text = expr;
      r.text = subject;
      bool fresh = false, compiled = false;
      const std::string fresh_err = stderr_of([&] { fresh = compare_values(STR_REGEX, l, r); });
      const std::string compiled_err = stderr_of([&] { compiled = compare_values(STR_REGEX, l, r, rx); });
      EXPECT_EQ(fresh, compiled) << expr << " on " << subject;
      EXPECT_EQ(fresh_err, compiled_err) << expr << " on " << subject;
    }
    free_regex(rx);
  }
  // A match that exceeds the library's complexity bound is an error too.
  const std::string expr = "(x+x+)+y";
  CompareOperand l, r;
  l.text = expr;
  r.text = xs;
  CompiledRegex* rx = compile_regex(expr);
  // With a null rx the call below would compile the expression itself and could print the same
  // message, so the test must not go on without a compiled one.
  ASSERT_NE(rx, nullptr);
  EXPECT_EQ(stderr_of([&] { compare_values(STR_REGEX, l, r, rx); }), kRegexError);
  free_regex(rx);
}

// A small hand-made graph for the basic-block-end test.
struct BlockCase {
  const char* what;
  const char* opcode;
  int children;         // 0, 1 (as child 1), -1 (one child, as child 2) or 2
  uint64_t child_fathers;
  bool expected;
};

// A node ends its block when it has no child or two, when its opcode starts with a lower-case j,
// or when its only child has more than one father. The last rule has to work for a child in either
// slot, which the -1 rows check.
TEST(BasicBlockEnd, FollowsChildrenFathersAndJumps) {
  const BlockCase cases[] = {
      {"no child", "mov", 0, 0, true},
      {"two children", "mov", 2, 1, true},
      {"jz falls through", "jz", 1, 1, true},
      {"jmp", "jmp", 1, 1, true},
      {"upper-case J is no jump", "Jmp", 1, 1, false},
      {"plain fall-through", "mov", 1, 1, false},
      {"empty opcode", "", 1, 1, false},
      {"successor joins two edges", "mov", 1, 2, true},
      {"only child 2, joined", "mov", -1, 2, true},
      {"only child 2, single father", "mov", -1, 1, false},
  };
  for (const BlockCase& c : cases) {
    NodeInfo info, child_info;
    info.opcode = c.opcode;
    GraphNode node, child, other;
    node.info = &info;
    child.info = &child_info;
    other.info = &child_info;
    child.father_count = c.child_fathers;
    other.father_count = 1;
    if (c.children == 1 || c.children == 2) {
      node.has_child1 = true;
      node.child1 = &child;
    }
    if (c.children == -1) {
      node.has_child2 = true;
      node.child2 = &child;
    }
    if (c.children == 2) {
      node.has_child2 = true;
      node.child2 = &other;
    }
    // -1 only says which slot is filled; the node still has one child.
    node.child_count = c.children < 0 ? 1 : static_cast<uint64_t>(c.children);
    EXPECT_EQ(is_basic_block_end(&node), c.expected) << c.what;
    // Both spellings must lead to the same test, and the answer has to come from the graph node
    // passed as the last argument, not from the two records.
    for (const char* text : {"basicblockend", "endbasicblock"}) {
      ConditionNode* cn = parse_condition(text);
      EXPECT_EQ(evaluate_condition(cn, &info, &info, &node), c.expected) << c.what;
      release(cn);
    }
  }
  // Without a node the answer is false, which is also why 'basicblockend' is false in the first
  // table.
  EXPECT_FALSE(is_basic_block_end(nullptr));
}

// Parses with stderr captured and dropped, for tests where the messages of unparsable text are not
// the point. The caller owns the returned tree.
ConditionNode* parsed(const char* text) {
  ConditionNode* cn = nullptr;
  stderr_of([&] { cn = parse_condition(text); });
  return cn;
}

struct EqualCase {
  const char* a;
  const char* b;  // null: the very same tree as a
  bool expected;
};

// Two parses of 'opcode is mov' make two separate literals and are therefore unequal, while 'arg2
// is _arg1' has no literal and is compared by function and fields. A tree always equals itself,
// which the first row checks through a null b.
TEST(ConditionsEqual, LiteralsCompareByIdentity) {
  const EqualCase cases[] = {
      {"opcode is mov", nullptr, true},
      {"opcode is mov", "opcode is mov", false},
      {"nargs == 2", "nargs == 2", false},
      {"address == 1", "address == 1", false},
      {"true and basicblockend", "true and basicblockend", true},
      {"true and basicblockend", "true or basicblockend", false},
      {"basicblockend", "false", false},
      {"true", "*", true},
      {"true", "false", false},
      {"not true", "not true", true},
      {"not true", "true", false},
      {"not true", "not false", false},
      {"true or false", "true or false or false", false},
      {"arg2 is _arg1", "arg2 is _arg1", true},
      {"arg2 is _arg1", "arg2 is _arg3", false},
      {"arg2 is _arg1", "arg3 is _arg1", false},
      {"arg2 is _arg1", "arg2 contains _arg1", false},
      {"foo is bar", "false", true},  // an unparsable leaf is the false leaf
  };
  for (const EqualCase& c : cases) {
    ConditionNode* a = parsed(c.a);
    ConditionNode* b = c.b ? parsed(c.b) : a;
    EXPECT_EQ(conditions_equal(a, b), c.expected) << c.a << " / " << (c.b ? c.b : "itself");
    // Equality must not depend on which tree comes first.
    EXPECT_EQ(conditions_equal(b, a), c.expected) << c.a << " / " << (c.b ? c.b : "itself");
    // When b is the same tree as a, there is only one reference to give back.
    if (b != a) release(b);
    release(a);
  }
}

TEST(ConditionsEqual, SharedLeavesAndBoundRecords) {
  ConditionNode* lit = parsed("opcode is mov");
  // The literal leaf goes into both x and y, so it needs one reference for each.
  retain(lit);
  ConditionNode* x = make_binary(BINARY_AND, {lit, parsed("true")});
  ConditionNode* y = make_binary(BINARY_AND, {lit, parsed("true")});
  EXPECT_TRUE(conditions_equal(x, y));  // the literal leaf is shared

  NodeInfo r1, r2;  // equal fields, different records
  ConditionNode* t = parsed("true");
  // Three parents take over t: one reference comes from parsing and two from these calls.
  retain(t);
  retain(t);
  ConditionNode* b1 = make_unary({t}, UNARY_NOT);
  ConditionNode* b2 = make_unary({t}, UNARY_NOT);
  ConditionNode* b3 = make_unary({t}, UNARY_NOT);
  b1->has_bound_info = b2->has_bound_info = b3->has_bound_info = true;
  // Bound records compare by address, so b1 equals b2 but not b3. They are locals of this test, so
  // releasing the trees must leave them alone.
  b1->bound_info = b2->bound_info = &r1;
  b3->bound_info = &r2;
  ConditionNode* unbound = parsed("not true");
  EXPECT_TRUE(conditions_equal(b1, b2));
  EXPECT_FALSE(conditions_equal(b1, b3));
  EXPECT_FALSE(conditions_equal(b1, unbound));
  EXPECT_FALSE(conditions_equal(unbound, b1));
  for (ConditionNode* cn : {x, y, b1, b2, b3, unbound}) release(cn);
}

TEST(ConditionsEqual, MissingSecondTreeIsFatal) {
  // The threadsafe style starts the test binary anew for the child process instead of just
  // forking, which also works when other threads exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ConditionNode* a = parsed("true");
  EXPECT_EXIT(conditions_equal(a, nullptr), testing::ExitedWithCode(1), "^Fatal error\\.\n$");
  release(a);
}

// 40001 is odd, so the chain of nots inverts the leaf: 'j.*' matches jz and the tree is false, it
// does not match mov and the tree is true.
TEST(EvaluateCondition, DeepTreesEvaluate) {
  std::string text;
  for (int i = 0; i < 40001; ++i) text += "not ( ";
  text += "opcode regex 'j.*'";
  for (int i = 0; i < 40001; ++i) text += " )";
  ConditionNode* cn = parsed(text.c_str());
  NodeInfo jz, mov;
  jz.opcode = "jz";
  mov.opcode = "mov";
  EXPECT_FALSE(evaluate_condition(cn, &jz, &jz, nullptr));
  EXPECT_TRUE(evaluate_condition(cn, &mov, &mov, nullptr));
  EXPECT_TRUE(conditions_equal(cn, cn));
  release(cn);
}

// Runs `body` on a thread whose stack holds a few megabytes only.
void on_small_stack(const std::function<void()>& body) {
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  // 2 << 20 is 2097152 bytes. Spread over 40001 levels that leaves about 52 bytes a level, too
  // little for a walk that makes a nested call for each of them.
  ASSERT_EQ(pthread_attr_setstacksize(&attr, std::size_t{2} << 20), 0);
  pthread_t thread;
  // A lambda without captures converts to the plain function pointer that pthread_create takes, so
  // the body has to travel through arg.
  auto run = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&body)), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

std::string times(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Parsing, the text form, evaluation, equality and the reference counts walk
// trees on stacks of their own: a hostile text nested forty thousand
// levels deep is handled on a thread with a small stack, with the results
// and diagnostics of the ordinary walk.
TEST(EvaluateCondition, DeepTreesNeedNoDeepStack) {
  // An odd count again, so n nots over true give false. In the fourth row no parenthesis is
  // closed, and each of the n open ones adds one warning.
  const int n = 40001;
  const std::string end = "WARNING: End of expression reached.\n";
  struct Case {
    std::string text;
    // The expected text form shows how the tree is nested: a chain of 'and' groups to the left, so
    // n operators give n opening "and(" in a row and the regex leaf is the last operand of the
    // outermost one.
    std::string form;
    bool on_mov;
    std::string err;  // parsing and evaluating
  } cases[] = {
      {times("not ", n) + "true", times("not(", n) + "true" + times(")", n), false, ""},
      {times("( ", n) + "opcode is mov" + times(" )", n), "str_equals:mov", true, ""},
      {times("((", n) + " true " + times("))", n), "true", true, ""},
      {times("not ( ", n) + "true", times("not(", n) + "true" + times(")", n), false, times(end, n)},
      {times("true and ", n) + "opcode regex '['", times("and(", n) + "true" + times(", true)", n - 1) + ", str_regex:[)",
       false, kRegexError},
      {times("false or ", n) + "basicblockend", times("or(", n) + "false" + times(", false)", n), false, ""},
      {times("not ( ", n) + "opcode regex '['" + times(" )", n), times("not(", n) + "str_regex:[" + times(")", n), true,
       kRegexError},
  };
  on_small_stack([&] {
    NodeInfo mov;
    mov.opcode = "mov";
    for (const Case& c : cases) {
      ConditionNode* cn = nullptr;
      bool value = false;
      const std::string err = stderr_of([&] {
        cn = parse_condition(c.text);
        value = evaluate_condition(cn, &mov, &mov, nullptr);
      });
      // Compared with == inside EXPECT_TRUE, and labelled with the first 30 characters only,
      // because a failing EXPECT_EQ would print texts of hundreds of kilobytes.
      EXPECT_TRUE(err == c.err) << c.text.substr(0, 30);
      EXPECT_EQ(value, c.on_mov) << c.text.substr(0, 30);
      EXPECT_TRUE(condition_to_string(cn, &mov) == c.form) << c.text.substr(0, 30);
      EXPECT_TRUE(conditions_equal(cn, cn)) << c.text.substr(0, 30);
      ConditionNode* other = nullptr;
      // The addition makes a different tree. Where the parentheses are left open it lands inside
      // the innermost one, so the comparison has to go down all levels to find the difference.
      stderr_of([&] { other = parse_condition(c.text + " and false"); });
      EXPECT_FALSE(conditions_equal(cn, other)) << c.text.substr(0, 30);
      // With two references the first release only counts down and returns false; the second one
      // returns true and takes the whole deep tree apart, still on the small stack.
      retain(cn);
      EXPECT_FALSE(release(cn));
      EXPECT_EQ(cn->ref_count, 1u);
      EXPECT_TRUE(release(cn));
      EXPECT_TRUE(release(other));
    }
  });
}

}  // namespace
