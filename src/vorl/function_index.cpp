/*
 * Maps addresses to function names. Starts and ranges are collected in the order given, then
 * finish() sorts them and drops duplicates; lookups binary-search that order, so finish() must run
 * after the last of them is added and before the first lookup. Exact entries are kept apart and
 * take precedence.
 */
#include "vorl/function_index.h"

#include <algorithm>

void FunctionIndex::add_start(uint64_t start, std::string name) { starts_.push_back({start, std::move(name), 0}); }

void FunctionIndex::add_range(uint64_t start, uint64_t size, std::string name) {
  starts_.push_back({start, std::move(name), size});
}

void FunctionIndex::add_exact(uint64_t address, std::string name, bool has_offset, uint64_t offset) {
  FunctionPlace p;
  p.name = std::move(name);
  p.has_offset = has_offset;
  p.offset = offset;
  exact_.emplace(address, std::move(p));
}

void FunctionIndex::finish() {
  // At one address the first name given wins (a symbol over an alias found later).
  std::stable_sort(starts_.begin(), starts_.end(),
                   [](const Start& a, const Start& b) { return a.address < b.address; });
  starts_.erase(std::unique(starts_.begin(), starts_.end(),
                            [](const Start& a, const Start& b) { return a.address == b.address; }),
                starts_.end());
}

bool FunctionIndex::place_of(uint64_t address, FunctionPlace* out) const {
  auto e = exact_.find(address);
  if (e != exact_.end()) {
    *out = e->second;
    return true;
  }
  auto it = std::upper_bound(starts_.begin(), starts_.end(), address,
                             [](uint64_t a, const Start& s) { return a < s.address; });
  if (it == starts_.begin()) return false;
  --it;
  // Size 0 means no known end, so such a function reaches to the next start. One of 0x20 bytes at
  // 0x1000 covers 0x101f but not 0x1020.
  if (it->size != 0 && address - it->address >= it->size) return false;
  out->name = it->name;
  out->has_offset = true;
  out->offset = address - it->address;
  return true;
}
