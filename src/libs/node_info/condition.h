// ConditionNode: one node of a parsed condition tree.
//
// A pattern node states which test instructions it accepts as a tree of
// comparison leaves combined with "not", "and" and "or". Trees are shared by
// counted references: retain() and release() act on a whole subtree at once,
// so a node's count is the number of references held on it or on any tree
// that contains it. The GraphNode whose attribute produced a tree holds one
// reference; traversal letters and the nodes the traversal engine builds over
// existing trees hold more.
//
// Thread safety: a finished tree is never changed except for its counts, and
// counts change only on the thread that owns the holders, so any number of
// threads may evaluate one tree at the same time.
#ifndef VORL_NODE_INFO_CONDITION_H
#define VORL_NODE_INFO_CONDITION_H

#include <cstdint>
#include <string>
#include <vector>

struct NodeInfo;

// The NodeInfo field a leaf reads.
enum class Field { NONE, INST, OPCODE, NARGS, ARG1, ARG2, ARG3, ADDRESS, NCHILDREN, NFATHERS };

// Indices into comparison_fun_names.
enum ComparisonFun : int32_t {
  STR_EQUALS = 0,
  STR_CONTAINS = 1,
  STR_BEGINSWITH = 2,
  STR_REGEX = 3,
  CMP_TRUE = 4,
  CMP_FALSE = 5,
  BOOL_TEST_TRUE = 6,
  BOOL_EQUALS = 7,
  VSIZET_EQUALS = 8,
  VSIZET_GT = 9,
  VSIZET_GEQ = 10,
  VSIZET_LT = 11,
  VSIZET_LEQ = 12,
  UINT8T_EQUALS = 13,
  UINT8T_GT = 14,
  UINT8T_GEQ = 15,
  UINT8T_LT = 16,
  UINT8T_LEQ = 17,
};

enum UnaryFun : int32_t { UNARY_NOT = 0 };
enum BinaryFun : int32_t { BINARY_OR = 0, BINARY_AND = 1 };

extern const char* const comparison_fun_names[18];
extern const char* const unary_fun_names[1];
extern const char* const binary_fun_names[2];

// A regular expression compiled once for a "str_regex" leaf (defined by the
// condition code; opaque elsewhere).
struct CompiledRegex;

// The literal text every whole match of the compiled expression begins with:
// the plain characters before its first special one, when no alternation
// stands at the outer level. Empty when nothing is certain.
std::string literal_prefix_of(const std::string& expression);
// Whether an expression is refused before Boost sees it, as if it did not
// compile: constructs on which Boost takes unbounded time. A possessive repeat
// directly before a comment group ("a++(?#)b"), whose compiler never returns,
// and recursion into the pattern or a group ("(?R)", "(?1)", "(?&name)"),
// each step of which copies the matcher's state at every level above it, so
// that one match takes most of a second before the library's own bound stops
// it.
bool regex_refused(const std::string& expression);
// The prefix of a compiled expression (null: empty).
const std::string& regex_literal_prefix(const CompiledRegex* rx);

struct ConditionNode {
  uint64_t ref_count = 1;
  // The operands: none for a leaf, one for "not", two or more for and/or.
  std::vector<ConditionNode*> children;
  int32_t unary_fun = UNARY_NOT;
  int32_t binary_fun = BINARY_OR;
  Field value_field = Field::NONE;
  Field test_field = Field::NONE;
  bool bb_end_test = false;
  // Evaluate this subtree against bound_info instead of the pattern record.
  bool has_bound_info = false;
  // The literal is a text or a 64-bit number (false for the nargs byte).
  bool value_owned = false;
  const NodeInfo* bound_info = nullptr;  // not owned
  // The value was written as a reference (_arg1.._arg3) to the test node.
  bool value_from_test = false;
  bool has_literal = false;
  // The literal; which member holds it follows from comparison_fun: texts for
  // 0..3, the number for 8..12, the byte for 7 and 13..17. Literals live in
  // their leaf, so two leaves never share one: equality of literals is
  // identity of leaves.
  std::string literal_text;
  uint64_t literal_number = 0;
  uint8_t literal_byte = 0;
  int32_t comparison_fun = CMP_FALSE;
  // "str_regex" leaves: the expression compiled when the leaf was made
  // (owned). Null when it did not compile, when the expression is a field
  // reference, or for leaves built by hand: evaluation then compiles the
  // expression itself and reports a failure at every evaluation.
  CompiledRegex* regex = nullptr;

  std::size_t size() const { return children.size(); }
};

// The always-false leaf ('not true' in the messages).
ConditionNode* make_false();
// Resets an existing leaf to the always-false leaf.
void reset_to_false(ConditionNode* cn);
// A one-operand node over `operands` (exactly one; the references pass to
// the new node). Stops on the assertion "cn->size() == 1" otherwise.
ConditionNode* make_unary(std::vector<ConditionNode*> operands, int32_t unary_fun);
// A node combining `operands` (two or more) with `binary_fun`. Stops on the
// assertion "cn->size() >= 2" otherwise.
ConditionNode* make_binary(int32_t binary_fun, std::vector<ConditionNode*> operands);

// +1 on the count of `cn` and of every node below it.
void retain(ConditionNode* cn);
// -1 on the count of `cn`, then release of each child; frees `cn` when its
// count reaches 0 and answers whether it did. Null: nothing, false.
bool release(ConditionNode* cn);

// The text form, e.g. "and(str_beginswith:mov, not(false))". `pattern` gives
// the values of leaves without literal and may be null.
std::string condition_to_string(const ConditionNode* cn, const NodeInfo* pattern);
std::string literal_to_string(const ConditionNode* cn);

#endif
