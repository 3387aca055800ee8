// ParcoursNode: the prefix tree of compiled patterns and the tree matcher.
//
// Patterns whose words begin with equal letters share the tree nodes of that
// beginning, so one pass over a test graph tests a shared prefix once for all
// of them. Every node below the root carries one letter (`mot`); a node where
// a pattern's word ends is a leaf (`feuille`) and carries the pattern's name.
//
// Ownership: the root is made with `new ParcoursNode()` and given back with
// free(), which frees every node below it, their letters, and releases the
// letters' condition references. The tree owns its letters; letters that
// came straight from a pattern's Parcours borrow that pattern graph's
// NodeInfo records, so the pattern graphs must stay alive while the tree is
// matched or dumped (they may be freed before the tree itself).
//
// Thread safety: the tree grows only through add_pattern, before any
// matching. match_graph, match_from and dotString only read it: any number
// of threads may match one tree at once, each on its own test graph.
#ifndef VORL_TRAVERSAL_PARCOURSNODE_H
#define VORL_TRAVERSAL_PARCOURSNODE_H

#include <cstdint>
#include <string>
#include <vector>

#include "Traversal/Match.h"
#include "Traversal/MotParcours.h"

struct Graph;
struct GraphNode;
class Parcours;
struct MatchState;
class ConditionSlots;
class ChildIndex;
class ZeroRootFilter;

class ParcoursNode {
 public:
  // 0 for the root; a unique non-zero number (the node's address) otherwise.
  uint64_t dot_id = 0;
  // A pattern's word ends here.
  bool feuille = false;
  // This node's letter (owned); null in the root.
  MotParcours* mot = nullptr;
  // The children, in creation order (owned).
  std::vector<ParcoursNode*> fils;
  // At a leaf: the name of the pattern that ends here.
  std::string name;
  // Among its siblings, children with the same non-zero number have letters
  // that behave alike from any state: the same steps, bounds, listing and a
  // condition equal by value (only the literals' identity told them apart
  // when the tree was merged). When one fails without a word, the others
  // are not tried.
  uint32_t behaviour = 0;
  // At a leaf made by add_word: its number in the tree (from 1), under which
  // a run keeps its place in the result; 0 otherwise.
  uint32_t leaf_number = 0;

  // An empty root.
  ParcoursNode() = default;
  ParcoursNode(const ParcoursNode&) = delete;
  ParcoursNode& operator=(const ParcoursNode&) = delete;

  // Compiles `pattern` from `root` and inserts its word. `max_nodes` is the
  // pattern's node_counter; the caller keeps the largest one of the added
  // patterns for match_graph. Returns true when at least one new leaf was
  // made; false for a duplicate, and (after a warning on standard error) for
  // an incomplete pattern or one without nodes.
  bool add_pattern(Graph* pattern, GraphNode* root, uint64_t max_nodes, bool check_labels);

  // Inserts letters `depth`.. of `word` below this node, which is taken as
  // the root; the tree takes over or frees each of those letters.
  bool add_word(Parcours* word, uint64_t depth, bool check_labels);

  // Frees this node and everything below it.
  void free();

  // Matches every pattern of the tree from every node of `test`; call on
  // the root. `max_nodes` is the largest node_counter of the added patterns.
  TreeResult match_graph(const Graph* test, uint64_t max_nodes, bool check_labels,
                         bool get_ids, bool print_all) const;

  // The matches found from the node at position `start` of `test`.
  TreeMatches match_from(const Graph* test, uint64_t start, uint64_t max_nodes,
                         bool check_labels, bool get_ids, bool print_all) const;

  // What match_graph without ids gives, as counts per pattern name: the
  // same numbers and the same lines on standard error, without a Match per
  // match.
  TreeCounts count_graph(const Graph* test, uint64_t max_nodes, bool check_labels) const;
  // The same for the start nodes at positions [begin, end) of `test` only:
  // the counts of consecutive ranges add up to count_graph's. Any number of
  // threads may count at once, each its own range.
  TreeCounts count_starts(const Graph* test, uint64_t begin, uint64_t end, uint64_t max_nodes,
                          bool check_labels) const;

