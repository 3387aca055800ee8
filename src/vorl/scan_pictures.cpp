#include "vorl/scan_pictures.h"

#include <algorithm>
#include <thread>

#include "render/report_from_results.h"

std::vector<std::string> ScanPictures::draw(const Graph& graph, const FileResult& result, uint64_t target_index,
                                            unsigned threads) {
  std::vector<std::string> pictures;
  if (failed_.load()) return pictures;
  std::vector<size_t> claimed;
  for (size_t i = 0; i < result.matches.size(); ++i)
    if (quota_.claim(result.matches[i].pattern, target_index, result.matches[i].ordinal)) claimed.push_back(i);
  if (claimed.empty()) return pictures;
  pictures.resize(result.matches.size());
  // Each picture is a run of dot, seconds for a large function: the
  // threads take the claimed matches one by one.
  std::atomic<size_t> next{0};
  auto drawer = [&]() {
    for (;;) {
      const size_t k = next.fetch_add(1);
      if (k >= claimed.size() || failed_.load()) return;
      const size_t i = claimed[k];
      // Ids unique in the run (the report puts many pictures on one page)
      // and the same whatever the threads.
      GraphvizResult drawn = match_picture(graph, result.matches[i], (target_index << 32) + i);
      if (!drawn.ok) {
        std::lock_guard<std::mutex> hold(lock_);
        if (first_error_.empty()) first_error_ = drawn.error.empty() ? "Graphviz failed" : drawn.error;
        failed_ = true;
        return;
      }
      pictures[i] = std::move(drawn.output);
    }
  };
  std::vector<std::thread> helpers;
  const size_t extra = std::min<size_t>(threads > 1 ? threads - 1 : 0, claimed.size() - 1);
  for (size_t t = 0; t < extra; ++t) helpers.emplace_back(drawer);
  drawer();
  for (std::thread& h : helpers) h.join();
  return pictures;
}

std::string ScanPictures::first_error() const {
  std::lock_guard<std::mutex> hold(lock_);
  return first_error_;
}
