// What the tree matcher knows about its letters' conditions beyond their
// identity (internal to the library).
//
// Letters whose conditions test the same thing by value (the same comparisons
// of the same fields with equal literals, and equal values read from the
// pattern record) get the same slot number, so that a run of the tree
// evaluates each distinct condition at most once per test node and reuses the
// result (ConditionCache). The tree's merging is not affected: it still
// compares literals by identity, so counts and refusals stay as they were.
//
// The children of a tree node with many of them (the root above all) are
// indexed by what their letter's condition requires of the test node it lands
// on (an opcode or instruction text, or a prefix of one), so the walk only
// tries the children that can accept it (ChildIndex). A child is left out
// only where its condition is false and evaluating it would write nothing,
// and where its pattern node may not match zero times, so the walk finds,
// counts and reports exactly what trying every child finds.
//
// Ownership and threads: the root ParcoursNode owns one ConditionSlots (and
// the OpcodeGates it hands out), and a tree node its ChildIndex; they are
// written only while patterns are added, matching only reads them.
// A ConditionCache belongs to one match call (one thread).
#ifndef VORL_TRAVERSAL_CONDITIONINDEX_H
#define VORL_TRAVERSAL_CONDITIONINDEX_H

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "node_info/condition_language.h"

struct ConditionNode;
struct GraphNode;
struct NodeInfo;
class MotParcours;
class ZeroRootFilter;

// The value of a condition evaluated against `pattern` as a text: two
// conditions with equal keys give the same result on every test node.
std::string condition_key(const ConditionNode* cn, const NodeInfo* pattern);

// The fields of the test node that evaluating `cn` reads, when it reads
// nothing else of the test node and at most kConditionFields of them, each a
// text or a small number, or whether it ends a basic block (kBlockEnd): Field
// values in bytes 0, 1, 2 (Field::NONE where fewer; 0: it reads none); -1
// otherwise (its address, say). Nodes equal in those give equal results.
constexpr int kConditionFields = 3;
constexpr Field kBlockEnd = static_cast<Field>(0xff);
int32_t condition_fields(const ConditionNode* cn);

// Whether evaluating the tree can never write a line: only known functions
// and no regular expression (whose matching may fail).
bool condition_always_silent(const ConditionNode* cn);

// A test on the opcode alone that a condition needs to be true, for a
// condition remembered by the values of several fields (an opcode and an
// operand, say): most test nodes fail it, and its result by opcode takes one
// word of the cache, where each new pair of opcode and operand costs a miss
// and an evaluation.
class OpcodeGate {
 public:
  // False when `cn`, evaluated against the pattern record `pattern`, may
  // write a line or needs nothing of the opcode that a text test can tell.
  bool build(const ConditionNode* cn, const NodeInfo* pattern);
  // False only where the condition is false (and writes nothing).
  bool accepts(const GraphNode* node) const;
  // Equal for gates that accept the same nodes.
  std::string key() const;

 private:
  struct Test {
    bool exact;  // else a prefix
    std::string text;
  };
  std::vector<Test> tests_;
};

class ConditionSlots {
 public:
  // The slot of the condition with this key (numbered from 1).
  uint32_t slot_of(std::string key);
  uint32_t count() const { return static_cast<uint32_t>(slots_.size()); }
  // Notes that the condition of `slot` is remembered by the values of one
  // field or of more.
  void read_by_fields(uint32_t slot, bool one_field);
  // How many slots are of each kind; this sizes ConditionCache's tables.
  uint32_t read_by_one_field_count() const { return by_one_count_; }
  uint32_t read_by_fields_count() const { return by_more_count_; }
  // The gate of `cn` (OpcodeGate), one for gates alike, with its own slot
  // remembered by one field; null when the condition has none.
  const OpcodeGate* gate_of(const ConditionNode* cn, const NodeInfo* pattern, uint32_t* slot);

 private:
  std::unordered_map<std::string, std::pair<uint32_t, std::unique_ptr<OpcodeGate>>> gates_;
  std::unordered_map<std::string, uint32_t> slots_;
  std::vector<bool> by_fields_;  // by slot
  uint32_t by_one_count_ = 0;
  uint32_t by_more_count_ = 0;
};

// The children of one tree node, indexed by what their letter's condition
// requires of the test node it lands on. A letter lands on the start node (the
// root's children), or on child 1 or 2 of where the walk stands ("lanes" 0 and
// 1; both are where it stands while every node so far matched zero times).
class ChildIndex {
 public:
  // Registers the child at `position` (positions come in order 0, 1, ...)
  // with its letter.
  void add(uint32_t position, const MotParcours& letter);
  // Registers a child of the root by its ZeroRootFilter instead: it is left
  // out where the filter refuses the start node.
  void add(uint32_t position, const ZeroRootFilter& filter);

