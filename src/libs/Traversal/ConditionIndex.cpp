#include "Traversal/internal/ConditionIndex.h"

#include <algorithm>
#include <utility>

#include "Traversal/MotParcours.h"
#include "dotparser/graph.h"
#include "node_info/condition.h"
#include "node_info/condition_language.h"
#include "node_info/node_info.h"

namespace {

// A bound record replaces the inherited one even when it is null, and it then applies to the whole
// subtree.
const NodeInfo* own_record(const ConditionNode* cn, const NodeInfo* inherited) {
  return cn->has_bound_info ? cn->bound_info : inherited;
}

void append_number(std::string& out, uint64_t v) {
  out += std::to_string(v);
  out += ',';
}

// The length in front keeps neighbouring parts apart whatever characters the text holds: "ab"
// becomes "2,ab".
void append_text(std::string& out, std::string_view t) {
  append_number(out, t.size());
  out += t;
}

// The left operand of a leaf as evaluation would take it, when it does not
// come from the test node.
void append_leaf(std::string& out, const ConditionNode* cn, const NodeInfo* record) {
  if (cn->bb_end_test) {
    out += "E;";
    return;
  }
  out += 'L';
  append_number(out, static_cast<uint64_t>(static_cast<uint32_t>(cn->comparison_fun)));
  append_number(out, static_cast<uint64_t>(cn->test_field));
  if (cn->has_literal) {
    out += 'l';
    append_text(out, cn->literal_text);
    append_number(out, cn->literal_number);
    append_number(out, cn->literal_byte);
    out += cn->regex != nullptr ? 'c' : 'n';
  } else if (cn->value_from_test) {
    out += 't';
    append_number(out, static_cast<uint64_t>(cn->value_field));
  } else {
    // The key holds the value read from the record, not the record's identity, so leaves of
    // different patterns share a key when their values agree.
    out += 'p';
    const FieldValue v = record != nullptr ? read_field(*record, cn->value_field) : FieldValue();
    append_text(out, v.text);
    append_number(out, v.number);
  }
  out += ';';
}

// What a condition asks of a test node's text fields: when `any` is false, a
// node that fits none of `alternatives` makes the condition false, and
// evaluating it there writes nothing. No alternative at all: never true.
struct Requirement {
  struct Alternative {
    int field;  // 0 opcode, 1 inst
    bool exact;
    std::string text;
  };
  bool any = true;
  std::vector<Alternative> alternatives;
  // Besides: the node's nfathers field must lie in [low, high] (where
  // `ranged`), or the condition is false without a word.
  bool ranged = false;
  uint64_t low = 0, high = ~uint64_t(0);

  void narrow(const Requirement& o) {
    if (!o.ranged) return;
    ranged = true;
    if (o.low > low) low = o.low;
    if (o.high < high) high = o.high;
  }
};

int indexed_field(Field f) { return f == Field::OPCODE ? 0 : f == Field::INST ? 1 : -1; }

// Whether a requirement's alternative accepts the text `v`.
bool text_passes(std::string_view v, bool exact, const std::string& text) {
  return exact ? v == text : v.compare(0, text.size(), text) == 0;
}

}  // namespace

// True when evaluation cannot write a message, whatever the test node. Unknown operators and
// comparisons rule this out, and so does a regex leaf, even a compiled one. The explicit stack
// keeps deep conditions from exhausting the call stack.
bool condition_always_silent(const ConditionNode* cn) {
  std::vector<const ConditionNode*> todo{cn};
  while (!todo.empty()) {
    const ConditionNode* n = todo.back();
    todo.pop_back();
    const std::size_t k = n->children.size();
    if (k == 1 && n->unary_fun != UNARY_NOT) return false;
    if (k >= 2 && n->binary_fun != BINARY_OR && n->binary_fun != BINARY_AND) return false;
    if (k == 0 && !n->bb_end_test &&
        (!known_comparison(n->comparison_fun) || n->comparison_fun == STR_REGEX))
      return false;
    todo.insert(todo.end(), n->children.begin(), n->children.end());
  }
  return true;
}

namespace {

// The fields whose value (a text, or a number that tells nodes apart less
// than their address does) decides a comparison alone.
bool keyed_field(Field f) {
  return f == Field::INST || f == Field::OPCODE || f == Field::ARG1 || f == Field::ARG2 || f == Field::ARG3 ||
         f == Field::NARGS || f == Field::NCHILDREN || f == Field::NFATHERS;
}

}  // namespace

