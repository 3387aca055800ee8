#include "node_info/condition.h"

#include "base/format_number.h"

#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "node_info/condition_language.h"
#include "node_info/internal/compiled_regex.h"
#include "base/diag.h"
#include "node_info/node_info.h"

const char* const unary_fun_names[1] = {"not"};
const char* const binary_fun_names[2] = {"or", "and"};

namespace {

// Broken invariants end the program whatever the build type, so the check
// cannot vanish with NDEBUG.
[[noreturn]] void assertion_failed(const char* expr, const char* func) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s: Assertion `%s' failed.\n", func, expr);
  std::fflush(stderr);
  std::abort();
}

ConditionNode* new_node() { return new ConditionNode(); }

}  // namespace

namespace {

// Characters that stand for themselves at the outer level of an expression
// in the default syntax whatever follows them (a quantifier after the last
// one is handled by the caller).
bool plain_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == ' ' || c == ',' || c == ':' || c == '-' || c == '@' || c == '%' || c == '<' ||
         c == '>' || c == '=' || c == '!' || c == '/' || c == ';' || c == '&' || c == '\'';
}

// Whether `e` has a "|" outside every group; unknown forms answer true.
bool outer_alternation(const std::string& e) {
  int depth = 0;
  const std::size_t n = e.size();
  for (std::size_t i = 0; i < n; ++i) {
    const char c = e[i];
    if (c == '\\') {
      if (i + 1 < n && (e[i + 1] == 'Q' || e[i + 1] == 'E')) return true;  // quoted runs
      ++i;
    } else if (c == '[') {
      // A class: a leading ^ and a leading ] belong to it; nested [ is a
      // named class or a collating element, not read here.
      std::size_t j = i + 1;
      if (j < n && e[j] == '^') ++j;
      if (j < n && e[j] == ']') ++j;
      while (j < n && e[j] != ']') {
        if (e[j] == '[' || e[j] == '\\') return true;
        ++j;
      }
      if (j >= n) return true;
      i = j;
    } else if (c == '(') {
      if (e.compare(i, 3, "(?#") == 0) {  // a comment runs to the next ")"
        const std::size_t close = e.find(')', i);
        if (close == std::string::npos) return true;
        i = close;
        continue;
      }
      ++depth;
    } else if (c == ')') {
      --depth;
    } else if (c == '|' && depth <= 0) {
      return true;
    }
  }
  return false;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Whether "(?" at `i` opens a recursion: (?R), (?0)..(?99), (?+1), (?-1),
// (?&name), (?P>name).
bool recursion_at(const std::string& e, std::size_t i) {
  const std::size_t k = i + 2;
  if (k >= e.size()) return false;
  const char c = e[k];
  const auto digit = [&](std::size_t j) { return j < e.size() && e[j] >= '0' && e[j] <= '9'; };
  return c == 'R' || c == '&' || digit(k) || ((c == '+' || c == '-') && digit(k + 1)) ||
         e.compare(k, 2, "P>") == 0;
}

}  // namespace

bool regex_refused(const std::string& e) {
  // Blanks may stand between the repeat and the comment once a flag group
  // has turned on the extended syntax.
  const bool extended = e.find('x') != std::string::npos && e.find("(?") != std::string::npos;
  const std::size_t n = e.size();
  for (std::size_t i = 0; i < n; ++i) {
    const char c = e[i];
    if (c == '\\') {
      if (e.compare(i, 2, "\\Q") == 0) {  // quoted to \E
        const std::size_t end = e.find("\\E", i + 2);
        if (end == std::string::npos) return false;
        i = end + 1;
      } else {
        ++i;
      }
      continue;
    }
    if (c == '[') {
      std::size_t j = i + 1;
      if (j < n && e[j] == '^') ++j;
      if (j < n && e[j] == ']') ++j;
      while (j < n && e[j] != ']') j += (e[j] == '\\') ? 2 : 1;
      i = j;
      continue;
    }
    if (c == '(' && i + 1 < n && e[i + 1] == '?') {
      if (recursion_at(e, i)) return true;
      if (e.compare(i, 3, "(?#") == 0) {
        const std::size_t close = e.find(')', i);
        if (close == std::string::npos) return false;
        i = close;
      }
      continue;
    }
    // A repeat made possessive by a second "+".
    if ((c == '*' || c == '+' || c == '?' || c == '}') && i + 1 < n && e[i + 1] == '+') {
      std::size_t j = i + 2;
      while (extended && j < n && is_blank(e[j])) ++j;
      if (e.compare(j, 3, "(?#") == 0) return true;
    }
  }
  return false;
}

std::string literal_prefix_of(const std::string& e) {
  std::size_t k = 0;
  while (k < e.size() && plain_char(e[k])) ++k;
  if (k == 0 || outer_alternation(e)) return std::string();
  // A quantifier after the run applies to its last character only.
  if (k < e.size() && (e[k] == '*' || e[k] == '+' || e[k] == '?' || e[k] == '{')) --k;
  return e.substr(0, k);
}

const std::string& regex_literal_prefix(const CompiledRegex* rx) {
  static const std::string kNone;
  return rx != nullptr ? rx->literal_prefix : kNone;
}

CompiledRegex* compile_regex(const std::string& expr) {
  if (regex_refused(expr)) return nullptr;
  CompiledRegex* rx = new CompiledRegex();
  try {
    rx->re.assign(expr.data(), expr.data() + expr.size());
  } catch (const std::exception&) {
    delete rx;
    return nullptr;
  }
  rx->literal_prefix = literal_prefix_of(expr);
  return rx;
}

void free_regex(CompiledRegex* rx) { delete rx; }

void reset_to_false(ConditionNode* cn) {
  cn->unary_fun = UNARY_NOT;
  cn->binary_fun = BINARY_OR;
  cn->value_field = Field::NONE;
  cn->test_field = Field::NONE;
  cn->bb_end_test = false;
  cn->has_bound_info = false;
  cn->value_owned = false;
  cn->bound_info = nullptr;
  cn->value_from_test = false;
  cn->has_literal = false;
  cn->literal_text.clear();
  cn->literal_number = 0;
  cn->literal_byte = 0;
  cn->comparison_fun = CMP_FALSE;
  free_regex(cn->regex);
  cn->regex = nullptr;
}

ConditionNode* make_false() { return new_node(); }

ConditionNode* make_unary(std::vector<ConditionNode*> operands, int32_t unary_fun) {
  ConditionNode* cn = new_node();
  cn->children = std::move(operands);
  if (!(cn->size() == 1)) assertion_failed("cn->size() == 1", "make_unary");
  cn->unary_fun = unary_fun;
  return cn;
}

ConditionNode* make_binary(int32_t binary_fun, std::vector<ConditionNode*> operands) {
  ConditionNode* cn = new_node();
  cn->children = std::move(operands);
  if (!(cn->size() >= 2)) assertion_failed("cn->size() >= 2", "make_binary");
  cn->binary_fun = binary_fun;
  return cn;
}

// The tree walks below keep their own stacks instead of recursing, so that a
// tree nested millions of levels deep (a hostile "not not not ..." text) cannot
// overflow a thread's stack.

void retain(ConditionNode* cn) {
  if (cn == nullptr) return;
  if (cn->children.empty()) {  // most trees are one leaf: no stack needed
    ++cn->ref_count;
    return;
  }
  std::vector<ConditionNode*> todo{cn};
  while (!todo.empty()) {
    ConditionNode* n = todo.back();
    todo.pop_back();
    ++n->ref_count;
    todo.insert(todo.end(), n->children.begin(), n->children.end());
  }
}

bool release(ConditionNode* cn) {
  if (cn == nullptr) return false;
  if (cn->children.empty()) {  // every test node's default condition
    if (--cn->ref_count != 0) return false;
    free_regex(cn->regex);
    delete cn;
    return true;
  }
  bool root_freed = false;
  std::vector<ConditionNode*> todo{cn};
  while (!todo.empty()) {
    ConditionNode* n = todo.back();
    todo.pop_back();
    --n->ref_count;
    // Every child is released whatever the node's own count is now; the
    // pointers are taken before the node may be freed.
    todo.insert(todo.end(), n->children.begin(), n->children.end());
    if (n->ref_count != 0) continue;
    if (n == cn) root_freed = true;
    free_regex(n->regex);
    delete n;
  }
  return root_freed;
}

namespace {

void append_unsigned(std::string& out, uint64_t v) { append_decimal(out, v); }

// The text form of a value of comparison `fun`, held as a text, a number or a
// byte according to the comparison's kind.
void append_value(std::string& out, int32_t fun, std::string_view text, uint64_t number,
                  uint8_t byte) {
  if (!known_comparison(fun)) {
    diag_line("ERROR in node_info: unknown comparison_fun.");
    return;
  }
  switch (comparison_kind(fun)) {
    case ValueKind::TEXT: out += text; break;
    case ValueKind::NONE: break;
    case ValueKind::BOOL: out += byte != 0 ? "true" : "false"; break;
    case ValueKind::NUMBER: append_unsigned(out, number); break;
    case ValueKind::BYTE: append_unsigned(out, byte); break;
  }
}

// The value a leaf without literal reads from a record's field.
void append_field_value(std::string& out, const ConditionNode* cn, const NodeInfo* info) {
  if (info == nullptr) return;  // a bound leaf whose record is missing
  const FieldValue v = read_field(*info, cn->value_field);
  append_value(out, cn->comparison_fun, v.text, v.number, static_cast<uint8_t>(v.number));
}

void append_literal(std::string& out, const ConditionNode* cn) {
  append_value(out, cn->comparison_fun, cn->literal_text, cn->literal_number, cn->literal_byte);
}

// The opening part of one node's text: the function name and "(" of an inner
// node, the whole text of a leaf. False for a leaf that has nothing to read
// its value from, which contributes the empty text.
bool open_node(std::string& out, const ConditionNode* cn, const NodeInfo* pattern) {
  if (cn->children.empty() && !cn->has_literal && pattern == nullptr) {
    diag_line("ERROR: Missing leaf node info.");
    return false;
  }
  if (cn->children.size() == 1) {
    const int32_t u = cn->unary_fun;
    out += (u == UNARY_NOT) ? unary_fun_names[u] : "";
    out += '(';
    return true;
  }
  if (cn->children.size() >= 2) {
    const int32_t b = cn->binary_fun;
    out += (b == BINARY_OR || b == BINARY_AND) ? binary_fun_names[b] : "";
    out += '(';
    return true;
  }
  const int32_t f = cn->comparison_fun;
  out += known_comparison(f) ? comparison_fun_names[f] : "";
  const std::size_t mark = out.size();
  out += ':';
  if (cn->has_literal) {
    append_literal(out, cn);
  } else {
    append_field_value(out, cn, pattern);
  }
  if (out.size() == mark + 1) out.resize(mark);
  return true;
}

// Appends into one buffer so that deeply nested trees cost linear time.
void append_condition(std::string& out, const ConditionNode* cn, const NodeInfo* pattern) {
  struct Open {
    const ConditionNode* cn;
    const NodeInfo* pattern;  // the record its leaves read
    std::size_t next;         // the next operand to write
  };
  std::vector<Open> open;
  auto enter = [&](const ConditionNode* n, const NodeInfo* p) {
    if (n->has_bound_info) p = n->bound_info;
    if (open_node(out, n, p) && !n->children.empty()) open.push_back({n, p, 0});
  };
  enter(cn, pattern);
  while (!open.empty()) {
    Open& top = open.back();
    if (top.next == top.cn->children.size()) {
      out += ')';
      open.pop_back();
      continue;
    }
    if (top.next != 0) out += ", ";
    const ConditionNode* child = top.cn->children[top.next++];
    enter(child, top.pattern);  // may grow `open`: `top` is not used after
  }
}

}  // namespace

std::string condition_to_string(const ConditionNode* cn, const NodeInfo* pattern) {
  std::string out;
  if (cn == nullptr) return out;
  append_condition(out, cn, pattern);
  return out;
}

std::string literal_to_string(const ConditionNode* cn) {
  std::string out;
  append_literal(out, cn);
  return out;
}
