// `vorl check` on texts in memory: the input is one pattern file, or two
// when it holds a NUL byte (the text before the first NUL is a.vorlp, the
// rest b.vorlp, so the comparisons across files run too). Every diagnostic
// must point into its file's text, the counts must agree with the list, and
// the JSON document `vorl check --format json` would write must parse and
// say the same.
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "pattern_check/check.h"
#include "support.h"

namespace {

// Larger pattern files only repeat statements.
constexpr size_t kMaxInput = 64 * 1024;

// The length of each line of `text`, lines counted from 1 (index 0 unused);
// a text ending in a line feed has an empty last line after it.
std::vector<size_t> line_lengths(const std::string& text) {
  std::vector<size_t> lengths{0};
  size_t start = 0;
  for (;;) {
    const size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      lengths.push_back(text.size() - start);
      return lengths;
    }
    lengths.push_back(end - start);
    start = end + 1;
  }
}

bool one_line(const std::string& s) { return s.find('\n') == std::string::npos; }

}  // namespace

// Present in a build with a sanitizer only.
extern "C" void __sanitizer_set_report_fd(void* fd) __attribute__((weak));

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The C streams are left as they are: the checker collects what the reader
  // and the condition parser write on descriptors 1 and 2, and quieted
  // streams would write elsewhere, so the diagnostics built from that text
  // would never be made. Nothing is written outside those captures.
  //
  // The checker points descriptor 2 at a temporary file while the reader and
  // the condition parser run; a sanitizer report made then would vanish with
  // it, so reports go to a copy of the original descriptor.
  if (__sanitizer_set_report_fd != nullptr) {
    const int fd = ::dup(2);
    if (fd >= 0) __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<intptr_t>(fd)));
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return -1;
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::vector<std::pair<std::string, std::string>> files;
  const size_t nul = input.find('\0');
  if (nul == std::string::npos) {
    files.emplace_back("a.vorlp", input);
  } else {
    files.emplace_back("a.vorlp", input.substr(0, nul));
    files.emplace_back("b.vorlp", input.substr(nul + 1));
  }
  CheckOptions options;
  options.require_description = size % 2 == 1;  // both rules, chosen by the input
  const CheckResult r = check_pattern_texts(files, options);

  FUZZ_CHECK(r.files.size() == files.size());
  std::vector<std::vector<size_t>> lengths;
  for (const auto& f : files) lengths.push_back(line_lengths(f.second));
  auto file_index = [&](const std::string& name) -> size_t {
    for (size_t i = 0; i < files.size(); ++i)
      if (files[i].first == name) return i;
    fuzz_check_failed(__FILE__, __LINE__, ("a finding in an unknown file: " + name).c_str());
  };

  size_t errors = 0;
  for (size_t i = 0; i < r.diagnostics.size(); ++i) {
    const Diagnostic& d = r.diagnostics[i];
    FUZZ_CHECK(d.severity == Severity::ERROR || d.severity == Severity::WARNING);
    if (d.severity == Severity::ERROR) ++errors;
    FUZZ_CHECK(!d.message.empty());
    FUZZ_CHECK(one_line(d.message) && one_line(d.hint));
    const std::vector<size_t>& lines = lengths[file_index(d.file)];
    if (d.line == 0) {
      FUZZ_CHECK(d.column == 0);
    } else {
      FUZZ_CHECK(d.line >= 1 && static_cast<size_t>(d.line) < lines.size());
      // One past the last byte is where a missing token would stand.
      FUZZ_CHECK(d.column >= 1 && static_cast<size_t>(d.column) <= lines[d.line] + 1);
    }
    if (i > 0) {
      const Diagnostic& p = r.diagnostics[i - 1];
      if (p.file == d.file) FUZZ_CHECK(p.line < d.line || (p.line == d.line && p.column <= d.column));
      else FUZZ_CHECK(file_index(p.file) < file_index(d.file));
    }
  }
  FUZZ_CHECK(r.errors() == errors && r.warnings() == r.diagnostics.size() - errors);
  for (const CheckedPattern& p : r.patterns) {
    const std::vector<size_t>& lines = lengths[file_index(p.file)];
    FUZZ_CHECK(p.line >= 1 && static_cast<size_t>(p.line) < lines.size());
  }
  for (const std::string& f : r.broken_files) (void)file_index(f);

  const std::string text = check_result_to_json(r);
  FUZZ_CHECK(!text.empty() && text.back() == '\n');
  nlohmann::json doc;
  try {
    doc = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    fuzz_check_failed(__FILE__, __LINE__, (std::string("the JSON document does not parse: ") + e.what()).c_str());
  }
  FUZZ_CHECK(doc.is_object());
  FUZZ_CHECK(doc["diagnostics"].is_array() && doc["diagnostics"].size() == r.diagnostics.size());
  FUZZ_CHECK(doc["errors"] == errors && doc["warnings"] == r.diagnostics.size() - errors);
  FUZZ_CHECK(doc["files"] == files.size());
  FUZZ_CHECK(doc["pattern_records"].is_array() && doc["pattern_records"].size() == r.patterns.size());
  for (size_t i = 0; i < r.diagnostics.size(); ++i) {
    const nlohmann::json& d = doc["diagnostics"][i];
    FUZZ_CHECK(d["line"] == r.diagnostics[i].line && d["column"] == r.diagnostics[i].column);
    FUZZ_CHECK(d["severity"] == (r.diagnostics[i].severity == Severity::ERROR ? "error" : "warning"));
  }
  return 0;
}
