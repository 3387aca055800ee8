/*
 * Turns the result of a check into a decision about a scan: whether it may run, which patterns and
 * files it leaves out, and what to tell the user. gate_scan_patterns builds that gate first, and
 * left_out_of_scan then answers for single patterns from its lists. find_metadata and
 * selected_by_tags work without the gate, to look up a pattern's record and choose by its tags.
 */
#include "pattern_check/scan_gate.h"

#include <algorithm>
#include <filesystem>

namespace {

// Compares the paths as text, without asking the file system: "./a.dot" equals "a.dot", but a
// relative path does not equal the absolute path of the same file.
bool same_file(const std::string& a, const std::string& b) {
  return a == b ||
         std::filesystem::path(a).lexically_normal() == std::filesystem::path(b).lexically_normal();
}

}  // namespace

ScanGate gate_scan_patterns(const CheckResult& checked, bool keep_going) {
  ScanGate gate;
  for (const Diagnostic& d : checked.diagnostics) gate.message += format_diagnostic(d);
  std::size_t broken = 0;
  for (const CheckedPattern& p : checked.patterns) {
    if (!p.has_error) continue;
    // Counted in both modes, but listed in left_out only when the scan goes on.
    ++broken;
    if (keep_going) {
      gate.left_out.push_back(p);
      gate.message += "vorl scan: pattern " + (p.name.empty() ? std::string("(unnamed)") : p.name) + " (" + p.file +
                      ":" + std::to_string(p.line) + ") has errors and is left out\n";
    }
  }
  // Files that yielded no pattern at all but have an error (missing,
  // unreadable, empty) count as broken too.
  for (const Diagnostic& d : checked.diagnostics) {
    if (d.severity != Severity::ERROR) continue;
    const bool has_patterns = std::any_of(checked.patterns.begin(), checked.patterns.end(),
                                          [&](const CheckedPattern& p) { return p.file == d.file; });
    // The patterns of such a file were already judged one by one above.
    if (has_patterns) continue;
    // Several errors in one file count once.
    if (std::find(gate.left_out_files.begin(), gate.left_out_files.end(), d.file) != gate.left_out_files.end())
      continue;
    gate.left_out_files.push_back(d.file);
    ++broken;
    if (keep_going) gate.message += "vorl scan: " + d.file + " gives no usable pattern and is left out\n";
  }
  // These files join the list after the counting, so they do not change the number in the refusal
  // message.
  for (const std::string& f : checked.broken_files)
    if (std::find(gate.left_out_files.begin(), gate.left_out_files.end(), f) == gate.left_out_files.end())
      gate.left_out_files.push_back(f);
  if (broken > 0 && !keep_going) {
    gate.refuse = true;
    gate.message += "vorl scan: " + std::to_string(broken) + (broken == 1 ? " pattern has" : " patterns have") +
                    " errors; not scanning (fix them, see vorl check, or give --keep-going to leave them out)\n";
  }
  return gate;
}

// A left-out file excludes all its patterns whatever their names; otherwise both name and file
// must match.
bool left_out_of_scan(const ScanGate& gate, const std::string& file, const std::string& name) {
  if (std::any_of(gate.left_out_files.begin(), gate.left_out_files.end(),
                  [&](const std::string& f) { return same_file(f, file); }))
    return true;
  return std::any_of(gate.left_out.begin(), gate.left_out.end(),
                     [&](const CheckedPattern& p) { return p.name == name && same_file(p.file, file); });
}

// The pointer leads into `checked` and is good only while its patterns stay in place. The first
// match wins when a name is repeated in a file, and null means no match.
const PatternMetadata* find_metadata(const CheckResult& checked, const std::string& file, const std::string& name) {
  for (const CheckedPattern& p : checked.patterns)
    if (p.name == name && same_file(p.file, file)) return &p.metadata;
  return nullptr;
}

// Unwanted tags win: a pattern tagged a and b is rejected when a is wanted and b unwanted. With no
// wanted tags, everything not rejected is selected, untagged patterns included.
bool selected_by_tags(const PatternMetadata& m, const std::vector<std::string>& wanted,
                      const std::vector<std::string>& unwanted) {
  for (const std::string& t : unwanted)
    if (has_tag(m, t)) return false;
  if (wanted.empty()) return true;
  for (const std::string& t : wanted)
    if (has_tag(m, t)) return true;
  return false;
}
