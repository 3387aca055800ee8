/*
 * Turns the words after `vorl scan` into a filled ScanOptions, and holds the help text.
 * parse_scan_options runs getopt_long over the words and handles short and long options in one
 * switch. Values that need checking go through small readers that answer only yes or no, while the
 * switch words the message. Rules that involve several options wait until the loop is over, since
 * options may come in any order. The first error ends the parse, and what was read before it stays
 * in the options.
 */
#include "vorl/scan_options.h"

#include <getopt.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

// The extern declaration in the header gives this array external linkage; a const at namespace
// scope would otherwise be private to this file.
const char kScanUsage[] =
    "Usage: vorl scan [OPTIONS] -p PATTERNS [-p PATTERNS]... TARGET...\n"
    "Searches ELF and PE binaries and .vorlcfg graphs for patterns.\n"
    "\n"
    "A TARGET is an ELF or PE binary (told by its first bytes), a .vorlcfg graph, or a\n"
    "directory, searched recursively in name order for both (symbolic links to\n"
    "directories are not followed). Results are written in the order of the targets.\n"
    "\n"
    "  -p, --patterns PATH     a pattern file, or a directory searched for .vorlp files;\n"
    "                          repeatable, at least one\n"
    "      --scan-list FILE    read further targets from FILE, one per line (- : standard input)\n"
    "  -f, --format FORMAT     text (default), json or ndjson\n"
    "  -o, --output FILE       write the results to FILE instead of standard output\n"
    "  -j, --threads N         targets scanned at the same time (default: one per processor)\n"
    "      --timeout SECONDS   give up a target after SECONDS; its record says so\n"
    "      --max-filesize BYTES  skip targets larger than BYTES; their records say so\n"
    "      --count             counts only, no match list\n"
    "      --progress          a progress line on standard error\n"
    "      --no-progress       none (default: only when standard error is a terminal)\n"
    "      --shard K/N         scan only shard K of N (1-based) of the targets\n"
    "      --resume FILE       skip the targets FILE (NDJSON of an earlier run) holds, append to it\n"
    "      --keep-going        leave patterns with errors out (said once) instead of refusing\n"
    "      --tag TAG           only the patterns tagged TAG (repeatable: any of them)\n"
    "      --exclude-tag TAG   none of the patterns tagged TAG (repeatable)\n"
    "      --html FILE         also write a self-contained HTML report with pictures\n"
    "      --show DIR          also write the pictures of matches into DIR as SVG files\n"
    "      --pictures N        pictures for the first N matches of each pattern (default 3)\n"
    "  -q, --quiet             no warnings or progress; text output lists only targets with\n"
    "                          matches or errors, without the summary\n"
    "  -h, --help              this text\n"
    "      --version           the program's version\n"
    "\n"
    "The patterns are checked first (as vorl check does); a pattern with an error\n"
    "stops the scan before any target is read, unless --keep-going.\n"
    "\n"
    "Exit status: 0 when every target was scanned, with or without matches; 1 when a\n"
    "pattern or a target failed (each failure has its record and a line on standard\n"
    "error); 2 for a bad command line.\n";

