// The checks of one condition text, against the project's own parser.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "node_info/condition_parser.h"
#include "pattern_check/internal/condition_check.h"
#include "pattern_check/internal/file_text.h"

namespace {

// What the project's parser prints for `text`.
std::string parser_says(const std::string& text) {
  // The capture has to exist before the parser runs, since the parser prints its complaints rather
  // than returning them. An empty result means the text was accepted without a warning; the tree
  // itself is not needed and is released at once.
  StreamCapture capture;
  release(parse_condition(text));
  return capture.take();
}

// Puts all findings of a text on one line, as offset, E or W, and message, joined by ` | `.
// Comparing the whole string therefore also catches a finding too many.
std::string findings(const std::string& text) {
  std::string s;
  for (const ConditionFinding& f : check_condition_text(text)) {
    if (!s.empty()) s += " | ";
    s += std::to_string(f.offset) + (f.severity == Severity::ERROR ? " E " : " W ") + f.message;
  }
  return s;
}

// Takes the checker's own key list and tries each key with a text operator and a number operator.
// A key the parser does not know would fail with both, so the list cannot hold a name the parser
// rejects.
TEST(ConditionCheck, KnowsExactlyTheParsersKeys) {
  for (const std::string& key : condition_keys()) {
    const std::string text_op = key + " is 1", number_op = key + " == 1";
    // Exactly one of the two operator kinds is the key's, for the parser and
    // the checker alike.
    const bool text_key = parser_says(text_op).empty();
    EXPECT_NE(text_key, parser_says(number_op).empty()) << key;
    EXPECT_EQ(findings(text_key ? text_op : number_op), "") << key;
    // The operator of the wrong kind must be reported by the checker too, not just by the parser.
    EXPECT_NE(findings(text_key ? number_op : text_op), "") << key;
  }
  // Near misses: a misspelling, a capital letter, a plural and shortened forms. None may pass as a
  // key, so keys match whole and by case.
  for (const char* word : {"opcde", "Opcode", "args", "nchild", "n", "ops"}) {
    EXPECT_NE(parser_says(std::string(word) + " is x").find("Unknown key"), std::string::npos) << word;
    EXPECT_EQ(findings(std::string(word) + " is x"), "0 E unknown condition key `" + std::string(word) + "`");
  }
}

// Offsets are zero-based positions in the condition text. In `opcode is mov AND nargs == 2` the
// word `AND` starts at 14, and being in capitals it is no operator, so everything from there on is
// left over.
TEST(ConditionCheck, LocatesEachMistake) {
  // The offset marks the place to look at, not always the start of a word. For `address ==
  // 401000h` it is 17, the `h` after the digits. For `opcode regex 'a(b'` the expression starts at
  // 14 and fails after its three characters, which gives 17. A missing `)` is reported at the end
  // of the text, with the opening one named in the message.
  struct Case {
    const char* text;
    const char* findings;
  } const cases[] = {
      {"opcode is mov and nargs == 2", ""},
      {"not (inst beginswith 'rep movs') or basicblockend", ""},
      {"( opcode is mov ) )", "18 E words left over after the condition: `)`"},
      {"opcode is mov AND nargs == 2", "14 E words left over after the condition: `AND nargs == 2`"},
      {"inst is 'xor eax", "8 E unterminated quote in the condition"},
      {"inst is '(x", "8 E unterminated quote in the condition"},
      {"opcode regex 'a++(?#)b'", "14 E regex `a++(?#)b` cannot be used: a possessive repeat right before `(?#`, "
                                  "or recursion (`(?R)`, `(?1)`, `(?&name)`), takes the regex library unbounded time"},
      {"opcode regex '()((|(?2))?)'", "14 E regex `()((|(?2))?)` cannot be used: a possessive repeat right before "
                                      "`(?#`, or recursion (`(?R)`, `(?1)`, `(?&name)`), takes the regex library "
                                      "unbounded time"},
      {"opcode regex 'a(b'", "17 E regex `a(b` does not compile: Unmatched marking parenthesis ( or \\("},
      {"arg2 is _arg1 and arg1 regex _arg2", ""},
      {"((x", "1 E a parenthesis touching other characters changes what the condition reads"},
      {"opcode ==(mov)", "9 E a parenthesis touching other characters changes what the condition reads"},
      {"(opcode is mov)", ""},
      {"not (true", "9 E missing `)` for the `(` at offset 4 of the condition"},
      {"opcode is mov or", "16 E the condition ends where a comparison should follow"},
      {"and opcode is mov", "0 E expected a comparison, found `and`"},
      {"address == 0x401000 and nargs >= 2 and nc < 2", ""},
      {"address == 401000h", "17 W numeric value `401000h` has trailing text `h`; it reads as `401000`"},
      {"nargs == 0x2", "10 W numeric value `0x2` has trailing text `x2`; it reads as `0`"},
      {"nfathers == _arg1", "12 W `nfathers` takes no field reference; `_arg1` reads as 0"},
      {"arg1 is '_arg9'", ""},
      {"   ", "0 E the condition is empty"},
  };
  for (const Case& c : cases) EXPECT_EQ(findings(c.text), c.findings) << c.text;
}

// Random conditions: whatever makes the parser warn is an error here, at an
// offset inside the text.
TEST(ConditionCheck, AgreesWithTheParserOnRandomConditions) {
  // Valid words are mixed with broken ones: open quotes, an unclosed bracket expression, capitals
  // and doubled parentheses. The empty word adds no characters of its own, which can leave doubled
  // or trailing spaces.
  const char* const words[] = {"opcode", "inst", "nargs", "nfathers", "arg1", "is", "==", "<", "!=", "contains",
                               "regex", "mov", "'a b'", "'x", "_arg2", "_argx", "and", "or", "not", "AND", "(",
                               ")", "((", "true", "false", "basicblockend", "0x10", "2", "'[a'", "'j.*'", ""};
  // The fixed seed gives the same 3000 texts on each run, so a failure can be repeated and the
  // count at the end is stable.
  std::mt19937 rng(5);
  int warned = 0;
  for (int i = 0; i < 3000; ++i) {
    std::string text;
    const int n = 1 + static_cast<int>(rng() % 7);
    for (int k = 0; k < n; ++k) {
      // One time in four the space is left out, so words run together, as in `nargs==`.
      if (!text.empty() && rng() % 4 != 0) text += ' ';
      text += words[rng() % (sizeof words / sizeof words[0])];
    }
    const std::string said = parser_says(text);
    bool error = false;
    for (const ConditionFinding& f : check_condition_text(text)) {
      error = error || f.severity == Severity::ERROR;
      // An offset equal to the size is allowed, because some mistakes lie at the end: `opcode is
      // mov or` is 16 long and reported at 16.
      EXPECT_LE(f.offset, text.size()) << text;
    }
    // The rule holds in one direction only. The checker may find errors where the parser is
    // silent, but never the reverse.
    if (!said.empty()) {
      ++warned;
      EXPECT_TRUE(error) << text << "\n" << said;
    }
  }
  // Keeps the test from passing emptily: if few texts made the parser warn, the comparison above
  // would hardly have been tried.
  EXPECT_GT(warned, 1000);
}

// The cases fix the limits the checker reasons with: at most two children, at most three arguments
// and no negative counts. Values are whole numbers, so `nargs > 2 and nargs < 3` has no solution
// while `nargs > 1 and nargs < 3` leaves 2. One possible side is enough to save an `or`.
TEST(ConditionCheck, FindsConditionsThatCanNeverBeTrue) {
  struct Case {
    const char* text;
    bool never;
  } const cases[] = {
      {"nchildren < 3", false},         {"nchildren > 1", false},        {"nchildren >= 3", true},
      {"nargs <= 3", false},            {"not ( nargs <= 3 )", true},    {"true or false", false},
      {"false or false", true},         {"nfathers < 0", true},          {"opcode is mov and not opcode is add", false},
      {"opcode is mov and ( arg1 is eax and opcode is add )", true},     {"address == 0x10 and address == 0x20", true},
      {"nargs > 1 and nargs < 3", false}, {"nargs > 2 and nargs < 3", true}, {"basicblockend", false},
      {"not basicblockend", false},     {"opcode is mov or nchildren == 5", false},
      {"arg1 is _arg2 and arg1 is eax", false}, {"not *", true},
  };
  for (const Case& c : cases) {
    ConditionNode* cn = parse_condition(c.text);
    // An empty reason means that no contradiction was found. The reason is asked for again for the
    // failure text, so the tree may be released only after this statement.
    EXPECT_EQ(!never_true_reason(cn).empty(), c.never) << c.text << ": " << never_true_reason(cn);
    release(cn);
  }
}

// Conditions as long or as deep as a line can hold: checked without running
// out of stack, and the depth said once.
TEST(ConditionCheck, SurvivesLongAndDeepConditions) {
  std::string chain;
  for (int i = 0; i < 100000; ++i) chain += "opcode is mov and ";
  chain += "nargs > 3";
  // No finding here although the condition can never hold: check_condition_text leaves that to
  // never_true_reason, which needs the parsed tree.
  EXPECT_EQ(findings(chain), "");
  ConditionNode* cn = parse_condition(chain);
  // The impossible term `nargs > 3` is the last of 100001, so a reason comes back only if the
  // whole chain was looked at.
  EXPECT_NE(never_true_reason(cn), "");
  release(cn);
  std::string nots;
  for (int i = 0; i < 100000; ++i) nots += "not ";
  // Each `not ` takes four characters, so offset 804 lies after 201 of them. The exact match shows
  // that the warning is given once and not for each deeper level.
  EXPECT_EQ(findings(nots + "true"), "804 W the condition is nested too deeply to check beyond this point");
  std::string parens(100000, '(');
  // Searched for instead of compared, as parentheses that touch draw findings of their own.
  EXPECT_NE(findings(parens).find(" W the condition is nested too deeply"), std::string::npos);
}

}  // namespace
