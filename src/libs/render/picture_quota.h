// PictureQuota: which matches of a parallel scan get a picture drawn.
//
// The report shows pictures for the first N matches of each pattern in
// report order (target order, then match order), but workers finish targets
// in any order. A worker asks claim() before drawing; a claim is granted
// while fewer than N claims of that pattern are held, or when it comes
// earlier in report order than the latest one held, which is then given up.
// So the N earliest matches are always among those drawn, whatever the
// order of the workers, and at most a few pictures are drawn in vain (the
// report writer keeps the first N it is given and drops the others).
//
// Thread-safe: any number of workers may claim at the same time.
#ifndef VORL_RENDER_PICTURE_QUOTA_H
#define VORL_RENDER_PICTURE_QUOTA_H

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>

class PictureQuota {
 public:
  explicit PictureQuota(uint64_t per_pattern) : per_pattern_(per_pattern) {}

  // Whether the match number `match_index` of `pattern` in the target at
  // `target_index` should get its picture.
  bool claim(const std::string& pattern, uint64_t target_index, uint64_t match_index);

 private:
  uint64_t per_pattern_;
  std::mutex lock_;
  std::map<std::string, std::set<std::pair<uint64_t, uint64_t>>> held_;
};

#endif
