/*
 * Tries a pattern, or a tree of patterns, from each node of a test graph by walking its steps one
 * at a time. A first step binds the start node through node_step; later ones go through edge_step,
 * which follows a child edge or jumps back to a bound node and calls node_step for a node not yet
 * taken. A Branch carries the position, the taken nodes and the match so far, and visit copies it
 * for each child in the tree, so a failed step needs no undoing.
 */
#include "reference.h"

#include <set>
#include <vector>

#include "base/diag.h"
#include "node_eval/evaluate.h"
#include "dotparser/graph.h"
#include "node_info/node_info.h"

namespace {

// first is the node where the binding began and chain_end the last node of its repeat chain.
// chain_end stays null when the node was skipped or could not repeat, and readers then use first.
struct Entry {
  const GraphNode* first = nullptr;
  const GraphNode* chain_end = nullptr;
};

// tree matters only together with print_all: a tree then lists the whole repeat chain, a single
// traversal just its first node unless the node has a getid.
struct Flags {
  bool check_labels, get_ids, print_all, tree;
};

// The bindings stay outside and are shared between branches. That works because a step writes only
// at index bound or above and reads only below bound, so a sibling's leftovers are overwritten
// before they can be read.
struct Branch {
  const GraphNode* current = nullptr;
  uint64_t bound = 0;
  std::set<const GraphNode*> taken;
  Match match;
};

bool holds(const MotParcours& l, const GraphNode* n) {
  return evaluate_condition(l.condition, l.info, n->info, n);
}

// Tries to bind n, extending it along a repeat chain, and puts the position to continue from in
// next; q is that position when the node is skipped. The caller raises bound on success.
bool node_step(const MotParcours& l, const GraphNode* n, const GraphNode* q, Branch& br,
               std::vector<Entry>& bindings, const Flags& f, const GraphNode** next) {
  const NodeInfo& i = *l.info;
  bool acceptable = true;
  if (f.check_labels && !holds(l, n)) acceptable = false;
  if (!(n->father_count >= i.minfathers)) acceptable = false;
  if (i.has_maxfathers && !(n->father_count <= i.maxfathers)) acceptable = false;
  if (!(l.type == TYPE_M1 || l.node_number > br.bound)) acceptable = false;
  const bool zero_now = i.minrepeat == 0 && i.lazyrepeat && !f.check_labels;
  if (!acceptable || zero_now) {
    // A skipped node still fills its slot, so later node numbers keep their index, but it enters
    // neither taken nor the match.
    if (i.minrepeat == 0) {
      bindings[br.bound] = Entry{n, nullptr};
      *next = q;
      return true;
    }
    return false;
  }
  bindings[br.bound] = Entry{n, nullptr};
  br.taken.insert(n);
  uint64_t r = 1;
  const GraphNode* e = n;
  const bool listed = f.get_ids && (i.has_getid || f.print_all);
  MatchList list;
  if (listed) list.push_back(n);
  if (!(i.has_maxrepeat && i.maxrepeat <= 1)) {
    while (true) {
      // With minrepeat=2 and maxrepeat=3 on a straight run of four nodes, r goes 1, 2, 3 and the
      // chain ends on the third. A lazy repeat without label checks would stop at 2.
      if (!(!i.has_maxrepeat || r < i.maxrepeat)) break;
      if (!(e->child_count == 1 && e->has_child1)) break;
      const GraphNode* x = e->child1;
      if (x->father_count != 1) break;
      if (f.check_labels && !holds(l, x)) break;
      if (!(x->child_count >= i.minchildren)) break;
      if (!(x->father_count >= i.minfathers)) break;
      if (i.has_maxchildren && !(x->child_count <= i.maxchildren)) break;
      if (i.has_maxfathers && !(x->father_count <= i.maxfathers)) break;
      if (r >= i.minrepeat && i.lazyrepeat && !f.check_labels) break;
      // Only the chain's first node is in taken, and that is enough to end a cycle: later links
      // have a single father, so a chain can close only on its first node.
      if (br.taken.count(x) != 0) break;
      e = x;
      ++r;
      if (f.get_ids && (i.has_getid || (f.tree && f.print_all))) list.push_back(x);
    }
    bindings[br.bound].chain_end = e;
  }
  if (listed) {
    const std::string key = i.has_getid ? i.getid : i.inst;
    br.match.emplace(key, list);
  }
  // Child limits apply to the chain's last node, so they wait until here. Failing them fails the
  // step even when minrepeat is 0.
  if (r >= i.minrepeat && e->child_count >= i.minchildren &&
      (!i.has_maxchildren || e->child_count <= i.maxchildren)) {
    *next = e;
    return true;
  }
  return false;
}

bool edge_step(const MotParcours& l, Branch& br, std::vector<Entry>& bindings, const Flags& f) {
  if (l.is_return) {
    if (l.node_number > br.bound) return false;
    const Entry& e = bindings[l.node_number - 1];
    br.current = e.chain_end != nullptr ? e.chain_end : e.first;
    return true;
  }
  const GraphNode* t = nullptr;
  // Nothing is taken yet when all earlier nodes were skipped, so there is no edge to follow and
  // this node is tried on the start node itself.
  if (br.taken.empty()) {
    t = br.current;
  } else if (l.child_number == 0 && br.current->has_child1) {
    t = br.current->child1;
  } else if (l.child_number == 1 && br.current->has_child2) {
    t = br.current->child2;
  } else {
    return false;
  }
  if (br.taken.count(t) == 0) {
    if (l.node_number <= br.bound) return false;
    const GraphNode* next = nullptr;
    if (!node_step(l, t, br.current, br, bindings, f, &next)) return false;
    ++br.bound;
    br.current = next;
    return true;
  }
  // An edge into a taken node must name an already bound pattern node whose chain starts there;
  // the walk then resumes at that chain's end.
  if (l.new_node || l.node_number > br.bound) return false;
  const Entry& e = bindings[l.node_number - 1];
  if (e.first != t) return false;
  br.current = e.chain_end != nullptr ? e.chain_end : t;
  return true;
}

bool attempt(const Parcours& p, const GraphNode* s, uint64_t max_nodes, const Flags& f,
             Match* out) {
  std::vector<Entry> bindings(max_nodes);
  Branch br;
  br.current = s;
  bool ok = false;
  if (p.size != 0 && p.letters[0]->type == TYPE_M1) {
    const GraphNode* next = nullptr;
    ok = node_step(*p.letters[0], s, s, br, bindings, f, &next);
    if (ok) {
      ++br.bound;
      br.current = next;
      for (uint64_t k = 1; ok && k < p.size; ++k) ok = edge_step(*p.letters[k], br, bindings, f);
    }
  }
  *out = br.match;
  return ok;
}

TreeMatches visit(const ParcoursNode& t, bool racine, Branch br, std::vector<Entry>& bindings,
                  const Flags& f) {
  TreeMatches r;
  // Recorded before the children are walked, so a pattern that is the beginning of a longer one is
  // still reported.
  if (t.feuille) r[t.name].push_back(br.match);
  for (const ParcoursNode* u : t.fils) {
    Branch copy = br;
    const MotParcours& l = *u->mot;
    bool ok = false;
    if (l.type == TYPE_M1) {
      const GraphNode* next = nullptr;
      ok = node_step(l, copy.current, copy.current, copy, bindings, f, &next);
      if (ok) {
        ++copy.bound;
        copy.current = next;
      }
    } else if (l.type == TYPE_M2) {
      ok = edge_step(l, copy, bindings, f);
    } else {
      diag_line("ERROR: Unknown type.");
    }
    if (!ok) continue;
    TreeMatches below = visit(*u, false, copy, bindings, f);
    merge_tree_matches(r, below);
  }
  (void)racine;
  return r;
}

}  // namespace