  // The start nodes at positions [begin, end) of `test`, one after the
  // other with one search state and condition cache, as match_graph walks
  // them; after each start node that found matches, `found(start, matches)`
  // gets them (it may take them). The matches of each start node are those
  // match_from gives, so a caller learns where every match begins.
  template <typename Found>
  void match_starts(const Graph* test, uint64_t begin, uint64_t end, uint64_t max_nodes, bool check_labels,
                    bool get_ids, bool print_all, Found found) const {
    StartWalk walk(max_nodes, check_labels, cache_size(end > begin ? end - begin : 0));
    TreeMatches here;
    for (uint64_t i = begin; i < end; ++i) {
      walk_start(walk, test, i, check_labels, get_ids, print_all, here);
      if (here.empty()) continue;
      found(i, here);
      here.clear();
    }
  }

  // The DOT text of the tree: "digraph G {\n", the nodes and edges, "\n}".
  std::string dotString() const;

 private:
  // log2 of the entries of a ConditionCache's tables by field values.
  struct CacheSize {
    unsigned field_bits, one_bits;
  };
  // The search state of match_starts, kept from one start node to the next.
  class StartWalk {
   public:
    StartWalk(uint64_t max_nodes, bool check_labels, CacheSize size);
    ~StartWalk();
    StartWalk(const StartWalk&) = delete;
    StartWalk& operator=(const StartWalk&) = delete;
    MatchState& state() { return *state_; }

   private:
    MatchState* state_;
    struct Cache;
    Cache* cache_;
  };
  // The sizes of the condition cache's tables by fields for this tree, in a
  // call over `start_nodes` start nodes.
  CacheSize cache_size(uint64_t start_nodes) const;
  void walk_start(StartWalk& walk, const Graph* test, uint64_t start, bool check_labels, bool get_ids,
                  bool print_all, TreeMatches& out) const;

  // Only free() destroys nodes.
  ~ParcoursNode();

  // Recomputes zero_filter_ (a child of the root, after its subtree grew).
  void update_zero_filter();
  // Makes index_ anew from the children; a child of the root with a
  // zero_filter_ is registered by it.
  void index_children();

  // add_word below `root`, which numbers the conditions of new letters.
  bool insert(Parcours* word, uint64_t depth, bool check_labels, ParcoursNode& root);

  // The root only (owned): the numbers of the letters' conditions.
  ConditionSlots* slots_ = nullptr;
  uint32_t leaves_ = 0;
  // Nodes with several children (owned): the index of their letters.
  ChildIndex* index_ = nullptr;
  // Trees made by add_word: this node's number in the tree (from 1); 0 for
  // the root and for nodes put in by hand.
  uint32_t serial_ = 0;
  uint32_t nodes_ = 0;  // the root: the numbers given out

  // The root only (owned): the tree count_graph walks, made at its first
  // call, in which the children of every node that are alike by behaviour
  // (same_behaviour) are one node: a walk of it reaches each node as often
  // as the walk of this tree reaches each node the merged one stands for.
  struct Merged;
  Merged* merged_ = nullptr;
  // Nodes of a merged tree: the letter is borrowed from this tree, and a
  // leaf stands for the leaves of these numbers.
  bool borrowed_ = false;
  std::vector<uint32_t> stands_for_;
  // The merged tree of the nodes in `group` (alike by behaviour), made by
  // the root; `usable` is cleared where a node was put in by hand.
  static ParcoursNode* merge(const std::vector<const ParcoursNode*>& group, bool at_root, uint32_t& leaves,
                             bool& usable);
  const Merged& merged_tree() const;

  // Children of the root whose pattern node may match zero times (owned):
  // where they can lead anywhere; null when that is not known.
  ZeroRootFilter* zero_filter_ = nullptr;

  // The recursive step of the tree walk on this node; appends what is found
  // at and below it to `out`.
  // The branch state (where the replay stands, what it bound) is in `state`.
  void visit(bool racine, MatchState& state, bool check_labels, bool get_ids, bool print_all,
             TreeMatches& out) const;
};

#endif
