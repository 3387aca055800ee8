#include "Traversal/ParcoursNode.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <unordered_map>
#include <string_view>

#include "Traversal/internal/ConditionIndex.h"
#include "Traversal/internal/MatchState.h"
#include "Traversal/Parcours.h"
#include "node_info/condition.h"
#include "base/diag.h"
#include "base/format_number.h"
#include "node_eval/evaluate.h"
#include "dotparser/graph.h"
#include "node_info/node_info.h"

namespace {

// A maximum counts only when both sides have one; with both flags off, leftover values such as 0
// and 5 still compare equal.
bool bounds_equal(const NodeInfo& a, const NodeInfo& b, bool check_labels) {
  if (a.minrepeat != b.minrepeat) return false;
  if (a.has_maxrepeat != b.has_maxrepeat) return false;
  if (a.has_maxrepeat && a.maxrepeat != b.maxrepeat) return false;
  if (a.minchildren != b.minchildren) return false;
  if (a.has_maxchildren != b.has_maxchildren) return false;
  if (a.has_maxchildren && a.maxchildren != b.maxchildren) return false;
  if (a.has_maxfathers != b.has_maxfathers) return false;
  if (a.has_maxfathers && a.maxfathers != b.maxfathers) return false;
  if (!check_labels) {
    // Without label checks nothing else tells these apart, and the matcher
    // would use the first pattern's values for the second one: its minimum
    // of fathers, its laziness and the name its nodes are listed under.
    if (a.minfathers != b.minfathers) return false;
    if (a.lazyrepeat != b.lazyrepeat) return false;
    if (a.has_getid != b.has_getid) return false;
    if (a.has_getid && a.getid != b.getid) return false;
  }
  return true;
}

bool labels_equal(const MotParcours& a, const MotParcours& b) {
  if (a.new_node != b.new_node) return false;
  if (!node_info_equal(a.info, b.info)) return false;
  // Only new_node letters carry a condition; for the others the NodeInfo comparison decides.
  if (a.new_node && !conditions_equal(a.condition, b.condition)) return false;
  return true;
}

// Whether tree letter `a` can stand for candidate `b`.
bool letters_equal(const MotParcours& a, const MotParcours& b, bool check_labels) {
  if (a.type != b.type) return false;
  if (a.type == TYPE_M1) {
    if (check_labels && !labels_equal(a, b)) return false;
    return bounds_equal(*a.info, *b.info, check_labels);
  }
  if (a.is_return != b.is_return) return false;
  // Return letters have no NodeInfo, so they must be settled here, before bounds_equal
  // dereferences it.
  if (a.is_return) return a.node_number == b.node_number;
  if (a.child_number != b.child_number && !a.child_wildcard && !b.child_wildcard) return false;
  if (a.node_number != b.node_number) return false;
  if (check_labels && !labels_equal(a, b)) return false;
  return bounds_equal(*a.info, *b.info, check_labels);
}

// Whether two letters do the same from every state of the walk (see
// ParcoursNode::behaviour).
bool same_behaviour(const MotParcours& a, const MotParcours& b) {
  if (a.type != b.type || (a.type != TYPE_M1 && a.type != TYPE_M2)) return false;
  if (a.new_node != b.new_node || a.node_number != b.node_number || a.is_return != b.is_return ||
      a.child_wildcard != b.child_wildcard || a.child_number != b.child_number)
    return false;
  // Slot 0 means that no number was given, so equality is unproven and the letters count as
  // different.
  if (a.new_node && (a.condition_slot == 0 || a.condition_slot != b.condition_slot)) return false;
  if ((a.info == nullptr) != (b.info == nullptr)) return false;
  if (a.info == nullptr) return true;
  const NodeInfo& x = *a.info;
  const NodeInfo& y = *b.info;
  // Maxima are compared even when their flags are off. A wrong "different" merely costs an extra
  // try, whereas a wrong "same" would skip a child that could match.
  return x.minrepeat == y.minrepeat && x.has_maxrepeat == y.has_maxrepeat &&
         x.maxrepeat == y.maxrepeat && x.minchildren == y.minchildren &&
         x.has_maxchildren == y.has_maxchildren && x.maxchildren == y.maxchildren &&
         x.minfathers == y.minfathers && x.has_maxfathers == y.has_maxfathers &&
         x.maxfathers == y.maxfathers && x.lazyrepeat == y.lazyrepeat &&
         x.has_getid == y.has_getid && x.getid == y.getid && x.inst == y.inst;
}

uint64_t mix(uint64_t h, uint64_t v) {
  h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
  return h * 0xFF51AFD7ED558CCDull;
}

// A digest of what same_behaviour compares.
uint64_t behaviour_digest(const MotParcours* m) {
  if (m == nullptr) return 0;
  uint64_t h = mix(m->type, m->new_node);
  h = mix(h, m->node_number);
  h = mix(h, (uint64_t(m->is_return) << 16) | (uint64_t(m->child_wildcard) << 8) | m->child_number);
  if (m->new_node) h = mix(h, m->condition_slot);
  if (m->info == nullptr) return h;
  const NodeInfo& i = *m->info;
  h = mix(h, i.minrepeat);
  h = mix(h, i.has_maxrepeat ? i.maxrepeat : ~uint64_t(0));
  h = mix(h, i.minchildren);
  h = mix(h, i.has_maxchildren ? i.maxchildren : ~uint64_t(0));
  h = mix(h, i.minfathers);
  h = mix(h, i.has_maxfathers ? i.maxfathers : ~uint64_t(0));
  h = mix(h, (uint64_t(i.lazyrepeat) << 1) | uint64_t(i.has_getid));
  h = mix(h, std::hash<std::string_view>()(std::string_view(i.getid)));
  return mix(h, std::hash<std::string_view>()(std::string_view(i.inst)));
}

// The behaviour numbers of the last siblings that failed without a word.
struct SiblingFailures {
  // A small ring of recent failures in which 0 marks an empty place, which is why known() rejects
  // 0 first.
  uint32_t numbers[4] = {0, 0, 0, 0};
  unsigned next = 0;

