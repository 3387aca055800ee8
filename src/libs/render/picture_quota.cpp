/*
 * Keeps, for each pattern, a sorted set of the earliest (target, match) pairs claimed so far,
 * changed only under the lock.
 */
#include "render/picture_quota.h"

bool PictureQuota::claim(const std::string& pattern, uint64_t target_index, uint64_t match_index) {
  // With a quota of zero the set would stay empty, and there would be no last element to compare
  // with.
  if (per_pattern_ == 0) return false;
  std::lock_guard<std::mutex> guard(lock_);
  auto& held = held_[pattern];
  std::pair<uint64_t, uint64_t> key(target_index, match_index);
  if (held.size() < per_pattern_) {
    held.insert(key);
    return true;
  }
  auto last = std::prev(held.end());
  if (key < *last) {
    held.erase(last);
    held.insert(key);
    return true;
  }
  return false;
}
