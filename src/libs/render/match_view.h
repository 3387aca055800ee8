// MatchView: what the pictures and the report need to know of one match,
// independent of the matcher's result types.
//
// The bound nodes point into the test graph the match was found in and are
// not owned: a MatchView is drawn while that graph lives. Plain value.
#ifndef VORL_RENDER_MATCH_VIEW_H
#define VORL_RENDER_MATCH_VIEW_H

#include <string>
#include <utility>
#include <vector>

struct GraphNode;

struct MatchView {
  std::string pattern;                 // the pattern graph's name
  std::string description;             // from the pattern's metadata, may be empty
  std::vector<std::string> tags;       // likewise
  // (getid name, bound instruction), in the order the matcher lists them;
  // a name bound to a repeated node appears once per instruction.
  std::vector<std::pair<std::string, const GraphNode*>> bound;
};

#endif