  bool known(uint32_t b) const {
    return b != 0 && (numbers[0] == b || numbers[1] == b || numbers[2] == b || numbers[3] == b);
  }
  // The mask wraps the position: the fifth failure overwrites place 0. Forgetting one only means
  // that a similar sibling is tried again.
  void add(uint32_t b) { numbers[next++ & 3u] = b; }
};

// Keeps the low 32 bits, at most eight digits, so labels are shortened addresses and two of them
// may coincide. The DOT identifiers use the full number.
std::string hex32(uint64_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%" PRIx32, static_cast<uint32_t>(v));
  return buf;
}

std::string unsigned64(uint64_t v) { return decimal_text(v); }

// Writes a node, then for each child the edge followed by the child's whole subtree. The root has
// no letter, hence the null test; every child must have one, as its text labels the edge.
void node_text(const ParcoursNode& t, std::string& out) {
  out += '"';
  out += unsigned64(t.dot_id);
  out += t.feuille ? "\" [label=\"F " : "\" [label=\"";
  out += hex32(t.dot_id);
  if (t.mot != nullptr && t.mot->condition != nullptr) {
    out += ' ';
    out += hex32(reinterpret_cast<uintptr_t>(t.mot->condition));
  }
  out += "\"]\n";
  for (const ParcoursNode* u : t.fils) {
    out += '"';
    out += unsigned64(t.dot_id);
    out += "\" -> \"";
    out += unsigned64(u->dot_id);
    out += "\" [label=\"";
    out += u->mot->toString();
    out += "\"]\n";
    node_text(*u, out);
  }
}

// The step of the tree walk for the letter of a child node.
bool tree_letter(const MotParcours& l, MatchState& state, bool check_labels, bool get_ids,
                 bool print_all) {
  // The root letter tests the current node itself, where restart placed the replay, and follows no
  // edge. Like replay_letter, it raises the bound count only after success.
  if (l.type == TYPE_M1) {
    MatchBranch& b = state.branch;
    const GraphNode* next = nullptr;
    if (!l.match_node(b.current, b.current, state, check_labels, get_ids, print_all, true, &next))
      return false;
    ++b.bound;
    b.current = next;
    return true;
  }
  if (l.type == TYPE_M2) return replay_letter(l, state, check_labels, get_ids, print_all, true);
  diag_line("ERROR: Unknown type.");
  return false;
}

}  // namespace

