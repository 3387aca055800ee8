// Search state shared by the two matchers (internal to the library).
//
// One MatchState belongs to one match_graph or match_from call and is reused
// for every start node of that call, so no start node allocates anew once the
// buffers have grown to the pattern's size.
//
// The set of test nodes already taken is not kept as a set of its own: it is
// exactly the set of `first` nodes of the binding entries below the branch's
// depth that bound a node (not matched zero times), so it is read off the
// bindings table. A branch of the tree walk therefore needs no copy of it, and
// the entries a failed sibling wrote above the branch's depth are never read.
//
// Likewise the branch's Match is kept as a log of entries (key, run of nodes
// in `pool`) that only grows along a branch; a branch is restored by cutting
// the log and the pool back to its own lengths. A Match map is built only
// where a result is recorded.
#ifndef VORL_TRAVERSAL_MATCHSTATE_H
#define VORL_TRAVERSAL_MATCHSTATE_H

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "Traversal/Match.h"
#include "Traversal/internal/ConditionIndex.h"
#include "node_info/node_text.h"

struct GraphNode;
class MotParcours;

struct Binding {
  const GraphNode* first = nullptr;
  // The last node of the repetition chain; `first` when there is no chain
  // or the node matched zero times.
  const GraphNode* end = nullptr;
  // `first` was bound (it is taken); false after zero occurrences.
  bool taken = false;
};

// How far the repetition chain of one letter goes on from a test node: the
// number of further nodes it takes and the last one, were nothing taken and
// no upper bound set.
struct ChainReach {
  uint64_t steps = 0;
  const GraphNode* end = nullptr;
};

// The chains of one repeated letter, remembered for the whole call so that
// every start node inside a long run does not walk the rest of it again.
struct ChainMemo {
  bool decided = false;
  bool usable = false;  // the condition is silent and no chain loops
  std::unordered_map<const GraphNode*, ChainReach> reach;
  std::vector<const GraphNode*> path;  // scratch
};

struct MatchLogEntry {
  const NodeText* key;     // the pattern record's getid or inst text
  std::size_t offset;      // first node in MatchState::pool
  std::size_t length;
};

// What a branch of the search has done so far; small enough to save and
// restore by value.
struct MatchBranch {
  const GraphNode* current = nullptr;
  uint64_t bound = 0;        // pattern nodes handled
  uint64_t taken = 0;        // how many of them bound a node
  std::size_t log_length = 0;
  std::size_t pool_length = 0;
};

struct MatchState {
  std::vector<Binding> bindings;
  std::vector<MatchLogEntry> log;
  std::vector<const GraphNode*> pool;
  MatchBranch branch;
  // Tree runs with label checks: results of conditions per test node (not
  // owned); null elsewhere.
  ConditionCache* cache = nullptr;
  // Lists of the children each level of the tree walk tries, one per level
  // in use, kept for reuse.
  struct ChildLists {
    std::deque<std::vector<uint32_t>> lists;  // a deque: taking one moves none
    std::size_t depth = 0;
    std::vector<uint32_t>& take() {
      if (depth == lists.size()) lists.emplace_back();
      return lists[depth++];
    }
    void give_back() { --depth; }
  } child_lists;
  // The children an index lets the walk try, by the index and the opcodes
  // of the nodes its letters land on (the texts' characters, which stay
  // where they are while the graph lives; null where there is no node),
  // for indexes that read no instruction text. At the root, children whose
  // zero-times filter reads only the opcode and refuses it are left out.
  struct ListKey {
    const ChildIndex* index;
    const char* opcodes[2];
    uint32_t fathers;  // ChildIndex::father_key
    bool operator==(const ListKey& o) const {
      return index == o.index && opcodes[0] == o.opcodes[0] && opcodes[1] == o.opcodes[1] &&
             fathers == o.fathers;
    }
  };
  struct ListKeyHash {
    std::size_t operator()(const ListKey& k) const {
      uint64_t h = reinterpret_cast<uintptr_t>(k.index) * 0x9E3779B97F4A7C15ull;
      h ^= reinterpret_cast<uintptr_t>(k.opcodes[0]) * 0xC2B2AE3D27D4EB4Full;
      h ^= (reinterpret_cast<uintptr_t>(k.opcodes[1]) >> 3) * 0x165667B19E3779F9ull;
      h ^= k.fathers * 0x27D4EB2F165667C5ull;
      return static_cast<std::size_t>(h ^ (h >> 29));
    }
  };
  std::unordered_map<ListKey, std::vector<uint32_t>, ListKeyHash> child_lists_by_opcode;
  // The lists last found there, by a few bits of their key's hash.
  struct RecentList {
    ListKey key{nullptr, {nullptr, nullptr}, 0};
    const std::vector<uint32_t>* list = nullptr;
  };
  RecentList recent_lists[256];
  // Count-only tree runs: where the chains of repeated first letters from
  // test nodes end (walk_from_start), in a direct-mapped table (a pair pushed
  // out is walked again); empty elsewhere.
  struct ChainEnd {
    const MotParcours* letter = nullptr;
    const GraphNode* node = nullptr;
    const GraphNode* end = nullptr;
    uint64_t steps = 0;  // further nodes after `node`
  };
  static constexpr unsigned kChainEndBits = 12;
  std::vector<ChainEnd> chain_ends;
  std::vector<const GraphNode*> chain_path;  // scratch
  // Repeated letters whose chains grew long, by letter.
  std::unordered_map<const MotParcours*, ChainMemo> chains;
  // Tree runs: the result's list of each leaf by its number, once found
  // (lists of a std::map stay where they are).
  std::vector<std::vector<Match>*> leaf_lists;

  // Count-only tree runs: the matches found per leaf number (not owned),
  // and by name at leaves without one; both null when matches are recorded.
  std::vector<uint64_t>* leaf_counts = nullptr;
  std::map<std::string, uint64_t>* named_counts = nullptr;
  // When not null, the leaf numbers counted are also written here.
  std::vector<uint32_t>* counted_log = nullptr;

  explicit MatchState(uint64_t max_nodes) : bindings(max_nodes) {}

  // Back to the state of a new attempt from `start`.
  void restart(const GraphNode* start) {
    branch = MatchBranch();
    branch.current = start;
  }

  // Whether `node` is the first node of a binding entry that took it, among
  // the entries [0, limit).
  bool is_taken(const GraphNode* node, uint64_t limit) const {
    const Binding* b = bindings.data();
    for (uint64_t k = 0; k < limit; ++k) {
      if (b[k].first == node && b[k].taken) return true;
    }
    return false;
  }

  // The branch's Match as a map.
  Match to_match() const;
};

// One letter of the replay after the first (an edge or a return letter), on
// the branch held in `state`. `tree` selects the tree matcher's listing of
// repeated nodes under print-all.
bool replay_letter(const MotParcours& letter, MatchState& state, bool check_labels, bool get_ids,
                   bool print_all, bool tree);

// Stops the program on a broken internal invariant, whatever the build type.
[[noreturn]] void traversal_assertion_failed(const char* expression, const char* function);

#endif
