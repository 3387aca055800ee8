#include "vorl/scan_pictures.h"

#include "render/report_from_results.h"

std::vector<std::string> ScanPictures::draw(const Graph& graph, const FileResult& result, uint64_t target_index) {
  std::vector<std::string> pictures;
  for (size_t i = 0; i < result.matches.size(); ++i) {
    if (failed_.load()) break;
    const MatchResult& m = result.matches[i];
    if (!quota_.claim(m.pattern, target_index, m.ordinal)) continue;
    // Ids unique in the run: the report puts many pictures on one page.
    GraphvizResult drawn = match_picture(graph, m, ++next_id_);
    if (!drawn.ok) {
      std::lock_guard<std::mutex> hold(lock_);
      if (first_error_.empty()) first_error_ = drawn.error.empty() ? "Graphviz failed" : drawn.error;
      failed_ = true;
      break;
    }
    if (pictures.empty()) pictures.resize(result.matches.size());
    pictures[i] = std::move(drawn.output);
  }
  return pictures;
}

std::string ScanPictures::first_error() const {
  std::lock_guard<std::mutex> hold(lock_);
  return first_error_;
}
