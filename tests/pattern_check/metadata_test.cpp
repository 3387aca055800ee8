// Pattern metadata: the comment lines above each digraph.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "pattern_check/metadata.h"

namespace {

// Joins the diagnostics without a separator, since each formatted one already ends its line.
std::string formatted(const std::vector<Diagnostic>& ds) {
  std::string out;
  for (const Diagnostic& d : ds) out += format_diagnostic(d);
  return out;
}

// One block with each known key, a prose line and a blank line before the digraph, then a digraph
// with no comments. The second one must come out empty, which shows that nothing is carried over
// from the first.
TEST(Metadata, ReadsEveryKeyOfEachDigraph) {
  const char* text =
      "// A zeroing idiom (prose is allowed around the keys).\n"
      "// description: eax cleared by xor,\n"
      "//   right before a ret\n"
      "// tags: idiom, return-value\n"
      "// author: A. Writer\n"
      "// reference: https://example.org/a\n"
      "// reference: the manual, 3.2\n"
      "// severity: low\n"
      "// false-positives: many in hand-written code\n"
      "// limits: 64-bit registers only\n"
      "// arch: x86, x86-64\n"
      "\n"
      "digraph zero {\n"
      "a [cond=true]\n"
      "}\n"
      "digraph \"plain\" {\n"
      "a [cond=true]\n"
      "}\n";
  std::vector<Diagnostic> diags;
  const std::vector<PatternMetadata> m = parse_pattern_metadata("m.vorlp", text, &diags);
  // The prose line at the top must not be taken for an unknown key.
  EXPECT_EQ(formatted(diags), "");
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0].pattern, "zero");
  // The line is that of the `digraph` word, after eleven comment lines and the blank one, not that
  // of the first comment.
  EXPECT_EQ(m[0].line, 13);
  // The comment line without a key continues the description and is joined to it by a single
  // space.
  EXPECT_EQ(m[0].description, "eax cleared by xor, right before a ret");
  EXPECT_EQ(m[0].tags, (std::vector<std::string>{"idiom", "return-value"}));
  EXPECT_EQ(m[0].author, "A. Writer");
  // A repeated `reference` adds to a list in file order, and a comma does not split it as it
  // splits `tags` and `arch`.
  EXPECT_EQ(m[0].references, (std::vector<std::string>{"https://example.org/a", "the manual, 3.2"}));
  EXPECT_EQ(m[0].severity, "low");
  EXPECT_EQ(m[0].false_positives, "many in hand-written code");
  EXPECT_EQ(m[0].limits, "64-bit registers only");
  EXPECT_EQ(m[0].arch, (std::vector<std::string>{"x86", "x86-64"}));
  EXPECT_TRUE(has_tag(m[0], "idiom"));
  // Tags are compared by case.
  EXPECT_FALSE(has_tag(m[0], "Idiom"));
  // The quotes stay part of the pattern name.
  EXPECT_EQ(m[1].pattern, "\"plain\"");
  EXPECT_EQ(m[1].description, "");

  const nlohmann::json j = nlohmann::json::parse(metadata_to_json(m[0]));
  EXPECT_EQ(j["description"], "eax cleared by xor, right before a ret");
  EXPECT_EQ(j["tags"].size(), 2u);
  EXPECT_EQ(j["references"][1], "the manual, 3.2");
  // The key is written with a hyphen in the pattern file and with an underscore in the JSON.
  EXPECT_EQ(j["false_positives"], "many in hand-written code");
  const nlohmann::json empty = nlohmann::json::parse(metadata_to_json(m[1]));
  // A text that was not given becomes null, while a list stays an array even when empty, so a
  // reader can loop over `tags` without a test.
  EXPECT_TRUE(empty["description"].is_null());
  EXPECT_TRUE(empty["tags"].is_array());
}

// The `x` line cuts the comment off from the digraph. The description is then reported as
// belonging to none instead of being given to the next digraph, and the message names no pattern.
TEST(Metadata, ABlockEndsAtTheFirstLineThatIsNoComment) {
  const char* text =
      "// description: belongs to nobody\n"
      "x\n"
      "digraph a {\n"
      "a [cond=true]\n"
      "}\n";
  std::vector<Diagnostic> diags;
  const std::vector<PatternMetadata> m = parse_pattern_metadata("m.vorlp", text, &diags);
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].description, "");
  EXPECT_EQ(formatted(diags),
            "m.vorlp:1:1: warning: metadata `description` is not directly above a digraph, so it belongs to none\n"
            "m.vorlp:1:1: note: write metadata lines right above the `digraph` line, with only comments or blank "
            "lines between\n");
}

