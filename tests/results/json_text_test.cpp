// JSON strings must parse whatever bytes a path or an instruction holds, and
// read back as written (resume reads the paths of earlier records).
#include "results/json_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(JsonText, StringsEscapeAndReadBack) {
  struct Case {
    std::string text;
    std::string json;
  };
  const Case cases[] = {
      {"plain/path.vorlcfg", "\"plain/path.vorlcfg\""},
      {"q\"b\\s", "\"q\\\"b\\\\s\""},
      {std::string("nl\n\t\x01\x7f", 6), "\"nl\\u000a\\u0009\\u0001\\u007f\""},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
  };
  for (const Case& c : cases) {
    std::string out;
    append_json_string(out, c.text);
    EXPECT_EQ(out, c.json);
    std::string back;
    size_t pos = 0;
    ASSERT_TRUE(read_json_string(out, &pos, &back));
    EXPECT_EQ(back, c.text);
    EXPECT_EQ(pos, out.size());
  }
}

TEST(JsonText, InvalidUtf8BecomesReplacementCharacters) {
  // A lone continuation byte, a cut sequence, an overlong form, a surrogate.
  const std::string bad = std::string("a\x80") + "b\xc3" + "c\xc0\xaf" + "d\xed\xa0\x80";
  std::string out;
  append_json_string(out, bad);
  EXPECT_EQ(out, "\"a\\ufffdb\\ufffdc\\ufffd\\ufffdd\\ufffd\\ufffd\\ufffd\"");
}

TEST(JsonText, ReadingRefusesIncompleteStrings) {
  for (const char* text : {"\"open", "\"bad \\x escape\"", "\"\\ud800 alone\"", "no quote", "\"\\u12\""}) {
    std::string out;
    size_t pos = 0;
    EXPECT_FALSE(read_json_string(text, &pos, &out)) << text;
  }
  std::string out;
  size_t pos = 0;
  ASSERT_TRUE(read_json_string("\"\\ud83d\\ude00\\/\"", &pos, &out));
  EXPECT_EQ(out, "\xf0\x9f\x98\x80/");
}

TEST(JsonText, FixedNumbers) {
  struct Case {
    double v;
    const char* text;
  };
  for (const Case& c : {Case{0, "0"}, Case{3, "3"}, Case{0.125, "0.125"}, Case{1.0000004, "1"},
                        Case{-0.0000001, "0"}, Case{2.5e9, "2500000000"}}) {
    std::string out;
    append_json_fixed(out, c.v, 6);
    EXPECT_EQ(out, c.text);
  }
}

}  // namespace
