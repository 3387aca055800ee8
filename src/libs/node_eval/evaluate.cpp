#include "node_eval/evaluate.h"

#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "node_info/condition_language.h"
#include "node_info/internal/compiled_regex.h"
#include "base/diag.h"
#include "base/memory.h"

#if defined(__SANITIZE_THREAD__)
// Boost.Regex hands its matcher's backtracking blocks between threads through
// a lock-free cache inside the compiled library, which ThreadSanitizer does
// not see; the blocks' reuse then looks like a race in the header code.
extern "C" const char* __tsan_default_suppressions() { return "race:boost::re_detail_\n"; }
#endif

namespace {

thread_local uint64_t messages_written = 0;

// Every line evaluation writes goes through here, so that callers that
// remember results can tell an evaluation that wrote something.
void report(const std::string& line) {
  ++messages_written;
  diag_line(line);
}

bool regex_whole_match(std::string_view expr, std::string_view subject,
                       const CompiledRegex* compiled) {
  // One result buffer per thread, reused: after the first match on a thread
  // a precompiled expression matches without allocating. The flags are those
  // of the overload without results.
  thread_local boost::match_results<const char*> results;
  const auto flags = boost::match_default | boost::match_any;
  try {
    const char* b = subject.data();
    const char* e = b + subject.size();
    if (compiled != nullptr) {
      // A subject without the expression's literal prefix fails at the
      // first state of the matcher, which is all Boost would do for it.
      const std::string_view prefix = compiled->literal_prefix;
      if (subject.compare(0, prefix.size(), prefix) != 0) return false;
      return boost::regex_match(b, e, results, compiled->re, flags);
    }
    if (regex_refused(std::string(expr))) {
      report("ERROR: Regex creation failed.");
      return false;
    }
    const boost::regex re(expr.data(), expr.data() + expr.size());
    return boost::regex_match(b, e, results, re, flags);
  } catch (const std::exception&) {
    report("ERROR: Regex creation failed.");
    return false;
  }
}

// The operand that `field` of `info` gives; an absent record or field gives
// the empty text and zero.
CompareOperand field_operand(const NodeInfo* info, Field field) {
  CompareOperand o;
  if (info == nullptr) return o;
  const FieldValue v = read_field(*info, field);
  o.text = v.text;
  o.number = v.number;
  o.byte = static_cast<uint8_t>(v.number);
  return o;
}

CompareOperand literal_operand(const ConditionNode* cn) {
  CompareOperand o;
  o.text = cn->literal_text;
  o.number = cn->literal_number;
  o.byte = cn->literal_byte;
  return o;
}

const NodeInfo* effective_record(const ConditionNode* cn, const NodeInfo* pattern, const NodeInfo* test) {
  return cn->has_bound_info ? cn->bound_info : cn->value_from_test ? test : pattern;
}

bool evaluate_leaf(const ConditionNode* cn, const NodeInfo* effective, const NodeInfo* test,
                   const GraphNode* test_node) {
  if (cn->bb_end_test) return is_basic_block_end(test_node);
  const CompareOperand left =
      cn->has_literal ? literal_operand(cn) : field_operand(effective, cn->value_field);
  const CompareOperand right = field_operand(test, cn->test_field);
  return compare_values(cn->comparison_fun, left, right, cn->regex);
}

// A "not" over an operand that evaluated to `r`.
bool finish_unary(const ConditionNode* cn, bool r) {
  if (cn->unary_fun == UNARY_NOT) return !r;
  char line[96];
  std::snprintf(line, sizeof line, "ERROR in node_info: unknown unary_fun %p.",
                static_cast<const void*>(cn));
  report(line);
  return false;
}

// One fold step of an "and"/"or" node.
bool fold(const ConditionNode* cn, bool running, bool r) {
  if (cn->binary_fun == BINARY_OR) return running || r;
  if (cn->binary_fun == BINARY_AND) return running && r;
  report("ERROR in node_info: unknown binary_fun.");
  return false;
}

// Below this depth a tree is evaluated by recursion, which is the faster way;
// deeper subtrees (only hostile texts nest this far) go to evaluate_deep, so
// that no nesting can overflow a thread's stack.
constexpr int kRecursionDepth = 1024;

bool evaluate_deep(const ConditionNode* cn, const NodeInfo* effective, const NodeInfo* test,
                   const GraphNode* test_node);

// Depth first, operands in order. Every operand is evaluated, even once the
// result is known, so that every diagnostic an operand writes is written.
bool evaluate(const ConditionNode* cn, const NodeInfo* pattern, const NodeInfo* test,
              const GraphNode* test_node, int depth) {
  const NodeInfo* effective = effective_record(cn, pattern, test);
  const std::size_t n = cn->children.size();
  if (n == 0) return evaluate_leaf(cn, effective, test, test_node);
  if (depth >= kRecursionDepth) return evaluate_deep(cn, effective, test, test_node);
  if (n == 1) return finish_unary(cn, evaluate(cn->children[0], effective, test, test_node, depth + 1));
  bool result = evaluate(cn->children[0], effective, test, test_node, depth + 1);
  for (std::size_t i = 1; i < n; ++i) {
    result = fold(cn, result, evaluate(cn->children[i], effective, test, test_node, depth + 1));
  }
  return result;
}

// The same order of evaluation for an inner node `cn` whose own record is
// `effective`, on a stack of its own instead of the call stack.
bool evaluate_deep(const ConditionNode* cn, const NodeInfo* effective, const NodeInfo* test,
                   const GraphNode* test_node) {
  struct Pending {
    const ConditionNode* cn;
    const NodeInfo* effective;
    std::size_t next;  // operands evaluated so far
    bool running;      // the fold of the operands evaluated so far
  };
  std::vector<Pending> stack{{cn, effective, 0, false}};
  bool value = false;
  for (;;) {
    Pending& top = stack.back();
    if (top.next < top.cn->children.size()) {
      const ConditionNode* child = top.cn->children[top.next];
      const NodeInfo* child_eff = effective_record(child, top.effective, test);
      if (!child->children.empty()) {
        stack.push_back({child, child_eff, 0, false});  // `top` is not used after
        continue;
      }
      value = evaluate_leaf(child, child_eff, test, test_node);
    } else {
      // Every operand of the top node is done; `value` holds its result.
      stack.pop_back();
      if (stack.empty()) return value;
    }
    // Hand `value`, the result of operand `next`, to the node on top.
    Pending& parent = stack.back();
    const std::size_t done = parent.next++;
    if (parent.cn->children.size() == 1) {
      value = finish_unary(parent.cn, value);
    } else {
      parent.running = done == 0 ? value : fold(parent.cn, parent.running, value);
      value = parent.running;
    }
  }
}

}  // namespace