// `twice:` has the shape of a key, yet it must give neither a warning nor an entry in `other`. The
// `owner: me` line in the next test is reported, so a word before a colon is not enough by itself.
TEST(Metadata, ProseWithAColonIsNoKey) {
  const char* text =
      "// The root may match zero times, so a prologue matches\n"
      "// twice: once from the endbr64 and once from the push.\n"
      "digraph p {\n"
      "a [cond=true]\n"
      "}\n";
  std::vector<Diagnostic> diags;
  const std::vector<PatternMetadata> m = parse_pattern_metadata("m.vorlp", text, &diags);
  EXPECT_EQ(formatted(diags), "");
  EXPECT_TRUE(m[0].other.empty());
}

TEST(Metadata, ValidatesValues) {
  const char* text =
      "// description:\n"
      "// tags: ok, Not-Lower, two words, a--b, -x\n"
      "// severity: High\n"
      "// arch: arm64\n"
      "// owner: me\n"
      "digraph p {\n"
      "a [cond=true]\n"
      "}\n";
  std::vector<Diagnostic> diags;
  // The last argument makes a description compulsory. Without it, as in the tests above, a digraph
  // lacking one passes without an error.
  const std::vector<PatternMetadata> m = parse_pattern_metadata("m.vorlp", text, &diags, true);
  // Tags are judged one at a time: the good one is kept although four others on the same line are
  // refused.
  EXPECT_EQ(m[0].tags, std::vector<std::string>{"ok"});
  // A refused severity is left empty; `High` is not turned into `high`, only suggested.
  EXPECT_EQ(m[0].severity, "");
  // The unknown key is kept here as well as warned about.
  EXPECT_EQ(m[0].other.size(), 1u);
  EXPECT_EQ(formatted(diags),
            "m.vorlp:1:4: warning: metadata `description` has no value [pattern p]\n"
            "m.vorlp:2:4: error: tag `Not-Lower` is not a lower-case word [pattern p]\n"
            "m.vorlp:2:4: note: tags are lower-case letters and digits, words joined by - or _, separated by commas\n"
            "m.vorlp:2:4: error: tag `two words` is not a lower-case word [pattern p]\n"
            "m.vorlp:2:4: note: tags are lower-case letters and digits, words joined by - or _, separated by commas\n"
            "m.vorlp:2:4: error: tag `a--b` is not a lower-case word [pattern p]\n"
            "m.vorlp:2:4: note: tags are lower-case letters and digits, words joined by - or _, separated by commas\n"
            "m.vorlp:2:4: error: tag `-x` is not a lower-case word [pattern p]\n"
            "m.vorlp:2:4: note: tags are lower-case letters and digits, words joined by - or _, separated by commas\n"
            "m.vorlp:3:4: error: severity `High` is not one of `info`, `low`, `medium` or `high` [pattern p]\n"
            "m.vorlp:3:4: note: did you mean `high`?\n"
            "m.vorlp:4:4: warning: architecture `arm64` is not one of `x86` or `x86-64` [pattern p]\n"
            "m.vorlp:5:4: warning: unknown metadata key `owner` [pattern p]\n"
            "m.vorlp:5:4: note: known keys: `description`, `tags`, `author`, `reference`, `severity`, "
            "`false-positives`, `limits` and `arch`\n"
            "m.vorlp:6:1: error: pattern has no description [pattern p]\n"
            "m.vorlp:6:1: note: write a `// description: ...` line right above the digraph\n");
}

TEST(Metadata, ReadsFilesAndSaysWhenItCannot) {
  std::vector<PatternMetadata> m;
  std::vector<Diagnostic> diags;
  EXPECT_TRUE(read_pattern_metadata(std::string(VORL_TEST_DATA) + "/corpus/return_zero.vorlp", m, &diags));
  EXPECT_EQ(m.size(), 1u);
  // Uses the same two vectors again, so the size check below also proves that the readable file
  // added no diagnostic.
  EXPECT_FALSE(read_pattern_metadata("/nonexistent/x.vorlp", m, &diags));
  ASSERT_EQ(diags.size(), 1u);
  // With no text read there is no line or column to give, so the path is followed directly by the
  // severity.
  EXPECT_EQ(format_diagnostic(diags[0]), "/nonexistent/x.vorlp: error: cannot read the file: No such file or directory\n");
}

}  // namespace
