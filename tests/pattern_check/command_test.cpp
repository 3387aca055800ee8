// `vorl check`'s command line: options, output formats, exit statuses.
#include <gtest/gtest.h>

#include "capture.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "vorl/check_command.h"

namespace fs = std::filesystem;

namespace {

// What one call of check_command leaves behind: its return value, which check_tool.cpp hands on as
// the exit status, and the text caught from each stream.
struct Outcome {
  int status;
  std::string out;
  std::string err;
};

// Calls the command in this process instead of starting a program. The arguments come by value
// because the command name is put in front and argv needs writable characters. All insertions come
// before the pointers are taken, since a later one could move the strings and leave argv dangling.
Outcome run(std::vector<std::string> args) {
  args.insert(args.begin(), "check");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  // As with main, argv ends in a null pointer that argc does not count: run({"--help"}) passes
  // argc 2 and three pointers.
  argv.push_back(nullptr);
  int status = 0;
  const Captured c = capture([&] { status = check_command(static_cast<int>(args.size()), argv.data()); });
  return Outcome{status, c.out, c.err};
}

// Gives each test a fresh directory holding one pattern file without findings, one with a warning
// and one with an error. The last lies in a subdirectory, so naming only dir_ also tests the
// descent into directories.
class CheckCommand : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/check_command_XXXXXX";
    // mkdtemp overwrites the X characters in place, so the template must be a writable array; dir_
    // takes a copy before that array goes out of scope.
    dir_ = mkdtemp(tmpl);
    write("clean.vorlp", "// description: ret\ndigraph ret {\nr [cond=\"opcode is ret\"]\n}\n");
    write("warn.vorlp", R"(digraph w {
r [cond=true, getID=r]
}
)");
    write("bad/error.vorlp", R"(digraph e {
r [cond="opcde is ret"]
}
)");
  }
  void TearDown() override { fs::remove_all(dir_); }
  void write(const std::string& rel, const std::string& text) {
    // An ofstream creates no directories, so the parent of `bad/error.vorlp` has to exist first.
    // The temporary stream closes at the end of its statement, which puts the text on disk before
    // a command reads it.
    fs::create_directories(fs::path(path(rel)).parent_path());
    std::ofstream(path(rel)) << text;
  }
  std::string path(const std::string& rel) const { return dir_ + "/" + rel; }
  std::string dir_;
};

TEST_F(CheckCommand, StatusFollowsTheWorstFinding) {
  Outcome r = run({path("clean.vorlp")});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "0 errors, 0 warnings in 1 pattern of 1 file\n");
  EXPECT_EQ(r.err, "");

  r = run({path("clean.vorlp"), path("warn.vorlp")});
  EXPECT_EQ(r.status, 0);
  // The hint is a second output line at the same position, but the summary counts findings only:
  // one warning, not two. Column 15 is where `getID` begins on the second line of the file.
  EXPECT_EQ(r.out, path("warn.vorlp") + ":2:15: warning: unknown node attribute `getID`; the reader ignores it "
                                         "[pattern w, node r]\n" +
                       path("warn.vorlp") + ":2:15: note: did you mean `getid`?\n"
                                            "0 errors, 1 warning in 2 patterns of 2 files\n");
  // The same file gave status 0 above; the option alone turns its warning into a failure.
  EXPECT_EQ(run({"--strict", path("warn.vorlp")}).status, 1);
  EXPECT_EQ(run({"-sq", path("clean.vorlp")}).out, "");

  r = run({"-q", dir_});
  EXPECT_EQ(r.status, 1);
  // Only the first line is compared, because the directory also holds the file with the warning.
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')),
            path("bad/error.vorlp") + ":2:10: error: unknown condition key `opcde` [pattern e, node r]");

  // The missing description went unreported in the runs above, so this error comes from the
  // option.
  r = run({"--require-description", "-q", path("warn.vorlp")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("error: pattern has no description"), std::string::npos);

  EXPECT_EQ(run({path("missing.vorlp")}).status, 1);
}