namespace {

// Numbering starts at 256, above any character value, so these never meet a short option's letter
// in the switch. The default case there relies on it too: an optopt of 256 or more is one of
// these.
enum LongOnly {
  kScanList = 256,
  kTimeout,
  kMaxFilesize,
  kCount,
  kProgress,
  kNoProgress,
  kVersion,
  kShard,
  kResume,
  kKeepGoing,
  kTag,
  kExcludeTag,
  kHtml,
  kShow,
  kPictures,
};

// With a null flag, getopt_long returns the last field, so --patterns and -p reach the same case.
// It also accepts an unambiguous beginning of a name: --time works as --timeout, while --p fits
// patterns, progress and pictures and is refused. A new entry can make a shortened form ambiguous.
// The all-null entry ends the table.
const struct option kLongOptions[] = {
    {"patterns", required_argument, nullptr, 'p'},
    {"format", required_argument, nullptr, 'f'},
    {"output", required_argument, nullptr, 'o'},
    {"threads", required_argument, nullptr, 'j'},
    {"quiet", no_argument, nullptr, 'q'},
    {"help", no_argument, nullptr, 'h'},
    {"scan-list", required_argument, nullptr, kScanList},
    {"timeout", required_argument, nullptr, kTimeout},
    {"max-filesize", required_argument, nullptr, kMaxFilesize},
    {"count", no_argument, nullptr, kCount},
    {"progress", no_argument, nullptr, kProgress},
    {"no-progress", no_argument, nullptr, kNoProgress},
    {"version", no_argument, nullptr, kVersion},
    {"shard", required_argument, nullptr, kShard},
    {"resume", required_argument, nullptr, kResume},
    {"keep-going", no_argument, nullptr, kKeepGoing},
    {"tag", required_argument, nullptr, kTag},
    {"exclude-tag", required_argument, nullptr, kExcludeTag},
    {"html", required_argument, nullptr, kHtml},
    {"show", required_argument, nullptr, kShow},
    {"pictures", required_argument, nullptr, kPictures},
    {nullptr, 0, nullptr, 0},
};

// A whole decimal number without sign, within `limit`.
bool read_count(const char* text, uint64_t limit, uint64_t* out) {
  // strtoull would skip blanks and take a sign, turning "-1" into a huge number, so the first
  // character must be a digit. Empty text fails here too.
  if (*text < '0' || *text > '9') return false;
  errno = 0;
  char* end = nullptr;
  unsigned long long v = std::strtoull(text, &end, 10);
  // errno catches numbers beyond 64 bits and end catches trailing text: "12k" stops at the k and
  // is refused.
  if (errno != 0 || *end != '\0' || v > limit) return false;
  *out = v;
  return true;
}

// A positive number, fractions allowed: ".5" and "1e3" pass, "-1", "inf" and "5s" do not. The
// first test keeps out the signs, blanks and words that strtod accepts.
bool read_seconds(const char* text, double* out) {
  if ((*text < '0' || *text > '9') && *text != '.') return false;
  errno = 0;
  char* end = nullptr;
  double v = std::strtod(text, &end);
  // Zero is refused because ScanOptions uses it for no limit.
  if (errno != 0 || *end != '\0' || !std::isfinite(v) || v <= 0) return false;
  *out = v;
  return true;
}

// Splits at the first slash and wants a whole count on both sides: "2/8" gives 2 and 8, while "2",
// "/8", "2/3/4" and "9/8" fail. After a failure *k and *n may already have been overwritten.
bool read_shard(const std::string& text, uint64_t* k, uint64_t* n) {
  size_t slash = text.find('/');
  if (slash == std::string::npos) return false;
  std::string a = text.substr(0, slash), b = text.substr(slash + 1);
  return read_count(a.c_str(), UINT64_MAX, k) && read_count(b.c_str(), UINT64_MAX, n) && *n >= 1 &&
         *k >= 1 && *k <= *n;
}

// Tags as pattern files write them: lower-case letters and digits, words
// joined by - or _.
bool valid_tag(const std::string& t) {
  // Without this test an empty tag would pass, as the loop finds no character to reject.
  if (t.empty()) return false;
  for (char c : t)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_')) return false;
  return true;
}

}  // namespace