int32_t condition_fields(const ConditionNode* cn) {
  if (cn == nullptr) return -1;
  Field found[kConditionFields] = {Field::NONE, Field::NONE, Field::NONE};
  auto reads = [&found](Field f) {
    if (f == Field::NONE) return true;
    if (!keyed_field(f) && f != kBlockEnd) return false;
    for (Field& slot : found) {
      if (slot == f) return true;
      if (slot == Field::NONE) {
        slot = f;
        return true;
      }
    }
    return false;  // one field too many
  };
  std::vector<const ConditionNode*> todo{cn};
  while (!todo.empty()) {
    const ConditionNode* n = todo.back();
    todo.pop_back();
    if (!n->children.empty()) {
      // An inner node that hands the test record down as the pattern's.
      if (n->value_from_test && !n->has_bound_info) return -1;
      todo.insert(todo.end(), n->children.begin(), n->children.end());
      continue;
    }
    if (n->bb_end_test) {
      if (!reads(kBlockEnd)) return -1;
      continue;
    }
    if (!reads(n->test_field)) return -1;
    if (!n->has_literal && !n->has_bound_info && n->value_from_test && !reads(n->value_field)) return -1;
  }
  int32_t code = 0;
  for (int k = 0; k < kConditionFields; ++k) code |= static_cast<int32_t>(found[k]) << (8 * k);
  return code;
}

namespace {

Requirement leaf_requirement(const ConditionNode* cn, const NodeInfo* record) {
  Requirement r;
  if (cn->bb_end_test) return r;
  if (cn->comparison_fun == CMP_FALSE) {
    r.any = false;  // never true, and silent
    return r;
  }
  if (cn->test_field == Field::NFATHERS && cn->has_literal && !cn->value_from_test) {
    // The literal is on the left: "nfathers >= 2" is 2 <= nfathers.
    const uint64_t v = cn->literal_number;
    switch (cn->comparison_fun) {
      case VSIZET_EQUALS: r.low = r.high = v; break;
      case VSIZET_LEQ: r.low = v; break;
      case VSIZET_LT:
        if (v == ~uint64_t(0)) return Requirement{false, {}, false, 0, 0};
        r.low = v + 1;
        break;
      case VSIZET_GEQ: r.high = v; break;
      case VSIZET_GT:
        if (v == 0) return Requirement{false, {}, false, 0, 0};
        r.high = v - 1;
        break;
      default: return r;
    }
    r.ranged = true;
    return r;
  }
  const int field = indexed_field(cn->test_field);
  if (field < 0 || cn->value_from_test) return r;
  std::string value;
  if (cn->has_literal) {
    value = cn->literal_text;
  } else if (record != nullptr) {
    value = std::string(read_field(*record, cn->value_field).text);
  }
  switch (cn->comparison_fun) {
    case STR_EQUALS:
      r.any = false;
      r.alternatives.push_back({field, true, value});
      break;
    case STR_BEGINSWITH:
      if (value.empty()) break;  // every text begins with nothing
      r.any = false;
      r.alternatives.push_back({field, false, value});
      break;
    case STR_REGEX: {
      // Only a compiled literal: the others compile at every evaluation.
      if (!cn->has_literal || cn->regex == nullptr) break;
      const std::string& prefix = regex_literal_prefix(cn->regex);
      if (prefix.empty()) break;
      r.any = false;
      r.alternatives.push_back({field, false, prefix});
      break;
    }
    default: break;
  }
  return r;
}

Requirement requirement_of(const ConditionNode* cn, const NodeInfo* inherited, int depth) {
  const NodeInfo* record = own_record(cn, inherited);
  const std::size_t k = cn->children.size();
  if (k == 0) return leaf_requirement(cn, record);
  // Deep trees are only hostile texts: they are tried on every node.
  if (k == 1 || depth > 64) return Requirement();
  if (cn->binary_fun == BINARY_AND) {
    // One operand's requirement holds for the whole when every other
    // operand is false-or-true without a word: the texts of the first such,
    // the ranges of all.
    Requirement all;
    for (std::size_t i = 0; i < k; ++i) {
      Requirement r = requirement_of(cn->children[i], record, depth + 1);
      if (r.any && !r.ranged) continue;
      bool others_silent = true;
      for (std::size_t j = 0; j < k && others_silent; ++j)
        if (j != i) others_silent = condition_always_silent(cn->children[j]);
      if (!others_silent) continue;
      if (!r.any && all.any) {
        all.any = false;
        all.alternatives = std::move(r.alternatives);
      }
      all.narrow(r);
    }
    return all;
  }
  if (cn->binary_fun == BINARY_OR) {
    Requirement all;
    all.any = false;
    for (const ConditionNode* child : cn->children) {
      Requirement r = requirement_of(child, record, depth + 1);
      if (r.any) return Requirement();
      for (auto& a : r.alternatives) all.alternatives.push_back(std::move(a));
    }
    return all;
  }
  return Requirement();
}

}  // namespace

