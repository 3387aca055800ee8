/*
 * Turns the argument vector into option flags, open pattern files and a list of test files. The
 * arguments are read in one pass from left to right, so their order matters: a directory is
 * expanded only if the recursive switch came before it. The first argument that is neither an
 * option nor the value of one is a pattern, and later ones are test paths. A path that cannot be
 * opened costs a warning and is skipped; the caller judges from the flags and lists in CommandLine
 * whether enough remains to run.
 */
#include "driver/command_line.h"

#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include <boost/filesystem/operations.hpp>

#include "driver/collect.h"
#include "base/diag.h"

namespace fs = boost::filesystem;

namespace {

const char kUsage[] =
    "Use vorl-match to look for a pattern file (.vorlp) in a test file (.vorlcfg).\n"
    "For standard usage please use the python wrapper (vorl).\n"
    "Usage : ./vorl-match [options] patternFile [-p patternFile] testFile\n"
    "Options are :\n"
    "        -h or --help: print this message\n"
    "        -v or --verbose\n"
    "        -d or --debug\n"
    "        -q or --quiet\n"
    "        -r or --recursive                 : analyzes .vorlt files recursively (testFile must be a directory)\n"
    "        -m or --print-all-matches         : always print matched nodes (overrides getid fields)\n"
    "        -nm or --print-no-matches         : never print matched nodes (overrides getid fields)\n"
    "        -nt or --no-thread                : don't multithread (defaut: 4 threads)\n"
    "        -ncl or -ncs or --no-check-labels : do not check the symbols (labels) of sites\n"
    "        -st or --single-traversal         : use single traversal algorithm (default with one pattern)\n"
    "        -sa or --show-all                 : show all tested files (not default when quiet, default otherwise)\n"
    "        -t or --tree                      : use tree algorithm (default with multiple patterns)\n"
    "        -p or --pattern                   : include additional pattern file, can be used multiple times\n";

// Compared with the whole last extension, so "a.vorlcfg" is taken from a directory and
// "a.vorlcfg.bak" is not. A test file named directly on the command line is not held to it.
const char kTestExtension[] = ".vorlcfg";

// Matches whole strings, so "-st" is never mistaken for "-s" plus something, and the order of the
// tests in read_arguments does not matter for options sharing a prefix.
bool is(const char* arg, const char* a, const char* b, const char* c = nullptr) {
  return std::strcmp(arg, a) == 0 || std::strcmp(arg, b) == 0 ||
         (c != nullptr && std::strcmp(arg, c) == 0);
}

void open_pattern(const std::string& path, CommandLine& cl) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    diag_line("WARNING: Can't open pattern graph " + path + ".");
    return;
  }
  // The handle stays open and now belongs to `cl`; close_files relies on pattern handles never
  // being null.
  cl.pattern_files.push_back(PatternFile{path, f});
}

void open_test(const std::string& path, CommandLine& cl) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    diag_line("WARNING: Can't open test graph " + path + ".");
    return;
  }
  struct stat st;
  // A regular file is opened just to prove that it can be, then closed and later reopened by path,
  // so a large directory does not use up descriptors. Anything else, such as a pipe, keeps its
  // handle, since what was read from it could not be had again by reopening. If fstat fails the
  // handle is kept too.
  bool regular = fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode);
  if (regular) {
    std::fclose(f);
    f = nullptr;
  }
  cl.test_files.push_back(TestFile{path, f});
  cl.test_file_opened = true;
  if (cl.test_files.size() >= 2) cl.multiple_test_files = true;
}

void add_test_path(const std::string& path, CommandLine& cl) {
  boost::system::error_code ec;
  fs::file_status st = fs::status(fs::path(path), ec);
  // A missing path is let through on purpose: open_test then fails to open it and writes the same
  // warning.
  if (ec && st.type() != fs::file_not_found) {
    // The kind cannot be told (a parent that may not be searched, a link
    // loop): the file cannot be used, as if it failed to open.
    diag_line("WARNING: Can't open test graph " + path + ".");
    return;
  }
  if (st.type() == fs::directory_file) {
    if (!cl.options.recursive) {
      diag_line("WARNING: skipping directory " + path);
      return;
    }
    for (const std::string& candidate : collect_test_files(path, kTestExtension))
      open_test(candidate, cl);
    return;
  }
  open_test(path, cl);
}

}  // namespace

void print_usage() { std::fwrite(kUsage, 1, sizeof kUsage - 1, stdout); }

// Options act at once and files are opened as they are met, so warnings come out in argument
// order.
void read_arguments(int argc, char** argv, CommandLine& cl) {
  RunOptions& o = cl.options;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (is(arg, "-h", "--help")) {
      cl.help = true;
      // Files opened before this point stay in `cl` for the caller to close.
      return;
    } else if (is(arg, "-v", "--verbose")) {
      o.verbose = true;
    } else if (is(arg, "-q", "--quiet")) {
      o.quiet = true;
    } else if (is(arg, "-d", "--debug")) {
      o.debug = true;
    } else if (is(arg, "-ncl", "-ncs", "--no-check-labels")) {
      o.check_labels = false;
    } else if (is(arg, "-nt", "--no-threads")) {
      o.use_threads = false;
    } else if (is(arg, "-t", "--tree")) {
      // The tree algorithm is the default already.
    } else if (is(arg, "-st", "--single-traversal")) {
      o.single_traversal = true;
    } else if (is(arg, "-sa", "--show-all")) {
      o.show_all = true;
    } else if (is(arg, "-m", "--print-all-matches")) {
      // Of the two conflicting switches the first one given wins: "-m -nm" keeps print_all_matches
      // set and ignores "-nm".
      if (o.print_no_matches)
        diag_line("WARNING: --print-all-matches conflicts with --print-no-matches, ignored.");
      else
        o.print_all_matches = true;
    } else if (is(arg, "-nm", "--print-no-matches")) {
      if (o.print_all_matches)
        diag_line("WARNING: --print-no-matches conflicts with --print-all-matches, ignored.");
      else
        o.print_no_matches = true;
    } else if (is(arg, "-r", "--recursive")) {
      o.recursive = true;
    } else if (is(arg, "-p", "--pattern")) {
      if (i + 1 >= argc) {
        diag_line("WARNING: -p or --pattern needs pattern path");
        return;
      }
      // The increment consumes the path, whatever it looks like, so the loop does not read it
      // again. pattern_argument_seen is left alone: "-p a.vorlp b.vorlp c.vorlcfg" gives two
      // patterns and one test file.
      open_pattern(argv[++i], cl);
    } else if (!cl.pattern_argument_seen) {
      // Set before the open and whatever its outcome, so that after an unreadable pattern the next
      // plain argument is still taken as a test path.
      cl.pattern_argument_seen = true;
      open_pattern(arg, cl);
    } else {
      add_test_path(arg, cl);
    }
  }
}

void close_files(CommandLine& cl) {
  for (PatternFile& p : cl.pattern_files) std::fclose(p.handle);
  cl.pattern_files.clear();
  for (TestFile& t : cl.test_files)
    if (t.handle != nullptr) std::fclose(t.handle);
  // Clearing the lists makes a second call harmless, as no closed handle is left behind.
  cl.test_files.clear();
}
