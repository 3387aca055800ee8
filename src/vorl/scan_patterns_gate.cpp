#include "vorl/scan_patterns_gate.h"

#include <algorithm>
#include <filesystem>

ScanPatternGate::ScanPatternGate(const std::vector<std::string>& paths, const PatternChoice& choice)
    : choice_(choice), checked_(check_patterns(paths, {})), gate_(gate_scan_patterns(checked_, choice.keep_going)) {
  message_ = gate_.message;
  if (!choice_.quiet) return;
  // The gate's message starts with every diagnostic, in order; quiet keeps
  // the errors of it and the gate's own lines after it.
  std::size_t diagnostics_length = 0;
  std::string errors;
  for (const Diagnostic& d : checked_.diagnostics) {
    const std::string text = format_diagnostic(d);
    diagnostics_length += text.size();
    if (d.severity == Severity::ERROR) errors += text;
  }
  message_ = errors + message_.substr(std::min(diagnostics_length, message_.size()));
}

bool ScanPatternGate::uses_file(const std::string& file) const {
  // Spelled as the check's own walk may spell it ("a//b.vorlp").
  const std::filesystem::path normal = std::filesystem::path(file).lexically_normal();
  auto same = [&](const std::string& f) { return f == file || std::filesystem::path(f).lexically_normal() == normal; };
  if (std::any_of(gate_.left_out_files.begin(), gate_.left_out_files.end(), same)) return false;
  // A file none of whose patterns is used is not read at all, so the
  // reader's own messages about it (the check has said it better) stay away.
  bool any = false;
  for (const CheckedPattern& p : checked_.patterns) {
    if (!same(p.file)) continue;
    PatternMetadata unused;
    if (uses_pattern(p.file, p.name, &unused)) return true;
    any = true;
  }
  return !any;
}

bool ScanPatternGate::uses_pattern(const std::string& file, const std::string& name,
                                   PatternMetadata* metadata) const {
  if (left_out_of_scan(gate_, file, name)) return false;
  const PatternMetadata* found = find_metadata(checked_, file, name);
  const PatternMetadata none;
  if (!selected_by_tags(found != nullptr ? *found : none, choice_.tags, choice_.exclude_tags)) return false;
  if (found != nullptr) *metadata = *found;
  return true;
}
