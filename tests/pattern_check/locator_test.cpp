// The second scan of a pattern file: tokens and statements where they stand.
#include <gtest/gtest.h>

#include <string>

#include "pattern_check/internal/dot_locator.h"

namespace {

// Writes each token as line:column=text, with (H) after a header word and (V) after a quoted
// value; other kinds carry no mark. The END token only stops the loop. The null pointer means that
// problems are not collected here.
std::string tokens(const std::string& text) {
  std::string s;
  for (const LocatedToken& t : scan_dot(text, nullptr)) {
    if (t.kind == DotTokenKind::END) break;
    if (!s.empty()) s += ' ';
    s += std::to_string(t.pos.line) + ":" + std::to_string(t.pos.column) + "=" + t.text;
    if (t.kind == DotTokenKind::HEADER) s += "(H)";
    if (t.kind == DotTokenKind::IDV) s += "(V)";
  }
  return s;
}

// Columns start at 1 and count bytes: a tab is one column, and the two-byte letter in the last
// case puts `y` at 4. `digraph` is a header in either case but only as a whole word. Quotes around
// text with a slash are dropped and the parts become separate tokens.
TEST(ScanDot, FollowsTheLexerRules) {
  struct Case {
    // A std::string and not a plain pointer, because one case holds a null byte; its length is
    // given explicitly, and the scan ends at that byte.
    std::string text;
    const char* tokens;
  } const cases[] = {
      {"digraph G {", "1:1=digraph(H) 1:9=G 1:11={"},
      {"digraphs Digraph", "1:1=digraphs 1:10=Digraph(H)"},
      {"a [inst=\"mov eax, ebx\"]", "1:1=a 1:3=[ 1:4=inst 1:8== 1:9=\"mov eax, ebx\"(V) 1:23=]"},
      {"\"0x10\" \"a,b[1]\" \"\"", "1:1=\"0x10\" 1:8=\"a,b[1]\" 1:17=\"\""},
      {"\"a/b\"", "1:2=a 1:4=b"},
      {"a->b a - > b", "1:1=a 1:2=-> 1:4=b 1:6=a 1:12=b"},
      {"// note\n  // note", "2:6=note"},
      {"   // note\nx", "2:1=x"},
      {"labeljust=r x", "1:13=x"},
      {"labeljust = r", "1:1=labeljust 1:11== 1:13=r"},
      {"a;\tb\r\nc", "1:1=a 1:4=b 2:1=c"},
      {std::string("a\0b", 3), "1:1=a"},
      {"x\xc3\xa9y", "1:1=x 1:4=y"},
  };
  for (const Case& c : cases) EXPECT_EQ(tokens(c.text), c.tokens) << c.text;
}

TEST(ScanDot, ReportsQuotesAndCommentsTheLexerDrops) {
  std::vector<LexProblem> p;
  // One kind of problem on each of the four lines, so the order in the list is the order of the
  // lines.
  scan_dot("a [cond=\"x # y\"]\nb [cond=\"open]\n  // c\nd [x=-1]\n", &p);
  ASSERT_EQ(p.size(), 4u);
  EXPECT_EQ(p[0].message, "quoted text holds `#`, which cannot stand inside quotes");
  EXPECT_EQ(p[0].pos.line, 1);
  // The position is that of the opening quote, not of the `#` inside.
  EXPECT_EQ(p[0].pos.column, 9);
  EXPECT_EQ(p[1].message, "quoted text is not closed on this line");
  EXPECT_EQ(p[1].pos.line, 2);
  EXPECT_EQ(p[2].message, "`//` starts a comment only in the first column");
  EXPECT_EQ(p[2].pos.column, 3);
  // Only the error flag is checked for `x=-1`: it is reported, but not as an error.
  EXPECT_FALSE(p[3].error);
}

TEST(LocateDot, FindsDigraphsNodesAttributesAndEdges) {
  const LocatedFile f = locate_dot(
      "// meta\ndigraph one {\n  a [cond=\"opcode is mov\", getid=a]\n  b []\n  a -> b [childnumber=2]\n}\n"
      "digraph two { c [] }\n");
  EXPECT_TRUE(f.syntax_problems.empty());
  ASSERT_EQ(f.digraphs.size(), 2u);
  const LocatedDigraph& g = f.digraphs[0];
  EXPECT_EQ(g.name, "one");
  EXPECT_EQ(g.header_line, 2);
  // The edge statement adds no node, so only `a` and `b` count.
  ASSERT_EQ(g.nodes.size(), 2u);
  EXPECT_EQ(g.nodes[0].id, "a");
  EXPECT_EQ(g.nodes[0].pos.line, 3);
  EXPECT_EQ(g.nodes[0].pos.column, 3);
  ASSERT_EQ(g.nodes[0].attributes.size(), 2u);
  // The value keeps its quotes, and its position is that of the opening quote, column 11. A
  // position inside the condition text therefore starts one column further on.
  EXPECT_EQ(g.nodes[0].attributes[0].value, "\"opcode is mov\"");
  EXPECT_EQ(g.nodes[0].attributes[0].value_pos.column, 11);
  EXPECT_EQ(g.nodes[0].attributes[1].name_pos.column, 28);
  ASSERT_EQ(g.edges.size(), 1u);
  EXPECT_EQ(g.edges[0].to, "b");
  EXPECT_EQ(g.edges[0].to_pos.column, 8);
  EXPECT_EQ(g.edges[0].attributes[0].value, "2");
  // Lines are counted through the whole file and do not start again at the second digraph.
  EXPECT_EQ(f.digraphs[1].nodes[0].pos.line, 7);
}

// Both bad lines hold several stray words, yet each gives one problem, and the scan picks up again
// on the next line.
TEST(LocateDot, ReportsOneSyntaxErrorPerLine) {
  const LocatedFile f = locate_dot(R"(digraph p {
a b c
d [x y z]
}
)");
  ASSERT_EQ(f.syntax_problems.size(), 2u);
  EXPECT_EQ(f.syntax_problems[0].pos.line, 2);
  EXPECT_EQ(f.syntax_problems[1].pos.line, 3);
}

// A parser that called itself for each bracket could run out of stack here. The test asks only
// that the calls return and report something, not which problem comes first.
TEST(LocateDot, SurvivesDeepAndHostileInput) {
  std::string deep(100000, '[');
  deep = "digraph p { a " + deep;
  const LocatedFile f = locate_dot(deep);
  EXPECT_FALSE(f.syntax_problems.empty());
  const LocatedFile g = locate_dot(std::string(50000, '"') + std::string(50000, '}'));
  EXPECT_FALSE(g.syntax_problems.empty());
}

}  // namespace
