/*
 * Checks the text of one condition and, separately, finds parsed conditions that cannot hold.
 * check_condition_text cuts the text into tokens with offsets and first asks whether parentheses
 * touching other characters change those tokens. If not, it hands the tokens to a Checker, a
 * recursive walk whose methods share one token position, one stop flag and one list of findings.
 * That walk builds no tree, it only consumes tokens and reports. never_true_reason works on a
 * parsed tree instead: judge derives each verdict from the children's verdicts and, for `and`,
 * from what the operands ask of the same field.
 */
#include "pattern_check/internal/condition_check.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <deque>
#include <limits>
#include <map>
#include <utility>

#include <boost/regex.hpp>

#include "node_info/condition.h"

#include "node_info/condition_parser.h"
#include "pattern_check/internal/hints.h"

namespace {

enum class KeyKind { TEXT, NUMBER, BYTE };

struct KeyEntry {
  const char* key;
  KeyKind kind;
  // Text keys carry 0 here and it goes unread, because value_checks returns from its text branch
  // before it reads a number.
  int base;  // how the parser reads its number values
};

// The condition parser's key table (node_info/condition_parser.cpp); the
// tests make sure every key here is one the parser takes.
const KeyEntry kKeys[] = {
    {"inst", KeyKind::TEXT, 0},        {"instruction", KeyKind::TEXT, 0}, {"op", KeyKind::TEXT, 0},
    {"opcode", KeyKind::TEXT, 0},      {"arg1", KeyKind::TEXT, 0},        {"arg2", KeyKind::TEXT, 0},
    {"arg3", KeyKind::TEXT, 0},        {"addr", KeyKind::NUMBER, 16},     {"address", KeyKind::NUMBER, 16},
    {"nf", KeyKind::NUMBER, 16},       {"nfathers", KeyKind::NUMBER, 16}, {"nc", KeyKind::NUMBER, 16},
    {"nchildren", KeyKind::NUMBER, 16}, {"nargs", KeyKind::BYTE, 10},
};

const std::vector<std::string> kTextOps = {"is", "contains", "beginswith", "regex"};
// `!=` is in neither list, so comparison() reports it as an operator that does not apply and
// suggests a `not ( ... )` form.
const std::vector<std::string> kNumberOps = {"==", "<", "<=", ">", ">="};

// The match is exact and case-sensitive. The result points into the static table, so it stays
// valid; null means an unknown key.
const KeyEntry* find_key(const std::string& k) {
  for (const KeyEntry& e : kKeys)
    if (k == e.key) return &e;
  return nullptr;
}

struct Tok {
  std::string kind;
  std::string text;
  std::size_t offset = 0;
  bool unterminated = false;  // a quoted word that runs to the end
};

// The parser's own tokens, with where each starts.
std::vector<Tok> cut(const std::string& text) {
  std::vector<Tok> out;
  for (ConditionToken& t : tokenize_condition(text)) out.push_back({t.kind, std::move(t.text), t.offset, t.unterminated});
  return out;
}

// Offsets are not compared, since the blanks added by spaced() shift them even when the tokens
// stay the same.
bool same_tokens(const std::deque<ConditionToken>& a, const std::deque<ConditionToken>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].kind != b[i].kind || a[i].text != b[i].text) return false;
  return true;
}

// The text with a blank on both sides of every parenthesis outside quoted
// words: what the writer meant when parentheses touch other characters.
std::string spaced(const std::string& text, const std::vector<Tok>& toks) {
  std::vector<bool> in_quote(text.size(), false);
  for (const Tok& t : toks) {
    // The text of a closed quoted word lacks its two quotes, hence the + 2 below: 'a(b' at offset
    // 6 has a text of 3 bytes and marks bytes 6 to 10. Parentheses in that span belong to the
    // value and get no blanks.
    if (t.kind == "W" && t.offset < text.size() && text[t.offset] == '\'' && !t.unterminated) {
      for (std::size_t k = t.offset; k < std::min(text.size(), t.offset + t.text.size() + 2); ++k) in_quote[k] = true;
    }
  }
  std::string s;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!in_quote[i] && (text[i] == '(' || text[i] == ')')) {
      s += ' ';
      s += text[i];
      s += ' ';
    } else {
      s += text[i];
    }
  }
  return s;
}

