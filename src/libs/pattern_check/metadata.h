// Pattern metadata: the `// key: value` comment lines written directly
// before a digraph (only blank lines or other comments between). vorl-match
// skips them as comments; `vorl check` validates them and `vorl scan`
// reports and filters by them.
//
// The keys (names fixed by the file-format contract shared by the project's
// programs): description (required for the project's own patterns),
// tags (comma separated lower-case words with - or _), author,
// reference (repeatable), severity (info, low, medium or high),
// false-positives, limits, arch (comma separated: x86, x86-64). A comment
// line of two or more blanks after `//` continues the value of the key line
// above it. Plain values; the functions keep no state and may run on any
// thread.
#ifndef VORL_PATTERN_CHECK_METADATA_H
#define VORL_PATTERN_CHECK_METADATA_H

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pattern_check/diagnostic.h"

struct PatternMetadata {
  std::string file;
  std::string pattern;  // the digraph's name as written (quotes kept), or empty
  int line = 0;         // the line of the digraph keyword
  int block_line = 0;   // the first line of the comments above it (or `line`)
  std::string description;
  std::vector<std::string> tags;
  std::string author;
  std::vector<std::string> references;
  std::string severity;  // empty when not given
  std::string false_positives;
  std::string limits;
  std::vector<std::string> arch;
  // Keys outside the list above, in writing order (kept, but warned about).
  std::vector<std::pair<std::string, std::string>> other;
};

// The metadata of every digraph keyword of `text`, in file order (one record
// per digraph, empty when it has no metadata). Problems are appended to
// `diags` when it is given; with `require_description` a digraph without a
// description is an error.
std::vector<PatternMetadata> parse_pattern_metadata(const std::string& file, std::string_view text,
                                                    std::vector<Diagnostic>* diags,
                                                    bool require_description = false);

// The same for the file at `path`; false (and a diagnostic) when it cannot
// be read.
bool read_pattern_metadata(const std::string& path, std::vector<PatternMetadata>& out,
                           std::vector<Diagnostic>* diags);

// Whether the pattern carries `tag` (compared exactly; tags are lower-case).
bool has_tag(const PatternMetadata& m, const std::string& tag);

// The record as a JSON object: {"description", "tags", "author",
// "references", "severity", "false_positives", "limits", "arch"}; texts
// absent are null, lists absent are [].
std::string metadata_to_json(const PatternMetadata& m);

#endif
