#include "Traversal/MotParcours.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "Traversal/internal/MatchState.h"
#include "node_info/condition.h"
#include "node_info/condition_language.h"
#include "base/diag.h"
#include "base/format_number.h"
#include "node_eval/evaluate.h"
#include "dotparser/graph.h"
#include "node_info/node_info.h"

namespace {

// The dumps print 64-bit fields the way a 32-bit int would show them.
std::string signed32(uint64_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%" PRId32, static_cast<int32_t>(static_cast<uint32_t>(v)));
  return buf;
}

std::string unsigned64(uint64_t v) { return decimal_text(v); }

std::string repetition_part(const NodeInfo& i) {
  const uint64_t m = i.minrepeat;
  if (i.has_maxrepeat && m == 1 && i.maxrepeat == 1) return "";
  if (!i.has_maxrepeat && m == 1) return "+";
  if (!i.has_maxrepeat && m == 0) return "*";
  if (i.has_maxrepeat && i.maxrepeat == m) return "{" + unsigned64(m) + "}";
  return "{" + unsigned64(m) + "," + (i.has_maxrepeat ? unsigned64(i.maxrepeat) : "") + "}";
}

std::string bounds_part(const NodeInfo& i) {
  if (!i.has_maxchildren && !i.has_maxfathers && i.minchildren == 0 && i.minfathers == 0) return "";
  std::string s = "_";
  auto add = [&s](const char* label, uint64_t v) {
    if (s.size() > 1) s += ",";
    s += label;
    s += signed32(v);
  };
  if (i.minchildren != 0) add("minc=", i.minchildren);
  if (i.has_maxchildren) add("maxc=", i.maxchildren);
  if (i.minfathers != 0) add("minf=", i.minfathers);
  if (i.has_maxfathers) add("maxf=", i.maxfathers);
  return s;
}

// A text's one pointer (NodeText is trivially copyable): null for the empty
// text, else where its characters are.
uint64_t text_identity(const NodeText& t) {
  static_assert(sizeof(NodeText) == sizeof(uint64_t), "a NodeText is one pointer");
  uint64_t v;
  std::memcpy(&v, &t, sizeof v);
  return v;
}

// What tells the values of field `f` (condition_fields) of `n` apart: a text
// by where its characters are, a number as it is.
inline __attribute__((always_inline)) uint64_t field_identity(const GraphNode* n, Field f) {
  const NodeInfo& i = *n->info;
  switch (f) {
    case Field::INST: return text_identity(i.inst);
    case Field::OPCODE: return text_identity(i.opcode);
    case Field::ARG1: return text_identity(i.arg1);
    case Field::ARG2: return text_identity(i.arg2);
    case Field::ARG3: return text_identity(i.arg3);
    case Field::NARGS: return i.nargs;
    case Field::NCHILDREN: return i.nchildren;
    case Field::NFATHERS: return i.nfathers;
    case Field::NONE:
    case Field::ADDRESS: return 0;  // never asked for
    default: return is_basic_block_end(n) ? 1 : 0;  // kBlockEnd
  }
}

// Whether `n` passes the letter's condition. In a tree run each distinct
// condition is evaluated once per test node; a result whose evaluation wrote
// a line is not kept, so the line is written again at the next evaluation.
bool fits(const MotParcours& l, MatchState& state, const GraphNode* n) {
  if (l.condition == nullptr) return false;
  ConditionCache* cache = state.cache;
  if (cache == nullptr || l.condition_slot == 0)
    return evaluate_condition(l.condition, l.info, n->info, n);
  // Evaluates and has `remember` keep the result, unless the evaluation
  // wrote a line (it must be written again at the next evaluation).
  auto evaluate = [&](auto remember) {
    const uint64_t before = evaluation_messages();
    const bool value = evaluate_condition(l.condition, l.info, n->info, n);
    if (evaluation_messages() == before) remember(value);
    return value;
  };
  bool value = false;
  if (l.condition_fields >= 0 && n->info != nullptr) {
    const uint32_t fields = static_cast<uint32_t>(l.condition_fields);
    if ((fields & 0xff00) == 0) {
      const uint64_t one = field_identity(n, static_cast<Field>(fields & 0xff));
      if (cache->find_one(l.condition_slot, one, &value)) return value;
      return evaluate([&](bool v) { cache->store_one(l.condition_slot, one, v); });
    }
    if (l.gate != nullptr) {
      const uint64_t opcode = field_identity(n, Field::OPCODE);
      bool open = false;
      if (!cache->find_one(l.gate_slot, opcode, &open)) {
        open = l.gate->accepts(n);
        cache->store_one(l.gate_slot, opcode, open);
      }
      if (!open) return false;
    }
    // Two fields or three, first to last, Field::NONE after the last one.
    ConditionCache::FieldKey key{{0, 0, 0}};
    key.v[0] = field_identity(n, static_cast<Field>(fields & 0xff));
    key.v[1] = field_identity(n, static_cast<Field>((fields >> 8) & 0xff));
    if ((fields & 0xff0000) != 0) key.v[2] = field_identity(n, static_cast<Field>((fields >> 16) & 0xff));
    if (cache->find_fields(l.condition_slot, key, &value)) return value;
    return evaluate([&](bool v) { cache->store_fields(l.condition_slot, key, v); });
  }
  if (cache->find(l.condition_slot, n, &value)) return value;
  return evaluate([&](bool v) { cache->store(l.condition_slot, n, v); });
}

// Chains at least this long are looked up instead of walked.
constexpr uint64_t kLongChain = 32;
constexpr uint64_t kInProgress = ~uint64_t(0);

// The node after `e` in the letter's repetition chain, or null where the
// chain stops whatever the state (the checks of the walk in match_node that
// do not depend on the count or on the nodes taken).
const GraphNode* next_in_chain(const MotParcours& l, MatchState& state, bool check_labels,
                               const GraphNode* e) {
  const NodeInfo& i = *l.info;
  if (!(e->child_count == 1 && e->has_child1)) return nullptr;
  const GraphNode* x = e->child1;
  if (x->father_count != 1) return nullptr;
  if (check_labels && !fits(l, state, x)) return nullptr;
  if (!(x->child_count >= i.minchildren && x->father_count >= i.minfathers &&
        (!i.has_maxchildren || x->child_count <= i.maxchildren) &&
        (!i.has_maxfathers || x->father_count <= i.maxfathers)))
    return nullptr;
  return x;
}

// The reach of the chain from `c`, filling the memo for every node on it.
// False when the chain runs into itself (a loop of single-father nodes).
bool chain_reach(const MotParcours& l, MatchState& state, bool check_labels, ChainMemo& m,
                 const GraphNode* c, ChainReach* out) {
  auto known = m.reach.find(c);
  if (known != m.reach.end()) {
    *out = known->second;
    return known->second.steps != kInProgress;
  }
  m.path.clear();
  const GraphNode* x = c;
  ChainReach base;
  for (;;) {
    m.path.push_back(x);
    m.reach[x] = ChainReach{kInProgress, nullptr};
    const GraphNode* next = next_in_chain(l, state, check_labels, x);
    if (next == nullptr) {
      base = ChainReach{0, x};
      break;
    }
    const auto found = m.reach.find(next);
    if (found != m.reach.end()) {
      if (found->second.steps == kInProgress) return false;
      base = ChainReach{found->second.steps + 1, found->second.end};
      break;
    }
    x = next;
  }
  for (std::size_t k = m.path.size(); k-- > 0;) {
    m.reach[m.path[k]] = base;
    ++base.steps;
  }
  *out = m.reach[c];
  return true;
}

// The repetition walk of match_node from `candidate` (already bound at
// entry `b.bound`) by the memo: the same last node and count, in time
// independent of the chain's length. False when the memo cannot serve this
// letter; the caller walks then.
bool walk_by_memo(const MotParcours& l, MatchState& state, bool check_labels,
                  const GraphNode* candidate, const GraphNode** end, uint64_t* count) {
  ChainMemo& m = state.chains[&l];
  if (!m.decided) {
    m.decided = true;
    // Skipped evaluations must not be missed: only silent conditions.
    m.usable = !check_labels || condition_always_silent(l.condition);
  }
  if (!m.usable) return false;
  ChainReach c;
  if (!chain_reach(l, state, check_labels, m, candidate, &c)) {
    m.usable = false;
    return false;
  }
  const NodeInfo& i = *l.info;
  uint64_t steps = c.steps;
  if (i.has_maxrepeat && steps > i.maxrepeat - 1) steps = i.maxrepeat - 1;
  // A taken node on the chain stops the walk before it. Chain nodes have one
  // father each, so a node on the chain is one with the same end and fewer
  // steps left.
  const MatchBranch& b = state.branch;
  for (uint64_t k = 0; k <= b.bound; ++k) {
    const Binding& t = state.bindings[k];
    if (!t.taken || t.first == candidate) continue;
    const auto f = m.reach.find(t.first);
    if (f == m.reach.end() || f->second.end != c.end || f->second.steps >= c.steps) continue;
    const uint64_t distance = c.steps - f->second.steps;
    if (distance - 1 < steps) steps = distance - 1;
  }
  const GraphNode* e = c.end;
  if (steps != c.steps) {
    e = candidate;
    for (uint64_t k = 0; k < steps; ++k) e = e->child1;
  }
  *end = e;
  *count = 1 + steps;
  return true;
}

// The repetition walk of match_node from `candidate` when it is the only
// node bound (the first letter of a word), for a letter whose condition never
// writes a line and whose repetition has no upper bound: the chain then runs
// until next_in_chain stops it, or until it would come back to the candidate
// (a ring of single-father nodes, which the walk leaves to match_node). What
// the chains from the nodes on the way give is kept in state.chain_ends, so
// the start nodes along one chain walk it once between them. False when the
// walk comes back to the candidate.
bool walk_from_start(const MotParcours& l, MatchState& state, const GraphNode* candidate, const GraphNode** end,
                     uint64_t* count) {
  auto slot = [&state, &l](const GraphNode* n) -> MatchState::ChainEnd& {
    const uint64_t h = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(n)) * 0x9E3779B97F4A7C15ull +
                       static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&l)) * 0xC2B2AE3D27D4EB4Full;
    return state.chain_ends[static_cast<std::size_t>(h >> (64 - MatchState::kChainEndBits))];
  };
  const MatchState::ChainEnd& known = slot(candidate);
  if (known.letter == &l && known.node == candidate) {
    *end = known.end;
    *count = 1 + known.steps;
    return true;
  }
  std::vector<const GraphNode*>& path = state.chain_path;
  path.clear();
  path.push_back(candidate);
  // The reach of path.back(): the further nodes of its chain and the last.
  uint64_t steps = 0;
  const GraphNode* last = nullptr;
  for (;;) {
    const GraphNode* next = next_in_chain(l, state, true, path.back());
    if (next == nullptr) {
      last = path.back();
      break;
    }
    if (next == candidate) return false;
    const MatchState::ChainEnd& s = slot(next);
    if (s.letter == &l && s.node == next) {
      steps = s.steps + 1;
      last = s.end;
      break;
    }
    path.push_back(next);
  }
  for (std::size_t k = path.size(); k-- > 0;) {
    slot(path[k]) = MatchState::ChainEnd{&l, path[k], last, steps};
    if (k != 0) ++steps;
  }
  *end = last;
  *count = 1 + steps;
  return true;
}

}  // namespace