// Matches from source go behind those already listed under the same name, so merging in start-node
// order keeps that order. The final clear drops the moved-from entries.
void merge_tree_matches(TreeMatches& destination, TreeMatches& source) {
  for (auto& entry : source) {
    auto found = destination.find(entry.first);
    if (found == destination.end()) {
      destination.emplace(entry.first, std::move(entry.second));
    } else {
      std::vector<Match>& list = found->second;
      for (Match& m : entry.second) list.push_back(std::move(m));
    }
  }
  source.clear();
}

// ---------------------------------------------------------------------------
// Building

bool ParcoursNode::add_pattern(Graph* pattern, GraphNode* root, uint64_t max_nodes,
                               bool check_labels) {
  static const char* const kIncomplete =
      "WARNING: Graph is not complete (hint: the patterns need to be connected graphs, from the "
      "root node).";
  if (root == nullptr || pattern->nodes.empty()) {
    // Nothing to walk from: refused like a pattern the walk cannot cover.
    diag_line(kIncomplete);
    return false;
  }
  Parcours* p = make_parcours(pattern, root->index, max_nodes);
  if (!p->complete) {
    diag_line(kIncomplete);
    // Nothing has entered the tree yet, so the letters still belong to the word and are freed with
    // it.
    p->free(true);
    return false;
  }
  const bool added = add_word(p, 0, check_labels);
  // Insertion has taken over or freed every letter, even for a duplicate pattern, so only the
  // Parcours itself remains to be freed.
  p->free(false);
  return added;
}

struct ParcoursNode::Merged {
  std::mutex lock;
  bool made = false;
  bool usable = true;
  ParcoursNode* root = nullptr;
  uint32_t leaves = 0;

  void clear() {
    if (root != nullptr) root->free();
    root = nullptr;
    made = false;
    usable = true;
    leaves = 0;
  }
};

bool ParcoursNode::add_word(Parcours* word, uint64_t depth, bool check_labels) {
  if (slots_ == nullptr) slots_ = new ConditionSlots();
  if (merged_ == nullptr) {
    merged_ = new Merged();
  } else {
    merged_->clear();
  }
  return insert(word, depth, check_labels, *this);
}

ParcoursNode::CacheSize ParcoursNode::cache_size(uint64_t start_nodes) const {
  const uint32_t one = slots_ != nullptr ? slots_->read_by_one_field_count() : 0;
  const uint32_t more = slots_ != nullptr ? slots_->read_by_fields_count() : 0;
  CacheSize size;
  size.field_bits = ConditionCache::field_bits_for(more, start_nodes);
  size.one_bits = ConditionCache::field_bits_for(one, start_nodes);
  return size;
}

ParcoursNode::~ParcoursNode() {
  if (merged_ != nullptr) merged_->clear();
  delete merged_;
  delete slots_;
  delete index_;
  delete zero_filter_;
}

namespace {

// From this many children on, a node indexes them: fewer are tried faster
// one by one.
constexpr std::size_t kIndexFrom = 4;

}  // namespace

