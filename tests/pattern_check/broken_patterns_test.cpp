// The mistakes a pattern writer makes, each with the exact diagnostics
// `vorl check` gives and the exit status it ends with.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pattern_check/check.h"

namespace {

// One row of the table: a pattern file given as text, and everything the checker has to say about
// it. The rows are filled in by position, so the order of the fields is part of the table's
// format. name, text and diagnostics share one type, which means that two of them swapped in a row
// still compile and show up only as a failing comparison. A new field belongs at the end, with a
// value that suits the existing rows when left out.
struct BrokenCase {
  // Only a label for failure messages; it never reaches the checker. Every row is checked under
  // the same file name, so this label is what tells one failing row from another, and it should
  // stay distinct and say which mistake the row holds.
  const char* name;
  // The raw literal opens directly before the first word, because a line break there would move
  // every expected line number down by one. Blanks count too: in `a -> b [childnumber=3]` the
  // value stands in column 21, and one more blank before the bracket would make it 22. Two rows
  // use the delimiter x, since their conditions end in a parenthesis followed by a double quote,
  // which would close a plain raw literal early.
  const char* text;         // the pattern file p.vorlp
  const char* diagnostics;  // what vorl check prints, without its summary
  // 1 as soon as one message is an error, 0 when there are only warnings or nothing at all. The
  // number of messages does not matter: attribute_typos draws three warnings and stays at 0, while
  // graph_statement has one warning and one error and gives 1. Turning a warning into an error in
  // the checker therefore means changing this value as well as the text.
  int status;
};

// The column depends on the kind of mistake. A bad value is reported where it starts, inside its
// quotes if it has them: repeat="2+" gives column 23, the unquoted repeat=010 column 22. Trailing
// junk is reported at the junk itself, so `2x` in numeric_junk points to the x. A missing value
// points to the operator before it, and a condition that can never be true to the condition's
// first character, column 10. Something missing at the end of the file, as in digraph_not_closed,
// is placed after the last line break, at 3:1.
const BrokenCase kCases[] = {
    {"unterminated_quote",
     R"(digraph p {
clear [cond="inst is 'xor eax, eax"]
}
)",
     R"(p.vorlp:2:22: error: unterminated quote in the condition [pattern p, node clear]
p.vorlp:2:22: note: close it: the value becomes `'xor eax, eax`, quote included, and never matches
)",
     1},
    {"upper_case_and",
     R"(digraph p {
mov [cond="opcode is mov AND nargs == 2"]
}
)",
     R"(p.vorlp:2:26: error: words left over after the condition: `AND nargs == 2` [pattern p, node mov]
p.vorlp:2:26: note: `and`, `or` and `not` are written in lower case
)",
     1},
    {"attribute_typos",
     R"(digraph p {
a [cond=true, getID=a, repeats="*"]
b [cond=true, minrepeats=2]
a -> b [childnumber=1]
}
)",
     R"(p.vorlp:2:15: warning: unknown node attribute `getID`; the reader ignores it [pattern p, node a]
p.vorlp:2:15: note: did you mean `getid`?
p.vorlp:2:24: warning: unknown node attribute `repeats`; the reader ignores it [pattern p, node a]
p.vorlp:2:24: note: did you mean `repeat`?
p.vorlp:3:15: warning: unknown node attribute `minrepeats`; the reader ignores it [pattern p, node b]
p.vorlp:3:15: note: did you mean `minrepeat`?
)",
     0},
    {"key_typo",
     R"(digraph p {
x [cond="opcde is xor"]
}
)",
     R"(p.vorlp:2:10: error: unknown condition key `opcde` [pattern p, node x]
p.vorlp:2:10: note: did you mean `opcode`?
)",
     1},
    {"operator_typo",
     R"(digraph p {
x [cond="opcode equals xor"]
}
)",
     R"(p.vorlp:2:17: error: `equals` is not an operator for `opcode` [pattern p, node x]
