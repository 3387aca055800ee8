// The command line of `vorl scan`.
#ifndef VORL_VORL_SCAN_OPTIONS_H
#define VORL_VORL_SCAN_OPTIONS_H

#include <cstdint>
#include <string>
#include <vector>

enum class OutputFormat { kText, kJson, kNdjson };
enum class ProgressMode { kAuto, kOn, kOff };

struct ScanOptions {
  std::vector<std::string> pattern_paths;  // -p, in command-line order
  std::vector<std::string> targets;        // operands, in order
  std::string scan_list;                   // --scan-list FILE ("-": standard input); empty: none
  OutputFormat format = OutputFormat::kText;
  std::string output;                      // -o FILE; empty: standard output
  unsigned threads = 0;                    // -j N; 0: one per processor
  double timeout_seconds = 0;              // 0: no limit
  uint64_t max_filesize = 0;               // 0: no limit
  bool count_only = false;
  ProgressMode progress = ProgressMode::kAuto;
  bool quiet = false;
  // --shard K/N: 0/0 when not sharded.
  uint64_t shard_index = 0;
  uint64_t shard_count = 0;
  std::string resume;                      // --resume FILE; empty: none
  bool keep_going = false;                 // leave patterns with errors out instead of refusing
  std::vector<std::string> tags;           // --tag, repeatable
  std::vector<std::string> exclude_tags;   // --exclude-tag, repeatable
  std::string html;                        // --html FILE; empty: no report
  std::string show_dir;                    // --show DIR; empty: no picture files
  uint64_t pictures = 3;                   // --pictures N: per pattern, in target order
};

enum class ParseOutcome { kRun, kHelp, kVersion, kBad };

// Reads argv[1..] (argv[0] is the subcommand's name). On kBad, `error` holds
// the one-line reason.
ParseOutcome parse_scan_options(int argc, char** argv, ScanOptions* options, std::string* error);

// The --help text.
extern const char kScanUsage[];

#endif
