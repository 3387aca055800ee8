// check_patterns over whole files and directories: the clean collections,
// what spans files, which patterns a scan may use, and agreement with the
// reader on every syntax error.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "dotparser/reader.h"
#include "pattern_check/check.h"
#include "pattern_check/internal/file_text.h"

namespace fs = std::filesystem;

namespace {

// VORL_TEST_DATA must expand to a string literal naming the data directory that holds corpus.
const std::string kData = VORL_TEST_DATA;
// Climbs three levels from the data directory, so moving that directory breaks this path.
const std::string kExamples = std::string(VORL_TEST_DATA) + "/../../../examples/patterns";

std::string formatted(const CheckResult& r) {
  std::string out;
  for (const Diagnostic& d : r.diagnostics) out += format_diagnostic(d);
  return out;
}

// Captures reuse one file: a later, shorter one sees only its own bytes, a
// nested one gets a file of its own, and the streams go back each time.
TEST(StreamCaptureTest, EachCaptureHoldsOnlyItsOwnOutput) {
  {
    StreamCapture capture;
    std::fputs("a long first message that fills the file\n", stderr);
    EXPECT_EQ(capture.take(), "a long first message that fills the file\n");
  }
  StreamCapture outer;
  std::fputs("out ", stdout);
  std::string inner_said;
  {
    StreamCapture inner;
    std::fputs("inner\n", stderr);
    inner_said = inner.take();
  }
  std::fputs("again\n", stderr);
  EXPECT_EQ(outer.take(), "out again\n");
  EXPECT_EQ(inner_said, "inner\n");
  testing::internal::CaptureStderr();
  std::fputs("after\n", stderr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "after\n");
  // The scratch file of a text, too, starts empty every time.
  for (const std::string& text : {std::string(5000, 'x'), std::string("yz")}) {
    ScratchFile file(ScratchFile::kText);
    ASSERT_NE(file.get(), nullptr);
    std::fputs(text.c_str(), file.get());
    std::rewind(file.get());
    char buf[8192];
    EXPECT_EQ(std::fread(buf, 1, sizeof buf, file.get()), text.size());
  }
}

// Comparing the text instead of an error count makes warnings fail too, and shows them.
TEST(CheckPatterns, TheExamplePatternsAreClean) {
  const CheckResult r = check_patterns({kExamples}, CheckOptions());
  EXPECT_EQ(formatted(r), "");
  // The fixed counts also catch a search that finds nothing, which would otherwise pass as clean.
  // They change with each example added or removed.
  EXPECT_EQ(r.files.size(), 5u);
  EXPECT_EQ(r.patterns.size(), 5u);
}

TEST(CheckPatterns, TheCorpusPatternsAreClean) {
  const CheckResult r = check_patterns({kData + "/corpus"}, CheckOptions());
  EXPECT_EQ(formatted(r), "");
  EXPECT_EQ(r.files.size(), 28u);
  EXPECT_EQ(r.patterns.size(), 28u);
  for (const CheckedPattern& p : r.patterns) EXPECT_FALSE(p.has_error) << p.name;
}

// ret2 is a duplicate of ret although the names differ: names play no part in that comparison. The
// two patterns named ret differ in their condition, so they draw only the warning.
TEST(CheckPatterns, NamesAndDuplicatesAreComparedAcrossFiles) {
  const CheckResult r = check_pattern_texts(
      {{"a.vorlp", R"(digraph ret {
r [cond="opcode is ret"]
}
)"},
       {"b.vorlp", R"(digraph ret {
r [cond="opcode is retn"]
}
digraph ret2 {
r [cond="opcode is ret"]
}
)"}},
      CheckOptions());
  EXPECT_EQ(formatted(r),
            "b.vorlp:1:9: warning: another pattern is named `ret` (a.vorlp:1) [pattern ret]\n"
            "b.vorlp:1:9: note: vorl-match adds the counts of patterns of the same name together; give each its own "
            "name\n"
            "b.vorlp:4:1: error: pattern `ret2` duplicates pattern `ret` (a.vorlp:1) [pattern ret2]\n"
            "b.vorlp:4:1: note: remove one of them; their matches would be counted twice\n");
}