bool ParcoursNode::insert(Parcours* word, uint64_t depth, bool check_labels, ParcoursNode& root) {
  if (depth == word->size) {
    const bool was_leaf = feuille;
    if (leaf_number == 0) leaf_number = ++root.leaves_;
    feuille = true;
    name = word->name;
    return !was_leaf;
  }
  MotParcours* m = word->letters[depth];
  MotParcours* candidates[2] = {m, nullptr};
  // Each branch owns the letters stored below it: the branch of the second
  // candidate gets its own copies of the rest of the word.
  Parcours* second_word = nullptr;
  if (m->type == TYPE_M2 && !m->is_return && m->child_wildcard) {
    MotParcours* first = m->copy();
    first->child_wildcard = false;
    first->child_number = 0;
    MotParcours* second = first->copy();
    second->child_number = 1;
    candidates[0] = first;
    candidates[1] = second;
    m->free();
    word->letters[depth] = nullptr;
    second_word = new Parcours();
    second_word->name = word->name;
    second_word->size = word->size;
    second_word->letters.assign(word->letters.size(), nullptr);
    for (uint64_t k = depth + 1; k < word->size; ++k)
      second_word->letters[k] = word->letters[k]->copy();
  }

  bool any = false;
  for (int c = 0; c < 2 && candidates[c] != nullptr; ++c) {
    MotParcours* x = candidates[c];
    Parcours* rest = c == 0 ? word : second_word;
    ParcoursNode* u = nullptr;
    for (ParcoursNode* f : fils) {
      if (letters_equal(*f->mot, *x, check_labels)) {
        u = f;
        break;
      }
    }
    if (u != nullptr) {
      x->free();
    } else {
      u = new ParcoursNode();
      u->dot_id = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(u));
      u->serial_ = ++root.nodes_;
      u->mot = x;
      fils.push_back(u);
      // The tree node holds a reference of its own besides the letter's.
      if (x->new_node && x->condition != nullptr) {
        retain(x->condition);
        x->condition_slot = root.slots_->slot_of(condition_key(x->condition, x->info));
        x->condition_fields = condition_fields(x->condition);
        if (x->condition_fields >= 0)
          root.slots_->read_by_fields(x->condition_slot, (x->condition_fields & 0xff00) == 0);
        x->condition_silent = condition_always_silent(x->condition);
        if (x->condition_fields >= 0 && (x->condition_fields & 0xff00) != 0 && x->condition_silent)
          x->gate = root.slots_->gate_of(x->condition, x->info, &x->gate_slot);
      }
      if (index_ != nullptr) {
        index_->add(static_cast<uint32_t>(fils.size() - 1), *x);
      } else if (fils.size() == kIndexFrom) {
        index_children();
      }
      for (std::size_t k = 0; k + 1 < fils.size() && u->behaviour == 0; ++k)
        if (same_behaviour(*fils[k]->mot, *x)) u->behaviour = fils[k]->behaviour;
      if (u->behaviour == 0) u->behaviour = static_cast<uint32_t>(fils.size());
    }
    const bool added = u->insert(rest, depth + 1, check_labels, root);
    if (this == &root) {
      u->update_zero_filter();
      // Its registration in the index follows its filter.
      if (u->zero_filter_ != nullptr && index_ != nullptr) index_children();
    }
    any = any || added;
  }
  if (second_word != nullptr) second_word->free(false);
  return any;
}

ParcoursNode* ParcoursNode::merge(const std::vector<const ParcoursNode*>& group, bool at_root, uint32_t& leaves,
                                  bool& usable) {
  ParcoursNode* m = new ParcoursNode();
  m->dot_id = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(m));
  m->borrowed_ = true;
  m->mot = group[0]->mot;
  for (const ParcoursNode* g : group) {
    if (!at_root && g->serial_ == 0) usable = false;
    if (!g->feuille) continue;
    if (g->leaf_number == 0) usable = false;
    m->feuille = true;
    m->stands_for_.push_back(g->leaf_number);
  }
  if (m->feuille) m->leaf_number = ++leaves;
  // The children of the group, alike by behaviour, in order of appearance.
  std::vector<std::vector<const ParcoursNode*>> alike;
  std::unordered_multimap<uint64_t, std::size_t> by_digest;
  for (const ParcoursNode* g : group) {
    for (const ParcoursNode* f : g->fils) {
      if (f->mot == nullptr) {
        usable = false;
        continue;
      }
      const uint64_t d = behaviour_digest(f->mot);
      std::size_t found = alike.size();
      const auto range = by_digest.equal_range(d);
      for (auto it = range.first; it != range.second && found == alike.size(); ++it)
        if (same_behaviour(*alike[it->second][0]->mot, *f->mot)) found = it->second;
      if (found == alike.size()) {
        by_digest.emplace(d, alike.size());
        alike.emplace_back();
      }
      alike[found].push_back(f);
    }
  }
  for (const auto& members : alike) {
    ParcoursNode* u = merge(members, false, leaves, usable);
    m->fils.push_back(u);
    for (std::size_t k = 0; k + 1 < m->fils.size() && u->behaviour == 0; ++k)
      if (same_behaviour(*m->fils[k]->mot, *u->mot)) u->behaviour = m->fils[k]->behaviour;
    if (u->behaviour == 0) u->behaviour = static_cast<uint32_t>(m->fils.size());
    if (at_root) u->update_zero_filter();
  }
  if (m->fils.size() >= kIndexFrom) m->index_children();
  return m;
}