p.vorlp:2:17: note: operators for `opcode`: `is`, `contains`, `beginswith` and `regex`
)",
     1},
    {"operator_missing",
     R"(digraph p {
x [cond="opcode mov"]
}
)",
     R"(p.vorlp:2:17: error: `mov` is not an operator for `opcode` [pattern p, node x]
p.vorlp:2:17: note: operators for `opcode`: `is`, `contains`, `beginswith` and `regex`
)",
     1},
    {"regex_does_not_compile",
     R"(digraph p {
j [cond="opcode regex '[a-z'"]
}
)",
     R"(p.vorlp:2:28: error: regex `[a-z` does not compile: Found a closing ) with no corresponding opening parenthesis [pattern p, node j]
p.vorlp:2:28: note: vorl-match would print "ERROR: Regex creation failed." for every instruction
)",
     1},
    {"edge_to_undefined_node",
     R"(digraph p {
a [cond=true]
b [cond=true]
a -> c [childnumber=1]
}
)",
     R"(p.vorlp:3:1: error: node `b` cannot be reached from the root `a` [pattern p, node b]
p.vorlp:3:1: note: vorl-match refuses the pattern as incomplete; add an edge into it, or make the right node the root (the first node statement, or root=true)
p.vorlp:4:6: error: edge to undefined node `c` [pattern p]
p.vorlp:4:6: note: declare it with `c [...]` before the edges; the reader drops the edge
)",
     1},
    {"every_pattern_incomplete",
     R"(digraph p {
a [cond=true]
b [cond=true]
}
)",
     R"(p.vorlp:3:1: error: node `b` cannot be reached from the root `a` [pattern p, node b]
p.vorlp:3:1: note: vorl-match refuses the pattern as incomplete; add an edge into it, or make the right node the root (the first node statement, or root=true)
)",
     1},
    {"graph_statement",
     R"(digraph p {
graph [description="a loop"]
a [cond=true]
}
)",
     R"(p.vorlp:2:1: warning: `graph [...]` declares a node named `graph`, not attributes of the graph [pattern p, node graph]
p.vorlp:2:1: note: put a description in a `// description: ...` comment line above the digraph
p.vorlp:3:1: error: node `a` cannot be reached from the root `graph` [pattern p, node a]
p.vorlp:3:1: note: vorl-match refuses the pattern as incomplete; add an edge into it, or make the right node the root (the first node statement, or root=true)
)",
     1},
    {"same_name_twice",
     R"(digraph p {
a [cond=true]
}
digraph p {
a [cond=true, getid=a]
}
)",
     R"(p.vorlp:4:9: warning: another pattern is named `p` (p.vorlp:1) [pattern p]
p.vorlp:4:9: note: vorl-match adds the counts of patterns of the same name together; give each its own name
)",
     0},
    {"duplicate_pattern",
     R"(digraph p {
a [cond="opcode is mov"]
}
digraph q {
a [cond="opcode is mov"]
}
)",
     R"(p.vorlp:4:1: error: pattern `q` duplicates pattern `p` (p.vorlp:1) [pattern q]
p.vorlp:4:1: note: remove one of them; their matches would be counted twice
)",
     1},
    {"empty_pattern",
     R"(digraph p {
}
)",
     R"(p.vorlp:1:1: error: the pattern has no node [pattern p]
p.vorlp:1:1: note: vorl-match refuses an empty pattern
)",
     1},
    {"childnumber_out_of_range",
     R"(digraph p {
a [cond=true]
b [cond=true]
a -> b [childnumber=3]
}
)",
     R"(p.vorlp:4:21: error: childnumber `3` is not 1, 2, ? or * [pattern p]
p.vorlp:4:21: note: the reader drops the child number and takes the next free child slot
)",
     1},
    {"glued_parentheses",
     R"x(digraph p {
a [cond="((opcode is mov) or opcode is add)"]
}
)x",
     R"(p.vorlp:2:11: error: a parenthesis touching other characters changes what the condition reads [pattern p, node a]
