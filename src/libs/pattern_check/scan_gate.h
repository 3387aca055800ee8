// What `vorl scan` does with the check of its patterns before it scans: the
// decision to refuse or to go on without the broken patterns, and what to
// tell the user. Plain values; no state.
#ifndef VORL_PATTERN_CHECK_SCAN_GATE_H
#define VORL_PATTERN_CHECK_SCAN_GATE_H

#include <string>
#include <vector>

#include "pattern_check/check.h"

struct ScanGate {
  // Some pattern has an error and --keep-going was not given: do not scan.
  bool refuse = false;
  // The patterns to leave out (with --keep-going): file and name as written.
  std::vector<CheckedPattern> left_out;
  // Files none of whose patterns can be used (unreadable, not parsable).
  std::vector<std::string> left_out_files;
  // For standard error: every diagnostic (format_diagnostic), then one line
  // per pattern left out, or the refusal. Empty when all is clean.
  std::string message;
};

ScanGate gate_scan_patterns(const CheckResult& checked, bool keep_going);

// Whether the scan leaves out the graph named `name` read from `file`.
// Paths are compared in their lexically normal form ("a//b.vorlp" is
// "a/b.vorlp"), so the scan may spell them as its own walk does.
bool left_out_of_scan(const ScanGate& gate, const std::string& file, const std::string& name);

// The metadata of the first pattern named `name` in `file` (paths compared
// as above), or null.
const PatternMetadata* find_metadata(const CheckResult& checked, const std::string& file, const std::string& name);

// Tag selection of --tag (any of `wanted`, when given) and --exclude-tag
// (none of `unwanted`).
bool selected_by_tags(const PatternMetadata& m, const std::vector<std::string>& wanted,
                      const std::vector<std::string>& unwanted);

#endif
