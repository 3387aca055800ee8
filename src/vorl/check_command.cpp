/*
 * Runs the pattern checker as a command: parses the options, hands the remaining arguments to the
 * checker as paths, prints its result as JSON or as text lines, and turns the error and warning
 * counts into an exit status. The public entry only moves this work onto a big stack. Usage errors
 * return before any pattern is checked.
 */
#include "vorl/check_command.h"

#include <getopt.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/big_stack.h"
#include "pattern_check/check.h"

#ifndef VORL_VERSION
#define VORL_VERSION "0.1"
#endif

namespace {

const char kUsage[] =
    "Usage: vorl check [OPTIONS] PATTERNS...\n"
    "Checks pattern files (or directories, searched recursively for .vorlp files)\n"
    "and reports every problem as FILE:LINE:COLUMN: error|warning: MESSAGE.\n"
    "\n"
    "Options:\n"
    "  -f, --format FORMAT      text (default) or json\n"
    "  -s, --strict             warnings make the exit status 1 too\n"
    "      --require-description  every pattern needs a `// description:` line\n"
    "  -q, --quiet              no summary line\n"
    "  -h, --help               this help\n"
    "      --version            the version\n"
    "\n"
    "Exit status: 0 no error (warnings allowed unless --strict), 1 an error,\n"
    "2 a bad command line.\n";

// Returns the status instead of exiting, so a caller can write `return usage_error(...)`; the text
// goes to standard error, which keeps standard output for the diagnostics.
int usage_error(const std::string& message) {
  std::fprintf(stderr, "vorl check: %s\nTry 'vorl check --help'.\n", message.c_str());
  return 2;
}

}  // namespace

namespace {

int run_check(int argc, char** argv) {
  // Options without a short letter get values from 256 up, which no option character can equal.
  enum { OPT_VERSION = 256, OPT_REQUIRE_DESCRIPTION };
  static const option kOptions[] = {
      {"format", required_argument, nullptr, 'f'},
      {"strict", no_argument, nullptr, 's'},
      {"require-description", no_argument, nullptr, OPT_REQUIRE_DESCRIPTION},
      {"quiet", no_argument, nullptr, 'q'},
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, OPT_VERSION},
      {nullptr, 0, nullptr, 0},
  };
  bool json = false, strict = false, quiet = false;
  CheckOptions options;
  // The front end may have run getopt already: start afresh, report errors
  // ourselves.
  optind = 0;
  opterr = 0;
  for (;;) {
    // The leading '+' stops parsing at the first path, so in `check a.vorlp --strict` the last
    // word is taken as a path too. The ':' after it makes a missing value come back as ':' rather
    // than '?'.
    const int c = getopt_long(argc, argv, "+:f:sqh", kOptions, nullptr);
    if (c == -1) break;
    switch (c) {
      case 'f':
        if (std::strcmp(optarg, "json") == 0) {
          json = true;
        } else if (std::strcmp(optarg, "text") == 0) {
          json = false;
        } else {
          return usage_error(std::string("unknown format '") + optarg + "' (text or json)");
        }
        break;
      case 's': strict = true; break;
      case 'q': quiet = true; break;
      case OPT_REQUIRE_DESCRIPTION: options.require_description = true; break;
      // Help and version return at once, so options after them are not looked at.
      case 'h': std::fputs(kUsage, stdout); return 0;
      case OPT_VERSION: std::printf("vorl check %s\n", VORL_VERSION); return 0;
      case ':': return usage_error(std::string("option '") + argv[optind - 1] + "' needs a value");
      default: {
        const std::string word = argv[optind - 1];
        if (word.rfind("--", 0) == 0 && optopt != 0)
          return usage_error("option '" + word.substr(0, word.find('=')) + "' takes no value");
        if (word.rfind("--", 0) == 0) return usage_error("unknown option '" + word.substr(0, word.find('=')) + "'");
        return usage_error(std::string("unknown option '-") + static_cast<char>(optopt) + "'");
      }
    }
  }
  std::vector<std::string> paths(argv + optind, argv + argc);
  if (paths.empty()) return usage_error("no pattern file or directory given");

  const CheckResult r = check_patterns(paths, options);
  std::string out;
  if (json) {
    out = check_result_to_json(r);
  } else {
    for (const Diagnostic& d : r.diagnostics) out += format_diagnostic(d);
    // Quiet drops the summary of the text format only; diagnostics and JSON are printed
    // regardless.
    if (!quiet) {
      const std::size_t e = r.errors(), w = r.warnings();
      out += std::to_string(e) + (e == 1 ? " error, " : " errors, ") + std::to_string(w) +
             (w == 1 ? " warning" : " warnings") + " in " + std::to_string(r.patterns.size()) +
             (r.patterns.size() == 1 ? " pattern of " : " patterns of ") + std::to_string(r.files.size()) +
             (r.files.size() == 1 ? " file\n" : " files\n");
    }
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
  // Checked after the flush, because buffered output may fail only when it is really written; a
  // failed write gives 1 even when no pattern has an error.
  if (std::ferror(stdout)) {
    std::fputs("vorl check: cannot write the output\n", stderr);
    return 1;
  }
  // The whole || expression is the condition of ?:. With 0 errors and 2 warnings the status is 0,
  // or 1 under --strict.
  return r.errors() > 0 || (strict && r.warnings() > 0) ? 1 : 0;
}

}  // namespace

// The reader, the condition parser and the tree dumps recurse as deep as a
// pattern nests, as they do in vorl-match: give them the same stack.
int check_command(int argc, char** argv) {
  return run_with_big_stack([argc, argv] { return run_check(argc, argv); });
}