p.vorlp:2:11: note: put a blank before and after every parenthesis: `( ( opcode is mov ) or opcode is add )`
)",
     1},
    {"missing_parenthesis",
     R"(digraph p {
a [cond="( opcode is mov"]
}
)",
     R"(p.vorlp:2:25: error: missing `)` for the `(` at column 10 [pattern p, node a]
p.vorlp:2:25: note: close the parenthesis
)",
     1},
    {"surplus_parenthesis",
     R"x(digraph p {
a [cond="( opcode is mov ) )"]
}
)x",
     R"(p.vorlp:2:28: error: words left over after the condition: `)` [pattern p, node a]
p.vorlp:2:28: note: this `)` closes no `(`
)",
     1},
    {"unknown_field",
     R"(digraph p {
a [cond="arg1 is _arg4"]
}
)",
     R"(p.vorlp:2:18: error: unknown field `arg4` in `_arg4` [pattern p, node a]
p.vorlp:2:18: note: did you mean `arg1`?
)",
     1},
    {"keyword_as_value",
     R"(digraph p {
a [cond="arg1 is true"]
}
)",
     R"(p.vorlp:2:15: error: `arg1 is` has no value [pattern p, node a]
p.vorlp:2:15: note: `true` is a keyword here; quote it to compare with the text: 'true'
)",
     1},
    {"no_value",
     R"(digraph p {
a [cond="opcode is"]
}
)",
     R"(p.vorlp:2:17: error: `opcode is` has no value [pattern p, node a]
p.vorlp:2:17: note: the condition parser compares with `is` itself
)",
     1},
    {"not_equal_operator",
     R"(digraph p {
a [cond="nfathers != 1"]
}
)",
     R"(p.vorlp:2:19: error: operator `!=` does not apply to `nfathers`, a number key [pattern p, node a]
p.vorlp:2:19: note: there is no `!=`: write `not ( nfathers == 1 )`
)",
     1},
    {"text_operator_on_number",
     R"(digraph p {
a [cond="nargs is 2"]
}
)",
     R"(p.vorlp:2:16: error: operator `is` does not apply to `nargs`, a number key [pattern p, node a]
p.vorlp:2:16: note: operators for `nargs`: `==`, `<`, `<=`, `>` and `>=`
)",
     1},
    {"unquoted_value_with_blanks",
     R"(digraph p {
a [cond="inst is mov eax, ebx"]
}
)",
     R"(p.vorlp:2:22: error: words left over after the condition: `eax, ebx` [pattern p, node a]
p.vorlp:2:22: note: values with blanks go in single quotes: 'mov eax, ebx'
)",
     1},
    {"empty_condition",
     R"(digraph p {
a [cond=""]
}
)",
     R"(p.vorlp:2:10: error: the condition is empty [pattern p, node a]
p.vorlp:2:10: note: write `true` to accept every instruction
)",
     1},
    {"ends_after_and",
     R"(digraph p {
a [cond="opcode is mov and"]
}
)",
     R"(p.vorlp:2:27: error: the condition ends where a comparison should follow [pattern p, node a]
)",
     1},
    {"numeric_junk",
     R"(digraph p {
a [cond="nargs == 2x", minrepeat=2x]
}
)",
     R"(p.vorlp:2:20: warning: numeric value `2x` has trailing text `x`; it reads as `2` [pattern p, node a]
p.vorlp:2:35: warning: numeric value `2x` has trailing text `x`; it reads as `2` [pattern p, node a]
)",
     0},
    {"not_a_number",
     R"(digraph p {
a [cond="nchildren == many"]
}
)",
     R"(p.vorlp:2:23: warning: `many` is not a number; it reads as 0 [pattern p, node a]
)",
     0},
    {"hexadecimal_counts",
     R"(digraph p {
a [cond="nfathers >= 10"]
}
)",
     R"(p.vorlp:2:22: warning: `10` is read as hexadecimal: 0x10 = 16 [pattern p, node a]
