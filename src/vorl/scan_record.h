// What the scan of one target produced: its results, or why there are none.
#ifndef VORL_VORL_SCAN_RECORD_H
#define VORL_VORL_SCAN_RECORD_H

#include <cstdint>
#include <string>
#include <vector>

#include "results/file_result.h"

enum class RecordStatus {
  kScanned,  // matched to the end
  kFailed,   // unreadable, malformed, vanished, timed out: counts against the exit status
  kSkipped,  // left out by a limit the user set (--max-filesize)
};

struct ScanRecord {
  FileResult result;      // result.path is the target's path as given or found
  std::string format;     // "elf32", "elf64", "pe32", "pe32+", "vorlcfg"; empty when not known
  RecordStatus status = RecordStatus::kScanned;
  std::string error;      // the reason, when not scanned
  double seconds = 0;
  // Warnings the graph reader wrote while reading a .vorlcfg target: the
  // graph it recovered may lack nodes or edges of the file.
  uint64_t reader_warnings = 0;
  // SVG pictures parallel to result.matches (empty texts: none), drawn for
  // --html and --show; empty when none was drawn.
  std::vector<std::string> pictures;
};

// Totals over the records written by one run.
struct ScanSummary {
  uint64_t targets = 0;
  uint64_t scanned = 0;
  uint64_t failed = 0;
  uint64_t skipped = 0;
  uint64_t matches = 0;
  uint64_t instructions = 0;
  double seconds = 0;

  void add(const ScanRecord& r) {
    ++targets;
    if (r.status == RecordStatus::kScanned) ++scanned;
    if (r.status == RecordStatus::kFailed) ++failed;
    if (r.status == RecordStatus::kSkipped) ++skipped;
    matches += r.result.count;
    instructions += r.result.instructions;
  }
};

#endif
