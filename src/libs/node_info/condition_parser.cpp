#include "node_info/condition_parser.h"

#include <utility>
#include <vector>

#include "node_info/condition_language.h"
#include "node_info/internal/compiled_regex.h"
#include "base/diag.h"
#include "base/read_long.h"

namespace {

bool is_operator_char(char c) {
  return c == '!' || c == '(' || c == ')' || c == '<' || c == '=' || c == '>';
}

const char kDefaulting[] = " Defaulting condition to 'not true'.";

}  // namespace

ConditionToken classify_word(const std::string& w) {
  if (w == "(") return {"LP", ""};
  if (w == ")") return {"RP", ""};
  if (w == "or") return {"OR", ""};
  if (w == "and") return {"AND", ""};
  if (w == "not") return {"NOT", ""};
  static const char* const ops[] = {"==", "!=", ">=", "<=", "<", ">",
                                    "is", "contains", "beginswith", "regex"};
  for (const char* op : ops) {
    if (w == op) return {"OP", w};
  }
  static const char* const bools[] = {"false", "true", "*", "endbasicblock", "basicblockend"};
  for (const char* b : bools) {
    if (w == b) return {"BOOL", w};
  }
  return {"W", w};
}

// Blanks (the space only) separate tokens; runs of ! ( ) < = > are operator
// runs; everything else, tabs and commas included, makes words. A word that
// begins with a single quote runs to the next single quote and is taken as
// a plain value whatever it holds.
//
// A parenthesis inside an operator run yields a token of its own, the run's
// text so far is dropped, and the parenthesis also opens the next word. For
// "((" or "))" followed by a blank, an operator or the end this gives the two
// tokens one expects; "((x" gives LP and the word "(x", and "==(" loses the
// "==". Writing blanks around parentheses avoids all of it.
std::deque<ConditionToken> tokenize_condition(const std::string& text) {
  enum class State { BETWEEN, RUN, WORD };
  std::deque<ConditionToken> tokens;
  State state = State::BETWEEN;
  bool quoted = false;
  std::size_t start = 0;
  const std::size_t n = text.size();
  auto emit = [&](std::size_t end) {
    tokens.push_back(classify_word(text.substr(start, end - start)));
    tokens.back().offset = start;
  };
  for (std::size_t i = 0; i < n; ++i) {
    const char c = text[i];
    switch (state) {
      case State::BETWEEN:
        if (c == ' ') break;
        start = i;
        if (is_operator_char(c)) {
          state = State::RUN;
        } else {
          state = State::WORD;
          quoted = c == '\'';
        }
        break;
      case State::RUN:
        if (c == ' ') {
          emit(i);
          state = State::BETWEEN;
        } else if (!is_operator_char(c)) {
          emit(i);
          start = i;
          state = State::WORD;
          quoted = false;
        } else if (c == '(' || c == ')') {
          tokens.push_back(classify_word(std::string(1, c)));
          tokens.back().offset = i;
          start = i;
          state = State::WORD;
          quoted = false;
        }
        break;
      case State::WORD:
        if (quoted) {
          if (c == '\'') {
            tokens.push_back({"W", text.substr(start + 1, i - start - 1), start, false});
            state = State::BETWEEN;
          }
        } else if (c == ' ') {
          emit(i);
          state = State::BETWEEN;
        } else if (is_operator_char(c)) {
          emit(i);
          start = i;
          state = State::RUN;
        }
        break;
    }
  }
  if (state != State::BETWEEN) {
    emit(n);
    tokens.back().unterminated = state == State::WORD && quoted;
  }
  return tokens;
}

namespace {

class ConditionParser {
 public:
  explicit ConditionParser(std::deque<ConditionToken> tokens) : queue_(std::move(tokens)) {}

  ConditionNode* parse() {
    advance();
    return or_expr();
  }