p.vorlp:2:22: note: write 0x10 to say so, or the hexadecimal form of the decimal number you mean
)",
     0},
    {"nargs_beyond_a_byte",
     R"(digraph p {
a [cond="nargs == 258"]
}
)",
     R"(p.vorlp:2:19: warning: `258` does not fit the byte nargs is compared with [pattern p, node a]
p.vorlp:2:19: note: nargs is 0 to 3
)",
     0},
    {"never_true_children",
     R"(digraph p {
a [cond="nchildren > 2"]
}
)",
     R"(p.vorlp:2:10: warning: the condition can never be true: no instruction has a `nchildren` value that passes this test (at most 2 children) [pattern p, node a]
)",
     0},
    {"never_true_contradiction",
     R"(digraph p {
a [cond="opcode is mov and opcode is add"]
}
)",
     R"(p.vorlp:2:10: warning: the condition can never be true: `opcode` cannot be both `mov` and `add` [pattern p, node a]
)",
     0},
    {"never_true_false",
     R"(digraph p {
a [cond="false"]
}
)",
     R"(p.vorlp:2:10: warning: the condition can never be true: `false` never holds [pattern p, node a]
)",
     0},
    {"never_true_not_true",
     R"(digraph p {
a [cond="not true"]
}
)",
     R"(p.vorlp:2:10: warning: the condition can never be true: `not` of a test that always holds [pattern p, node a]
)",
     0},
    {"never_true_ranges",
     R"(digraph p {
a [cond="nargs == 1 and nargs > 2"]
}
)",
     R"(p.vorlp:2:10: warning: the condition can never be true: the tests of `nargs` exclude each other [pattern p, node a]
)",
     0},
    {"repeat_reads_as_count",
     R"(digraph p {
a [cond=true, repeat="2+"]
}
)",
     R"(p.vorlp:2:23: warning: repeat value `2+` reads as the count 2 [pattern p, node a]
p.vorlp:2:23: note: repeat takes *, +, ++, ? or a count; minrepeat and maxrepeat give a range
)",
     0},
    {"repeat_not_a_count",
     R"(digraph p {
a [cond=true, repeat="{2,5}"]
}
)",
     R"(p.vorlp:2:23: warning: repeat value `{2,5}` reads as the count 0 [pattern p, node a]
p.vorlp:2:23: note: repeat takes *, +, ++, ? or a count; minrepeat and maxrepeat give a range
)",
     0},
    {"repeat_octal",
     R"(digraph p {
a [cond=true, repeat=010]
}
)",
     R"(p.vorlp:2:22: warning: repeat value `010` reads as the count 8 (a leading 0 makes it octal) [pattern p, node a]
p.vorlp:2:22: note: repeat takes *, +, ++, ? or a count; minrepeat and maxrepeat give a range
)",
     0},
    {"repeat_bounds_crossed",
     R"(digraph p {
a [cond=true, minrepeat=3, maxrepeat=2]
}
)",
     R"(p.vorlp:2:1: warning: the node must repeat at least 3 and at most 2 times, so it never matches [pattern p, node a]
)",
     0},
    {"lazyrepeat_capital",
     R"(digraph p {
a [cond=true, lazyrepeat=True]
}
)",
     R"(p.vorlp:2:26: warning: lazyrepeat=True reads as false [pattern p, node a]
p.vorlp:2:26: note: write lazyrepeat=true or lazyrepeat=false
)",
     0},
    {"root_false",
     R"(digraph p {
a [cond=true, root=false]
}
)",
     R"(p.vorlp:2:15: warning: root=false still makes this node the root [pattern p, node a]