// Writes only the options that were given, so `o` must arrive with its defaults. -p, --tag and
// --exclude-tag add to their lists; for the other options with a value, the last use wins.
ParseOutcome parse_scan_options(int argc, char** argv, ScanOptions* o, std::string* error) {
  // getopt_long keeps its position in globals: start over for every parse,
  // and keep its own messages off (ours name the subcommand).
  optind = 0;
  opterr = 0;
  bool help = false, version = false;
  for (;;) {
    int index = 0;
    // The leading colon makes a missing value come back as ':' rather than '?', so that it gets
    // its own message. GNU getopt_long also moves operands behind the options, which lets options
    // follow targets unless POSIXLY_CORRECT is set.
    const int c = getopt_long(argc, argv, ":p:f:o:j:qh", kLongOptions, &index);
    if (c == -1) break;
    // optarg is null for an option without a value, and a string must not be built from null. The
    // tests for empty below therefore catch values given as empty, as in --html= with nothing
    // after it.
    const std::string value = optarg != nullptr ? optarg : "";
    switch (c) {
      case 'p':
        if (value.empty()) {
          *error = "empty pattern path";
          return ParseOutcome::kBad;
        }
        o->pattern_paths.push_back(value);
        break;
      case 'f':
        if (value == "text") {
          o->format = OutputFormat::kText;
        } else if (value == "json") {
          o->format = OutputFormat::kJson;
        } else if (value == "ndjson") {
          o->format = OutputFormat::kNdjson;
        } else {
          *error = "unknown format '" + value + "' (text, json or ndjson)";
          return ParseOutcome::kBad;
        }
        break;
      case 'o':
        if (value.empty()) {
          *error = "empty output path";
          return ParseOutcome::kBad;
        }
        o->output = value;
        break;
      case 'j': {
        uint64_t n = 0;
        // The upper limit also makes the cast to unsigned lossless. Zero is refused because
        // ScanOptions keeps it for one thread per processor, which is the default.
        if (!read_count(value.c_str(), 4096, &n) || n == 0) {
          *error = "--threads wants a number from 1 to 4096, not '" + value + "'";
          return ParseOutcome::kBad;
        }
        o->threads = static_cast<unsigned>(n);
        break;
      }
      case 'q':
        o->quiet = true;
        break;
      case 'h':
        // Only noted here: the loop goes on, so a bad option after --help is still an error.
        help = true;
        break;
      case kScanList:
        if (value.empty()) {
          *error = "empty scan list path";
          return ParseOutcome::kBad;
        }
        o->scan_list = value;
        break;
      case kTimeout:
        if (!read_seconds(value.c_str(), &o->timeout_seconds)) {
          *error = "--timeout wants a positive number of seconds, not '" + value + "'";
          return ParseOutcome::kBad;
        }
        break;
      case kMaxFilesize:
        // read_count accepts zero and stores it, so it is tested afterwards; in ScanOptions zero
        // stands for no limit.
        if (!read_count(value.c_str(), UINT64_MAX, &o->max_filesize) || o->max_filesize == 0) {
          *error = "--max-filesize wants a positive number of bytes, not '" + value + "'";
          return ParseOutcome::kBad;
        }
        break;
      case kCount:
        o->count_only = true;
        break;
      case kProgress:
        // Shares its field with --no-progress, so the later of the two wins.
        o->progress = ProgressMode::kOn;
        break;
      case kNoProgress:
        o->progress = ProgressMode::kOff;
        break;
      case kVersion:
        version = true;
        break;
      case kShard:
        if (!read_shard(value, &o->shard_index, &o->shard_count)) {
          *error = "--shard wants K/N with 1 <= K <= N, not '" + value + "'";
          return ParseOutcome::kBad;
        }
        break;
      case kResume:
        if (value.empty()) {
          *error = "empty resume path";
          return ParseOutcome::kBad;
        }
        o->resume = value;
        break;
      case kKeepGoing:
        o->keep_going = true;
        break;
      case kTag:
      case kExcludeTag:
        if (!valid_tag(value)) {
          *error = std::string(c == kTag ? "--tag" : "--exclude-tag") + " wants a tag (lower-case letters, digits, - or _), not '" +
                   value + "'";
          return ParseOutcome::kBad;
        }
        (c == kTag ? o->tags : o->exclude_tags).push_back(value);
        break;
      case kHtml:
        if (value.empty()) {
          *error = "empty --html path";
          return ParseOutcome::kBad;
        }
        o->html = value;
        break;
      case kShow:
        if (value.empty()) {
          *error = "empty --show directory";
          return ParseOutcome::kBad;
        }
        o->show_dir = value;
        break;
      case kPictures:
        // Zero is a valid answer here, unlike for --threads and --max-filesize.
        if (!read_count(value.c_str(), 1000000, &o->pictures)) {
          *error = "--pictures wants a number from 0 to 1000000, not '" + value + "'";
          return ParseOutcome::kBad;
        }
        break;
      // The option lacking its value is the last word read, so optind - 1 finds it as typed; for a
      // cluster such as -qo that is the whole cluster.
      case ':':
        *error = std::string("option '") + argv[optind - 1] + "' needs a value";
        return ParseOutcome::kBad;
      // An optopt of 0 marks a long name that is unknown or ambiguous. It has to be ruled out
      // before strchr, which would find the string's terminating null.
      default:
        // getopt_long leaves the option's own value in optopt when a known
        // option was given a value it does not take.
        if (optopt >= 256 || (optopt != 0 && std::strchr("pfojqh", optopt) != nullptr))
          *error = std::string("option '") + argv[optind - 1] + "' takes no value";
        else if (optopt != 0)
          *error = std::string("unknown option '-") + static_cast<char>(optopt) + "'";
        else
          *error = std::string("unknown option '") + argv[optind - 1] + "'";
        return ParseOutcome::kBad;
    }
  }
  // Comes before the checks below so that --help and --version work without patterns or targets.
  // Help wins when both are given.
  if (help) return ParseOutcome::kHelp;
  if (version) return ParseOutcome::kVersion;
  // optind now stands at the first operand. Words after a lone -- end up here too, even when they
  // begin with a dash.
  for (int i = optind; i < argc; ++i) o->targets.push_back(argv[i]);
  if (o->pattern_paths.empty()) {
    *error = "no patterns given (-p PATTERNS)";
    return ParseOutcome::kBad;
  }
  // A scan list is enough by its name alone; the file has not been read yet, so a list without
  // targets is not noticed here.
  if (o->targets.empty() && o->scan_list.empty()) {
    *error = "no targets given";
    return ParseOutcome::kBad;
  }
  // The default format is text, so --resume without an explicit --format ndjson is refused.
  if (!o->resume.empty() && o->format != OutputFormat::kNdjson) {
    *error = "--resume needs --format ndjson";
    return ParseOutcome::kBad;
  }
  if (!o->resume.empty() && !o->output.empty()) {
    *error = "--resume appends to its own file; leave out --output";
    return ParseOutcome::kBad;
  }
  return ParseOutcome::kRun;
}