ParcoursResult reference_match_graph(const Parcours& p, const Graph* test, uint64_t max_nodes,
                                     bool check_labels, bool find_all, bool get_ids,
                                     bool print_all) {
  ParcoursResult result;
  const Flags f{check_labels, get_ids, print_all, false};
  for (const GraphNode* s : test->nodes) {
    Match m;
    if (!attempt(p, s, max_nodes, f, &m)) continue;
    // Matches without entries are counted but not stored, so matches can be shorter than count.
    if (get_ids && !m.empty()) result.matches.push_back(m);
    if (!find_all) {
      result.count = 1;
      break;
    }
    ++result.count;
  }
  return result;
}

TreeResult reference_tree_match_graph(const ParcoursNode& root, const Graph* test,
                                      uint64_t max_nodes, bool check_labels, bool get_ids,
                                      bool print_all) {
  TreeResult result;
  const Flags f{check_labels, get_ids, print_all, true};
  for (const GraphNode* s : test->nodes) {
    std::vector<Entry> bindings(max_nodes);
    Branch br;
    br.current = s;
    TreeMatches found = visit(root, true, br, bindings, f);
    merge_tree_matches(result.by_pattern, found);
  }
  // Counts recorded matches, including the empty ones left when get_ids is off.
  for (const auto& e : result.by_pattern) result.count += e.second.size();
  return result;
}