p.vorlp:2:15: note: any root attribute marks the root; remove it
)",
     0},
    {"attribute_twice",
     R"(digraph p {
a [cond=true, cond=false]
}
)",
     R"(p.vorlp:2:15: warning: `cond` is given again (first on column 4); the reader keeps the first one [pattern p, node a]
)",
     0},
    {"quoted_attribute_name",
     R"(digraph p {
a ["cond"=true]
}
)",
     R"(p.vorlp:2:1: warning: node `a` has no `cond`: it accepts only instructions whose text begins with `a` [pattern p, node a]
p.vorlp:2:1: note: write cond=true to accept any instruction
p.vorlp:2:4: warning: the quoted attribute name "cond" matches no attribute [pattern p, node a]
p.vorlp:2:4: note: remove the quotes
)",
     0},
    {"node_declared_twice",
     R"(digraph p {
a [cond=true]
a [cond=false]
}
)",
     R"(p.vorlp:3:1: warning: node `a` is declared again; the reader keeps the statement on line 2 [pattern p, node a]
)",
     0},
    {"child_slot_replaced",
     R"(digraph p {
a [cond=true]
b [cond=true]
c [cond=true]
a -> b [childnumber=1]
a -> c [childnumber=1]
}
)",
     R"(p.vorlp:3:1: error: node `b` cannot be reached from the root `a` [pattern p, node b]
p.vorlp:3:1: note: vorl-match refuses the pattern as incomplete; add an edge into it, or make the right node the root (the first node statement, or root=true)
p.vorlp:6:1: warning: `a` already has a child 1 (`b`, line 5); this edge replaces it [pattern p, node a]
p.vorlp:6:1: note: a node has at most two children: give its edges childnumber=1 and childnumber=2
)",
     1},
    {"unknown_edge_attribute",
     R"(digraph p {
a [cond=true]
b [cond=true]
a -> b [chldnumber=1]
}
)",
     R"(p.vorlp:4:9: warning: unknown edge attribute `chldnumber`; the reader ignores it [pattern p]
p.vorlp:4:9: note: did you mean `childnumber`?
)",
     0},
    {"negative_number",
     R"(digraph p {
a [cond=true, maxrepeat=-1]
}
)",
     R"(p.vorlp:2:25: warning: the reader drops this `-`, so the number after it is positive
p.vorlp:2:25: note: write the number in quotes, e.g. "-1"
)",
     0},
    {"no_name",
     R"(digraph {
a [cond=true]
}
)",
     R"(p.vorlp:1:1: warning: the digraph has no name
p.vorlp:1:1: note: matches are counted under the pattern's name: write `digraph NAME {`
)",
     0},
    {"node_without_attributes",
     R"(digraph p {
a [cond=true]
b
}
)",
     R"(p.vorlp:3:1: error: node statement `b` has no attribute list [pattern p]
p.vorlp:3:1: note: write `b []` even when the node has no attribute
)",
     1},
    {"attribute_list_not_closed",
     R"(digraph p {
a [cond=true
}
)",
     R"(p.vorlp:3:1: error: the attribute list is not closed: `]` is missing before `}` [pattern p]
)",
     1},
    {"attribute_without_value",
     R"(digraph p {
a [cond=]
}
)",
     R"(p.vorlp:2:8: error: attribute `cond` has no value after `=` [pattern p]
p.vorlp:2:8: note: values with blanks or punctuation go in double quotes
)",
     1},
    {"digraph_not_closed",
     R"(digraph p {
a [cond=true]
)",
     R"(p.vorlp:3:1: error: the digraph `p` is not closed: `}` is missing [pattern p]
p.vorlp:3:1: note: the reader rejects the whole file
)",
     1},
    {"edge_chain",
     R"(digraph p {
a [cond=true]
b [cond=true]
c [cond=true]
a -> b -> c
}
)",
     R"(p.vorlp:5:8: error: edge chains are not read [pattern p]
p.vorlp:5:8: note: write one edge per statement: `b -> ...`
)",
     1},
    {"node_after_edge",
     R"(digraph p {
a [cond=true]
b [cond=true]
a -> b
c [cond=true]
}
)",
     R"(p.vorlp:5:1: error: node statement `c` after an edge statement [pattern p]
