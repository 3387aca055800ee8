// Texts from graphs reach Graphviz and browsers: whatever their bytes, the
// escaped forms must be valid UTF-8 without markup characters left bare.
#include <gtest/gtest.h>

#include "render/text_escape.h"

namespace {

struct EscapeCase {
  const char* name;
  std::string in;
  std::string printable, dot_html, quoted, html;
};

TEST(TextEscape, Table) {
  const EscapeCase cases[] = {
      {"plain", "mov rax, rbx", "mov rax, rbx", "mov rax, rbx", "mov rax, rbx", "mov rax, rbx"},
      {"markup", "call 0x10 <a&b>", "call 0x10 <a&b>", "call 0x10 &lt;a&amp;b&gt;", "call 0x10 <a&b>",
       "call 0x10 &lt;a&amp;b&gt;"},
      {"quotes", "\"q\" 'a'", "\"q\" 'a'", "&quot;q&quot; 'a'", "\\\"q\\\" 'a'", "&quot;q&quot; &#39;a&#39;"},
      {"backslash", "a\\nb", "a\\nb", "a\\nb", "a\\\\nb", "a\\nb"},
      {"control bytes", std::string("a\nb\0c\x7f", 6), "a\\x0ab\\x00c\\x7f", "a\\x0ab\\x00c\\x7f",
       "a\\\\x0ab\\\\x00c\\\\x7f", "a\\x0ab\\x00c\\x7f"},
      {"valid utf-8", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80",
       "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80",
       "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"},
      {"invalid lead and cut sequence", "\xff\xc3", "\\xff\\xc3", "\\xff\\xc3", "\\\\xff\\\\xc3", "\\xff\\xc3"},
      {"overlong, surrogate, C1", "\xc0\xaf\xed\xa0\x80\xc2\x85", "\\xc0\\xaf\\xed\\xa0\\x80\\xc2\\x85",
       "\\xc0\\xaf\\xed\\xa0\\x80\\xc2\\x85", "\\\\xc0\\\\xaf\\\\xed\\\\xa0\\\\x80\\\\xc2\\\\x85",
       "\\xc0\\xaf\\xed\\xa0\\x80\\xc2\\x85"},
  };
  for (const EscapeCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(printable_utf8(c.in), c.printable);
    EXPECT_EQ(dot_html_text(c.in), c.dot_html);
    EXPECT_EQ(dot_quoted(c.in), c.quoted);
    EXPECT_EQ(html_text(c.in), c.html);
  }
}

TEST(TextEscape, HexAddress) {
  EXPECT_EQ(hex_address(0), "0x0");
  EXPECT_EQ(hex_address(0x9bf90), "0x9bf90");
  EXPECT_EQ(hex_address(UINT64_MAX), "0xffffffffffffffff");
}

}  // namespace
