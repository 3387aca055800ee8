// Parcours: the compiled form of one pattern graph, a word of letters
// written by one depth-first walk from the pattern's root, and the
// single-traversal matcher that replays it from every node of a test graph.
//
// Ownership: make_parcours returns a Parcours owned by the caller, who gives
// it back with free(true) (letters too) or free(false) (when the letters
// were handed over to a ParcoursNode tree). Letters borrow the pattern
// graph's NodeInfo records and hold references on its condition trees, so
// the pattern graph must stay alive while the Parcours is matched or dumped.
//
// Thread safety: a finished Parcours is only read by match_graph, match_from
// and toString; any number of threads may run them on one Parcours at once,
// each on its own test graph. All search state lives in the call.
#ifndef VORL_TRAVERSAL_PARCOURS_H
#define VORL_TRAVERSAL_PARCOURS_H

#include <cstdint>
#include <string>
#include <vector>

#include "Traversal/Match.h"
#include "Traversal/MotParcours.h"

struct Graph;
struct GraphNode;
struct ConditionNode;

class Parcours {
 public:
  // The walk reached every node of the pattern graph.
  bool complete = false;
  // Number of letters.
  uint64_t size = 0;
  // The word, in walk order (owned until handed to a tree).
  std::vector<MotParcours*> letters;
  // The pattern graph's name; the pattern's name in tree results.
  std::string name;

  // Adds `m` at the end of the word. A letter of any type other than
  // TYPE_M1/TYPE_M2 stops the program on an assertion.
  void append(MotParcours* m);

  // Frees the Parcours; with `free_letters` also every letter (releasing
  // their conditions).
  void free(bool free_letters);

  // The texts of all letters, each followed by one space.
  std::string toString() const;

  // Tries every node of `test` as the image of the pattern's root.
  // `max_nodes` must be at least the pattern's node count (0 is fatal when
  // the test graph has any node). With `find_all` off the search stops at
  // the first match.
  ParcoursResult match_graph(const Graph* test, uint64_t max_nodes, bool check_labels,
                             bool find_all, bool get_ids, bool print_all) const;

  // One attempt from the node at position `start` of `test`. Returns whether
  // the word matched; `*match` receives the attempt's Match in both cases.
  bool match_from(const Graph* test, uint64_t start, uint64_t max_nodes, bool check_labels,
                  bool get_ids, bool print_all, Match* match) const;
};

// Compiles `pattern` from the node at position `root_index` of its node
// array; `max_nodes` is the pattern's node count. A graph without nodes (or
// a position outside it) gives an empty, incomplete word.
Parcours* make_parcours(Graph* pattern, uint64_t root_index, uint64_t max_nodes);

// The condition of the new_node letter of pattern node `node` (one reference
// held by the caller): the node's own condition, or, for a lazily repeated
// node with a successor, that condition combined with "not" of the
// successor's condition bound to the successor's record.
ConditionNode* letter_condition(GraphNode* node);

#endif