p.vorlp:5:1: note: write every node statement before the first edge; the reader drops the rest of the digraph
)",
     1},
    {"graph_attribute_assignment",
     R"(digraph p {
rankdir=LR
a [cond=true]
}
)",
     R"(p.vorlp:2:1: error: `rankdir=...` sets a graph attribute, which a pattern cannot have [pattern p]
p.vorlp:2:1: note: remove it; the reader drops the rest of the digraph after it
)",
     1},
    {"strict_digraph",
     R"(strict digraph p {
a [cond=true]
}
)",
     R"(p.vorlp:1:1: error: `strict digraph` is not part of the pattern language
p.vorlp:1:1: note: write `digraph` alone
)",
     1},
    {"quoted_digraph_name",
     R"(digraph "a b" {
a [cond=true]
}
)",
     R"(p.vorlp:1:9: error: the digraph name "a b" holds characters a name cannot have [pattern "a b"]
p.vorlp:1:9: note: use letters, digits, _ and . only; the reader drops this whole digraph
)",
     1},
    {"text_after_digraph",
     R"(digraph p {
a [cond=true]
}
garbage
)",
     R"(p.vorlp:4:1: error: unexpected `garbage` outside a digraph
p.vorlp:4:1: note: a pattern file holds `digraph NAME { ... }` blocks and first-column `//` comments only
)",
     1},
    {"attribute_list_without_node",
     R"(digraph p {
[cond=true]
}
)",
     R"(p.vorlp:2:1: error: an attribute list without a node identifier [pattern p]
p.vorlp:2:1: note: write the node's identifier before `[`
)",
     1},
    {"forbidden_character_in_quotes",
     R"(digraph p {
a [cond="inst contains '#'"]
}
)",
     R"(p.vorlp:2:9: error: quoted text holds `#`, which cannot stand inside quotes
p.vorlp:2:9: note: the reader drops the quote and reads the text as separate words; quotes may not hold " # % & / ` ~, tabs or bytes above 0x7e
)",
     1},
    {"indented_comment",
     R"(digraph p {
  // the root
a [cond=true]
}
)",
     R"(p.vorlp:2:3: error: `//` starts a comment only in the first column
p.vorlp:2:3: note: the reader drops the slashes and reads the words after them
)",
     1},
    {"minus_dropped",
     R"(digraph p {
a [cond=true, maxrepeat=-1]
}
)",
     R"(p.vorlp:2:25: warning: the reader drops this `-`, so the number after it is positive
p.vorlp:2:25: note: write the number in quotes, e.g. "-1"
)",
     0},
    {"metadata_values",
     R"(// description: zeroing
// tags: Anti Debug, crypto
// severity: critical
// autor: me
digraph p {
a [cond=true]
}
)",
     R"(p.vorlp:2:4: error: tag `Anti Debug` is not a lower-case word [pattern p]
p.vorlp:2:4: note: tags are lower-case letters and digits, words joined by - or _, separated by commas
p.vorlp:3:4: error: severity `critical` is not one of `info`, `low`, `medium` or `high` [pattern p]
p.vorlp:4:4: warning: unknown metadata key `autor` [pattern p]
p.vorlp:4:4: note: did you mean `author`?
)",
     1},
    {"metadata_twice",
     R"(// description: one
// description: two
// arch: arm
digraph p {
a [cond=true]
}
)",
     R"(p.vorlp:2:4: warning: metadata `description` is given twice; the first one is kept [pattern p]
p.vorlp:3:4: warning: architecture `arm` is not one of `x86` or `x86-64` [pattern p]
)",
     0},
    {"metadata_astray",
     R"(digraph p {
a [cond=true]
}
// tags: crypto
)",
     R"(p.vorlp:4:1: warning: metadata `tags` is not directly above a digraph, so it belongs to none
