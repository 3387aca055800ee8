// MotParcours: one letter of a compiled pattern.
//
// A letter says one step of the replay of a pattern against a test graph:
// start at the pattern's root (TYPE_M1); follow child 1 or 2 of the current
// node to a pattern node not seen before, or to one already bound (TYPE_M2
// edge letters); or go back to a node already bound without following an
// edge (TYPE_M2 return letters). Pattern nodes are numbered 1, 2, 3, ... in
// the order the compiling walk first reached them.
//
// Ownership: a letter made by make_parcours borrows the pattern node's
// NodeInfo (the pattern graph must outlive the letter's use in matching and
// dumping); a letter made by copy() owns a fresh copy of it. A new_node
// letter always holds one counted reference on its condition. free()
// releases that reference, frees an owned NodeInfo and the letter.
//
// Thread safety: a finished letter is never written again; match_node and
// toString only read, so any number of threads may use one letter at once.
#ifndef VORL_TRAVERSAL_MOTPARCOURS_H
#define VORL_TRAVERSAL_MOTPARCOURS_H

#include <cstdint>
#include <string>

#include "Traversal/Match.h"

struct ConditionNode;
struct GraphNode;
struct NodeInfo;
struct MatchState;
class OpcodeGate;

enum MotType : uint32_t { TYPE_M1 = 0, TYPE_M2 = 1 };

class MotParcours {
 public:
  // TYPE_M1 for the first letter (the root), TYPE_M2 for every other one.
  uint32_t type = TYPE_M2;
  // The letter introduces a pattern node not bound before (carries a
  // condition).
  bool new_node = false;
  // The pattern node the letter is about (unused in the TYPE_M1 letter).
  uint64_t node_number = 0;
  // TYPE_M2: go back to node_number without following an edge.
  bool is_return = false;
  // TYPE_M2 edge letters: the father's edge had a wildcard child number.
  bool child_wildcard = false;
  // TYPE_M2 edge letters: 0 follows child 1, 1 follows child 2.
  uint8_t child_number = 0;
  // The pattern node's record; null in return letters. Owned when
  // owns_info is set.
  NodeInfo* info = nullptr;
  bool owns_info = false;
  // new_node letters only: the test the candidate must pass (one reference
  // held); null otherwise.
  ConditionNode* condition = nullptr;
  // Tree letters: the number shared by every letter whose condition tests
  // the same thing by value (0: none), under which a tree run remembers
  // results per test node.
  uint32_t condition_slot = 0;
  // Tree letters: the fields of the test node the condition reads, when
  // they are few (condition_fields), under whose values a tree run
  // remembers results instead of per test node; -1 otherwise.
  int32_t condition_fields = -1;
  // Tree letters: the condition never writes a line
  // (condition_always_silent).
  bool condition_silent = false;
  // Tree letters remembered by several fields: a test on the opcode the
  // condition needs, remembered under its own slot (null: none). The
  // tree's root owns it.
  const OpcodeGate* gate = nullptr;
  uint32_t gate_slot = 0;

  // A new letter with every field copied, owning a copy of the NodeInfo and,
  // for a new_node letter, one more reference of the same condition.
  MotParcours* copy() const;

  // Releases the condition reference, the owned NodeInfo and the letter.
  void free();

  // The debug text of the letter, e.g. "1:?str_beginswith:X", "-0> 2:",
  // "-R> 1". A letter of unknown type writes "ERROR in MotParcours::toString."
  // on standard error and reads "ERR".
  std::string toString() const;

  // The node step shared by both matchers: tries to bind `candidate` (and,
  // for a repeated node, the chain below it) to this letter's pattern node.
  // `previous` is where the replay stood before the letter. On success
  // returns true and sets `*next` to where the replay goes on. `tree` selects
  // the tree matcher's listing of repeated nodes under print-all.
  bool match_node(const GraphNode* candidate, const GraphNode* previous, MatchState& state,
                  bool check_labels, bool get_ids, bool print_all, bool tree,
                  const GraphNode** next) const;
};

#endif
