// Pictures of a scan's matches, drawn by the workers while each target's
// graph still lives (the scan frees it right after matching).
//
// Which matches get one is decided by a PictureQuota, so that the first N
// matches of each pattern in report order (target order, then match order)
// always have their picture whatever the order the workers finish in.
// Thread-safe: one ScanPictures serves every worker of a run.
#ifndef VORL_VORL_SCAN_PICTURES_H
#define VORL_VORL_SCAN_PICTURES_H

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "render/picture_quota.h"
#include "results/file_result.h"

struct Graph;

class ScanPictures {
 public:
  explicit ScanPictures(uint64_t per_pattern) : quota_(per_pattern) {}
  ScanPictures(const ScanPictures&) = delete;
  ScanPictures& operator=(const ScanPictures&) = delete;

  // SVG documents parallel to result.matches (an empty text: no picture),
  // for the target at `target_index` of the run's list; empty when none is
  // drawn. Up to `threads` pictures are drawn at once (the spare threads of
  // a scan of few targets). Once Graphviz has failed, nothing more is tried.
  std::vector<std::string> draw(const Graph& graph, const FileResult& result, uint64_t target_index,
                                unsigned threads = 1);

  // Why the first picture that failed could not be drawn; empty when none did.
  std::string first_error() const;

 private:
  PictureQuota quota_;
  std::atomic<bool> failed_{false};
  mutable std::mutex lock_;
  std::string first_error_;
};

#endif