// Tidies the output of spaced() for the hint, as that adds blanks even where some exist: `(op is
// ret)` becomes ` ( op is ret ) ` there and `( op is ret )` here.
std::string collapse_blanks(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
    out += c;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::string lower(std::string s) {
  // tolower is undefined for negative values other than EOF, so bytes above 0x7f must pass through
  // unsigned char.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Recursive descent over the tokens. Each method starts at t_[p_] and leaves p_ behind what it
// consumed; once stop_ is set the callers unwind without consuming more. The condition text is
// held by reference and must outlive the object.
class Checker {
 public:
  Checker(const std::string& text, std::vector<Tok> toks, int first_column)
      : text_(text), t_(std::move(toks)), first_column_(first_column) {}

  // Moves the findings out of the object, so it is meant for one call per Checker.
  std::vector<ConditionFinding> run() {
    for (const Tok& t : t_) {
      // An open quote anywhere is reported alone, before the walk, because the word it starts has
      // swallowed the rest of the text.
      if (t.unterminated) {
        add(t.offset, "unterminated quote in the condition",
            "close it: the value becomes `" + t.text + "`, quote included, and never matches");
        return std::move(out_);
      }
    }
    if (t_.empty()) {
      add(0, "the condition is empty", "write `true` to accept every instruction");
      return std::move(out_);
    }
    or_expr(0);
    // Tokens remain although the grammar is satisfied. The hint depends on the cause: in `op is
    // call foo` the walk ends before `foo`, the token before it is a word, and the hint quotes
    // from that word on: 'call foo'.
    if (!stop_ && p_ < t_.size()) {
      const Tok& t = t_[p_];
      std::string hint;
      const std::string l = lower(t.text);
      if (t.kind == "W" && (l == "and" || l == "or" || l == "not"))
        hint = "`and`, `or` and `not` are written in lower case";
      else if (t.kind == "RP")
        hint = "this `)` closes no `(`";
      else if (p_ > 0 && t_[p_ - 1].kind == "W")
        hint = "values with blanks go in single quotes: '" + rest_from(t_[p_ - 1].offset) + "'";
      add(t.offset, "words left over after the condition: `" + rest_from(t.offset) + "`",
          hint.empty() ? "the condition parser stops here and ignores the rest" : hint);
    }
    return std::move(out_);
  }

 private:
  std::string rest_from(std::size_t offset) const {
    std::string s = text_.substr(offset);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  // False past the last token, so callers may test a kind without checking the bounds first.
  bool at(const char* kind) const { return p_ < t_.size() && t_[p_].kind == kind; }
  std::size_t here() const { return p_ < t_.size() ? t_[p_].offset : text_.size(); }

  // Records a finding and lets the walk go on. Use it when the tokens of the faulty part were
  // consumed and the next `and` or `or` can still be found.
  void add(std::size_t offset, std::string message, std::string hint, Severity s = Severity::ERROR) {
    out_.push_back({offset, s, std::move(message), std::move(hint)});
  }
  // Records a finding and ends the walk, for places where the grammar position is lost and later
  // findings would only be echoes of this one.
  void fail(std::size_t offset, std::string message, std::string hint) {
    add(offset, std::move(message), std::move(hint));
    stop_ = true;
  }

  // `and` binds tighter than `or` because each operand here is a whole and_expr: `a or b and c` is
  // walked as a, then b and c together. Both loops keep the depth, so long chains do not count as
  // nesting.
  void or_expr(int depth) {
    and_expr(depth);
    while (!stop_ && at("OR")) {
      ++p_;
      and_expr(depth);
    }
  }
  void and_expr(int depth) {
    primary(depth);
    while (!stop_ && at("AND")) {
      ++p_;
      primary(depth);
    }
  }

  // The finding sits where `)` was expected, while the message names the `(`. With first_column 5
  // and the parenthesis at offset 3 it says column 8.
  void close_paren(std::size_t open) {
    if (at("RP")) {
      ++p_;
      return;
    }
    const std::string where = first_column_ > 0 ? "column " + std::to_string(first_column_ + static_cast<int>(open))
                                                : "offset " + std::to_string(open) + " of the condition";
    fail(here(), "missing `)` for the `(` at " + where,
         p_ < t_.size() ? "the condition parser expected `)` here" : "close the parenthesis");
  }

  void primary(int depth) {
    // Bounds the recursion. Parentheses and `not` each add one level, so 200 nested `(` are still
    // walked and the 201st leads here. It is a warning, since the rest of the condition is
    // unchecked rather than known to be wrong.
    if (depth > 200) {
      add(here(), "the condition is nested too deeply to check beyond this point", "", Severity::WARNING);
      stop_ = true;
      return;
    }
    if (at("LP")) {
      const std::size_t open = t_[p_++].offset;
      or_expr(depth + 1);
      if (!stop_) close_paren(open);
      return;
    }
    if (at("BOOL")) {
      ++p_;
      return;
    }
    // `not` covers only the next primary: `not a or b` negates a alone. A parenthesis right after
    // it is consumed here, so `not (` costs one level of depth instead of two.
    if (at("NOT")) {
      ++p_;
      if (at("LP")) {
        const std::size_t open = t_[p_++].offset;
        or_expr(depth + 1);
        if (!stop_) close_paren(open);
      } else {
        primary(depth + 1);
      }
      return;
    }
    if (at("W")) {
      comparison();
      return;
    }
    if (p_ >= t_.size()) {
      fail(text_.size(), "the condition ends where a comparison should follow", "");
      return;
    }
    // Reached for a token that cannot start a primary, such as `and`, `or`, `)` or an operator
    // with no key before it.
    const Tok& t = t_[p_];
    const std::string shown = t.kind == "AND" ? "and" : t.kind == "OR" ? "or" : t.kind == "RP" ? ")" : t.text;
    fail(t.offset, "expected a comparison, found `" + shown + "`", "");
  }

  // Expects p_ on a word, which it takes as the key whatever it says. An unknown key or a wrong
  // operator still lets the walk continue after the value; a missing operator or value ends it.
  void comparison() {
    const Tok key = t_[p_++];
    const KeyEntry* entry = find_key(key.text);
    // ops is null exactly when entry is null, so it may be dereferenced once the unknown-key
    // branch has returned.
    const std::vector<std::string>* ops = entry == nullptr ? nullptr
                                          : entry->kind == KeyKind::TEXT ? &kTextOps
                                                                         : &kNumberOps;
    if (!at("OP")) {
      if (p_ >= t_.size()) {
        fail(key.offset, "`" + key.text + "` is not followed by an operator",
             ops != nullptr ? "operators for `" + key.text + "`: " + quoted_list(*ops) : "");
        return;
      }
      const Tok& t = t_[p_];
      std::string hint;
      if (ops != nullptr) {
        hint = did_you_mean(t.text, *ops);
        hint += (hint.empty() ? "" : " ") + std::string("operators for `") + key.text + "`: " + quoted_list(*ops);
      }
      fail(t.offset, "`" + (t.kind == "W" || t.kind == "BOOL" ? t.text : std::string("(")) +
                         "` is not an operator" + (entry != nullptr ? " for `" + key.text + "`" : ""),
           hint);
      return;
    }
    const Tok op = t_[p_++];
    const Tok* value = nullptr;
    // Only a word counts as the value. `true` and `false` have a kind of their own and stay
    // unconsumed, which the missing-value branch uses for its hint.
    if (at("W")) value = &t_[p_++];
    // Operator and value are already consumed, so a misspelt key does not hide problems in the
    // comparisons after it.
    if (entry == nullptr) {
      std::vector<std::string> names = condition_keys();
      std::string hint = did_you_mean(key.text, names);
      if (hint.empty()) hint = "keys: " + quoted_list(names);
      add(key.offset, "unknown condition key `" + key.text + "`", hint);
      return;
    }
    if (std::find(ops->begin(), ops->end(), op.text) == ops->end()) {
      std::string hint = "operators for `" + key.text + "`: " + quoted_list(*ops);
      // For `nc != 2` the hint reads `not ( nc == 2 )`, for `op != ret` it reads `not ( op is ret
      // )`. The value is still checked afterwards.
      if (op.text == "!=")
        hint = "there is no `!=`: write `not ( " + key.text + (entry->kind == KeyKind::TEXT ? " is " : " == ") +
               (value != nullptr ? value->text : "...") + " )`";
      add(op.offset,
          "operator `" + op.text + "` does not apply to `" + key.text + "`, a " +
              (entry->kind == KeyKind::TEXT ? "text" : "number") + " key",
          hint);
    }
    if (value == nullptr) {
      std::string hint = "the condition parser compares with `" + op.text + "` itself";
      if (at("BOOL")) hint = "`" + t_[p_].text + "` is a keyword here; quote it to compare with the text: '" +
                             t_[p_].text + "'";
      fail(op.offset, "`" + key.text + " " + op.text + "` has no value", hint);
      return;
    }
    value_checks(*entry, op, *value);
  }

  void value_checks(const KeyEntry& entry, const Tok& op, const Tok& value) {
    const std::string& v = value.text;
    if (entry.kind == KeyKind::TEXT) {
      // The offset points at the opening quote if there is one. Quoting matters because an
      // unquoted leading _ makes the value a field reference, while a quoted one stays plain text.
      const bool written_quoted = text_[value.offset] == '\'';
      if (!v.empty() && v[0] == '_' && !written_quoted) {
        const std::string rest = v.substr(1);
        static const std::vector<std::string> fields = {"arg1", "arg2", "arg3"};
        if (std::find(fields.begin(), fields.end(), rest) == fields.end()) {
          std::string hint = did_you_mean(rest, fields);
          add(value.offset, "unknown field `" + rest + "` in `" + v + "`",
              hint.empty() ? "a value starting with _ names a field: _arg1, _arg2 or _arg3" : hint);
        }
        return;
      }
      if (op.text == "regex") regex_checks(value);
      return;
    }
    if (!v.empty() && v[0] == '_') {
      add(value.offset, "`" + std::string(entry.key) + "` takes no field reference; `" + v + "` reads as 0", "",
          Severity::WARNING);
      return;
    }
    // The base comes from the key, so the same text can pass for one key and not for another: `2a`
    // is a whole number for nc (base 16), but for nargs (base 10) it reads as 2 with trailing text
    // `a`.
    const NumberText n = read_number_text(v, entry.base);
    if (!n.digits) {
      add(value.offset, "`" + v + "` is not a number; it reads as 0", "", Severity::WARNING);
      return;
    }
    if (n.end < v.size()) {
      add(value.offset + n.end, "numeric value `" + v + "` has trailing text `" + v.substr(n.end) +
                                    "`; it reads as `" + v.substr(0, n.end) + "`",
          entry.base == 16 ? "numbers of this key are hexadecimal, with or without 0x" : "", Severity::WARNING);
      return;
    }
    if (entry.kind == KeyKind::BYTE) {
      const std::string digits = v.substr(0, n.end);
      // The length test comes before stoul, which therefore gets at most three characters and
      // cannot overflow. Conversion starts at the first digit to step over a sign. 255 passes and
      // 256 is reported.
      const bool too_big = n.negative || digits.size() > 3 || std::stoul(digits.substr(digits.find_first_of("0123456789"))) > 255;
      if (too_big)
        add(value.offset, "`" + v + "` does not fit the byte nargs is compared with", "nargs is 0 to 3",
            Severity::WARNING);
      return;
    }
    const std::string key = entry.key;
    const bool counts = key == "nc" || key == "nchildren" || key == "nf" || key == "nfathers";
    const bool has_prefix = v.find("0x") != std::string::npos || v.find("0X") != std::string::npos;
    // Warns only where hexadecimal and decimal differ: a single digit and zero read the same in
    // both. `nc == 10` is reported as 0x10 = 16, while `nc == 2`, `nc == 00` and `nc == 0x10` are
    // not. Addresses are left out.
    if (counts && !has_prefix && n.end - (n.negative ? 1 : 0) > 1 && v.find_first_not_of("0+-") != std::string::npos) {
      add(value.offset, "`" + v + "` is read as hexadecimal: 0x" + v + " = " +
                            std::to_string(std::strtoull(v.c_str(), nullptr, 16)),
          "write 0x" + v + " to say so, or the hexadecimal form of the decimal number you mean", Severity::WARNING);
    }
  }

  void regex_checks(const Tok& value) {
    const std::string& rx = value.text;
    // Skips the opening quote, so that an error position inside the regex can be added directly to
    // get an offset in the condition.
    const std::size_t at_text = value.offset + (text_[value.offset] == '\'' ? 1 : 0);
    // The matcher refuses these before the regex library sees them (one of
    // them would never finish compiling), so they are errors here too.
    if (regex_refused(rx)) {
      add(at_text, "regex `" + rx + "` cannot be used: a possessive repeat right before `(?#`, or recursion "
                                    "(`(?R)`, `(?1)`, `(?&name)`), takes the regex library unbounded time",
          "vorl-match would print \"ERROR: Regex creation failed.\" for every instruction; "
          "remove the `(?#...)` comment or the recursion");
      return;
    }
    try {
      // Built only to see whether it compiles. The regex_error handler has to stay ahead of the
      // std::exception one, which would otherwise catch it and lose the position.
      boost::regex re(rx);
    } catch (const boost::regex_error& e) {
      std::string reason = e.what();
      // Boost appends a passage on where the error occurred to its message. It is cut off because
      // the finding carries the offset itself.
      const std::size_t cut_at = reason.find("  The error occurred");
      if (cut_at != std::string::npos) reason.resize(cut_at);
      while (!reason.empty() && (reason.back() == '.' || reason.back() == ' ')) reason.pop_back();
      // A negative position falls back to the start of the regex, and one past the end is clamped,
      // so the offset stays within the value.
      const std::size_t where = e.position() >= 0 ? std::min<std::size_t>(static_cast<std::size_t>(e.position()), rx.size()) : 0;
      add(at_text + where, "regex `" + rx + "` does not compile: " + reason,
          "vorl-match would print \"ERROR: Regex creation failed.\" for every instruction");
    } catch (const std::exception& e) {
      add(at_text, "regex `" + rx + "` does not compile: " + e.what(), "");
    }
  }

  const std::string& text_;
  std::vector<Tok> t_;
  int first_column_;
  std::size_t p_ = 0;
  bool stop_ = false;
  std::vector<ConditionFinding> out_;
};

// ---- conditions that can never be true ----

enum class Truth { NEVER, ALWAYS, MAYBE };

// Both ends are inclusive and lo > hi means that no value is left. The default covers all 64-bit
// values.
struct Range {
  uint64_t lo = 0;
  uint64_t hi = std::numeric_limits<uint64_t>::max();
  bool empty() const { return lo > hi; }
};

const char* field_name(Field f) {
  switch (f) {
    case Field::NCHILDREN: return "nchildren";
    case Field::NFATHERS: return "nfathers";
    case Field::NARGS: return "nargs";
    case Field::ADDRESS: return "address";
    case Field::INST: return "inst";
    case Field::OPCODE: return "opcode";
    case Field::ARG1: return "arg1";
    case Field::ARG2: return "arg2";
    case Field::ARG3: return "arg3";
    default: return "?";
  }
}

// The values a field can hold at all. Fields without a bound of their own get the full range, so
// only tests at the extremes of uint64_t are decided for them.
Range field_range(Field f) {
  Range r;
  if (f == Field::NCHILDREN) r.hi = 2;
  if (f == Field::NARGS) r.hi = 3;
  return r;
}

// Accepts only comparisons with a literal number. The range test relies on the enum keeping the
// VSIZET and UINT8T functions next to each other, from VSIZET_EQUALS to UINT8T_LEQ.
bool numeric_leaf(const ConditionNode* cn) {
  return cn->children.empty() && !cn->bb_end_test && !cn->value_from_test && cn->has_literal &&
         cn->comparison_fun >= VSIZET_EQUALS && cn->comparison_fun <= UINT8T_LEQ;
}

// The field values a numeric leaf accepts (the functions take the value
// first, so "vsizet_gt" with literal L holds for fields below L).
Range accepted(const ConditionNode* cn) {
  const bool byte = cn->comparison_fun >= UINT8T_EQUALS;
  const uint64_t l = byte ? cn->literal_byte : cn->literal_number;
  // Maps both families to the same index 0 to 4, which requires that they are declared in the same
  // order: equal, below, at most, above, at least.
  const int f = byte ? cn->comparison_fun - UINT8T_EQUALS : cn->comparison_fun - VSIZET_EQUALS;
  Range r;
  switch (f) {
    case 0: r.lo = r.hi = l; break;
    // Nothing lies below 0, and l - 1 would wrap to the largest value, so the range is made empty
    // by hand as 1 to 0. The case for values above the maximum does the same.
    case 1: if (l == 0) { r.lo = 1; r.hi = 0; } else { r.hi = l - 1; } break;
    case 2: r.hi = l; break;
    case 3: if (l == std::numeric_limits<uint64_t>::max()) { r.lo = 1; r.hi = 0; } else { r.lo = l + 1; } break;
    default: r.lo = l; break;
  }
  return r;
}

Range intersect(Range a, Range b) { return {std::max(a.lo, b.lo), std::min(a.hi, b.hi)}; }

struct Verdict {
  Truth truth = Truth::MAYBE;
  std::string reason;
};

// The operands of nested "and"s, left to right. A long chain of "and"s is a
// tree as deep as the chain is long, so it is walked without recursion.
void conjuncts(const ConditionNode* cn, std::vector<const ConditionNode*>& out) {
  std::vector<const ConditionNode*> todo{cn};
  while (!todo.empty()) {
    const ConditionNode* c = todo.back();
    todo.pop_back();
    if (c->children.size() >= 2 && c->binary_fun == BINARY_AND && !c->has_bound_info) {
      // Children are pushed in reverse so that the leftmost is popped first and the operands come
      // out in reading order.
      for (auto it = c->children.rbegin(); it != c->children.rend(); ++it) todo.push_back(*it);
    } else {
      out.push_back(c);
    }
  }
}

// A verdict of MAYBE is the answer whenever nothing can be proved, so NEVER and ALWAYS must only
// be returned when certain. Leaves are decided by literal, one child means `not`, and the rest is
// `or` or `and`.
Verdict judge(const ConditionNode* cn, int depth) {
  // Too deep a tree counts as undecided, which never_true_reason turns into an empty string.
  if (depth > 1000) return {};
  if (cn->children.empty()) {
    if (cn->bb_end_test) return {};
    if (cn->comparison_fun == CMP_TRUE) return {Truth::ALWAYS, ""};
    if (cn->comparison_fun == CMP_FALSE) return {Truth::NEVER, "`false` never holds"};
    if (numeric_leaf(cn)) {
      const Range full = field_range(cn->test_field);
      // `nchildren > 2` accepts 3 and up, which leaves nothing of 0 to 2 and gives NEVER.
      // `nchildren <= 2` leaves the full range and gives ALWAYS.
      const Range r = intersect(accepted(cn), full);
      const std::string name = field_name(cn->test_field);
      // The words in brackets are chosen by the upper bound, so another field bounded by 2 or 3 in
      // field_range would get them too.
      if (r.empty())
        return {Truth::NEVER, "no instruction has a `" + name + "` value that passes this test" +
                                  (full.hi == 2 ? " (at most 2 children)" : full.hi == 3 ? " (at most 3 arguments)" : "")};
      if (r.lo == full.lo && r.hi == full.hi) return {Truth::ALWAYS, ""};
    }
    return {};
  }
  if (cn->children.size() == 1) {
    // `not` swaps the two certain verdicts and keeps an undecided one undecided.
    const Verdict v = judge(cn->children[0], depth + 1);
    if (v.truth == Truth::ALWAYS) return {Truth::NEVER, "`not` of a test that always holds"};
    if (v.truth == Truth::NEVER) return {Truth::ALWAYS, ""};
    return {};
  }
  // One operand that always holds decides an `or`, but NEVER needs all of them. The reason given
  // is then the first operand's.
  if (cn->binary_fun == BINARY_OR) {
    Verdict first;
    bool all_never = true;
    for (const ConditionNode* c : cn->children) {
      const Verdict v = judge(c, depth + 1);
      if (v.truth == Truth::ALWAYS) return {Truth::ALWAYS, ""};
      if (v.truth != Truth::NEVER) all_never = false;
      if (first.reason.empty()) first = v;
    }
    if (all_never) return {Truth::NEVER, first.reason};
    return {};
  }
  std::vector<const ConditionNode*> parts;
  // Flattening a whole chain lets tests of one field be compared even when other tests stand
  // between them.
  conjuncts(cn, parts);
  bool all_always = true;
  std::map<Field, Range> ranges;
  std::map<Field, const ConditionNode*> equal_texts;
  for (const ConditionNode* c : parts) {
    const Verdict v = judge(c, depth + 1);
    if (v.truth == Truth::NEVER) return v;
    if (v.truth != Truth::ALWAYS) all_always = false;
    if (numeric_leaf(c)) {
      // emplace keeps an existing entry, so each test narrows what the earlier ones left. In
      // `nchildren > 1 and nchildren < 1` the first leaves 2 to 2, the second accepts only 0, and
      // the result is empty although each test alone can hold.
      auto it = ranges.emplace(c->test_field, field_range(c->test_field)).first;
      it->second = intersect(it->second, accepted(c));
      if (it->second.empty())
        return {Truth::NEVER, "the tests of `" + std::string(field_name(c->test_field)) + "` exclude each other"};
    }
    if (c->children.empty() && c->comparison_fun == STR_EQUALS && c->has_literal && !c->value_from_test &&
        !c->has_bound_info) {
      // Comparing with the first text seen for the field is enough: if every later text equals it,
      // they all equal each other.
      auto it = equal_texts.emplace(c->test_field, c).first;
      if (it->second->literal_text != c->literal_text)
        return {Truth::NEVER, "`" + std::string(field_name(c->test_field)) + "` cannot be both `" +
                                  it->second->literal_text + "` and `" + c->literal_text + "`"};
    }
  }
  if (all_always) return {Truth::ALWAYS, ""};
  return {};
}

}  // namespace

// Filled on the first call and shared by later ones. Aliases such as `op` and `opcode` are
// separate entries.
const std::vector<std::string>& condition_keys() {
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> k;
    for (const KeyEntry& e : kKeys) k.push_back(e.key);
    return k;
  }();
  return keys;
}

std::vector<ConditionFinding> check_condition_text(const std::string& text, int first_column) {
  std::vector<Tok> toks = cut(text);
  const std::deque<ConditionToken> parsed = tokenize_condition(text);
  std::vector<ConditionFinding> out;
  // An open quote runs to the end: nothing after it reads as meant.
  for (const Tok& t : toks)
    if (t.unterminated) return Checker(text, std::move(toks), first_column).run();
  const std::string s = spaced(text, toks);
  // spaced() changes the text whenever an unquoted parenthesis exists, so the token lists decide:
  // if both readings agree, the missing blanks do no harm and the normal walk follows.
  if (s != text && !same_tokens(parsed, tokenize_condition(s))) {
    const std::deque<ConditionToken> meant = tokenize_condition(s);
    std::size_t i = 0;
    while (i < toks.size() && i < meant.size() && toks[i].kind == meant[i].kind && toks[i].text == meant[i].text) ++i;
    // Points at the first token that differs between the two readings, or at the end of the text
    // when the actual tokens are merely fewer.
    const std::size_t at = i < toks.size() ? toks[i].offset : text.size();
    out.push_back({at, Severity::ERROR, "a parenthesis touching other characters changes what the condition reads",
                   "put a blank before and after every parenthesis: `" + collapse_blanks(s) + "`"});
    return out;
  }
  return Checker(text, std::move(toks), first_column).run();
}

// A null tree gives an empty string, the same answer as for a condition that may hold.
std::string never_true_reason(const ConditionNode* cn) {
  if (cn == nullptr) return "";
  const Verdict v = judge(cn, 0);
  return v.truth == Truth::NEVER ? (v.reason.empty() ? "it never holds" : v.reason) : "";
}