// Each later variant departs from the first in one respect: child number, repeat, getid,
// minfathers or the condition of b.
TEST(CheckPatterns, PatternsDifferingInAnyMatchingFieldAreNoDuplicates) {
  const char* const variants[] = {
      "a [cond=\"opcode is mov\"]\nb [cond=true]\na -> b [childnumber=1]\n",
      "a [cond=\"opcode is mov\"]\nb [cond=true]\na -> b [childnumber=2]\n",
      "a [cond=\"opcode is mov\", repeat=\"+\"]\nb [cond=true]\na -> b [childnumber=1]\n",
      "a [cond=\"opcode is mov\", getid=a]\nb [cond=true]\na -> b [childnumber=1]\n",
      "a [cond=\"opcode is mov\"]\nb [cond=true, minfathers=2]\na -> b [childnumber=1]\n",
      "a [cond=\"opcode is mov\"]\nb [cond=\"not true\"]\na -> b [childnumber=1]\n",
  };
  std::vector<std::pair<std::string, std::string>> files;
  int k = 0;
  for (const char* v : variants) {
    // Distinct names v0 to v5 keep the warning about equal names out.
    const std::string name = "v" + std::to_string(k++);
    files.push_back({name + ".vorlp", "digraph " + name + " {\n" + v + "}\n"});
  }
  const CheckResult r = check_pattern_texts(files, CheckOptions());
  // Other messages are allowed, since the variant with `not true` draws a warning of its own.
  for (const Diagnostic& d : r.diagnostics) EXPECT_EQ(d.message.find("duplicates"), std::string::npos) << d.message;
}

// The wrong key in `bad` leaves `good` usable, and a.vorlp does not count as broken. The digraph
// left open in b.vorlp marks both its pattern and its file.
TEST(CheckPatterns, ErrorsMarkTheirPatternOrTheirWholeFile) {
  const CheckResult r = check_pattern_texts(
      {{"a.vorlp", R"(digraph good {
a [cond=true]
}
digraph bad {
a [cond="opcde is mov"]
}
)"},
       {"b.vorlp", R"(digraph open {
a [cond=true]
)"}},
      CheckOptions());
  ASSERT_EQ(r.patterns.size(), 3u);
  EXPECT_EQ(r.patterns[0].name, "good");
  EXPECT_FALSE(r.patterns[0].has_error);
  EXPECT_EQ(r.patterns[1].name, "bad");
  EXPECT_TRUE(r.patterns[1].has_error);
  EXPECT_EQ(r.patterns[1].line, 4);
  EXPECT_TRUE(r.patterns[2].has_error);
  EXPECT_EQ(r.broken_files, std::vector<std::string>{"b.vorlp"});
}

TEST(CheckPatterns, MetadataIsCarriedWithEachPattern) {
  CheckOptions o;
  // Off by default; switched on, a missing description becomes an error of the pattern that lacks
  // it, here y but not z.
  o.require_description = true;
  const CheckResult r = check_pattern_texts(
      {{"m.vorlp", "// description: zeroing\n// tags: idiom, x86\ndigraph z {\na [cond=true]\n}\n"
                   "digraph y {\na [cond=\"opcode is ret\"]\n}\n"}},
      o);
  ASSERT_EQ(r.patterns.size(), 2u);
  EXPECT_EQ(r.patterns[0].metadata.description, "zeroing");
  EXPECT_EQ(r.patterns[0].metadata.tags, (std::vector<std::string>{"idiom", "x86"}));
  EXPECT_FALSE(r.patterns[0].has_error);
  EXPECT_TRUE(r.patterns[1].has_error);
  EXPECT_EQ(formatted(r),
            "m.vorlp:6:1: error: pattern has no description [pattern y]\n"
            "m.vorlp:6:1: note: write a `// description: ...` line right above the digraph\n");

  // A metadata error above the second digraph is the second pattern's.
  const CheckResult t = check_pattern_texts(
      {{"t.vorlp", R"(digraph z {
a [cond=true]
}
// tags: Bad Tag
digraph y {
a [cond=true]
}
)"}},
      CheckOptions());
  ASSERT_EQ(t.patterns.size(), 2u);
  EXPECT_FALSE(t.patterns[0].has_error);
  EXPECT_TRUE(t.patterns[1].has_error);
}

// Owns a directory of its own for the length of a test and deletes it with its contents at the
// end.
class TempDir {
 public:
  TempDir() {
    // mkdtemp overwrites the six X in place, so this has to be a writable array and not a pointer
    // to a literal.
    char tmpl[] = "/tmp/pattern_check_XXXXXX";
    path_ = mkdtemp(tmpl);
  }
  ~TempDir() { fs::remove_all(path_); }
  const std::string& path() const { return path_; }
  void write(const std::string& rel, const std::string& text) const {
    fs::create_directories(fs::path(path_ + "/" + rel).parent_path());
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the checker reads it.
    std::ofstream(path_ + "/" + rel) << text;
  }

 private:
  std::string path_;
};

