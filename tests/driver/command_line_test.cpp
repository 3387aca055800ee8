// The argument loop: which switches end up set, which files are opened in
// which order, and the exact warnings, for the forms and orders that matter.
#include <sys/resource.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "capture.h"

#include "driver/command_line.h"
#include "fs_fixture.h"

namespace {

// The switches that differ from their defaults, in field order.
std::string changed(const RunOptions& o) {
  std::string s;
  // Puts a space before every name but the first, so the result can be compared with a plain
  // string such as "verbose quiet".
  auto add = [&s](bool on, const char* name) {
    if (on) s += s.empty() ? name : std::string(" ") + name;
  };
  add(o.verbose, "verbose");
  add(o.quiet, "quiet");
  add(o.debug, "debug");
  // These two switches are on by default, so they are listed when they have been turned off.
  add(!o.check_labels, "no-check-labels");
  add(!o.use_threads, "no-threads");
  add(o.single_traversal, "single-traversal");
  add(o.show_all, "show-all");
  add(o.print_all_matches, "print-all");
  add(o.print_no_matches, "print-none");
  add(o.recursive, "recursive");
  return s;
}

// What one run of the argument loop leaves behind: the filled command line and everything it
// printed. The pattern files in cl are still open, so the caller has to pass cl to close_files.
struct Parsed {
  CommandLine cl;
  std::string err;
  std::string out;
};

// Takes the arguments by value because the loop gets writable pointers into these very strings.
Parsed parse(std::vector<std::string> args) {
  // The program name has to go in before the pointers are taken, since inserting moves the strings
  // and would leave the pointers dangling.
  args.insert(args.begin(), "vorl-match");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(&a[0]);
  // The closing null pointer follows the usual argv layout and is not part of the count, which
  // comes from args.
  argv.push_back(nullptr);
  Parsed p;
  Captured c = capture([&] { read_arguments(static_cast<int>(args.size()), argv.data(), p.cl); });
  p.err = c.err;
  p.out = c.out;
  return p;
}

// Keeps order and duplicates, so a pattern given twice shows up twice.
std::vector<std::string> pattern_paths(const CommandLine& cl) {
  std::vector<std::string> v;
  for (const PatternFile& f : cl.pattern_files) v.push_back(f.path);
  return v;
}

std::vector<std::string> test_paths(const CommandLine& cl) {
  std::vector<std::string> v;
  for (const TestFile& f : cl.test_files) v.push_back(f.path);
  return v;
}

// One command line and its full outcome. options is in the form that changed returns, patterns and
// tests hold only the files that could be opened, and err is the complete standard error text, so
// an extra warning fails the row too.
struct Row {
  const char* name;
  std::vector<std::string> args;
  std::string options;
  std::vector<std::string> patterns;
  std::vector<std::string> tests;
  bool multiple;
  bool help;
  std::string err;
};

class ArgumentLoop : public ScratchDir {
 protected:
  // The base class must run first: it enters the scratch directory in which these relative paths
  // are created. The link named loop points to itself, so following it always fails, even for
  // root.
  void SetUp() override {
    ScratchDir::SetUp();
    write_file("p.vorlp");
    write_file("q.vorlp");
    write_file("t.vorlcfg");
    write_file("u.vorlcfg");
    write_file("notes.txt");
    make_dir("dir");
    write_file("dir/in.vorlcfg");
    make_link("loop", "loop");
  }
};

TEST_F(ArgumentLoop, FormsOrderAndWarnings) {
  // Longer than a file name or path may be on Linux, so opening it fails whatever the directory
  // holds.
  const std::string long_name(5000, 'x');
  // The first file argument is used up as the pattern even if it cannot be opened, and later ones
  // are test files. In the row of odd bytes the empty string takes that place, so p.vorlp ends up
  // among the tests. A path given to -p does not count as this first argument: in "-p -v p.vorlp
  // t.vorlcfg" the -v is tried as a pattern path, verbose stays off and p.vorlp still becomes the
  // pattern. multiple is true when more than one test file was opened, so a failed one does not
  // add to it.
  const std::vector<Row> rows = {
      {"short forms", {"-v", "-q", "-d", "-ncl", "-nt", "-t", "-st", "-sa", "-m", "-r", "p.vorlp", "t.vorlcfg"},
       "verbose quiet debug no-check-labels no-threads single-traversal show-all print-all recursive",
       {"p.vorlp"}, {"t.vorlcfg"}, false, false, ""},
      {"long forms", {"--verbose", "--quiet", "--debug", "--no-check-labels", "--no-threads", "--tree",
                      "--single-traversal", "--show-all", "--print-no-matches", "--recursive", "p.vorlp",
                      "t.vorlcfg"},
       "verbose quiet debug no-check-labels no-threads single-traversal show-all print-none recursive",
       {"p.vorlp"}, {"t.vorlcfg"}, false, false, ""},
      {"-ncs", {"-ncs", "p.vorlp", "t.vorlcfg"}, "no-check-labels", {"p.vorlp"}, {"t.vorlcfg"}, false, false, ""},
      {"-m then -nm", {"-m", "-nm", "p.vorlp", "t.vorlcfg"}, "print-all", {"p.vorlp"}, {"t.vorlcfg"}, false,
       false, "WARNING: --print-no-matches conflicts with --print-all-matches, ignored.\n"},
      {"-nm then --print-all-matches", {"-nm", "p.vorlp", "--print-all-matches", "t.vorlcfg"}, "print-none",
       {"p.vorlp"}, {"t.vorlcfg"}, false, false,
       "WARNING: --print-all-matches conflicts with --print-no-matches, ignored.\n"},
      {"-p takes the next argument whatever it is", {"-p", "-v", "p.vorlp", "t.vorlcfg"}, "", {"p.vorlp"},
       {"t.vorlcfg"}, false, false, "WARNING: Can't open pattern graph -v.\n"},
      {"-p files join in argument order", {"p.vorlp", "--pattern", "q.vorlp", "t.vorlcfg", "-p", "p.vorlp"}, "",
       {"p.vorlp", "q.vorlp", "p.vorlp"}, {"t.vorlcfg"}, false, false, ""},
      {"-p alone leaves the file argument as the pattern", {"-p", "q.vorlp", "p.vorlp"}, "",
       {"q.vorlp", "p.vorlp"}, {}, false, false, ""},
      {"-p as the last argument", {"p.vorlp", "t.vorlcfg", "-p"}, "", {"p.vorlp"}, {"t.vorlcfg"}, false, false,
       "WARNING: -p or --pattern needs pattern path\n"},
      {"the first file argument is the pattern even when it fails", {"missing.vorlp", "t.vorlcfg", "u.vorlcfg"},
       "", {}, {"t.vorlcfg", "u.vorlcfg"}, true, false, "WARNING: Can't open pattern graph missing.vorlp.\n"},
      {"--no-thread is a file argument", {"p.vorlp", "--no-thread", "t.vorlcfg"}, "", {"p.vorlp"},
       {"t.vorlcfg"}, false, false, "WARNING: Can't open test graph --no-thread.\n"},
      {"--no-thread first is the pattern path", {"--no-thread", "p.vorlp", "t.vorlcfg"}, "", {},
       {"p.vorlp", "t.vorlcfg"}, true, false, "WARNING: Can't open pattern graph --no-thread.\n"},
      {"-h stops the loop after earlier warnings", {"-m", "-nm", "p.vorlp", "--help", "missing", "-v"},
       "print-all", {"p.vorlp"}, {}, false, true,
       "WARNING: --print-no-matches conflicts with --print-all-matches, ignored.\n"},
      {"a directory without -r before it", {"p.vorlp", "dir", "-r", "t.vorlcfg"}, "recursive", {"p.vorlp"},
       {"t.vorlcfg"}, false, false, "WARNING: skipping directory dir\n"},
      {"-r expands a directory", {"-r", "p.vorlp", "dir/"}, "recursive", {"p.vorlp"}, {"dir/in.vorlcfg"}, false,
       false, ""},
      {"-r keeps a named file of any extension", {"-r", "p.vorlp", "notes.txt"}, "recursive", {"p.vorlp"},
       {"notes.txt"}, false, false, ""},
      {"the same file twice is two test files", {"p.vorlp", "t.vorlcfg", "t.vorlcfg"}, "", {"p.vorlp"},
       {"t.vorlcfg", "t.vorlcfg"}, true, false, ""},
      {"a failed open between two files", {"p.vorlp", "t.vorlcfg", "nothing", "u.vorlcfg"}, "", {"p.vorlp"},
       {"t.vorlcfg", "u.vorlcfg"}, true, false, "WARNING: Can't open test graph nothing.\n"},
      {"a path whose kind cannot be told", {"p.vorlp", "loop", "loop/x.vorlcfg"}, "", {"p.vorlp"}, {}, false,
       false, "WARNING: Can't open test graph loop.\nWARNING: Can't open test graph loop/x.vorlcfg.\n"},
      {"odd argument bytes", {"", "-", "p.vorlp", "", "\xff\xfe", long_name, "t.vorlcfg"}, "", {}, {"p.vorlp", "t.vorlcfg"},
       true, false,
       "WARNING: Can't open pattern graph .\nWARNING: Can't open test graph -.\nWARNING: Can't open test graph .\n"
       "WARNING: Can't open test graph \xff\xfe.\nWARNING: Can't open test graph " + long_name + ".\n"},
      {"options are whole words", {"-V", "--verbose=1", "-vq", "p.vorlp"}, "", {}, {"p.vorlp"}, false, false,
       "WARNING: Can't open pattern graph -V.\nWARNING: Can't open test graph --verbose=1.\n"
       "WARNING: Can't open test graph -vq.\n"},
  };
  for (const Row& row : rows) {
    // Names the row in failure messages, which would otherwise look alike for the whole table.
    SCOPED_TRACE(row.name);
    Parsed p = parse(row.args);
    EXPECT_EQ(changed(p.cl.options), row.options);
    EXPECT_EQ(pattern_paths(p.cl), row.patterns);
    EXPECT_EQ(test_paths(p.cl), row.tests);
    EXPECT_EQ(p.cl.multiple_test_files, row.multiple);
    // No row sets this flag itself: it must be true as soon as one test file could be opened.
    EXPECT_EQ(p.cl.test_file_opened, !row.tests.empty());
    EXPECT_EQ(p.cl.help, row.help);
    EXPECT_EQ(p.err, row.err);
    EXPECT_EQ(p.out, "");
    // Pattern files, unlike test files, stay open after the loop, so each needs a handle here and
    // is closed before the next row.
    for (const PatternFile& f : p.cl.pattern_files) EXPECT_NE(f.handle, nullptr);
    close_files(p.cl);
  }
}

// Test files are opened to check them and closed at once, so a directory of
// more files than the process may hold open is collected whole.
TEST_F(ArgumentLoop, TestFilesAreNotHeldOpen) {
  make_dir("many");
  // Far more than the limit of 64 set below, so keeping even a quarter of these files open would
  // exhaust it.
  const int files = 300;
  for (int i = 0; i < files; ++i) write_file("many/f" + std::to_string(i) + ".vorlcfg");
  rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit tight = saved;
  // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
  // again without privileges.
  tight.rlim_cur = 64;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
  // Counting opens a descriptor of its own for the listing, but it does so both times and cancels
  // out in the comparison.
  const int before = open_descriptors();
  Parsed p = parse({"-r", "p.vorlp", "many", "t.vorlcfg"});
  const int after = open_descriptors();
  // The limit holds for the whole process, so it is put back before the expectations and the tests
  // that follow.
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
  EXPECT_EQ(p.err, "");
  // The 300 files of the directory plus t.vorlcfg, which was named on its own and comes last
  // because argument order is kept.
  EXPECT_EQ(p.cl.test_files.size(), static_cast<size_t>(files + 1));
  EXPECT_EQ(p.cl.test_files.back().path, "t.vorlcfg");
  for (const TestFile& f : p.cl.test_files) EXPECT_EQ(f.handle, nullptr) << f.path;
  EXPECT_EQ(after, before + 1);  // the pattern file only
  close_files(p.cl);
}

}  // namespace
