// `vorl scan` of one target: the input is a binary when it starts like an
// ELF or PE file, and a .vorlcfg test graph otherwise, as a directory walk
// of vorl tells them apart. It is written to a file in memory (/dev/shm) and
// scanned by scan_target, on one thread, against the example patterns
// (compiled once). The record must be consistent (status and reason, counts
// adding up) and its NDJSON line must parse as one JSON object saying the
// same; the text record is made too.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <set>
#include <string>

#include "support.h"
#include "vorl/pattern_set.h"
#include "vorl/record_format.h"
#include "vorl/scan_target.h"
#include "vorl/targets.h"

namespace {

// Larger inputs add decoding and matching time, not new paths.
constexpr size_t kMaxInput = 64 * 1024;

const PatternSet* g_patterns = nullptr;
std::string g_dir;
std::string g_binary_path;
std::string g_graph_path;

void remove_files() {
  ::unlink(g_binary_path.c_str());
  ::unlink(g_graph_path.c_str());
  ::rmdir(g_dir.c_str());
}

void write_file(const std::string& path, const uint8_t* data, size_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  FUZZ_CHECK(fd >= 0);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    FUZZ_CHECK(n > 0);
    done += static_cast<size_t>(n);
  }
  FUZZ_CHECK(::close(fd) == 0);
}

bool one_line(const std::string& s) { return s.find('\n') == std::string::npos; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  quiet_library_output();
  // Each fuzzing process has its own folder: several may share a corpus.
  char dir[] = "/dev/shm/vorl-fuzz-scan-XXXXXX";
  if (::mkdtemp(dir) == nullptr) {
    std::string tmp = "/tmp/vorl-fuzz-scan-XXXXXX";
    FUZZ_CHECK(::mkdtemp(tmp.data()) != nullptr);
    g_dir = tmp;
  } else {
    g_dir = dir;
  }
  g_binary_path = g_dir + "/target";
  g_graph_path = g_dir + "/target.vorlcfg";
  std::atexit(remove_files);

  auto* patterns = new PatternSet();
  patterns->add_path(VORL_FUZZ_SCAN_PATTERNS, true);
  FUZZ_CHECK(patterns->failures() == 0 && !patterns->empty());
  g_patterns = patterns;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return -1;
  const bool binary = has_binary_magic(data, size);
  const std::string& path = binary ? g_binary_path : g_graph_path;
  write_file(path, data, size);

  Target target;
  target.path = path;
  TargetLimits limits;
  limits.match_threads = 1;
  limits.count_only = size % 3 == 0;  // both forms of the record, chosen by the input
  const ScanRecord r = scan_target(target, *g_patterns, limits);
  // Gone at once: a process ended by a signal leaves an empty folder only.
  ::unlink(path.c_str());

  FUZZ_CHECK(r.result.path == path);
  FUZZ_CHECK(r.status == RecordStatus::kScanned || r.status == RecordStatus::kFailed);
  if (r.status == RecordStatus::kFailed) {
    FUZZ_CHECK(!r.error.empty() && one_line(r.error));
    FUZZ_CHECK(r.result.count == 0 && r.result.counts.empty() && r.result.matches.empty());
  } else {
    FUZZ_CHECK(r.error.empty());
    static const std::set<std::string> kFormats = {"elf32", "elf64", "pe32", "pe32+"};
    FUZZ_CHECK(binary ? kFormats.count(r.format) == 1 : r.format == "vorlcfg");
  }
  uint64_t sum = 0;
  for (const PatternCount& c : r.result.counts) {
    FUZZ_CHECK(c.count > 0);
    sum += c.count;
  }
  FUZZ_CHECK(sum == r.result.count);
  if (limits.count_only) FUZZ_CHECK(r.result.matches.empty());
  else FUZZ_CHECK(r.result.matches.size() == r.result.count);
  for (const MatchResult& m : r.result.matches)
    for (const BoundNode& b : m.nodes) FUZZ_CHECK(b.position < b.run_length);

  FormatStyle style;
  style.count_only = limits.count_only;
  std::string line;
  append_json_record(line, r, *g_patterns, style);
  FUZZ_CHECK(one_line(line));
  nlohmann::json doc;
  try {
    doc = nlohmann::json::parse(line);
  } catch (const nlohmann::json::exception& e) {
    fuzz_check_failed(__FILE__, __LINE__, (std::string("the record does not parse: ") + e.what()).c_str());
  }
  FUZZ_CHECK(doc.is_object() && doc["type"] == "target");
  FUZZ_CHECK(doc["path"] == path);
  FUZZ_CHECK(doc["status"] == (r.status == RecordStatus::kScanned ? "scanned" : "failed"));
  FUZZ_CHECK(doc["instructions"] == r.result.instructions && doc["matches_total"] == r.result.count);
  FUZZ_CHECK(doc["counts"].is_object() && doc["counts"].size() == r.result.counts.size());
  FUZZ_CHECK(doc["matches"].is_array() && doc["matches"].size() == r.result.matches.size());
  FUZZ_CHECK(r.status == RecordStatus::kScanned ? doc["error"].is_null() : doc["error"].is_string());

  std::string text;
  append_text_record(text, r, style);
  FUZZ_CHECK(text.empty() || text.back() == '\n');
  return 0;
}
