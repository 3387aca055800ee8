// Pictures of matches and patterns: the DOT text is checked for its blocks,
// edges and highlights, and Graphviz must lay it out without a word on
// standard error.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <sstream>
#include <set>

#include "dotparser/test_graph_builder.h"
#include "node_info/condition_parser.h"
#include "render/graphviz.h"
#include "render/match_dot.h"
#include "render/pattern_dot.h"
#include "render/text_escape.h"
#include "support.h"

namespace {

const std::string kData = VORL_TEST_DATA;

// The DOT text as the tests see it: block names with the addresses of their
// rows, highlighted addresses, edges with their labels and whether they are
// drawn in the match colour.
struct DotShape {
  std::map<std::string, std::vector<std::string>> rows;  // block -> addresses
  std::set<std::string> highlighted;                     // addresses
  // Equal edges merge in the set, so a test on it cannot tell an edge drawn twice from one drawn
  // once.
  std::set<std::string> edges;                           // "b0->b1:1", "+" when highlighted
};

// Reads the text line by line, so it depends on match_dot putting each block, with its whole
// table, and each edge on a single line that starts with two spaces and a b. Other lines, such as
// the title, are skipped. A change of that layout has to be followed here, or the tests see an
// empty shape.
DotShape shape_of(const std::string& dot) {
  DotShape s;
  std::istringstream lines(dot);
  std::string line;
  const std::string row = "<TR><TD ALIGN=\"LEFT\"";
  while (std::getline(lines, line)) {
    if (line.compare(0, 3, "  b") != 0) continue;
    // The block name runs from column 2 to the next space: in "  b0 -> b1 [" the space is at 4,
    // which gives b0.
    size_t space = line.find(' ', 2);
    std::string from = line.substr(2, space - 2);
    if (line.compare(space, 6, " [id=\"") == 0) {
      // One line holds all rows of the block, so the search goes on from each hit until none is
      // left.
      for (size_t at = line.find(row); at != std::string::npos; at = line.find(row, at + 1)) {
        // The first > after the row's prefix ends the cell's tag, and the address is the text from
        // there to the closing tag.
        size_t gt = line.find('>', at + row.size());
        // A fill counts only when BGCOLOR follows ALIGN directly, so the order of the two
        // attributes matters.
        bool filled = line.compare(at + row.size(), 9, " BGCOLOR=") == 0;
        std::string address = line.substr(gt + 1, line.find("</TD>", gt) - gt - 1);
        s.rows[from].push_back(address);
        if (filled) s.highlighted.insert(address);
      }
    } else if (line.compare(space, 4, " -> ") == 0) {
      size_t to_end = line.find(' ', space + 4);
      std::string to = line.substr(space + 4, to_end - space - 4);
      size_t label = line.find("[label=\"", to_end);
      bool hot = line.find(kMatchEdge) != std::string::npos;
      // Skips the eight characters of [label=" and takes one character, enough for child numbers
      // up to 9.
      s.edges.insert(from + "->" + to + ":" + line.substr(label + 8, 1) + (hot ? "+" : ""));
    }
  }
  return s;
}

// The assertion leaves only this helper when Graphviz fails; the calling test goes on and still
// frees its graphs.
void expect_renders_silently(const std::string& dot) {
  GraphvizResult svg = run_graphviz(dot, PictureFormat::SVG);
  ASSERT_TRUE(svg.ok) << svg.error;
  EXPECT_EQ(svg.messages, "");
  EXPECT_NE(svg.output.find("<svg"), std::string::npos);
  EXPECT_NE(svg_element(svg.output).rfind("</svg>"), std::string::npos);
}

TEST(MatchPicture, FixtureLoopBlocksEdgesAndHighlights) {
  // The views point at nodes of this graph, so it is freed at the end, after the last use of the
  // views.
  Graph* g = read_graph_file(kData + "/frob.vorlcfg");
  ASSERT_NE(g, nullptr);
  GraphList* patterns = nullptr;
  std::vector<MatchView> views = find_matches(*g, kData + "/xor_loop.vorlp", &patterns);
  ASSERT_EQ(views.size(), 1u);
  MatchDotOptions o;
  o.region.has_function_start = true;
  // The first instruction of frob in the fixture; block b0 has to begin here.
  o.region.function_start = 0x1129;
  o.function_name = "frob";
  FunctionBlocks fb;
  std::string dot = match_dot(*g, views, o, &fb);
  DotShape s = shape_of(dot);
  using V = std::vector<std::string>;
  // Indexing adds a missing block with no rows, so a missing block fails in these four lines, and
  // the count after them can only reveal blocks too many.
  EXPECT_EQ(s.rows["b0"], (V{"0x1129", "0x112c"}));
  EXPECT_EQ(s.rows["b1"], (V{"0x112e", "0x1131"}));
  EXPECT_EQ(s.rows["b2"], (V{"0x1134", "0x1137", "0x113b", "0x113e"}));
  EXPECT_EQ(s.rows["b3"], (V{"0x1140"}));
  EXPECT_EQ(s.rows.size(), 4u) << "the padding before the function start is not drawn";
  // Only the two bound instructions are highlighted, not 0x1137 and 0x113b, which lie between them
  // in the same block.
  EXPECT_EQ(s.highlighted, (std::set<std::string>{"0x1134", "0x113e"}));
  // Child 1 is the block that follows and child 2 the jump's target: b0 runs on into b1 or jumps
  // past the loop to b3. The jump at 0x113e goes back to 0x1134, the head of b2, and that edge
  // between the two bound nodes is the only one in the match colour.
  EXPECT_EQ(s.edges, (std::set<std::string>{"b0->b1:1", "b0->b3:2", "b1->b2:1", "b2->b3:1", "b2->b2:2+"}));
  EXPECT_NE(dot.find("xor (xor_loop)"), std::string::npos);
  EXPECT_NE(dot.find("branch (xor_loop)"), std::string::npos);
  EXPECT_NE(dot.find("xor_loop in frob"), std::string::npos);
  // The offset fits the function start, 0x1134 - 0x1129 = 0xb, and the angle brackets must be
  // escaped because the label is HTML-like.
  EXPECT_NE(dot.find("jne 0x1134 &lt;frob+0xb&gt;"), std::string::npos);
  expect_renders_silently(dot);
  free_graph_list(patterns);
  free_graph(g);
}

// Builds graph and match by hand, since the texts needed here mix markup characters, DOT
// punctuation and bytes that are not valid UTF-8.
TEST(MatchPicture, OddInstructionTextsStayValidForGraphviz) {
  TestGraphBuilder b;
  b.add_node("\"0x1\"", {{"inst", "call 0x5 <a&b<c>\"d\"]}|{\\l>"}, {"address", "0x1"}, {"opcode", "call"}});
  // The bytes 0xff and 0xfe never occur in UTF-8 and 0x01 is a control character; the picture has
  // to spell them out as visible text such as \xff.
  b.add_node("\"0x2\"", {{"inst", std::string("bad \xff\xfe byte \x01")}, {"address", "0x2"}, {"opcode", "x"}});
  b.add_edge(0, 1, 1);
  Graph* g = b.finish("odd");
  MatchView v;
  v.pattern = "p<&>\"";
  // The view is filled in directly, without a pattern graph, so the test graph is all there is to
  // free.
  v.bound = {{"n<1>", g->nodes[0]}};
  std::string dot = match_dot(*g, {v}, MatchDotOptions());
  EXPECT_NE(dot.find("call 0x5 &lt;a&amp;b&lt;c&gt;d]}|{\\l&gt;"), std::string::npos) << dot;
  // Quotes do not survive into the model; those of the names are escaped.
  EXPECT_NE(dot.find("n&lt;1&gt; (p&lt;&amp;&gt;&quot;)"), std::string::npos);
  EXPECT_NE(dot.find("bad \\xff\\xfe byte \\x01"), std::string::npos);
  expect_renders_silently(dot);
  free_graph(g);
}

// The compiled program of the loop fixture, through vorl-cfg: the same
// picture comes out of a real extraction.
TEST(MatchPicture, CompiledProgram) {
  std::string cfg = VORL_CFG_TOOL;
  // Missing tools skip the test, but once they are found, a failing compiler or extraction is a
  // failure.
  if (cfg.empty() || !in_path("gcc")) GTEST_SKIP() << "needs vorl-cfg and gcc";
  TempDir dir;
  write_file(dir.path + "/frob.c",
             "#include <stddef.h>\n"
             "void frob(char *p, size_t n) { for (size_t i = 0; i < n; ++i) p[i] ^= 42; }\n"
             "int main(int argc, char **argv) { frob(argv[0], (size_t)argc); return argv[0][0]; }\n");
  RunResult cc = run_program({"gcc", "-O1", "-fno-stack-protector", "-o", dir.path + "/frob", dir.path + "/frob.c"});
  ASSERT_EQ(cc.status, 0) << cc.err;
  RunResult conv = run_program({cfg, "-o", dir.path, dir.path + "/frob"});
  ASSERT_EQ(conv.status, 0) << conv.err;
  // The extraction names its output after the program, frob.vorlcfg in the directory given by -o.
  Graph* g = read_graph_file(dir.path + "/frob.vorlcfg");
  ASSERT_NE(g, nullptr);
  GraphList* patterns = nullptr;
  std::vector<MatchView> views = find_matches(*g, kData + "/xor_loop.vorlp", &patterns);
  ASSERT_EQ(views.size(), 1u);
  // No function start is given, and the addresses depend on the compiler, so everything below is
  // looked up through the bound nodes instead of fixed block names.
  std::string dot = match_dot(*g, views, MatchDotOptions());
  DotShape s = shape_of(dot);
  // The xor heads its block and the conditional jump closes it; the back
  // edge is the block's child 2 to itself, highlighted.
  const GraphNode* x = nullptr;
  const GraphNode* br = nullptr;
  // The conditional picks which pointer is assigned: the node named xor goes to x and a node of
  // any other name to br. A name that is not bound leaves its pointer null, which the next line
  // catches before it is dereferenced.
  for (const auto& b : views[0].bound) (b.first == "xor" ? x : br) = b.second;
  ASSERT_TRUE(x != nullptr && br != nullptr);
  std::string block;
  // Finds the block by its first row. If the xor were in the middle of a block, no name would be
  // found and the check below would stop the test.
  for (const auto& r : s.rows) {
    if (!r.second.empty() && r.second.front() == hex_address(x->info->address)) block = r.first;
  }
  ASSERT_FALSE(block.empty()) << dot;
  EXPECT_EQ(s.rows[block].back(), hex_address(br->info->address));
  EXPECT_EQ(s.highlighted, (std::set<std::string>{hex_address(x->info->address), hex_address(br->info->address)}));
  EXPECT_EQ(s.edges.count(block + "->" + block + ":2+"), 1u) << dot;
  size_t hot = 0;
  // Adds 1 for each edge marked with a plus, so a second edge in the match colour would fail the
  // test even if the back edge is right.
  for (const auto& e : s.edges) hot += e.back() == '+';
  EXPECT_EQ(hot, 1u);
  expect_renders_silently(dot);
  free_graph_list(patterns);
  free_graph(g);
}

TEST(PatternPicture, NodesConditionsRepeatsAndChildNumbers) {
  Graph* p = read_graph_file(kData + "/xor_loop.vorlp");
  ASSERT_NE(p, nullptr);
  PatternDotOptions o;
  // The ampersand is there to show that the description is escaped.
  o.description = "xor & loop";
  o.tags = {"loop", "xor"};
  std::string dot = pattern_dot(*p, o);
  // A long condition is broken between words: the first line ends after "arg1 is" and the operand
  // starts the next one.
  EXPECT_EQ(pattern_node_lines(*p, 0),
            (std::vector<std::string>{"cond: opcode is 'xor' and nfathers >= 2 and not ( arg1 is", "_arg2 )",
                                      "getid: xor"}));
  // This node has no getid line, so its rows do not add to the count of filled rows below.
  EXPECT_EQ(pattern_node_lines(*p, 1), (std::vector<std::string>{"cond: true", "repeat: 0..4 lazy"}));
  EXPECT_NE(dot.find("n0 -> n1 [label=\"1\"]"), std::string::npos);
  EXPECT_NE(dot.find("n1 -> n2 [label=\"1\"]"), std::string::npos);
  // The back edge to the root does not rank the root below the jump.
  EXPECT_NE(dot.find("n2 -> n0 [label=\"2\", color=\"#2a7f2a\", fontcolor=\"#2a7f2a\", constraint=false]"),
            std::string::npos);
  EXPECT_EQ(count_of(dot, std::string("BGCOLOR=\"") + kMatchFill), 7u) << "every row of both getid nodes";
  EXPECT_NE(dot.find("xor &amp; loop"), std::string::npos);
  EXPECT_NE(dot.find("(root)"), std::string::npos);
  expect_renders_silently(dot);
  free_graph(p);
}

TEST(PatternPicture, ConditionTexts) {
  // Each pair is a condition as written and the text expected back: bare words come back in
  // quotes, 10 comes back as 0x10, and the single digit 2 stays as it is.
  const std::pair<const char*, const char*> cases[] = {
      {"opcode is mov", "opcode is 'mov'"},
      {"nfathers >= 2", "nfathers >= 2"},
      {"nchildren < 10", "nchildren < 0x10"},
      {"nargs <= 2", "nargs <= 2"},
      {"not ( opcode is jmp or opcode is call )", "not ( opcode is 'jmp' or opcode is 'call' )"},
      {"( inst contains a or inst contains b ) and arg1 beginswith r", 
       "( inst contains 'a' or inst contains 'b' ) and arg1 beginswith 'r'"},
      {"endbasicblock and not true", "endbasicblock and not true"},
      {"address == 0x9bf90", "address == 0x9bf90"},
  };
  for (const auto& c : cases) {
    ConditionNode* cn = parse_condition(c.first);
    EXPECT_EQ(condition_text(cn, nullptr), c.second) << c.first;
    // Each parsed condition belongs to the test and is released once its text has been taken.
    release(cn);
  }
  // Nests 5000 negations, 5000 * 6 + 4 + 5000 * 2 = 40004 characters. The parser and the release
  // have to get through that depth too, while the text is cut short with dots and stays under 1000
  // characters.
  std::string deep;
  for (int i = 0; i < 5000; ++i) deep += "not ( ";
  deep += "true";
  for (int i = 0; i < 5000; ++i) deep += " )";
  ConditionNode* cn = parse_condition(deep);
  std::string text = condition_text(cn, nullptr);
  EXPECT_NE(text.find("..."), std::string::npos);
  EXPECT_LT(text.size(), 1000u);
  release(cn);
}

TEST(Graphviz, Formats) {
  const std::string dot = "digraph g { a -> b }\n";
  GraphvizResult png = run_graphviz(dot, PictureFormat::PNG);
  ASSERT_TRUE(png.ok) << png.error;
  // The eight bytes of the PNG signature.
  EXPECT_EQ(png.output.compare(0, 8, "\x89PNG\r\n\x1a\n"), 0);
  GraphvizResult same = run_graphviz(dot, PictureFormat::DOT);
  EXPECT_TRUE(same.ok);
  // Asking for DOT gives the input back unchanged, not a version laid out by Graphviz.
  EXPECT_EQ(same.output, dot);
  PictureFormat f;
  EXPECT_TRUE(parse_picture_format("png", &f));
  EXPECT_EQ(f, PictureFormat::PNG);
  // Format names are case-sensitive.
  EXPECT_FALSE(parse_picture_format("SVG", &f));
}

TEST(Graphviz, FailuresAreReportedNotFatal) {
  // The edge has no target, so Graphviz rejects the text; the error carries its message and no
  // partial picture is returned.
  GraphvizResult bad = run_graphviz("digraph { a -> }\n", PictureFormat::SVG);
  EXPECT_FALSE(bad.ok);
  EXPECT_NE(bad.error.find("syntax error"), std::string::npos) << bad.error;
  EXPECT_EQ(bad.output, "");

  GraphvizOptions missing;
  missing.program = "/nonexistent/dot";
  GraphvizResult none = run_graphviz("digraph { a }\n", PictureFormat::SVG, missing);
  EXPECT_FALSE(none.ok);
  EXPECT_NE(none.error.find("cannot run /nonexistent/dot"), std::string::npos) << none.error;

  // A program that quits without reading its input: the broken pipe is an
  // error, not the end of this process.
  GraphvizOptions quitter;
  quitter.program = "true";
  // 4 << 20 is 4 MiB, far more than a pipe usually holds, so the writer is still busy when the
  // program exits.
  GraphvizResult q = run_graphviz(std::string(4 << 20, 'x'), PictureFormat::SVG, quitter);
  EXPECT_FALSE(q.ok);
  EXPECT_NE(q.error.find("stopped reading its input"), std::string::npos) << q.error;

  // A program that never ends is stopped at the time limit.
  TempDir dir;
  std::string hang = dir.path + "/hang";
  // With exec the sleep replaces the shell, so the process that gets stopped is the sleeping one
  // itself and no child of it stays behind.
  write_file(hang, "#!/bin/sh\nexec sleep 60\n");
  // A file written by write_file is not executable until its mode is set.
  chmod(hang.c_str(), 0755);
  GraphvizOptions slow;
  slow.program = hang;
  slow.timeout_seconds = 1;
  GraphvizResult h = run_graphviz("digraph { a }\n", PictureFormat::SVG, slow);
  EXPECT_FALSE(h.ok);
  EXPECT_NE(h.error.find("did not finish within 1 seconds"), std::string::npos) << h.error;
}

}  // namespace