// Writes the tree in pre-order, with operator and child count ahead of the children, so
// differently nested conditions stay distinct. A null condition gives an empty key.
std::string condition_key(const ConditionNode* cn, const NodeInfo* pattern) {
  std::string out;
  if (cn == nullptr) return out;
  struct Todo {
    const ConditionNode* cn;
    const NodeInfo* record;  // what the node inherits
  };
  std::vector<Todo> todo{{cn, pattern}};
  while (!todo.empty()) {
    const Todo t = todo.back();
    todo.pop_back();
    const NodeInfo* record = own_record(t.cn, t.record);
    const std::size_t k = t.cn->children.size();
    if (k == 0) {
      append_leaf(out, t.cn, record);
      continue;
    }
    out += k == 1 ? 'U' : 'B';
    append_number(out, static_cast<uint64_t>(static_cast<uint32_t>(k == 1 ? t.cn->unary_fun
                                                                           : t.cn->binary_fun)));
    append_number(out, k);
    // Pushed last to first, so that the first child is popped and written first.
    for (std::size_t i = k; i-- > 0;) todo.push_back({t.cn->children[i], record});
  }
  return out;
}

// Numbers start at 1 because slot 0 tells the matcher not to cache. emplace keeps an existing
// entry, so keys A, B, A get 1, 2, 1.
uint32_t ConditionSlots::slot_of(std::string key) {
  const uint32_t next = static_cast<uint32_t>(slots_.size()) + 1;
  return slots_.emplace(std::move(key), next).first->second;
}

bool OpcodeGate::build(const ConditionNode* cn, const NodeInfo* pattern) {
  tests_.clear();
  if (cn == nullptr || !condition_always_silent(cn)) return false;
  const Requirement r = requirement_of(cn, pattern, 0);
  if (r.any || r.alternatives.empty()) return false;
  for (const Requirement::Alternative& a : r.alternatives) {
    if (a.field != 0) return false;
    tests_.push_back({a.exact, a.text});
  }
  return true;
}

bool OpcodeGate::accepts(const GraphNode* node) const {
  if (node->info == nullptr) return true;
  const std::string_view v = read_field(*node->info, Field::OPCODE).text;
  for (const Test& t : tests_)
    if (text_passes(v, t.exact, t.text)) return true;
  return false;
}

std::string OpcodeGate::key() const {
  std::string k = "opcode gate";
  for (const Test& t : tests_) {
    k += t.exact ? '=' : '^';
    k += std::to_string(t.text.size());
    k += ':';
    k += t.text;
  }
  return k;
}

const OpcodeGate* ConditionSlots::gate_of(const ConditionNode* cn, const NodeInfo* pattern, uint32_t* slot) {
  std::unique_ptr<OpcodeGate> gate(new OpcodeGate());
  if (!gate->build(cn, pattern)) return nullptr;
  // A key no condition_key gives: a gate's slot is its own.
  std::string key = std::string(1, '\0') + gate->key();
  auto found = gates_.find(key);
  if (found == gates_.end()) {
    const uint32_t s = slot_of(key);
    read_by_fields(s, true);
    found = gates_.emplace(std::move(key), std::make_pair(s, std::move(gate))).first;
  }
  *slot = found->second.first;
  return found->second.second.get();
}