const ParcoursNode::Merged& ParcoursNode::merged_tree() const {
  std::lock_guard<std::mutex> hold(merged_->lock);
  if (!merged_->made) {
    merged_->made = true;
    merged_->root = merge({this}, true, merged_->leaves, merged_->usable);
  }
  return *merged_;
}

void ParcoursNode::index_children() {
  delete index_;
  index_ = new ChildIndex();
  for (std::size_t k = 0; k < fils.size(); ++k) {
    if (fils[k]->zero_filter_ != nullptr) {
      index_->add(static_cast<uint32_t>(k), *fils[k]->zero_filter_);
    } else {
      index_->add(static_cast<uint32_t>(k), *fils[k]->mot);
    }
  }
}

void ParcoursNode::update_zero_filter() {
  delete zero_filter_;
  zero_filter_ = nullptr;
  // A leaf records a match whether or not its children go on, so looking at the children could not
  // rule it out. The filter is also limited to nodes that may match zero times.
  if (feuille || mot == nullptr || mot->info == nullptr || mot->info->minrepeat != 0) return;
  std::vector<const MotParcours*> children;
  for (const ParcoursNode* f : fils) children.push_back(f->mot);
  ZeroRootFilter* filter = new ZeroRootFilter();
  if (filter->build(*mot, children)) {
    zero_filter_ = filter;
  } else {
    // Without a usable filter the pointer stays null, and visit then tries this child from every
    // start node.
    delete filter;
  }
}

void ParcoursNode::free() {
  for (ParcoursNode* u : fils) u->free();
  if (mot != nullptr && !borrowed_) {
    if (mot->new_node) release(mot->condition);
    mot->free();
  }
  delete this;
}

std::string ParcoursNode::dotString() const {
  std::string out = "digraph G {\n";
  node_text(*this, out);
  out += "\n}";
  return out;
}

// ---------------------------------------------------------------------------
// Matching