 private:
  void advance() {
    current_ = std::move(next_);
    next_ = ConditionToken();
    if (queue_.empty()) {
      has_next_ = false;
    } else {
      next_ = std::move(queue_.front());
      queue_.pop_front();
      has_next_ = true;
    }
  }

  bool accept(const char* kind) {
    if (has_next_ && next_.kind == kind) {
      advance();
      return true;
    }
    return false;
  }

  bool expect(const char* kind) {
    if (accept(kind)) return true;
    if (has_next_) {
      diag_line(std::string("WARNING: Expected ") + kind + ", found " + next_.kind + " (" +
                next_.text + ").");
    } else {
      diag_line("WARNING: End of expression reached.");
    }
    return false;
  }

  // The grammar, as recursive descent would read it:
  //   or_expr  := and_expr ("or" and_expr)*
  //   and_expr := primary ("and" primary)*
  //   primary  := "(" or_expr ")" | BOOL | "not" "(" or_expr ")" | "not" primary
  //             | W OP [W] | (nothing: a warning)
  // It runs on an explicit stack of pending rules instead of the call stack,
  // so that millions of nested parentheses or "not"s in a hostile file cannot
  // overflow a thread's stack. Tokens are read and warnings written in the
  // order recursive descent would read and write them.
  enum class Pending { OR_OPERANDS, AND_OPERANDS, PAREN, NOT_PAREN, NOT };

  struct Frame {
    Pending kind;
    ConditionNode* left;  // the operands folded so far (and/or levels)
  };

  enum class Goal { OR_EXPR, AND_EXPR, PRIMARY };

  ConditionNode* or_expr() {
    std::vector<Frame> pending;
    Goal goal = Goal::OR_EXPR;
    for (;;) {
      // Descend until a primary yields a tree.
      ConditionNode* result = nullptr;
      while (result == nullptr) {
        switch (goal) {
          case Goal::OR_EXPR:
            pending.push_back({Pending::OR_OPERANDS, nullptr});
            goal = Goal::AND_EXPR;
            break;
          case Goal::AND_EXPR:
            pending.push_back({Pending::AND_OPERANDS, nullptr});
            goal = Goal::PRIMARY;
            break;
          case Goal::PRIMARY:
            if (accept("LP")) {
              pending.push_back({Pending::PAREN, nullptr});
              goal = Goal::OR_EXPR;
            } else if (accept("NOT")) {
              if (accept("LP")) {
                pending.push_back({Pending::NOT_PAREN, nullptr});
                goal = Goal::OR_EXPR;
              } else {
                pending.push_back({Pending::NOT, nullptr});
              }
            } else {
              result = simple_primary();
            }
            break;
        }
      }
      // Hand the tree up through the rules that wait for it, until one of
      // them reads another operand.
      bool descend = false;
      while (!descend) {
        if (pending.empty()) return result;
        Frame& f = pending.back();
        switch (f.kind) {
          case Pending::OR_OPERANDS:
          case Pending::AND_OPERANDS: {
            const bool is_or = f.kind == Pending::OR_OPERANDS;
            f.left = f.left == nullptr
                         ? result
                         : make_binary(is_or ? BINARY_OR : BINARY_AND, {f.left, result});
            if (accept(is_or ? "OR" : "AND")) {
              goal = is_or ? Goal::AND_EXPR : Goal::PRIMARY;
              descend = true;
            } else {
              result = f.left;
              pending.pop_back();
            }
            break;
          }
          case Pending::PAREN:
            pending.pop_back();
            if (!expect("RP")) {
              diag_line(std::string("WARNING: Could not parse condition (expected closing parenthesis).") +
                        kDefaulting);
              release(result);
              result = make_false();
            }
            break;
          case Pending::NOT_PAREN:
            pending.pop_back();
            expect("RP");  // a missing parenthesis only warns; the operand stays
            result = make_unary({result}, UNARY_NOT);
            break;
          case Pending::NOT:
            pending.pop_back();
            result = make_unary({result}, UNARY_NOT);
            break;
        }
      }
    }
  }