TEST(FindPatternFiles, WalksDirectoriesInNameOrderWithoutFollowingLinks) {
  TempDir t;
  t.write("b.vorlp", "");
  t.write("a/z.vorlp", "");
  t.write("a/y.txt", "");
  t.write("c/x.vorlp", "");
  // If links were followed, x.vorlp would be listed a second time under linked.
  fs::create_directory_symlink(t.path() + "/c", t.path() + "/linked");
  std::vector<Diagnostic> diags;
  const std::vector<std::string> files = find_pattern_files({t.path()}, diags);
  EXPECT_TRUE(diags.empty());
  EXPECT_EQ(files, (std::vector<std::string>{t.path() + "/a/z.vorlp", t.path() + "/b.vorlp", t.path() + "/c/x.vorlp"}));
}

TEST(FindPatternFiles, MissingPathsAndEmptyDirectoriesAreErrors) {
  TempDir t;
  t.write("notes.txt", "");
  std::vector<Diagnostic> diags;
  // The missing path comes first, to show that the search goes on to the next one.
  const std::vector<std::string> files = find_pattern_files({t.path() + "/gone.vorlp", t.path()}, diags);
  EXPECT_TRUE(files.empty());
  ASSERT_EQ(diags.size(), 2u);
  EXPECT_EQ(format_diagnostic(diags[0]), t.path() + "/gone.vorlp: error: no such file or directory\n");
  EXPECT_EQ(format_diagnostic(diags[1]), t.path() + ": error: no pattern file (*.vorlp) in this directory\n");
}

TEST(CheckPatterns, FilesWithoutPatternsAreErrors) {
  TempDir t;
  t.write("empty.vorlp", "// nothing yet\n");
  // A directory with the extension of a pattern file must be searched, not read.
  fs::create_directory(t.path() + "/dir.vorlp");
  const CheckResult r = check_patterns({t.path() + "/empty.vorlp", t.path() + "/dir.vorlp"}, CheckOptions());
  // dir.vorlp is reported first although it was passed second: the output is ordered by path.
  EXPECT_EQ(formatted(r), t.path() + "/dir.vorlp: error: no pattern file (*.vorlp) in this directory\n" + t.path() +
                              "/empty.vorlp:1:1: error: the file holds no pattern\n" + t.path() +
                              "/empty.vorlp:1:1: note: write `digraph NAME { ... }`\n");
}

// Mutated corpus patterns: wherever the reader meets a syntax error, the
// checker has a located error of its own, so no recovery of the reader goes
// unreported; and nothing the reader or the parser prints escapes.
TEST(CheckPatterns, EverySyntaxErrorOfTheReaderIsLocated) {
  std::vector<std::string> sources;
  for (const auto& e : fs::directory_iterator(kData + "/corpus")) {
    std::string text, reason;
    ASSERT_TRUE(read_text_file(e.path().string(), text, reason));
    sources.push_back(text);
  }
  // The order of a directory listing is unspecified; sorting lets the fixed seed pick the same
  // sources on each run.
  std::sort(sources.begin(), sources.end());
  const char* const pieces[] = {"{", "}", "[", "]", "=", ",", "->", "\"", "'", " ", ";", "//", "#",
                                "a", "\n", "(", ")", "digraph ", "-", "\t"};
  std::mt19937 rng(12);
  int with_reader_errors = 0;
  for (int i = 0; i < 400; ++i) {
    std::string s = sources[rng() % sources.size()];
    const int edits = 1 + static_cast<int>(rng() % 3);
    for (int k = 0; k < edits; ++k) {
      const std::size_t at = rng() % s.size();
      // Either removes the character at this place or inserts a piece before it.
      if (rng() % 2 == 0)
        s.erase(at, 1);
      else
        s.insert(at, pieces[rng() % (sizeof pieces / sizeof pieces[0])]);
    }
    std::string said;
    {
      std::FILE* f = std::tmpfile();
      std::fwrite(s.data(), 1, s.size(), f);
      std::rewind(f);
      // Collects what the reader prints about the mutated text. The block ends before gtest's own
      // capture starts, so the two do not overlap.
      StreamCapture capture;
      free_graph_list(read_graphs(f));
      said = capture.take();
      std::fclose(f);
    }
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const CheckResult r = check_pattern_texts({{"m.vorlp", s}}, CheckOptions());
    const std::string leaked = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    EXPECT_EQ(leaked, "") << s;
    // Texts the reader accepts need no located error, but they have already been checked for
    // leaked output.
    if (said.find("An error occurred while parsing") == std::string::npos) continue;
    ++with_reader_errors;
    bool located = false;
    for (const Diagnostic& d : r.diagnostics) {
      EXPECT_EQ(d.message.find("cannot place"), std::string::npos) << s;
      // A single error with a real line number is enough; warnings do not count.
      located = located || (d.severity == Severity::ERROR && d.line > 0);
    }
    EXPECT_TRUE(located) << s;
  }
  // Keeps the test from passing without substance: more than 100 of the 400 texts must really
  // upset the reader.
  EXPECT_GT(with_reader_errors, 100);
}

}  // namespace
