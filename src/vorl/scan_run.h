// The scan of a list of targets by a pool of workers, with the results
// written in the order of the list.
//
// Each worker takes the next target, largest file first, scans it (one graph
// in memory per worker) and formats its record; the calling thread writes the records in
// list order as soon as a record and all before it are ready, each in one
// piece, and draws the progress line.
#ifndef VORL_VORL_SCAN_RUN_H
#define VORL_VORL_SCAN_RUN_H

#include <cstdio>
#include <vector>

#include "vorl/pattern_set.h"
#include "vorl/record_format.h"
#include "vorl/scan_options.h"
#include "vorl/scan_pictures.h"
#include "vorl/scan_record.h"
#include "vorl/scan_report.h"
#include "vorl/targets.h"

struct RunSettings {
  OutputFormat format = OutputFormat::kText;
  FormatStyle style;
  unsigned threads = 1;
  double timeout_seconds = 0;
  uint64_t max_filesize = 0;
  bool progress = false;
  bool quiet = false;
  ScanPictures* pictures = nullptr;  // workers draw pictures of matches; null: none
  ScanReport* report = nullptr;      // given every record in list order; null: none
};

// Scans `targets` and writes their records to `out` (for json, only the
// records, comma separated; the caller writes head and tail). Adds the
// totals to `summary` and sets its time; false when the output could not be
// written.
bool run_scan(const std::vector<Target>& targets, const PatternSet& patterns, const RunSettings& settings,
              std::FILE* out, ScanSummary* summary);

#endif