  // The primaries that contain no further expression: a constant or
  // structural test, a comparison, or the fallback.
  ConditionNode* simple_primary() {
    if (accept("BOOL")) {
      ConditionNode* leaf = make_false();
      const std::string& t = current_.text;
      if (t == "endbasicblock" || t == "basicblockend") {
        leaf->bb_end_test = true;
      } else if (t == "true" || t == "*") {
        leaf->comparison_fun = CMP_TRUE;
      }
      return leaf;
    }
    if (accept("W")) {
      std::string key = std::move(current_.text);
      if (expect("OP")) {
        std::string op = current_.text;
        accept("W");
        // Without a word after the operator the value is the operator itself.
        return make_comparison(key, op, current_.text);
      }
      diag_line(std::string("WARNING: Could not parse condition (expected operand).") + kDefaulting);
      return make_false();
    }
    diag_line(std::string("WARNING: Could not parse condition.") + kDefaulting);
    return make_false();
  }

  std::deque<ConditionToken> queue_;
  bool has_next_ = false;
  ConditionToken current_;
  ConditionToken next_;
};

}  // namespace

ConditionNode* parse_condition(const std::string& text) {
  ConditionParser parser(tokenize_condition(text));
  return parser.parse();
}

namespace {

// A text value that names a field of the test node itself ("_arg1").
Field referenced_field(std::string_view name) {
  for (Field f : {Field::ARG1, Field::ARG2, Field::ARG3}) {
    if (name == kFields[static_cast<int>(f)].name) return f;
  }
  return Field::NONE;
}

uint64_t read_number(NumberReader reader, const std::string& value) {
  switch (reader) {
    case NumberReader::ADDRESS_HEX: return read_address(value, 16);
    case NumberReader::LONG_HEX: return widen_long(read_long(value, 16));
    case NumberReader::LONG_DECIMAL: return static_cast<uint64_t>(static_cast<int64_t>(read_long(value, 10)));
    case NumberReader::NONE: break;
  }
  return 0;
}

}  // namespace

ConditionNode* make_comparison(const std::string& key, const std::string& op,
                               const std::string& value) {
  const KeyRow* row = find_key(key);
  if (row == nullptr) {
    diag_line("WARNING: Unknown key " + key + "." + kDefaulting);
    return make_false();
  }
  const FieldRow& field = kFields[static_cast<int>(row->field)];
  ConditionNode* leaf = make_false();
  leaf->test_field = field.field;
  bool failed = false;
  if (field.kind == ValueKind::TEXT) {
    if (!value.empty() && value[0] == '_') {
      const std::string rest = value.substr(1);
      const Field ref = referenced_field(rest);
      if (ref == Field::NONE) {
        diag_line("WARNING: Unknown field " + rest + "." + kDefaulting);
        reset_to_false(leaf);
        failed = true;
      } else {
        leaf->value_from_test = true;
        leaf->value_field = ref;
      }
    } else {
      leaf->has_literal = true;
      leaf->value_owned = true;
      leaf->literal_text = value;
    }
  } else {
    leaf->has_literal = true;
    const uint64_t number = read_number(field.reader, value);
    if (field.kind == ValueKind::BYTE) {
      leaf->literal_byte = static_cast<uint8_t>(number & 0xff);
    } else {
      leaf->value_owned = true;
      leaf->literal_number = number;
    }
  }
  const int32_t fun = find_comparison(field.kind, op);
  if (fun < 0) {
    diag_line(field.kind == ValueKind::TEXT
                  ? "WARNING: Unknown string operator " + op + "." + kDefaulting
                  : "WARNING: Unknown integer operator " + op + kDefaulting);
  }
  if (failed) return leaf;
  if (fun < 0) {
    reset_to_false(leaf);
    return leaf;
  }
  leaf->comparison_fun = fun;
  if (fun == STR_REGEX && leaf->has_literal) leaf->regex = compile_regex(leaf->literal_text);
  return leaf;
}