p.vorlp:4:1: note: write metadata lines right above the `digraph` line, with only comments or blank lines between
)",
     0},
    {"node_without_cond",
     R"(digraph p {
A [getid=a]
}
)",
     R"(p.vorlp:2:1: warning: node `A` has no `cond`: it accepts only instructions whose text begins with `A` [pattern p, node A]
p.vorlp:2:1: note: write cond=true to accept any instruction
)",
     0},
    {"two_roots",
     R"(digraph p {
a [cond=true, root=true]
b [cond=true, fillcolor=orange]
b -> a [childnumber=1]
}
)",
     R"(p.vorlp:2:1: warning: node `a` is marked as the root, but the root is `b`, marked later [pattern p, node a]
p.vorlp:2:1: note: mark one node only (root, or fillcolor=orange)
)",
     0},
    {"clean",
     R"(// description: return 0
// tags: idiom
digraph p {
a [cond="inst is 'xor eax, eax'", getid=a]
b [cond="opcode is ret"]
a -> b [childnumber=1]
}
)",
     R"()",
     0},
};

// Joins all diagnostics into one string so that a whole result can be compared in a single step.
// This checks more than a search for single messages would: an extra message, a missing note, a
// changed order or a different severity each make the string differ, and the failure output shows
// the two texts side by side. An empty result list gives an empty string.
std::string formatted(const CheckResult& r) {
  // Starts empty and gets no heading or summary line, which is why the expected texts in the table
  // hold none either.
  std::string out;
  // Keeps the order in which the checker returned the diagnostics; sorting here would hide a
  // mistake in that order. No separator is added, because format_diagnostic already ends its text
  // with a line break and includes the note, if there is one, as a line of its own. That is also
  // why the expected literals close their parenthesis on a fresh line after the last message.
  for (const Diagnostic& d : r.diagnostics) out += format_diagnostic(d);
  return out;
}

// Runs each row through the checker by itself and compares the complete output, then the status.
// The texts are compared to the letter, so rewording a message in the checker means updating each
// row that quotes it; the note about a node that cannot be reached, for instance, stands in four
// rows. A new kind of mistake needs only a new row and no new code here.
TEST(CheckPatterns, EveryMistakeGetsItsLocatedDiagnostic) {
  // The checks in the body are EXPECT and not ASSERT, so a failing row does not stop the loop: one
  // run reports every row that a change to the checker has affected, not just the first.
  for (const BrokenCase& c : kCases) {
    // Adds the row's name to each failure reported until the end of this iteration. Without it a
    // failure would point to the same source line for every row, and the text itself would not
    // help much, since the file is called p.vorlp each time and the pattern is mostly called p.
    SCOPED_TRACE(c.name);
    // The text is handed over in memory under the name p.vorlp, which is the prefix of each
    // expected line; no file of that name has to exist. Each row gets a call of its own because
    // patterns given in one call are compared with each other: together, the many digraphs named p
    // would draw warnings about equal names, and equal ones errors about duplicates. The default
    // options do not ask for a description, so rows without one draw no message about it.
    const CheckResult r = check_pattern_texts({{"p.vorlp", c.text}}, CheckOptions());
    // The checker's text comes first and the expected one second, which is the order to keep in
    // mind when reading a failure. Both hold several lines, and the first line that differs
    // usually tells the cause: a shifted column points to an edit of the row's text, an additional
    // line to a second finding that the mistake brings along, as the edge to an undefined node
    // also leaves `b` unreachable.
    EXPECT_EQ(formatted(r), c.diagnostics);
    // The status is worked out here from the number of errors; the command itself is not run. Any
    // count above zero becomes 1, so metadata_values with its two errors gives 1, not 2. This
    // check is separate from the text comparison because it goes through errors(), which has to
    // agree with the severities printed in the messages.
    EXPECT_EQ(r.errors() > 0 ? 1 : 0, c.status);
  }
}

}  // namespace