void ParcoursNode::visit(bool racine, MatchState& state, bool check_labels, bool get_ids,
                         bool print_all, TreeMatches& out) const {
  if (feuille && state.leaf_counts != nullptr) {
    if (leaf_number != 0 && leaf_number < state.leaf_counts->size()) {
      ++(*state.leaf_counts)[leaf_number];
      if (state.counted_log != nullptr) state.counted_log->push_back(leaf_number);
    } else {
      ++(*state.named_counts)[name];
    }
  } else if (feuille) {
    std::vector<Match>* list = nullptr;
    if (leaf_number != 0 && leaf_number < state.leaf_lists.size()) {
      std::vector<Match>*& known = state.leaf_lists[leaf_number];
      if (known == nullptr) known = &out[name];
      list = known;
    } else {
      list = &out[name];
    }
    list->push_back(state.to_match());
  }
  if (!(this->feuille or racine or not this->fils.empty()))
    traversal_assertion_failed("this->feuille or racine or not this->fils.empty()", "visit");
  const MatchBranch saved = state.branch;
  if (fils.size() == 1 && index_ == nullptr) {
    // No sibling to spare a try: the one child is tried from here.
    const ParcoursNode* u = fils[0];
    if (tree_letter(*u->mot, state, check_labels, get_ids, print_all))
      u->visit(false, state, check_labels, get_ids, print_all, out);
    state.branch = saved;
    return;
  }
  SiblingFailures failures;
  auto try_child = [&](const ParcoursNode* u) {
    if (failures.known(u->behaviour)) return;  // it would fail the same way
    state.branch = saved;
    const uint64_t messages = evaluation_messages();
    if (tree_letter(*u->mot, state, check_labels, get_ids, print_all)) {
      u->visit(false, state, check_labels, get_ids, print_all, out);
    } else if (evaluation_messages() == messages) {
      failures.add(u->behaviour);
    }
  };
  if (check_labels && index_ != nullptr && index_->covers(fils.size())) {
    // Only the children that may accept the node they land on; the others
    // would fail without a word.
    const GraphNode* c = saved.current;
    const GraphNode* targets[2] = {c, c};
    if (!racine && saved.taken != 0) {
      targets[0] = c->has_child1 ? c->child1 : nullptr;
      targets[1] = c->has_child2 ? c->child2 : nullptr;
    }
    MatchState::ListKey key{index_, {nullptr, nullptr}, index_->father_key(targets)};
    for (int k = 0; k < 2; ++k)
      if (targets[k] != nullptr && targets[k]->info != nullptr) key.opcodes[k] = targets[k]->info->opcode.data();
    MatchState::RecentList& recent = state.recent_lists[MatchState::ListKeyHash()(key) & 255];
    if (recent.list == nullptr || !(recent.key == key)) {
      auto found = state.child_lists_by_opcode.find(key);
      if (found == state.child_lists_by_opcode.end()) {
        std::vector<uint32_t> list;
        index_->opcode_candidates(targets, list);
        found = state.child_lists_by_opcode.emplace(key, std::move(list)).first;
      }
      recent.key = key;
      recent.list = &found->second;
    }
    // The map's lists stay where they are while deeper visits add others.
    const std::vector<uint32_t>& by_opcode = *recent.list;
    if (!index_->reads_inst()) {
      for (const uint32_t k : by_opcode) try_child(fils[k]);
    } else {
      std::vector<uint32_t>& by_inst = state.child_lists.take();
      index_->inst_candidates(targets, by_inst);
      // Both lists in ascending order, as one.
      std::size_t i = 0, j = 0;
      while (i < by_opcode.size() || j < by_inst.size()) {
        if (j == by_inst.size() || (i < by_opcode.size() && by_opcode[i] < by_inst[j])) {
          try_child(fils[by_opcode[i++]]);
        } else {
          if (i < by_opcode.size() && by_opcode[i] == by_inst[j]) ++i;
          try_child(fils[by_inst[j++]]);
        }
      }
      state.child_lists.give_back();
    }
  } else {
    for (const ParcoursNode* u : fils) try_child(u);
  }
  state.branch = saved;
}

TreeMatches ParcoursNode::match_from(const Graph* test, uint64_t start, uint64_t max_nodes,
                                     bool check_labels, bool get_ids, bool print_all) const {
  MatchState state(max_nodes);
  const CacheSize size = cache_size(1);
  ConditionCache cache(size.field_bits, size.one_bits);
  if (check_labels) state.cache = &cache;
  state.restart(test->nodes[start]);
  TreeMatches found;
  visit(true, state, check_labels, get_ids, print_all, found);
  return found;
}

struct ParcoursNode::StartWalk::Cache {
  explicit Cache(CacheSize size) : cache(size.field_bits, size.one_bits) {}
  ConditionCache cache;
};

ParcoursNode::StartWalk::StartWalk(uint64_t max_nodes, bool check_labels, CacheSize size)
    : state_(new MatchState(max_nodes)), cache_(new Cache(size)) {
  if (check_labels) state_->cache = &cache_->cache;
}

ParcoursNode::StartWalk::~StartWalk() {
  // The state goes first because it may point into the cache.
  delete state_;
  delete cache_;
}

void ParcoursNode::walk_start(StartWalk& walk, const Graph* test, uint64_t start, bool check_labels, bool get_ids,
                              bool print_all, TreeMatches& out) const {
  MatchState& state = walk.state();
  // Resets the replay but keeps the cache from earlier start nodes, so one walk must stay with one
  // test graph. leaf_lists is left empty on purpose: match_starts clears `out` between start
  // nodes, which would leave kept list pointers dangling.
  state.restart(test->nodes[start]);
  visit(true, state, check_labels, get_ids, print_all, out);
}