bool compare_values(int32_t comparison_fun, const CompareOperand& value,
                    const CompareOperand& field, const CompiledRegex* regex) {
  switch (comparison_fun) {
    case STR_EQUALS: return value.text == field.text;
    case STR_CONTAINS: return field.text.find(value.text) != std::string_view::npos;
    case STR_BEGINSWITH:
      return field.text.size() >= value.text.size() &&
             field.text.compare(0, value.text.size(), value.text) == 0;
    case STR_REGEX: return regex_whole_match(value.text, field.text, regex);
    case CMP_TRUE: return true;
    case CMP_FALSE: return false;
    case BOOL_TEST_TRUE: return field.byte == 1;
    case BOOL_EQUALS: return value.byte == field.byte;
    case VSIZET_EQUALS: return value.number == field.number;
    case VSIZET_GT: return value.number > field.number;
    case VSIZET_GEQ: return value.number >= field.number;
    case VSIZET_LT: return value.number < field.number;
    case VSIZET_LEQ: return value.number <= field.number;
    case UINT8T_EQUALS: return value.byte == field.byte;
    case UINT8T_GT: return value.byte > field.byte;
    case UINT8T_GEQ: return value.byte >= field.byte;
    case UINT8T_LT: return value.byte < field.byte;
    case UINT8T_LEQ: return value.byte <= field.byte;
    default:
      report("ERROR in node_info: unknown comparison_fun.");
      return false;
  }
}

uint64_t evaluation_messages() { return messages_written; }

bool evaluate_condition(const ConditionNode* cn, const NodeInfo* pattern, const NodeInfo* test,
                        const GraphNode* test_node) {
  if (cn == nullptr) return false;
  return evaluate(cn, pattern, test, test_node, 0);
}

bool is_basic_block_end(const GraphNode* n) {
  if (n == nullptr) return false;
  const std::string_view opcode =
      n->info != nullptr ? read_field(*n->info, Field::OPCODE).text : std::string_view();
  const bool jump = !opcode.empty() && opcode[0] == 'j';
  if (n->child_count == 1 && !jump) {
    const GraphNode* child = n->has_child1 ? n->child1 : n->child2;
    return child != nullptr && child->father_count > 1;
  }
  return true;
}

namespace {

// One pair of nodes, without their operands.
bool nodes_equal(const ConditionNode* a, const ConditionNode* b) {
  if (a->children.size() != b->children.size()) return false;
  if (a->has_bound_info != b->has_bound_info) return false;
  if (a->has_bound_info && a->bound_info != b->bound_info) return false;
  if (a->has_literal != b->has_literal) return false;
  // A literal lives in its leaf, so the same literal means the same leaf.
  if (a->has_literal && a != b) return false;
  const std::size_t n = a->children.size();
  if (n == 0) {
    return a->value_field == b->value_field && a->test_field == b->test_field &&
           a->comparison_fun == b->comparison_fun && a->bb_end_test == b->bb_end_test;
  }
  if (n == 1) return a->unary_fun == b->unary_fun;
  return a->binary_fun == b->binary_fun;
}

}  // namespace

bool conditions_equal(const ConditionNode* a, const ConditionNode* b) {
  if (b == nullptr) fatal_error();
  if (a == nullptr) return false;
  // Pairs still to compare, on a stack of their own: trees may be nested far
  // deeper than a thread's stack would allow recursion to go.
  std::vector<std::pair<const ConditionNode*, const ConditionNode*>> todo{{a, b}};
  while (!todo.empty()) {
    const auto [x, y] = todo.back();
    todo.pop_back();
    if (!nodes_equal(x, y)) return false;
    for (std::size_t i = x->children.size(); i-- > 0;) todo.emplace_back(x->children[i], y->children[i]);
  }
  return true;
}
