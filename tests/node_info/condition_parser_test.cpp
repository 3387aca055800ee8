/*
 * Pins down how condition text is cut into tokens, built into a tree and reported on stderr. The
 * table tests flatten tokens with tokens_of and trees with describe and condition_to_string, so an
 * expected result is one line of text, and they compare warnings character for character.
 * parse_condition runs inside stderr_of, which hands back what was written meanwhile. A parse
 * gives the test one reference to the tree, which it must release after the last look at it. The
 * remaining tests cover the flags of leaves, compiled expressions, very deep nesting and random
 * bytes.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "node_info/condition_parser.h"
#include "node_info/node_info.h"
#include "test_util.h"

namespace {

// Flattens a token list into one line, with the text in brackets for OP, BOOL and W; the other
// kinds show their kind alone. A quoted word keeps its spaces inside the brackets, so W[rep movs]
// is one token while W['b] W[c'] is two.
std::string tokens_of(const std::string& text) {
  std::string s;
  for (const ConditionToken& t : tokenize_condition(text)) {
    if (!s.empty()) s += ' ';
    s += t.kind;
    if (t.kind == "OP" || t.kind == "BOOL" || t.kind == "W") s += "[" + t.text + "]";
  }
  return s;
}

struct TokenCase {
  const char* text;
  const char* tokens;
};

// Operator characters end a word without a space, so a==b gives three tokens, and a run that is no
// known operator, such as <>, falls back to W. Trace of "()": the first parenthesis starts a run,
// the second is emitted as RP and drops the run's text, then it also opens the next word, which
// ends at once and gives the second RP.
TEST(Tokenizer, CutsRunsWordsAndQuotes) {
  const TokenCase cases[] = {
      {"opcode is mov and nargs == 2", "W[opcode] OP[is] W[mov] AND W[nargs] OP[==] W[2]"},
      {"not (inst beginswith 'rep movs') or basicblockend",
       "NOT LP W[inst] OP[beginswith] W[rep movs] RP OR BOOL[basicblockend]"},
      {"", ""},
      {"    ", ""},
      {"a==b", "W[a] OP[==] W[b]"},
      {"a!=b", "W[a] OP[!=] W[b]"},
      {"x<=y>=z", "W[x] OP[<=] W[y] OP[>=] W[z]"},
      {"<> !", "W[<>] W[!]"},
      {"(a)", "LP W[a] RP"},
      {"\tAND,\t", "W[\tAND,\t]"},  // tabs and commas are word characters
      {"AND Or NOT TRUE", "W[AND] W[Or] W[NOT] W[TRUE]"},
      {"true * false endbasicblock", "BOOL[true] BOOL[*] BOOL[false] BOOL[endbasicblock]"},
      {"is contains beginswith regex < >", "OP[is] OP[contains] OP[beginswith] OP[regex] OP[<] OP[>]"},
      {"'true'", "W[true]"},
      {"''", "W[]"},
      {"'a (b) == c'd", "W[a (b) == c] W[d]"},
      {"'mov", "W['mov]"},           // unterminated: the quote stays
      {"'(", "W['(]"},
      {"x'y z'", "W[x'y] W[z']"},    // a quote inside a word is a plain character
      {"a=='b c'", "W[a] OP[==] W['b] W[c']"},  // a word after a run is never quoted
      {"is'", "W[is']"},
      // A parenthesis inside an operator run: its own token, the run's text is
      // dropped and the parenthesis opens the next word.
      {"((", "LP LP"},
      {"))", "RP RP"},
      {"(( x", "LP LP W[x]"},
      {"((x", "LP W[(x]"},
      {")(", "LP LP"},
      {"()", "RP RP"},
      {"==(", "LP LP"},
      {"(((", "LP LP LP"},
      {"((((", "LP LP LP LP"},
      {"((==", "LP LP OP[==]"},
      {"nargs==(2)", "W[nargs] LP W[(2] RP"},
  };
  for (const TokenCase& c : cases) EXPECT_EQ(tokens_of(c.text), c.tokens) << '"' << c.text << '"';
}

// A word is matched whole and with its case: "Is", "ort" and "**" stay plain words although they
// resemble or contain a keyword. The empty word is a W too, which is what lets '' stand for an
// empty value.
TEST(Tokenizer, ClassifiesWordsExactly) {
  const TokenCase cases[] = {
      {"(", "LP"}, {")", "RP"}, {"or", "OR"}, {"and", "AND"}, {"not", "NOT"},
      {"==", "OP[==]"}, {"!=", "OP[!=]"}, {">=", "OP[>=]"}, {"<=", "OP[<=]"}, {"<", "OP[<]"},
      {">", "OP[>]"}, {"is", "OP[is]"}, {"contains", "OP[contains]"}, {"beginswith", "OP[beginswith]"},
      {"regex", "OP[regex]"}, {"false", "BOOL[false]"}, {"true", "BOOL[true]"}, {"*", "BOOL[*]"},
      {"endbasicblock", "BOOL[endbasicblock]"}, {"basicblockend", "BOOL[basicblockend]"},
      {"Is", "W[Is]"}, {"=", "W[=]"}, {"", "W[]"}, {"**", "W[**]"}, {"ort", "W[ort]"},
  };
  for (const TokenCase& c : cases) {
    const ConditionToken t = classify_word(c.text);
    std::string s = t.kind;
    // Uses the same bracket rule as tokens_of, so the expected strings of both tables read alike.
    if (t.kind == "OP" || t.kind == "BOOL" || t.kind == "W") s += "[" + t.text + "]";
    EXPECT_EQ(s, c.tokens) << '"' << c.text << '"';
  }
}

// Begins with a space and ends with the newline, so it can be appended straight to the first
// sentence of a warning.
const char kDefault[] = " Defaulting condition to 'not true'.\n";
// Expected where no operand can start: on empty text, a lone "not", or a leading "or", ")" or
// operator. The missing operand becomes a false leaf while the rest of the tree stays, so "true
// and" gives and(true, false).
const std::string kCannot = std::string("WARNING: Could not parse condition.") + kDefault;
// Expected when a key is not followed by an operator. It comes second, after the line that says
// what was found instead or that the text ended.
const std::string kOperand = std::string("WARNING: Could not parse condition (expected operand).") + kDefault;
// Belongs to a plain group left open, which turns false as a whole. A group after "not" behaves
// differently: "not (true" keeps its inner tree and writes kEnd alone.
const std::string kClosing =
    std::string("WARNING: Could not parse condition (expected closing parenthesis).") + kDefault;
// Has no default sentence because it doesn't settle the result; what the tree becomes depends on
// where the text ended.
const std::string kEnd = "WARNING: End of expression reached.\n";

// The two text forms show different things, so both are checked. For "arg2 is _arg1" the tree
// names the tested field and the reference, "str_equals arg2 &arg1", while the form is a bare
// "str_equals" because the pattern's arg1 is empty. A basic-block end is bbend in the tree and
// false in the form.
struct ParseCase {
  const char* text;
  const char* tree;  // describe() of the result
  const char* form;  // condition_to_string with a pattern whose inst is "P"
  // A std::string, since rows join several warnings in the order they are written; an empty one
  // demands that nothing was written.
  std::string err;
};

// The stored comparison has the literal on its left, so the direction flips: "nargs > 2" becomes
// uint8t_lt with 2, meaning 2 < nargs. "and" binds tighter than "or", and "not" takes just the
// operand after it. Tokens left over once an expression is complete are dropped without a warning,
// as in "(true) )" or after an upper-case AND, which is a plain word.
TEST(ParseCondition, BuildsTreesAndWarnsExactly) {
  // Numbers depend on the key. nargs is read as decimal and cut to a byte, so 258 gives 258 - 256
  // = 2 and -1 gives 255. The wider fields are read as hexadecimal with or without 0x, so 10 gives
  // 16; -1 wraps to the largest 64-bit value and a longer number stops there. Number keys take no
  // field reference: _arg1 has no leading digit and gives 0.
  const ParseCase cases[] = {
      {"opcode is mov and nargs == 2", "and(str_equals opcode =mov, uint8t_equals nargs =2)",
       "and(str_equals:mov, uint8t_equals:2)", ""},
      {"not (inst beginswith 'rep movs') or basicblockend",
       "or(not(str_beginswith inst =rep movs), bbend)", "or(not(str_beginswith:rep movs), false)", ""},
      {"nchildren > 1 and arg2 is _arg1", "and(vsizet_lt nchildren =1, str_equals arg2 &arg1)",
       "and(vsizet_lt:1, str_equals)", ""},
      {"op is a or op is b and op is c or op is d",
       "or(or(str_equals opcode =a, and(str_equals opcode =b, str_equals opcode =c)), str_equals opcode =d)",
       "or(or(str_equals:a, and(str_equals:b, str_equals:c)), str_equals:d)", ""},
      {"opcode mov", "false", "false", "WARNING: Expected OP, found W (mov).\n" + kOperand},
      {"(opcode is mov", "false", "false", kEnd + kClosing},
      {"true", "true", "true", ""},
      {"*", "true", "true", ""},
      {"false", "false", "false", ""},
      {"basicblockend", "bbend", "false", ""},
      {"endbasicblock", "bbend", "false", ""},
      {"opcode is mov AND nargs == 2", "str_equals opcode =mov", "str_equals:mov", ""},
      {"arg1 is true", "str_equals arg1 =is", "str_equals:is", ""},
      {"arg1 is 'true'", "str_equals arg1 =true", "str_equals:true", ""},
      {"inst is 'mov eax, ebx'", "str_equals inst =mov eax, ebx", "str_equals:mov eax, ebx", ""},
      {"inst is mov eax, ebx", "str_equals inst =mov", "str_equals:mov", ""},
      {"inst is 'mov", "str_equals inst ='mov", "str_equals:'mov", ""},
      {"inst is ''", "str_equals inst =", "str_equals", ""},
      {"inst is", "str_equals inst =is", "str_equals:is", ""},
      {"instruction contains eax", "str_contains inst =eax", "str_contains:eax", ""},
      {"op regex 'j.*'", "str_regex opcode =j.*", "str_regex:j.*", ""},
      {"arg3 beginswith _arg2", "str_beginswith arg3 &arg2", "str_beginswith", ""},
      {"nargs == 258", "uint8t_equals nargs =2", "uint8t_equals:2", ""},
      {"nargs == -1", "uint8t_equals nargs =255", "uint8t_equals:255", ""},
      {"nargs == 0x10", "uint8t_equals nargs =0", "uint8t_equals:0", ""},  // decimal only
      {"nargs < 2", "uint8t_gt nargs =2", "uint8t_gt:2", ""},
      {"nargs <= 2", "uint8t_geq nargs =2", "uint8t_geq:2", ""},
      {"nargs > 2", "uint8t_lt nargs =2", "uint8t_lt:2", ""},
      {"nargs >= 2", "uint8t_leq nargs =2", "uint8t_leq:2", ""},
      {"nchildren < 3", "vsizet_gt nchildren =3", "vsizet_gt:3", ""},
      {"nc <= 10", "vsizet_geq nchildren =16", "vsizet_geq:16", ""},  // hexadecimal
      {"nf >= 0x1f", "vsizet_leq nfathers =31", "vsizet_leq:31", ""},
      {"nfathers == _arg1", "vsizet_equals nfathers =0", "vsizet_equals:0", ""},
      {"nchildren == -1", "vsizet_equals nchildren =18446744073709551615",
       "vsizet_equals:18446744073709551615", ""},
      {"nchildren == 140001004", "vsizet_equals nchildren =2147483647", "vsizet_equals:2147483647", ""},
      {"address == 401000", "vsizet_equals address =4198400", "vsizet_equals:4198400", ""},
      {"addr == 0x140001004", "vsizet_equals address =5368713220", "vsizet_equals:5368713220", ""},
      {"address > -1", "vsizet_lt address =18446744073709551615", "vsizet_lt:18446744073709551615", ""},
      {"address == 1ffffffffffffffff", "vsizet_equals address =18446744073709551615",
       "vsizet_equals:18446744073709551615", ""},
      {"nfathers != 1", "false", "false",
       "WARNING: Unknown integer operator != Defaulting condition to 'not true'.\n"},
      {"nargs is 1", "false", "false",
       "WARNING: Unknown integer operator is Defaulting condition to 'not true'.\n"},
      {"opcode == mov", "false", "false", "WARNING: Unknown string operator ==." + std::string(kDefault)},
      {"arg1 is _arg4", "false", "false", "WARNING: Unknown field arg4." + std::string(kDefault)},
      {"arg1 is _", "false", "false", "WARNING: Unknown field ." + std::string(kDefault)},
      {"arg1 < _arg4", "false", "false",
       "WARNING: Unknown field arg4." + std::string(kDefault) + "WARNING: Unknown string operator <." +
           kDefault},
      {"arg1 < _arg2", "false", "false", "WARNING: Unknown string operator <." + std::string(kDefault)},
      {"foo is bar", "false", "false", "WARNING: Unknown key foo." + std::string(kDefault)},
      {"Opcode is mov", "false", "false", "WARNING: Unknown key Opcode." + std::string(kDefault)},
      {"opcode equals mov", "false", "false", "WARNING: Expected OP, found W (equals).\n" + kOperand},
      {"nargs==(2)", "false", "false", "WARNING: Expected OP, found LP ().\n" + kOperand},
      {"opcode", "false", "false", kEnd + kOperand},
      {"not not true", "not(not(true))", "not(not(true))", ""},
      {"not true and false", "and(not(true), false)", "and(not(true), false)", ""},
      {"not (true or false) and true", "and(not(or(true, false)), true)",
       "and(not(or(true, false)), true)", ""},
      {"not (true", "not(true)", "not(true)", kEnd},
      {"not (true false", "not(true)", "not(true)", "WARNING: Expected RP, found BOOL (false).\n"},
      {"not", "not(false)", "not(false)", kCannot},
      {"(true) )", "true", "true", ""},
      {"( ( true ) )", "true", "true", ""},
      {"((true))", "false", "false", "WARNING: Expected OP, found RP ().\n" + kOperand},  // W[(true]
      {"(( true ))", "true", "true", ""},
      {"((x is y))", "false", "false", "WARNING: Unknown key (x." + std::string(kDefault)},
      {"( true or false ) and ( false or true )", "and(or(true, false), or(false, true))",
       "and(or(true, false), or(false, true))", ""},
      {"()", "false", "false", kCannot},  // tokens RP RP
      {"true and", "and(true, false)", "and(true, false)", kCannot},
      {"or true", "or(false, true)", "or(false, true)", kCannot},
      {") true", "false", "false", kCannot},
      {"", "false", "false", kCannot},
      {"     ", "false", "false", kCannot},
      {"is mov", "false", "false", kCannot},
  };
  // No expected form contains P, so a leaf that wrongly took its value from the pattern's inst
  // would show up.
  NodeInfo pattern;
  pattern.inst = "P";
  for (const ParseCase& c : cases) {
    ConditionNode* cn = nullptr;
    // Only the parse is captured, so output from describe or condition_to_string can't mix with
    // the parser's warnings.
    const std::string err = stderr_of([&] { cn = parse_condition(c.text); });
    // Stops the test here because the lines below dereference the tree.
    ASSERT_NE(cn, nullptr) << c.text;
    EXPECT_EQ(describe(cn), c.tree) << '"' << c.text << '"';
    EXPECT_EQ(condition_to_string(cn, &pattern), c.form) << '"' << c.text << '"';
    EXPECT_EQ(err, c.err) << '"' << c.text << '"';
    // A count of one means the caller is the sole owner, so the single release below has to free
    // the tree and return true. A parser that kept or lost a reference on the top node would fail
    // here.
    EXPECT_EQ(cn->ref_count, 1u) << c.text;
    EXPECT_TRUE(release(cn)) << c.text;
  }
}

// A leaf holds either a literal or a reference to a field, and the flags tell which. Text and
// 64-bit literals are marked as owned values but the byte of nargs is not, so value_owned can't
// stand in for has_literal.
TEST(ParseCondition, LiteralsAndFlagsOfLeaves) {
  ConditionNode* cn = parse_condition("inst is x and nargs == 1 and address == 5 and arg1 is _arg2");
  // Left-associative: and(and(and(inst, nargs), address), ref).
  const ConditionNode* ref = cn->children[1];
  // Each step through children[0] drops the last operand: the third leaf is one step down, and the
  // first two share the innermost node.
  const ConditionNode* addr = cn->children[0]->children[1];
  const ConditionNode* nargs = cn->children[0]->children[0]->children[1];
  const ConditionNode* inst = cn->children[0]->children[0]->children[0];
  EXPECT_TRUE(inst->has_literal && inst->value_owned && !inst->value_from_test);
  EXPECT_TRUE(addr->has_literal && addr->value_owned);
  EXPECT_TRUE(nargs->has_literal && !nargs->value_owned);  // the byte
  EXPECT_TRUE(!ref->has_literal && !ref->value_owned && ref->value_from_test);
  EXPECT_EQ(ref->value_field, Field::ARG2);
  EXPECT_EQ(inst->value_field, Field::NONE);
  release(cn);
}

// A literal expression is compiled while its leaf is built. "[" opens a class that is not closed,
// so it doesn't compile, yet the leaf keeps its comparison and text. A null regex therefore has
// two meanings, a failed literal or a reference, and code that reads it must tell them apart.
TEST(ParseCondition, RegexLeavesAreCompiledOnceWhenMade) {
  ConditionNode* good = parse_condition("opcode regex 'j.*'");
  ConditionNode* bad = parse_condition("opcode regex '['");
  ConditionNode* ref = parse_condition("opcode regex _arg1");
  EXPECT_NE(good->regex, nullptr);
  EXPECT_EQ(bad->regex, nullptr);  // the failure is reported when evaluated
  EXPECT_EQ(ref->regex, nullptr);  // the expression is the test node's own
  EXPECT_EQ(describe(bad), "str_regex opcode =[");
  release(good);
  release(bad);
  release(ref);
}

// make_comparison can be called without the parser and applies the same rules: ">=" is stored as
// vsizet_leq, the number is read as hexadecimal, and a leading underscore makes the value a field
// reference.
TEST(ParseCondition, MakeComparisonStandsAlone) {
  ConditionNode* cn = make_comparison("address", ">=", "0x140001004");
  EXPECT_EQ(describe(cn), "vsizet_leq address =5368713220");
  release(cn);
  std::string err = stderr_of([&] { cn = make_comparison("op", "contains", "_arg3"); });
  EXPECT_EQ(describe(cn), "str_contains opcode &arg3");
  EXPECT_EQ(err, "");
  release(cn);
}

// Each nesting level below costs a few stack frames; the tests run on the
// program's big-stack thread, as the parser does in the program.
TEST(ParseCondition, SurvivesDeepNesting) {
  const int depth = 50000;
  struct Deep {
    std::string text;
    const char* form_begin;
    // How many lines the parse must write, not which ones.
    std::size_t warnings;
  };
  std::string parens, nots, unclosed, tight, ands;
  // The space after each parenthesis makes it a token of its own; without it neighbours would form
  // a run.
  for (int i = 0; i < depth; ++i) parens += "( ";
  parens += "opcode is mov";
  for (int i = 0; i < depth; ++i) parens += " )";
  for (int i = 0; i < depth; ++i) nots += "not ";
  nots += "true";
  // No group is closed, and each "not (" level reports the end of the text once, hence as many
  // warnings as levels.
  for (int i = 0; i < depth; ++i) unclosed += "not ( ";
  unclosed += "true";
  // Has no spaces between the parentheses, to drive the run rule at length. The spaces around true
  // are needed: the last opening parenthesis would otherwise start the word "(true", as in the
  // ((true)) case above.
  tight = std::string(depth, '(') + " true " + std::string(depth, ')');
  ands = "true";
  // The text is flat but the tree is not: "and" groups to the left, so the first operand ends up
  // 50000 levels down and the walks over the tree go that deep.
  for (int i = 0; i < depth; ++i) ands += " and true";
  const Deep cases[] = {
      {parens, "str_equals:mov", 0},
      {nots, "not(not(", 0},
      {unclosed, "not(not(", static_cast<std::size_t>(depth)},
      {tight, "true", 0},
      {ands, "and(and(", 0},
  };
  NodeInfo pattern;
  for (const Deep& c : cases) {
    ConditionNode* cn = nullptr;
    const std::string err = stderr_of([&] { cn = parse_condition(c.text); });
    const std::string form = condition_to_string(cn, &pattern);
    // Compares just the start, as the whole form is very long; a failure prints 40 characters for
    // the same reason.
    EXPECT_EQ(form.compare(0, std::string(c.form_begin).size(), c.form_begin), 0) << form.substr(0, 40);
    std::size_t lines = 0;
    for (char ch : err) lines += ch == '\n';
    EXPECT_EQ(lines, c.warnings);
    if (c.warnings != 0) {
      EXPECT_EQ(err.substr(0, kEnd.size()), kEnd);
    }
    // retain and release visit the nodes below the top too, so this takes both through the full
    // depth: the first release undoes the retain, the second frees the tree.
    retain(cn);
    EXPECT_FALSE(release(cn));
    EXPECT_TRUE(release(cn));
  }
}

// Any bytes give a tree, never a crash; the sanitizer build checks memory.
TEST(ParseCondition, RandomBytesAlwaysGiveATree) {
  // The fixed seed gives the same texts on each run, so a failing round can be repeated.
  std::mt19937 rng(12345);
  const char alphabet[] = "()!<=> '_ab01x*";
  const char* words[] = {"opcode", "inst", "nargs", "address", "nc", "is", "regex", "==", "not",
                         "and", "or", "true", "basicblockend", "_arg1", "'", "(", ")", "[", ".*"};
  NodeInfo pattern;
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    // A length of zero is possible, so empty text is among the inputs.
    const int len = static_cast<int>(rng() % 40);
    for (int i = 0; i < len; ++i) {
      switch (rng() % 3) {
        // Covers the whole byte range, including zero, which a std::string holds like any other
        // character.
        case 0: text += static_cast<char>(rng() % 256); break;
        // The - 1 leaves out the array's closing zero byte.
        case 1: text += alphabet[rng() % (sizeof alphabet - 1)]; break;
        default:
          text += words[rng() % (sizeof words / sizeof words[0])];
          // Ends the word so that it can be seen as a token; single characters are left to run
          // together.
          text += ' ';
      }
    }
    ConditionNode* cn = nullptr;
    // Captures the warnings to keep them out of the test output; their text is not checked, since
    // random input has no expected wording.
    stderr_of([&] {
      cn = parse_condition(text);
      condition_to_string(cn, &pattern);
    });
    ASSERT_NE(cn, nullptr);
    EXPECT_EQ(cn->ref_count, 1u);
    EXPECT_TRUE(release(cn));
  }
}

}  // namespace
