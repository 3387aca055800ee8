// The scanner: token kinds and texts for the dialect's corner cases.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dotparser/internal/dot_scan.h"

namespace {

// Tokens as "KIND" or "KIND:text", blank-separated (KIND without "TOKEN_").
std::string scan(const std::string& text) {
  std::string s;
  for (const DotTokenDump& t : dot_scan_all(text.data(), text.size())) {
    if (!s.empty()) s += ' ';
    s += t.kind.substr(6);
    if (!t.text.empty() || t.kind == "TOKEN_ID" || t.kind == "TOKEN_IDV") s += ":" + t.text;
  }
  return s;
}

TEST(Lexer, TokenTable) {
  struct Case {
    std::string text;
    std::string tokens;
  } cases[] = {
      {"digraph G {", "DIGRAPH_HEADER ID:G LENS"},
      {"Digraph digraphs DIGRAPH", "DIGRAPH_HEADER ID:digraphs ID:DIGRAPH"},
      {"inst=\"mov eax, ebx\"", "ID:inst EQ IDV:\"mov eax, ebx\""},
      {"\"0x10\" \"a,b[1]\" \"\"", "ID:\"0x10\" ID:\"a,b[1]\" ID:\"\""},
      {"\"a b\" \"x=1\" \"{|}^<>!$'\"", "IDV:\"a b\" IDV:\"x=1\" IDV:\"{|}^<>!$'\""},
      {"\"(a):b;c@d\\e-f\"", "ID:\"(a):b;c@d\\e-f\""},
      // Characters outside the quoted sets break the quoted text apart.
      {"\"a/b\"", "ID:a ID:b"},
      // ...and the closing quote may then open a new one.
      {"\"a#b\" \"a\tb\"", "ID:a ID:b IDV:\" \" ID:a ID:b"},
      {"\"\xc3\xa9\"", ""},
      {"x\x80y", "ID:x ID:y"},
      {"\"open", "ID:open"},
      {"a->b", "ID:a ARROW ID:b"},
      {"a - > b", "ID:a ID:b"},
      {"-1 0x10 ? * a.b+c_d", "ID:1 ID:0x10 ID:? ID:* ID:a.b+c_d"},
      {"[ ] = , { }", "LCRO RCRO EQ VIRG LENS RENS"},
      {"a; b: (c) @d \\e !f $g 'h <i> ^j |k %l &m `n ~o", "ID:a ID:b ID:c ID:d ID:e ID:f ID:g ID:h ID:i ID:j ID:k ID:l ID:m ID:n ID:o"},
      {"/* x */", "ID:* ID:x ID:*"},
      // Comments only in the first column, or after spaces at the very start.
      {"// note\na", "ID:a"},
      {"a\n// note\nb", "ID:a ID:b"},
      {"a\n  // note\nb", "ID:a ID:note ID:b"},
      {"   // note\nb", "ID:b"},
      {"a // note", "ID:a ID:note"},
      {"a\r\n// note", "ID:a"},
      {"a\n\t// note", "ID:a ID:note"},
      {"a\n//\xff\x01 [x]", "ID:a"},
      {"labeljust=r\na", "ID:a"},
      {"labeljust=rx", "ID:x"},
      {"labeljust = r", "ID:labeljust EQ ID:r"},
      {"labeljust=\"r\"", "ID:labeljust EQ ID:\"r\""},
      {"node edge graph subgraph strict", "ID:node ID:edge ID:graph ID:subgraph ID:strict"},
      {std::string("\"a\0b\" c", 7), "ID:a"},
      {std::string("x\0y", 3), "ID:x"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(scan(c.text), c.tokens) << c.text;
}

// The scanner refills its buffer in chunks; token texts must survive that.
TEST(Lexer, TokensAcrossBufferRefills) {
  std::string text;
  std::string expected;
  for (int i = 0; i < 20000; ++i) {
    // Comments keep being recognised by their column across refills.
    if (i % 7 == 0) text += "// skipped [ ] \"x\"\n";
    const std::string id = "\"n" + std::to_string(i) + "\"";
    text += id + " [x=\"v " + std::to_string(i) + "\"]\n";
    expected += (i ? " " : "") + std::string("ID:") + id + " LCRO ID:x EQ IDV:\"v " + std::to_string(i) + "\" RCRO";
  }
  text += std::string(100000, 'q');
  expected += " ID:" + std::string(100000, 'q');
  EXPECT_EQ(scan(text), expected);
}

// The scanner rescans the token it is in after every refill, so a token of
// megabytes must be fed in a few large refills, not thousands of small ones
// (which made reading quadratic in the token's length).
TEST(Lexer, LongTokensTakeFewRefills) {
  const std::size_t big = 2u << 20;
  struct Case {
    std::string text;
    std::string tokens;
  } cases[] = {
      {"a [x=\"" + std::string(big, 'v') + " \"]", "ID:a LCRO ID:x EQ IDV:\"" + std::string(big, 'v') + " \" RCRO"},
      {"// " + std::string(big, 'c') + "\nb", "ID:b"},
      {std::string(big, ' ') + "b", "ID:b"},
      {std::string(big, 'q'), "ID:" + std::string(big, 'q')},
  };
  for (const Case& c : cases) {
    std::size_t refills = 0;
    std::string s;
    for (const DotTokenDump& t : dot_scan_all(c.text.data(), c.text.size(), &refills)) {
      if (!s.empty()) s += ' ';
      s += t.kind.substr(6);
      if (t.kind == "TOKEN_ID" || t.kind == "TOKEN_IDV") s += ":" + t.text;
    }
    EXPECT_TRUE(s == c.tokens) << c.text.substr(0, 20);
    EXPECT_LT(refills, 64u) << c.text.substr(0, 20);
  }
}

}  // namespace