TEST_F(CheckCommand, JsonGivesTheDiagnosticsAsRecords) {
  // Four spellings of one option, long and short, with the value joined or separate; all must give
  // the same result.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--format", "json"}, {"--format=json"}, {"-fjson"}, {"-f", "json"}}) {
    std::vector<std::string> a = args;
    a.push_back(dir_);
    const Outcome r = run(a);
    EXPECT_EQ(r.status, 1);
    const nlohmann::json j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["errors"], 1);
    EXPECT_EQ(j["warnings"], 1);
    EXPECT_EQ(j["files"], 3);
    EXPECT_EQ(j["patterns"], 3);
    // Text output prints hints as lines of their own; here a hint is a field of its diagnostic, so
    // there are two records and not more.
    ASSERT_EQ(j["diagnostics"].size(), 2u);
    EXPECT_EQ(j["diagnostics"][0]["line"], 2);
    EXPECT_EQ(j["diagnostics"][0]["severity"], "error");
    EXPECT_EQ(j["diagnostics"][0]["hint"], "did you mean `opcode`?");
    EXPECT_EQ(j["diagnostics"][0]["pattern"], "e");
    EXPECT_EQ(j["diagnostics"][0]["node"], "r");
    // Records follow the order of the paths, `bad/error`, `clean`, `warn`, hence the patterns `e`,
    // `ret`, `w`. The indexes below depend on the file names chosen in SetUp.
    ASSERT_EQ(j["pattern_records"].size(), 3u);
    EXPECT_EQ(j["pattern_records"][0]["pattern"], "e");
    EXPECT_EQ(j["pattern_records"][0]["has_error"], true);
    EXPECT_EQ(j["pattern_records"][1]["metadata"]["description"], "ret");
    EXPECT_EQ(j["pattern_records"][2]["has_error"], false);
  }
}

// Status 2 separates a wrong command line from status 1 for findings. The exact comparison of err
// also shows that nothing is said about the file `x` once an option is refused.
TEST_F(CheckCommand, BadCommandLinesEndWithStatusTwo) {
  struct Case {
    std::vector<std::string> args;
    const char* err;
  } const cases[] = {
      {{}, "vorl check: no pattern file or directory given\n"},
      {{"--bogus", "x"}, "vorl check: unknown option '--bogus'\n"},
      {{"-x", "x"}, "vorl check: unknown option '-x'\n"},
      {{"--format", "xml", "x"}, "vorl check: unknown format 'xml' (text or json)\n"},
      {{"--format"}, "vorl check: option '--format' needs a value\n"},
      {{"--strict=yes", "x"}, "vorl check: option '--strict' takes no value\n"},
      {{"--bogus=1", "x"}, "vorl check: unknown option '--bogus'\n"},
  };
  for (const Case& c : cases) {
    const Outcome r = run(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, std::string(c.err) + "Try 'vorl check --help'.\n");
    EXPECT_EQ(r.out, "");
  }
}

TEST_F(CheckCommand, HelpVersionAndTheEndOfOptions) {
  Outcome r = run({"--help"});
  EXPECT_EQ(r.status, 0);
  // rfind with start position 0 can match only at index 0, which makes it a prefix test that
  // leaves the rest of the help text free to change.
  EXPECT_EQ(r.out.rfind("Usage: vorl check [OPTIONS] PATTERNS...\n", 0), 0u);
  r = run({"--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("vorl check ", 0), 0u);
  write("-q.vorlp", R"(digraph dash {
a [cond=true]
}
)");
  // The name must begin with a dash to look like an option, and path() would put the directory in
  // front of it, so the test moves into the directory.
  fs::current_path(dir_);
  r = run({"--", "-q.vorlp"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "0 errors, 0 warnings in 1 pattern of 1 file\n");
}

}  // namespace
