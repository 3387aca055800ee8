// Checking pattern files: every mistake of a pattern, located.
//
// check_patterns reads each pattern file with the project's reader and
// condition parser (what the pattern means) and scans its text a second time
// for positions (where each statement stands), then reports every problem as
// a Diagnostic: DOT syntax errors, condition mistakes, attributes the reader
// ignores, edges it drops, patterns it refuses, metadata that does not
// validate. Patterns are also compared with each other across all the files
// given (duplicates, repeated names).
//
// Not thread-safe with respect to the process's output: while the reader and
// the parser run, standard output and standard error are redirected so that
// their own messages do not reach the user (see StreamCapture). Run it before
// starting threads that write. The results are plain values.
#ifndef VORL_PATTERN_CHECK_CHECK_H
#define VORL_PATTERN_CHECK_CHECK_H

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "pattern_check/diagnostic.h"
#include "pattern_check/metadata.h"

struct CheckOptions {
  // Every pattern must carry a `// description:` line (the project's own
  // pattern collection requires one).
  bool require_description = false;
};

// One digraph of a checked file.
struct CheckedPattern {
  std::string file;
  std::string name;  // as written (quotes kept), or empty
  int line = 0;      // of the digraph keyword
  bool has_error = false;
  PatternMetadata metadata;
};

struct CheckResult {
  std::vector<Diagnostic> diagnostics;  // sorted by file, line, column
  std::vector<CheckedPattern> patterns;  // in file order, then digraph order
  std::vector<std::string> files;        // the pattern files checked
  // Files with an error that belongs to no single pattern (unreadable, not
  // parsable as a whole): none of their patterns can be used.
  std::vector<std::string> broken_files;
  std::size_t errors() const;
  std::size_t warnings() const;
};

// The pattern files named by `paths`: a file as it is, a directory searched
// recursively for files ending in .vorlp (in name order; symbolic links to
// directories are not followed). A path that does not exist, or a directory
// without pattern files, gives an error diagnostic.
std::vector<std::string> find_pattern_files(const std::vector<std::string>& paths, std::vector<Diagnostic>& diags);

CheckResult check_patterns(const std::vector<std::string>& paths, const CheckOptions& options);

// The result as `vorl check --format json` writes it: the document of
// diagnostics_to_json with one more key, "pattern_records": [{"file",
// "pattern", "line", "has_error", "metadata"}...] (metadata as
// metadata_to_json writes it; pattern null when the digraph has no name).

std::string check_result_to_json(const CheckResult& r);

// The same over texts in memory: (file name to report, text) pairs.
CheckResult check_pattern_texts(const std::vector<std::pair<std::string, std::string>>& files,
                                const CheckOptions& options);

#endif
