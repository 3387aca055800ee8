// The DOT text of a pattern graph, for reviewing patterns.
//
// One box per pattern node: its identifier, its condition (condition_text),
// repetition bounds, child and father bounds, the root marker and the getid
// name (filled); edges carry their child number, "*" when the node's
// children were given with a wildcard number.
//
// Pure function of the graph; the text is valid input for Graphviz.
#ifndef VORL_RENDER_PATTERN_DOT_H
#define VORL_RENDER_PATTERN_DOT_H

#include <string>
#include <vector>

struct Graph;

struct PatternDotOptions {
  std::string description;  // shown under the name when not empty
  std::vector<std::string> tags;
  std::string id_prefix = "p_";
};

std::string pattern_dot(const Graph& pattern, const PatternDotOptions& options);

struct ConditionNode;
struct NodeInfo;

// A condition tree in the condition language's own words, e.g.
// "opcode is 'xor' and not ( arg1 is _arg2 )"; trees deeper than 64 levels
// are cut short with "...".
std::string condition_text(const ConditionNode* cn, const NodeInfo* pattern);

// The lines a pattern node's box shows, without markup (also for tests and
// text output): "cond: ...", "repeat: 0..4 lazy", "getid: x", ...
std::vector<std::string> pattern_node_lines(const Graph& pattern, size_t node_index);

#endif