  // The positions of the children that may succeed, when letters of lane k
  // land on `targets[k]` (null: there is no such child, and those letters
  // fail), in two ascending lists whose union they are: those left in by
  // the targets' opcodes (with those never left out), which a run may keep
  // by opcode, and those left in by the targets' instruction texts.
  void opcode_candidates(const GraphNode* const targets[2], std::vector<uint32_t>& out) const;
  void inst_candidates(const GraphNode* const targets[2], std::vector<uint32_t>& out) const;
  // Whether some child is left in by instruction texts.
  bool reads_inst() const { return reads_inst_; }
  // What of the targets besides their opcodes decides opcode_candidates:
  // their fathers, where some letter is left out by them (0: nothing).
  uint32_t father_key(const GraphNode* const targets[2]) const;

  // Whether the index covers exactly the `children` positions 0.. of its
  // node (children put in by hand are not registered).
  bool covers(std::size_t children) const { return in_order_ && registered_ == children; }

 private:
  struct Prefix {
    uint32_t position;
    std::string text;  // not empty
  };
  struct Lane {
    // [0] opcode, [1] inst.
    std::unordered_map<std::string_view, std::vector<uint32_t>> exact[2];
    // The lengths of the exact texts (bit 63: 63 and more), which spares
    // hashing a node's text of another length.
    uint64_t exact_lengths[2] = {0, 0};
    std::vector<Prefix> prefix[2];
  };
  Lane lanes_[2];
  // Letters left out where the node they land on has too few or too many
  // fathers: its father nodes (the pattern node's bounds, for a condition
  // that never writes a line) or its nfathers field (a requirement of the
  // condition).
  struct Bounds {
    uint32_t position;
    int lane;
    uint64_t low_count, high_count;
    uint64_t low_field, high_field;
  };
  std::vector<Bounds> bounds_;
  std::vector<int32_t> bound_of_;  // by position: index into bounds_, or -1
  // Takes out of `out` the children whose bounds refuse their target.
  void drop_bounded(const GraphNode* const targets[2], std::vector<uint32_t>& out) const;

  // Appends the children left in by field `f` (0 opcode, 1 inst).
  bool add_hits(const GraphNode* const targets[2], int f, std::vector<uint32_t>& out) const;
  std::vector<uint32_t> always_;
  std::vector<uint32_t> filtered_;  // registered by a ZeroRootFilter
  std::deque<std::string> texts_;  // the keys of the exact maps
  std::size_t registered_ = 0;
  bool in_order_ = true;
  bool reads_inst_ = false;
};

// For a child of the root whose pattern node may match zero times (and is
// therefore never left out by its letter's requirement): whether a start node
// can lead anywhere below it. When the node's own condition is false there,
// the walk goes on at the same start node with the child's children, so the
// child leads nowhere where its own requirement and those of all its children
// fail. The root's index registers such a child by its filter.
class ZeroRootFilter {
 public:
  // Builds the filter from the child's letter and its children's letters;
  // false (the child is always tried) when some requirement is unknown.
  bool build(const MotParcours& letter, const std::vector<const MotParcours*>& children);

  // False only where the child certainly leads to nothing, without a word.
  bool may_accept(const GraphNode* node) const;

  struct Test {
    int field;  // 0 opcode, 1 inst
    bool exact;
    std::string text;
  };
  // The filter accepts a node where one of these holds.
  const std::vector<Test>& tests() const { return tests_; }

 private:
  std::vector<Test> tests_;
};

// Results of (slot, test node) pairs remembered during one match call. A
// direct-mapped table: a pair pushed out is evaluated again when asked for,
// which gives the same result.
class ConditionCache {
 public:
  // A start node's walk reads few test nodes, and the results of its
  // neighbours serve the next start nodes: a table that stays in the
  // processor's nearest cache does better than one per test node. The
  // tables by field values hold 2^one_bits entries for the conditions that
  // read one field and 2^field_bits for those that read more
  // (field_bits_for).
  explicit ConditionCache(unsigned field_bits = kMaxFieldBits, unsigned one_bits = kMaxFieldBits)
      : entries_(std::size_t(1) << kBits),
        field_entries_(std::size_t(1) << field_bits),
        field_shift_(64 - field_bits),
        one_entries_(std::size_t(1) << one_bits),
        one_shift_(64 - one_bits) {}

