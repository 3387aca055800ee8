// FunctionIndex: which function holds an address, for the context of matches.
//
// Filled from the functions a target names (symbols, the `function` and
// `offset` attributes of graph nodes) and asked after matching. Ownership:
// a plain value. Thread safety: built by one thread, then only read.
#ifndef VORL_VORL_FUNCTION_INDEX_H
#define VORL_VORL_FUNCTION_INDEX_H

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "results/file_result.h"

class FunctionIndex {
 public:
  // A function that starts at `start`; an address belongs to the function
  // with the nearest start at or below it.
  void add_start(uint64_t start, std::string name);

  // A function of known size: addresses at or past start + size are not in
  // it (nor in an earlier function).
  void add_range(uint64_t start, uint64_t size, std::string name);

  // What a graph node says about itself: exact, and preferred over starts.
  // The first given for an address stays, as the reader keeps the first
  // statement of a node.
  void add_exact(uint64_t address, std::string name, bool has_offset, uint64_t offset);

  // Sorts what was added; call once before place_of.
  void finish();

  bool place_of(uint64_t address, FunctionPlace* out) const;
  bool empty() const { return starts_.empty() && exact_.empty(); }

 private:
  struct Start {
    uint64_t address;
    std::string name;
    uint64_t size;  // 0: up to the next start
  };
  std::vector<Start> starts_;
  std::unordered_map<uint64_t, FunctionPlace> exact_;
};

#endif