void ConditionSlots::read_by_fields(uint32_t slot, bool one_field) {
  if (slot >= by_fields_.size()) by_fields_.resize(slot + 1, false);
  if (by_fields_[slot]) return;
  by_fields_[slot] = true;
  ++(one_field ? by_one_count_ : by_more_count_);
}

namespace {

uint64_t length_bit(std::size_t n) { return uint64_t(1) << (n < 63 ? n : 63); }

// The lane of a letter that the index may leave out, or -1.
int lane_of(const MotParcours& l) {
  // A letter with minrepeat 0 succeeds without taking the node when its condition fails, so it can
  // never be left out.
  if (!l.new_node || l.condition == nullptr || l.info == nullptr || l.info->minrepeat == 0) return -1;
  if (l.type == TYPE_M1) return 0;
  if (l.type != TYPE_M2 || l.is_return || l.child_wildcard || l.child_number > 1) return -1;
  return l.child_number;
}

}  // namespace

void ChildIndex::add(uint32_t position, const MotParcours& letter) {
  if (position != registered_) in_order_ = false;
  ++registered_;
  const int lane = lane_of(letter);
  const Requirement r = lane >= 0 ? requirement_of(letter.condition, letter.info, 0) : Requirement();
  if (lane >= 0) {
    // Where the node's fathers make the letter fail without a word.
    Bounds b{position, lane, 0, ~uint64_t(0), r.low, r.high};
    const NodeInfo& i = *letter.info;
    const bool counted = (i.minfathers != 0 || i.has_maxfathers) && condition_always_silent(letter.condition);
    if (counted) {
      b.low_count = i.minfathers;
      if (i.has_maxfathers) b.high_count = i.maxfathers;
    }
    if (counted || r.ranged) {
      if (bound_of_.size() <= position) bound_of_.resize(position + 1, -1);
      bound_of_[position] = static_cast<int32_t>(bounds_.size());
      bounds_.push_back(b);
    }
  }
  if (r.any) {
    always_.push_back(position);
    return;
  }
  Lane& l = lanes_[lane];
  for (const Requirement::Alternative& a : r.alternatives) {
    if (a.field == 1) reads_inst_ = true;
    if (a.exact) {
      l.exact_lengths[a.field] |= length_bit(a.text.size());
      auto found = l.exact[a.field].find(a.text);
      if (found == l.exact[a.field].end()) {
        texts_.push_back(a.text);
        found = l.exact[a.field].emplace(std::string_view(texts_.back()), std::vector<uint32_t>()).first;
      }
      if (found->second.empty() || found->second.back() != position) found->second.push_back(position);
    } else {
      l.prefix[a.field].push_back({position, a.text});
    }
  }
}

bool ChildIndex::add_hits(const GraphNode* const targets[2], int f, std::vector<uint32_t>& out) const {
  bool added = false;
  for (int k = 0; k < 2; ++k) {
    const GraphNode* node = targets[k];
    if (node == nullptr || node->info == nullptr) continue;
    const Lane& lane = lanes_[k];
    const std::string_view t = read_field(*node->info, f == 0 ? Field::OPCODE : Field::INST).text;
    if ((lane.exact_lengths[f] & length_bit(t.size())) != 0) {
      const auto found = lane.exact[f].find(t);
      if (found != lane.exact[f].end()) {
        out.insert(out.end(), found->second.begin(), found->second.end());
        added = true;
      }
    }
    for (const Prefix& p : lane.prefix[f]) {
      if (t.size() >= p.text.size() && t[0] == p.text[0] && t.compare(0, p.text.size(), p.text) == 0) {
        out.push_back(p.position);
        added = true;
      }
    }
  }
  return added;
}

namespace {

void sort_unique(std::vector<uint32_t>& v) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
}

}  // namespace

void ChildIndex::add(uint32_t position, const ZeroRootFilter& filter) {
  if (position != registered_) in_order_ = false;
  ++registered_;
  filtered_.push_back(position);
  Lane& l = lanes_[0];  // the start node
  for (const ZeroRootFilter::Test& t : filter.tests()) {
    if (t.field == 1) reads_inst_ = true;
    if (t.exact) {
      l.exact_lengths[t.field] |= length_bit(t.text.size());
      auto found = l.exact[t.field].find(t.text);
      if (found == l.exact[t.field].end()) {
        texts_.push_back(t.text);
        found = l.exact[t.field].emplace(std::string_view(texts_.back()), std::vector<uint32_t>()).first;
      }
      if (found->second.empty() || found->second.back() != position) found->second.push_back(position);
    } else {
      l.prefix[t.field].push_back({position, t.text});
    }
  }
}