TreeCounts ParcoursNode::count_graph(const Graph* test, uint64_t max_nodes, bool check_labels) const {
  return count_starts(test, 0, test->nodes.size(), max_nodes, check_labels);
}

TreeCounts ParcoursNode::count_starts(const Graph* test, uint64_t begin, uint64_t end, uint64_t max_nodes,
                                      bool check_labels) const {
  end = std::min<uint64_t>(end, test->nodes.size());
  MatchState state(max_nodes);
  const CacheSize size = cache_size(end > begin ? end - begin : 0);
  ConditionCache cache(size.field_bits, size.one_bits);
  if (check_labels) state.cache = &cache;
  std::vector<uint64_t> counts(leaves_ + 1, 0);
  std::map<std::string, uint64_t> unnumbered;
  state.named_counts = &unnumbered;
  state.chain_ends.resize(std::size_t(1) << MatchState::kChainEndBits);
  TreeMatches none;
  const Merged* merged = merged_ != nullptr ? &merged_tree() : nullptr;
  if (merged != nullptr && merged->usable) {
    // Each start node is walked in the merged tree; where that wrote
    // something, its counts are taken back, its lines dropped, and the start
    // node is walked in this tree, which writes them as often and in the
    // order they come there.
    std::vector<uint64_t> hits(merged->leaves + 1, 0);
    std::vector<uint32_t> counted;
    std::string held;
    state.counted_log = &counted;
    for (uint64_t i = begin; i < end; ++i) {
      const GraphNode* start = test->nodes[i];
      counted.clear();
      state.leaf_counts = &hits;
      const uint64_t before = messages_written_by_this_thread();
      hold_diagnostics_on_this_thread(&held);
      state.restart(start);
      merged->root->visit(true, state, check_labels, false, false, none);
      hold_diagnostics_on_this_thread(nullptr);
      if (messages_written_by_this_thread() == before) continue;
      for (const uint32_t k : counted) --hits[k];
      held.clear();
      state.leaf_counts = &counts;
      state.restart(start);
      visit(true, state, check_labels, false, false, none);
    }
    std::vector<const ParcoursNode*> todo{merged->root};
    while (!todo.empty()) {
      const ParcoursNode* t = todo.back();
      todo.pop_back();
      if (t->feuille)
        for (const uint32_t k : t->stands_for_) counts[k] += hits[t->leaf_number];
      todo.insert(todo.end(), t->fils.begin(), t->fils.end());
    }
  } else {
    state.leaf_counts = &counts;
    for (uint64_t i = begin; i < end; ++i) {
      const GraphNode* start = test->nodes[i];
      state.restart(start);
      visit(true, state, check_labels, false, false, none);
    }
  }
  TreeCounts result;
  result.by_pattern = std::move(unnumbered);
  // The leaves' names, each leaf once.
  std::vector<const ParcoursNode*> todo{this};
  while (!todo.empty()) {
    const ParcoursNode* t = todo.back();
    todo.pop_back();
    if (t->feuille && t->leaf_number != 0 && t->leaf_number < counts.size() && counts[t->leaf_number] != 0)
      result.by_pattern[t->name] += counts[t->leaf_number];
    todo.insert(todo.end(), t->fils.begin(), t->fils.end());
  }
  for (const auto& entry : result.by_pattern) result.count += entry.second;
  return result;
}

TreeResult ParcoursNode::match_graph(const Graph* test, uint64_t max_nodes, bool check_labels,
                                     bool get_ids, bool print_all) const {
  TreeResult result;
  MatchState state(max_nodes);
  const CacheSize size = cache_size(test->nodes.size());
  ConditionCache cache(size.field_bits, size.one_bits);
  if (check_labels) state.cache = &cache;
  // Each leaf finds its list in the result once per run.
  state.leaf_lists.assign(leaves_ + 1, nullptr);
  // Recording straight into the result gives each name's list in start-node
  // order, then tree pre-order, as merging per start node would.
  for (const GraphNode* start : test->nodes) {
    state.restart(start);
    visit(true, state, check_labels, get_ids, print_all, result.by_pattern);
  }
  for (const auto& entry : result.by_pattern) result.count += entry.second.size();
  return result;
}