MotParcours* MotParcours::copy() const {
  MotParcours* c = new MotParcours(*this);
  if (info != nullptr) {
    c->info = copy_node_info(info);
    c->owns_info = true;
  } else {
    c->owns_info = false;
  }
  if (new_node && condition != nullptr) retain(condition);
  return c;
}

void MotParcours::free() {
  release(condition);
  if (owns_info) free_node_info(info);
  delete this;
}

std::string MotParcours::toString() const {
  std::string s;
  if (type == TYPE_M1) {
    s = "1:";
  } else if (type == TYPE_M2) {
    s = "-";
    s += is_return ? std::string("R> ") : signed32(child_number) + "> ";
    s += signed32(node_number);
    if (!new_node) return s;
    if (info != nullptr && info->has_address) s += " (" + signed32(info->address) + ")";
    s += ":";
  } else {
    diag_line("ERROR in MotParcours::toString.");
    return "ERR";
  }
  if (!new_node || info == nullptr) return s;
  s += repetition_part(*info);
  s += bounds_part(*info);
  if (condition != nullptr) s += "?" + condition_to_string(condition, info);
  return s;
}

bool MotParcours::match_node(const GraphNode* candidate, const GraphNode* previous,
                             MatchState& state, bool check_labels, bool get_ids, bool print_all,
                             bool tree, const GraphNode** next) const {
  const NodeInfo& i = *info;
  MatchBranch& b = state.branch;
  if (b.bound >= state.bindings.size()) state.bindings.resize(b.bound + 1);
  Binding& entry = state.bindings[b.bound];

  // The condition is evaluated before the counts are looked at, so its
  // diagnostics are written for every candidate.
  const bool labels_ok = !check_labels || fits(*this, state, candidate);
  const bool acceptable = labels_ok && candidate->father_count >= i.minfathers &&
                          (!i.has_maxfathers || candidate->father_count <= i.maxfathers) &&
                          (type == TYPE_M1 || node_number > b.bound);
  const bool zero_at_once = i.minrepeat == 0 && i.lazyrepeat && !check_labels;
  if (!acceptable || zero_at_once) {
    if (i.minrepeat != 0) return false;
    entry.first = candidate;
    entry.end = candidate;
    entry.taken = false;
    *next = previous;
    return true;
  }

  entry.first = candidate;
  entry.end = candidate;
  entry.taken = true;
  ++b.taken;
  uint64_t r = 1;
  const GraphNode* e = candidate;
  const bool listed = get_ids && (i.has_getid || print_all);
  // The tree lists every chain node of a listed node; the single traversal
  // only those of a getid node.
  const bool list_chain = get_ids && (i.has_getid || (tree && print_all));
  std::size_t list_offset = 0;
  if (listed) {
    state.log.resize(b.log_length);
    state.pool.resize(b.pool_length);
    list_offset = state.pool.size();
    state.pool.push_back(candidate);
  }

  if (!(i.has_maxrepeat && i.maxrepeat <= 1)) {
    // Long chains are looked up where the walk's outcome is all that counts
    // (no node listed per step, no lazy stop by count).
    const bool by_memo = !list_chain && !(i.lazyrepeat && !check_labels);
    const bool from_start = by_memo && check_labels && condition_silent && b.bound == 0 && !i.has_maxrepeat &&
                            !state.chain_ends.empty();
    for (;;) {
      if (from_start && r == 1 && walk_from_start(*this, state, candidate, &e, &r)) break;
      if (by_memo && r == kLongChain && walk_by_memo(*this, state, check_labels, candidate, &e, &r))
        break;
      if (i.has_maxrepeat && r >= i.maxrepeat) break;
      if (!(e->child_count == 1 && e->has_child1)) break;
      const GraphNode* x = e->child1;
      if (x->father_count != 1) break;
      if (check_labels && !fits(*this, state, x)) break;
      if (!(x->child_count >= i.minchildren && x->father_count >= i.minfathers &&
            (!i.has_maxchildren || x->child_count <= i.maxchildren) &&
            (!i.has_maxfathers || x->father_count <= i.maxfathers)))
        break;
      if (r >= i.minrepeat && i.lazyrepeat && !check_labels) break;
      if (state.is_taken(x, b.bound + 1)) break;
      e = x;
      ++r;
      if (list_chain) state.pool.push_back(x);
    }
    entry.end = e;
  }

  if (listed) {
    const NodeText* key = i.has_getid ? &i.getid : &i.inst;
    bool present = false;
    for (std::size_t k = 0; k < b.log_length; ++k) {
      if (*state.log[k].key == *key) {
        present = true;
        break;
      }
    }
    if (present) {
      state.pool.resize(list_offset);
    } else {
      state.log.push_back(MatchLogEntry{key, list_offset, state.pool.size() - list_offset});
      b.log_length = state.log.size();
      b.pool_length = state.pool.size();
    }
  }

  if (r >= i.minrepeat && e->child_count >= i.minchildren &&
      (!i.has_maxchildren || e->child_count <= i.maxchildren)) {
    *next = e;
    return true;
  }
  return false;
}
