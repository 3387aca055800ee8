// The check `vorl scan` runs over its pattern files before it reads any
// target, and the tag selection: which patterns the scan uses.
//
// A ScanPatternGate is built by the main thread before the workers start
// (the checker redirects the process's standard streams while it reads),
// then lent to the PatternSet as its selection. Plain state; read-only once
// built.
#ifndef VORL_VORL_SCAN_PATTERNS_GATE_H
#define VORL_VORL_SCAN_PATTERNS_GATE_H

#include <string>
#include <vector>

#include "pattern_check/check.h"
#include "pattern_check/scan_gate.h"
#include "vorl/pattern_set.h"

struct PatternChoice {
  bool keep_going = false;                 // leave broken patterns out instead of refusing
  bool quiet = false;                      // warnings of the check are not shown
  std::vector<std::string> tags;           // --tag: any of them (none given: every pattern)
  std::vector<std::string> exclude_tags;   // --exclude-tag: none of them
};

class ScanPatternGate : public PatternSelection {
 public:
  // Checks the pattern files of `paths` (as -p gives them) and decides.
  ScanPatternGate(const std::vector<std::string>& paths, const PatternChoice& choice);

  // What to write on standard error: the located diagnostics (without the
  // warnings when quiet), then the patterns left out, or the refusal.
  const std::string& message() const { return message_; }
  // Some pattern has an error and --keep-going was not given.
  bool refuses() const { return gate_.refuse; }
  // Some pattern or file was left out for its errors (counts against the
  // exit status, as a pattern that cannot be read always did).
  bool left_out_any() const { return !gate_.left_out.empty() || !gate_.left_out_files.empty(); }

  bool uses_file(const std::string& file) const override;
  bool uses_pattern(const std::string& file, const std::string& name, PatternMetadata* metadata) const override;

 private:
  PatternChoice choice_;
  CheckResult checked_;
  ScanGate gate_;
  std::string message_;
};

#endif
