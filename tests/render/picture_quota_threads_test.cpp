// Workers claiming pictures at the same time: whatever the interleaving, the
// earliest matches in report order are among those granted.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "render/picture_quota.h"

TEST(PictureQuotaThreads, EarliestClaimsAreGrantedUnderContention) {
  const uint64_t kPerPattern = 5;
  PictureQuota quota(kPerPattern);
  std::mutex lock;
  std::set<std::pair<uint64_t, uint64_t>> granted;
  std::vector<std::thread> workers;
  for (uint64_t w = 0; w < 8; ++w) {
    workers.emplace_back([&, w] {
      // Each worker takes the targets w, w+8, ... from the last one down, so
      // the late targets claim first.
      for (uint64_t t = 200 - 8 + w; t < 200; t -= 8) {
        for (uint64_t m = 0; m < 3; ++m) {
          if (quota.claim("p", t, m)) {
            std::lock_guard<std::mutex> g(lock);
            granted.insert({t, m});
          }
        }
        if (t < 8) break;
      }
    });
  }
  for (auto& t : workers) t.join();
  for (uint64_t k = 0; k < kPerPattern; ++k) {
    std::pair<uint64_t, uint64_t> key(k / 3, k % 3);
    EXPECT_EQ(granted.count(key), 1u) << key.first << "," << key.second;
  }
}
