// Turning the matchers' results into FileResult values.
//
// Thread safety: every function works on its arguments alone; any number of
// threads may call them on different graphs, also with one pattern tree.
#ifndef VORL_RESULTS_MATCH_RESULTS_H
#define VORL_RESULTS_MATCH_RESULTS_H

#include <cstdint>
#include <functional>
#include <string>

#include "Traversal/Match.h"
#include "results/file_result.h"

struct Graph;
class ParcoursNode;

// Which matches a producer keeps in FileResult::matches.
enum class KeptMatches {
  kNone,    // counts only
  kListed,  // the matches that bind at least one listed node
  kAll,     // every match, also those that list nothing
};

// The value of a tree-matcher result on `test`; `result` is emptied. Start
// nodes are not known from it.
FileResult tree_file_result(std::string path, const Graph& test, TreeResult& result, KeptMatches kept);

// The same for a count-only tree result: the counts, no matches.
FileResult tree_count_result(std::string path, const Graph& test, const TreeCounts& counts);

// The value of a single-traversal result: one unnamed pattern, the matches
// numbered in the order they were kept; `result` is emptied.
FileResult single_file_result(std::string path, const Graph& test, ParcoursResult& result);

// Asked every few thousand start nodes; returning true stops the matching
// early (the result then holds what was found before).
using StopRequest = std::function<bool()>;

// Matches `tree` on `test` as ParcoursNode::match_graph does, with the same
// matches in the same order, and records for each match the node where the
// pattern's root matched. `threads` threads share the start nodes (the
// result does not depend on their number); `stop` may then be asked from
// any of them. Returns false when `stop` ended it early.
bool match_tree_located(const ParcoursNode& tree, const Graph& test, uint64_t max_nodes, bool check_labels,
                        bool get_ids, KeptMatches kept, const StopRequest& stop, FileResult* out,
                        unsigned threads = 1);

// Fills the function of every match (from its start node) and bound node
// through `place_of(node_index, &place)`, while `test` is alive.
using PlaceLookup = std::function<bool(uint64_t node_index, FunctionPlace* place)>;
void add_function_context(FileResult* result, const PlaceLookup& place_of);

#endif
