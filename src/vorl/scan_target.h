// Scanning one target: read or convert it into a test graph, match the
// pattern tree, add function context, free the graph.
//
// Thread safety: any number of workers may scan different targets with one
// PatternSet at the same time; each holds one graph at a time.
#ifndef VORL_VORL_SCAN_TARGET_H
#define VORL_VORL_SCAN_TARGET_H

#include <cstdint>

#include "vorl/pattern_set.h"
#include "vorl/scan_pictures.h"
#include "vorl/scan_record.h"
#include "vorl/targets.h"

struct TargetLimits {
  double timeout_seconds = 0;  // 0: none
  uint64_t max_filesize = 0;   // 0: none
  bool count_only = false;
  unsigned match_threads = 1;  // threads that share one target's start nodes
  ScanPictures* pictures = nullptr;  // draws pictures of the matches; null: none
  // The last target of a run: its graph is left to the end of the process,
  // which gives a large program's memory back at once, instead of being
  // freed block by block first.
  bool last_of_run = false;
};

// `target_index` is the target's place in the run's list (which matches get
// a picture depends on it).
ScanRecord scan_target(const Target& target, const PatternSet& patterns, const TargetLimits& limits,
                       uint64_t target_index = 0);

#endif
