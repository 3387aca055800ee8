// The results of the matchers.
//
// A Match is what one successful attempt found: for each listed pattern node,
// the identifier under which it is reported (its "getid" text, or its
// instruction text when every bound node is listed) and the test nodes bound
// to it, in chain order. Keys are ordered byte-wise (std::string compares
// as unsigned bytes), which is the order the report prints them in.
//
// Ownership: results are plain values owned by whoever holds them; the lists
// point into the test graph without owning it, so a result must be printed
// before the test graph is freed. Destroying a result (or calling free())
// frees every Match and list in it.
//
// Thread safety: a result belongs to the thread that obtained it.
#ifndef VORL_TRAVERSAL_MATCH_H
#define VORL_TRAVERSAL_MATCH_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct GraphNode;

// The test nodes bound to one pattern node, first of the chain first.
using MatchList = std::vector<const GraphNode*>;

// One match: identifier text -> bound test nodes.
using Match = std::map<std::string, MatchList>;

// Result of the single-traversal matcher (Parcours::match_graph).
struct ParcoursResult {
  // Start nodes from which the word matched (with find_all off: 0 or 1).
  uint64_t count = 0;
  // One Match per successful start node, in start-node order; only kept
  // when ids were asked for and the Match lists at least one node.
  std::vector<Match> matches;

  void free() {
    matches.clear();
    matches.shrink_to_fit();
  }
};

// Pattern name -> its matches, in start-node order and then tree pre-order.
// Patterns with the same name share one list.
using TreeMatches = std::map<std::string, std::vector<Match>>;

// Result of the tree matcher (ParcoursNode::match_graph).
struct TreeResult {
  // Total number of matches: the sum of the list lengths of by_pattern.
  uint64_t count = 0;
  // Every match is listed, also the empty ones (ids off, or nothing listed).
  TreeMatches by_pattern;

  void free() {
    by_pattern.clear();
    count = 0;
  }
};

// Result of the tree matcher when only counts are asked for
// (ParcoursNode::count_graph): what match_graph gives without ids, reduced to
// the lengths of its lists.
struct TreeCounts {
  // The sum of by_pattern's counts.
  uint64_t count = 0;
  // Pattern name -> its number of matches; only names with matches.
  std::map<std::string, uint64_t> by_pattern;
};

// Appends every list of `source` to the list of the same name in
// `destination` (inserting names that are new), in key order, and empties
// `source`.
void merge_tree_matches(TreeMatches& destination, TreeMatches& source);

#endif
