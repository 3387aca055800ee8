/*
 * Compiles a pattern graph into a word of letters and replays that word against test graphs. A
 * depth-first walk numbers the pattern nodes and writes a letter per step. A replay starts at one
 * test node, binds the root with the first letter and then takes the other letters in order,
 * stopping at the first that fails. MatchState carries the bindings and the current position
 * between letters and must be restarted before each attempt. The tree matcher shares the letter
 * step through replay_letter.
 */
#include "Traversal/Parcours.h"

#include <cstdio>
#include <cstdlib>
#include <map>

#include "Traversal/internal/MatchState.h"
#include "node_info/condition.h"
#include "dotparser/graph.h"
#include "base/memory.h"
#include "node_info/node_info.h"

void traversal_assertion_failed(const char* expression, const char* function) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s: Assertion `%s' failed.\n", function, expression);
  std::fflush(stderr);
  std::abort();
}

// Copies out the first branch.log_length log entries; later ones belong to abandoned branches. An
// entry with offset 2 and length 3 gives pool elements 2, 3 and 4.
Match MatchState::to_match() const {
  Match m;
  for (std::size_t k = 0; k < branch.log_length; ++k) {
    const MatchLogEntry& e = log[k];
    m.emplace(*e.key, MatchList(pool.begin() + static_cast<std::ptrdiff_t>(e.offset),
                                pool.begin() + static_cast<std::ptrdiff_t>(e.offset + e.length)));
  }
  return m;
}

// ---------------------------------------------------------------------------
// Construction

void Parcours::append(MotParcours* m) {
  if (!(m->type == TYPE_M1 or m->type == TYPE_M2))
    traversal_assertion_failed("m->type == TYPE_M1 or m->type == TYPE_M2", "append");
  letters.push_back(m);
  ++size;
}

// With free_letters the word must hold no null letters. Once a tree has taken the letters over,
// only free(false) is right, or they would be freed twice.
void Parcours::free(bool free_letters) {
  if (free_letters) {
    for (MotParcours* m : letters) m->free();
  }
  delete this;
}

std::string Parcours::toString() const {
  std::string s;
  for (const MotParcours* m : letters) {
    s += m->toString();
    s += ' ';
  }
  return s;
}

// A lazy repeat has to stop where its successor could begin, so the successor's negated condition
// joins the node's own. Each borrowed condition is retained before it goes into a new condition
// node, which leaves the pattern graph's own references intact.
ConditionNode* letter_condition(GraphNode* node) {
  ConditionNode* own = node->condition;
  if (!node->info->lazyrepeat || node->child_count == 0) {
    if (own != nullptr) retain(own);
    return own;
  }
  GraphNode* successor = node->has_child1 ? node->child1 : node->child2;
  if (successor->condition != nullptr) retain(successor->condition);
  ConditionNode* negation = make_unary({successor->condition}, UNARY_NOT);
  negation->has_bound_info = true;
  negation->bound_info = successor->info;
  // A bare "true" adds nothing to the AND, so the negation stands alone.
  if (own != nullptr && own->children.empty() && own->comparison_fun == CMP_TRUE) return negation;
  if (own != nullptr) retain(own);
  return make_binary(BINARY_AND, {own, negation});
}

namespace {

struct Walk {
  Parcours* word;
  uint64_t max_nodes;
  std::map<const GraphNode*, uint64_t> number_of;  // visited nodes and their numbers

  // Returns the next unused number. For a root with two leaf children the word is: root as 1,
  // child 1 as 2, return to 1, child 2 as 3; the result is 4.
  uint64_t walk(GraphNode* n, bool has_father, uint8_t child_number, bool wildcard,
                uint64_t next_free) {
    auto seen = number_of.find(n);
    // A node seen before uses up no number, so its edge letter is written even when next_free has
    // passed max_nodes.
    if (seen != number_of.end()) {
      MotParcours* m = new MotParcours();
      m->type = TYPE_M2;
      m->node_number = seen->second;
      m->child_number = child_number;
      m->child_wildcard = wildcard;
      m->info = n->info;
      word->append(m);
      return next_free;
    }
    if (next_free > max_nodes) return next_free;

    MotParcours* m = new MotParcours();
    m->type = has_father ? TYPE_M2 : TYPE_M1;
    m->new_node = true;
    m->node_number = next_free;
    m->child_number = has_father ? child_number : 0;
    m->child_wildcard = wildcard;
    m->info = n->info;
    m->condition = letter_condition(n);
    word->append(m);

    const uint64_t own_number = next_free;
    // The number must be known before the children are walked: a cycle back to this node then ends
    // in a repeated-node letter instead of endless recursion.
    number_of.emplace(n, own_number);
    uint64_t k = own_number + 1;
    if (n->has_child1) k = walk(n->child1, true, 0, n->child_wildcard, k);
    if (n->has_child2) {
      // Walking child 1 moved the replay away from this node, so it must return before following
      // child 2. Without a child 1 it still stands here.
      if (n->has_child1) {
        MotParcours* back = new MotParcours();
        back->type = TYPE_M2;
        back->is_return = true;
        back->node_number = own_number;
        word->append(back);
      }
      k = walk(n->child2, true, 1, n->child_wildcard, k);
    }
    return k;
  }
};

}  // namespace

Parcours* make_parcours(Graph* pattern, uint64_t root_index, uint64_t max_nodes) {
  Parcours* p = new Parcours();
  p->name = pattern->name;
  // A graph without nodes has no root: its word stays empty and incomplete.
  if (root_index >= pattern->nodes.size()) return p;
  Walk w{p, max_nodes, {}};
  const uint64_t end = w.walk(pattern->nodes[root_index], false, 0, false, 1);
  // Three nodes numbered 1 to 3 leave 4 as the next number, which equals max_nodes + 1.
  p->complete = end == max_nodes + 1;
  return p;
}

// ---------------------------------------------------------------------------
// Single-traversal matching

bool replay_letter(const MotParcours& l, MatchState& state, bool check_labels, bool get_ids,
                   bool print_all, bool tree) {
  MatchBranch& b = state.branch;
  if (l.is_return) {
    // Numbers start at 1 and bindings at index 0, and only the first `bound` bindings are valid.
    // The replay resumes at the binding's end, from where the next edge is followed.
    if (l.node_number > b.bound || l.node_number == 0) return false;
    b.current = state.bindings[l.node_number - 1].end;
    return true;
  }
  const GraphNode* target;
  if (b.taken == 0) {
    // Every pattern node so far matched zero times: no edge is followed.
    target = b.current;
  } else if (l.child_number == 0) {
    if (!b.current->has_child1) return false;
    target = b.current->child1;
  } else if (l.child_number == 1) {
    if (!b.current->has_child2) return false;
    target = b.current->child2;
  } else {
    return false;
  }
  // A free test node can only serve a pattern node that is still unbound. The count of bound nodes
  // grows only after match_node succeeds.
  if (!state.is_taken(target, b.bound)) {
    if (l.node_number <= b.bound) return false;
    const GraphNode* next = nullptr;
    if (!l.match_node(target, b.current, state, check_labels, get_ids, print_all, tree, &next))
      return false;
    ++b.bound;
    b.current = next;
    return true;
  }
  // A taken test node cannot be bound again. The letter must name a bound pattern node whose
  // binding starts exactly at this target; reaching a repeated node's chain at a later node fails.
  if (l.new_node || l.node_number > b.bound || l.node_number == 0) return false;
  const Binding& e = state.bindings[l.node_number - 1];
  if (e.first != target) return false;
  b.current = e.end;
  return true;
}

namespace {

bool attempt(const Parcours& p, MatchState& state, const GraphNode* start, bool check_labels,
             bool get_ids, bool print_all) {
  state.restart(start);
  // The root letter is handled apart because it tests the start node itself, with no edge to
  // follow.
  if (p.letters.empty() || p.letters[0]->type != TYPE_M1) return false;
  const GraphNode* next = nullptr;
  if (!p.letters[0]->match_node(start, start, state, check_labels, get_ids, print_all, false,
                                &next))
    return false;
  ++state.branch.bound;
  state.branch.current = next;
  for (std::size_t k = 1; k < p.letters.size(); ++k) {
    if (!replay_letter(*p.letters[k], state, check_labels, get_ids, print_all, false)) return false;
  }
  return true;
}

}  // namespace

bool Parcours::match_from(const Graph* test, uint64_t start, uint64_t max_nodes, bool check_labels,
                          bool get_ids, bool print_all, Match* match) const {
  if (max_nodes == 0) fatal_error();
  MatchState state(max_nodes);
  const bool ok = attempt(*this, state, test->nodes[start], check_labels, get_ids, print_all);
  *match = state.to_match();
  return ok;
}

ParcoursResult Parcours::match_graph(const Graph* test, uint64_t max_nodes, bool check_labels,
                                     bool find_all, bool get_ids, bool print_all) const {
  ParcoursResult result;
  if (test->nodes.empty()) return result;
  if (max_nodes == 0) fatal_error();
  MatchState state(max_nodes);
  for (const GraphNode* start : test->nodes) {
    if (!attempt(*this, state, start, check_labels, get_ids, print_all)) continue;
    // The count also includes matches that listed nothing, so it can exceed the number of stored
    // matches: three matching starts with get_ids off give count 3 and an empty list.
    if (get_ids && state.branch.log_length != 0) result.matches.push_back(state.to_match());
    if (!find_all) {
      result.count = 1;
      break;
    }
    ++result.count;
  }
  return result;
}