namespace {

constexpr unsigned kFatherCap = 7;

// The fathers of a node as far as bounds below kFatherCap tell them apart:
// the number of father nodes and the record's nfathers, each up to the cap.
unsigned father_class(const GraphNode* n) {
  if (n == nullptr) return 0;
  const uint64_t count = n->father_count < kFatherCap ? n->father_count : kFatherCap;
  const uint64_t field = n->info == nullptr ? 0 : n->info->nfathers < kFatherCap ? n->info->nfathers : kFatherCap;
  return static_cast<unsigned>(count | field << 3);
}

// Whether a value of class `c` (the value, or at least kFatherCap) may lie in
// [low, high].
bool may_lie_in(unsigned c, uint64_t low, uint64_t high) {
  return c < kFatherCap ? low <= c && c <= high : high >= kFatherCap;
}

}  // namespace

uint32_t ChildIndex::father_key(const GraphNode* const targets[2]) const {
  if (bounds_.empty()) return 0;
  return 1u | father_class(targets[0]) << 1 | father_class(targets[1]) << 7;
}

void ChildIndex::drop_bounded(const GraphNode* const targets[2], std::vector<uint32_t>& out) const {
  if (bounds_.empty()) return;
  const unsigned classes[2] = {father_class(targets[0]), father_class(targets[1])};
  std::size_t kept = 0;
  for (const uint32_t k : out) {
    if (k < bound_of_.size() && bound_of_[k] >= 0) {
      const Bounds& b = bounds_[static_cast<std::size_t>(bound_of_[k])];
      const unsigned c = classes[b.lane];
      if (!may_lie_in(c & 7u, b.low_count, b.high_count) || !may_lie_in(c >> 3, b.low_field, b.high_field))
        continue;
    }
    out[kept++] = k;
  }
  out.resize(kept);
}

void ChildIndex::opcode_candidates(const GraphNode* const targets[2], std::vector<uint32_t>& out) const {
  out.assign(always_.begin(), always_.end());
  bool added = add_hits(targets, 0, out);
  // A filter accepts a start node without a record.
  if (!filtered_.empty() && targets[0] != nullptr && targets[0]->info == nullptr) {
    out.insert(out.end(), filtered_.begin(), filtered_.end());
    added = true;
  }
  if (added) sort_unique(out);
  drop_bounded(targets, out);
}

void ChildIndex::inst_candidates(const GraphNode* const targets[2], std::vector<uint32_t>& out) const {
  out.clear();
  if (reads_inst_ && add_hits(targets, 1, out)) {
    sort_unique(out);
    drop_bounded(targets, out);
  }
}

// Gathers the texts that could let either the start letter or one of its followers fit the start
// node. On false the tests may be incomplete, so may_accept must not be relied on then.
bool ZeroRootFilter::build(const MotParcours& letter, const std::vector<const MotParcours*>& children) {
  tests_.clear();
  if (letter.type != TYPE_M1 || letter.condition == nullptr || children.empty()) return false;
  const Requirement own = requirement_of(letter.condition, letter.info, 0);
  if (own.any) return false;
  for (const auto& a : own.alternatives) tests_.push_back({a.field, a.exact, a.text});
  for (const MotParcours* c : children) {
    // After zero occurrences the next letter lands on the start node itself
    // whatever its child number; it must fail there like an indexed letter.
    if (c->type != TYPE_M2 || lane_of(*c) < 0) return false;
    const Requirement r = requirement_of(c->condition, c->info, 0);
    if (r.any) return false;
    for (const auto& a : r.alternatives) tests_.push_back({a.field, a.exact, a.text});
  }
  return true;
}

bool ZeroRootFilter::may_accept(const GraphNode* node) const {
  if (node->info == nullptr) return true;
  const std::string_view texts[2] = {read_field(*node->info, Field::OPCODE).text,
                                     read_field(*node->info, Field::INST).text};
  for (const Test& t : tests_) {
    const std::string_view v = texts[t.field];
    if (text_passes(v, t.exact, t.text)) return true;
  }
  return false;
}

