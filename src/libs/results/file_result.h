// FileResult: what matching one target found, as a value.
//
// The matchers return maps of pattern nodes to test nodes that point into the
// test graph; a FileResult copies out what any report needs (names, counts,
// addresses, instruction texts, function context), so it stays valid after
// the graph is freed and can be handed to whichever formatter writes it: the
// text report of vorl-match, the text, JSON and NDJSON records of vorl scan.
//
// Ownership: plain values, owned by the holder. Thread safety: none needed;
// a result is built by one thread and may then be moved to another.
#ifndef VORL_RESULTS_FILE_RESULT_H
#define VORL_RESULTS_FILE_RESULT_H

#include <cstdint>
#include <string>
#include <vector>

// Where an instruction sits in the program: the function holding it and the
// distance from the function's first byte. Empty name: not known.
struct FunctionPlace {
  std::string name;
  bool has_offset = false;
  uint64_t offset = 0;

  bool known() const { return !name.empty(); }
};

// One test node bound to a listed pattern node.
struct BoundNode {
  // The identifier the match lists it under: the pattern node's getid text,
  // or its instruction text when every bound node is listed.
  std::string name;
  // Place in the run of nodes bound under `name` (a repeated pattern node
  // binds a chain), and the length of that run.
  uint32_t position = 0;
  uint32_t run_length = 1;
  bool has_address = false;
  uint64_t address = 0;
  std::string inst;
  // Position of the node in its test graph; only meaningful while the graph
  // the result was made from is alive.
  uint64_t node_index = 0;
  FunctionPlace function;
};

// One match of one pattern.
struct MatchResult {
  // The pattern's name (empty with the single-traversal matcher).
  std::string pattern;
  // 1-based number of the match among its pattern's matches, counting the
  // matches that list no node too; the text report numbers by it.
  uint64_t ordinal = 0;
  // The test node where the pattern's root matched, when the producer knew
  // it, and the function holding it.
  bool has_start = false;
  uint64_t start_index = 0;
  bool start_has_address = false;
  uint64_t start_address = 0;
  std::string start_inst;
  FunctionPlace function;
  // In the identifiers' byte-wise order, each run first node first.
  std::vector<BoundNode> nodes;
};

struct PatternCount {
  std::string pattern;
  uint64_t count = 0;
};

struct FileResult {
  std::string path;
  uint64_t instructions = 0;
  // Sum of the counts.
  uint64_t count = 0;
  // Patterns with at least one match, in byte-wise name order.
  std::vector<PatternCount> counts;
  // Grouped by pattern in the order of `counts`; within a pattern in
  // start-node order, then in the pattern tree's pre-order. Which matches are
  // kept depends on the producer (see match_results.h).
  std::vector<MatchResult> matches;
};

#endif
