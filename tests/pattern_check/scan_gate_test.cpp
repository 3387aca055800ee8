// The check before a scan: refuse, or leave the broken patterns out.
#include <gtest/gtest.h>

#include <string>

#include "pattern_check/scan_gate.h"

namespace {

// Covers both ways a pattern can be broken. In the first file one of two digraphs has a bad
// condition and the other stays usable; in the second the closing brace is missing, which costs
// the whole file.
CheckResult two_files() {
  return check_pattern_texts({{"a.vorlp", R"(digraph good {
a [cond=true]
}
digraph bad {
a [cond="opcde is x"]
}
)"},
                              {"b.vorlp", R"(digraph open {
a [cond=true]
)"}},
                             CheckOptions());
}

TEST(ScanGate, RefusesWhenAPatternHasAnError) {
  const ScanGate g = gate_scan_patterns(two_files(), false);
  EXPECT_TRUE(g.refuse);
  // All findings come first, then one closing line that counts patterns, not messages. The missing
  // brace is reported at 3:1, the end of a text of two lines.
  EXPECT_EQ(g.message,
            "a.vorlp:5:10: error: unknown condition key `opcde` [pattern bad, node a]\n"
            "a.vorlp:5:10: note: did you mean `opcode`?\n"
            "b.vorlp:3:1: error: the digraph `open` is not closed: `}` is missing [pattern open]\n"
            "b.vorlp:3:1: note: the reader rejects the whole file\n"
            "vorl scan: 2 patterns have errors; not scanning (fix them, see vorl check, or give --keep-going to "
            "leave them out)\n");
}

TEST(ScanGate, KeepGoingLeavesEachBrokenPatternOutOnce) {
  const ScanGate g = gate_scan_patterns(two_files(), true);
  EXPECT_FALSE(g.refuse);
  // The line given is that of the digraph, 4, and not that of the mistake, 5.
  EXPECT_NE(g.message.find("vorl scan: pattern bad (a.vorlp:4) has errors and is left out\n"), std::string::npos);
  EXPECT_NE(g.message.find("vorl scan: pattern open (b.vorlp:1) has errors and is left out\n"), std::string::npos);
  EXPECT_TRUE(left_out_of_scan(g, "a.vorlp", "bad"));
  EXPECT_FALSE(left_out_of_scan(g, "a.vorlp", "good"));
  // The reader rejects the unclosed file as a whole, so any pattern name in it counts as left out,
  // even one that does not occur.
  EXPECT_TRUE(left_out_of_scan(g, "b.vorlp", "anything"));
  // Paths are matched by the file they name and not by their spelling, so a leading `./` makes no
  // difference.
  EXPECT_TRUE(left_out_of_scan(g, "./a.vorlp", "bad"));
}

TEST(ScanGate, FindsEachPatternsMetadata) {
  const CheckResult r = check_pattern_texts(
      {{"d/a.vorlp", "// tags: loop\ndigraph l {\na [cond=true]\n}\ndigraph m {\na [cond=false]\n}\n"}}, CheckOptions());
  const PatternMetadata* m = find_metadata(r, "d//a.vorlp", "l");
  ASSERT_NE(m, nullptr);
  EXPECT_TRUE(has_tag(*m, "loop"));
  // `m` has no comments but still has a metadata record, an empty one. A null pointer is kept for
  // names that are not in the file, such as `n`.
  ASSERT_NE(find_metadata(r, "d/a.vorlp", "m"), nullptr);
  EXPECT_TRUE(find_metadata(r, "d/a.vorlp", "m")->tags.empty());
  EXPECT_EQ(find_metadata(r, "d/a.vorlp", "n"), nullptr);
}

TEST(ScanGate, CleanPatternsPassSilently) {
  const ScanGate g =
      gate_scan_patterns(check_pattern_texts({{"a.vorlp", R"(digraph g {
a [cond=true]
}
)"}}, CheckOptions()), false);
  EXPECT_FALSE(g.refuse);
  EXPECT_EQ(g.message, "");
}

// An empty first list selects everything; otherwise one shared tag is enough. The second list
// excludes and wins over the first, as with `loop` against `crypto`. A pattern without tags is
// dropped once tags are asked for.
TEST(ScanGate, SelectsByTags) {
  PatternMetadata m;
  m.tags = {"crypto", "loop"};
  EXPECT_TRUE(selected_by_tags(m, {}, {}));
  EXPECT_TRUE(selected_by_tags(m, {"anti-debug", "loop"}, {}));
  EXPECT_FALSE(selected_by_tags(m, {"anti-debug"}, {}));
  EXPECT_FALSE(selected_by_tags(m, {}, {"crypto"}));
  EXPECT_FALSE(selected_by_tags(m, {"loop"}, {"crypto"}));
  EXPECT_FALSE(selected_by_tags(PatternMetadata(), {"loop"}, {}));
}

}  // namespace