  // The size of the table by field values for a tree of `slots` distinct
  // conditions, in a match call over `start_nodes` start nodes. Each
  // condition meets about as many values as the graph has opcodes, so fewer
  // conditions need fewer entries; and a call over a range of start nodes
  // (one of many, made by as many threads) meets fewer values than one over
  // a whole graph: its table holds at most a quarter as many entries as it
  // has start nodes, which keeps what the threads hold together small.
  static unsigned field_bits_for(uint32_t slots, uint64_t start_nodes) {
    unsigned bits = kMinFieldBits;
    while (bits < kMaxFieldBits && (std::size_t(1) << bits) < std::size_t(slots) * kEntriesPerSlot) ++bits;
    while (bits > kMinFieldBits && (uint64_t(1) << bits) > start_nodes / 4) --bits;
    return bits;
  }

  // Looks up the pair; true with `*value` set when it is remembered.
  bool find(uint32_t slot, const GraphNode* node, bool* value) const {
    const Entry& e = entries_[index(slot, node)];
    if (e.node != node || e.slot != slot) return false;
    *value = e.value;
    return true;
  }
  void store(uint32_t slot, const GraphNode* node, bool value) {
    entries_[index(slot, node)] = Entry{node, slot, value};
  }

  // The same for conditions that read a few fields only (condition_fields),
  // by those fields' values: a text by where its characters are (one place
  // per text while the graph lives), a number as it is.
  struct FieldKey {
    uint64_t v[kConditionFields];
  };
  bool find_fields(uint32_t slot, const FieldKey& key, bool* value) const {
    const FieldEntry& e = field_entries_[field_index(slot, key)];
    if (e.slot != slot || e.key.v[0] != key.v[0] || e.key.v[1] != key.v[1] || e.key.v[2] != key.v[2])
      return false;
    *value = e.value;
    return true;
  }
  void store_fields(uint32_t slot, const FieldKey& key, bool value) {
    field_entries_[field_index(slot, key)] = FieldEntry{key, slot, value};
  }

  // The same for conditions that read one field: slot and value fit in one
  // word (slots below 2^16, values below 2^47, which user-space addresses
  // and the numbers of a record are), so that four times as many results
  // stay in the processor's cache. A pair that does not fit is never
  // remembered.
  bool find_one(uint32_t slot, uint64_t key, bool* value) const {
    if (!packs(slot, key)) return false;
    const uint64_t e = one_entries_[one_index(slot, key)];
    if ((e & ~kValueBit) != tag(slot, key)) return false;
    *value = (e & kValueBit) != 0;
    return true;
  }
  void store_one(uint32_t slot, uint64_t key, bool value) {
    if (packs(slot, key)) one_entries_[one_index(slot, key)] = tag(slot, key) | (value ? kValueBit : 0);
  }

 private:
  struct Entry {
    const GraphNode* node = nullptr;
    uint32_t slot = 0;
    bool value = false;
  };
  std::size_t index(uint32_t slot, const GraphNode* node) const {
    const uint64_t h = (static_cast<uint64_t>(reinterpret_cast<uintptr_t>(node)) >> 3) *
                           0x9E3779B97F4A7C15ull +
                       slot * 0xC2B2AE3D27D4EB4Full;
    return static_cast<std::size_t>(h >> (64 - kBits));
  }
  struct FieldEntry {
    FieldKey key{{0, 0, 0}};
    uint32_t slot = 0;  // 0: empty (slots are numbered from 1)
    bool value = false;
  };
  std::size_t field_index(uint32_t slot, const FieldKey& key) const {
    const uint64_t h = key.v[0] * 0x9E3779B97F4A7C15ull + key.v[1] * 0x165667B19E3779F9ull +
                       key.v[2] * 0x27D4EB2F165667C5ull + slot * 0xC2B2AE3D27D4EB4Full;
    return static_cast<std::size_t>(h >> field_shift_);
  }
  static constexpr unsigned kBits = 10;
  // Few values (opcodes above all) times the conditions that read them: a
  // thousand patterns gain up to the largest table, a few dozen lose about
  // one per cent of their run at a table a quarter as large.
  static constexpr unsigned kMinFieldBits = 12;
  static constexpr unsigned kMaxFieldBits = 15;
  static constexpr std::size_t kEntriesPerSlot = 128;
  std::vector<Entry> entries_;
  std::vector<FieldEntry> field_entries_;
  unsigned field_shift_;

  static constexpr unsigned kKeyBits = 47;
  static constexpr uint64_t kValueBit = uint64_t(1) << 63;
  static bool packs(uint32_t slot, uint64_t key) { return slot < (1u << 16) && key < (uint64_t(1) << kKeyBits); }
  // Never 0 (slots are numbered from 1), which marks a free entry.
  static uint64_t tag(uint32_t slot, uint64_t key) { return key | (uint64_t(slot) << kKeyBits); }
  std::size_t one_index(uint32_t slot, uint64_t key) const {
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull + slot * 0xC2B2AE3D27D4EB4Full) >> one_shift_);
  }
  std::vector<uint64_t> one_entries_;
  unsigned one_shift_;
};

#endif
