#include "dotparser/graph.h"

#include <new>
#include <utility>

#include "dotparser/internal/graph_build.h"
#include "dotparser/internal/graph_storage.h"
#include "dotparser/internal/keyed_hash.h"

#include "base/diag.h"
#include "base/memory.h"
#include "base/read_long.h"

// `ab` gives 97 * 131 + 98 = 12805, with or without quotes around it; an empty or all-quote text
// gives 0.
uint64_t hash_id(std::string_view text) {
  uint64_t h = 0;
  for (char c : text) {
    if (c == '"') continue;
    // The byte counts with its sign: identifiers with bytes above 0x7F hash
    // as they always have, so node identities stay stable across files.
    const auto b = static_cast<uint64_t>(static_cast<int64_t>(static_cast<signed char>(c)));
    h = h * 131 + b;
  }
  return h;
}

bool same_id(std::string_view a, std::string_view b) {
  if (a == b) return true;
  std::size_t i = 0, j = 0;
  for (;;) {
    while (i < a.size() && a[i] == '"') ++i;
    while (j < b.size() && b[j] == '"') ++j;
    // Quotes are skipped on both sides before this end test, so `a` and `a"` both stand at their
    // end here and match, while `a` and `ab` do not.
    if (i == a.size() || j == b.size()) return i == a.size() && j == b.size();
    if (a[i++] != b[j++]) return false;
  }
}

// The low bit of v_ tells a lone father from a Block, so the addresses of nodes and blocks must
// both be even. The first father needs no room from the storage.
void NodeList::push_back(GraphNode* father, GraphStorage* storage) {
  if (v_ == 0) {
    v_ = reinterpret_cast<std::uintptr_t>(father) | 1;
    return;
  }
  Block* b = (v_ & 1) ? nullptr : reinterpret_cast<Block*>(v_);
  const uint32_t n = b == nullptr ? 1 : b->count;
  if (b == nullptr || b->count == b->capacity) {
    // The old room stays with the graph: only nodes with many fathers grow.
    const uint32_t capacity = n < 2 ? 2 : n >= UINT32_MAX / 2 ? UINT32_MAX : n * 2;
    // Block already contains one entry, hence capacity - 1 more. Room goes 2, 4, 8 and so on, so
    // appending stays cheap on average.
    auto* grown = static_cast<Block*>(storage->allocate(sizeof(Block) + (capacity - 1) * sizeof(GraphNode*)));
    grown->count = n;
    grown->capacity = capacity;
    // v_ still holds the lone father here; it must be read before v_ is set to the new block.
    if (b == nullptr)
      grown->fathers[0] = (*this)[0];
    else
      for (uint32_t i = 0; i < n; ++i) grown->fathers[i] = b->fathers[i];
    b = grown;
    v_ = reinterpret_cast<std::uintptr_t>(b);
  }
  b->fathers[b->count++] = father;
}

namespace {

// Where the map starts looking for `id`; hash_id is computable by anyone
// and would let a file pile its nodes onto one place (keyed_hash.h).
uint32_t map_hash(std::string_view id) { return static_cast<uint32_t>(keyed_hash(id, true) >> 32); }

// Scales the hash to the range 0 to capacity - 1, so the capacity need not be a power of two: hash
// 0x80000000 with 32 slots gives 16.
std::size_t slot_of(uint32_t hash, std::size_t capacity) {
  return static_cast<std::size_t>((uint64_t{hash} * capacity) >> 32);
}

}  // namespace

// Probes slot by slot, wrapping at the end, until an empty slot proves the name absent. This ends
// because insert leaves free slots, and it relies on entries never being removed. The node itself
// is read only when the stored hash matches.
GraphNode* NodeMap::find(std::string_view id) const {
  if (slots_.empty()) return nullptr;
  const uint32_t h = map_hash(id);
  const std::size_t cap = slots_.size();
  for (std::size_t i = slot_of(h, cap);; i = i + 1 == cap ? 0 : i + 1) {
    const Slot& s = slots_[i];
    if (s.index_plus_1 == 0) return nullptr;
    if (s.hash == h) {
      GraphNode* n = (*nodes_)[s.index_plus_1 - 1];
      if (same_id(n->id, id)) return n;
    }
  }
}

uint32_t NodeMap::hash_of(std::string_view id) { return map_hash(id); }

void NodeMap::prefetch(uint32_t hash) const {
  if (!slots_.empty()) __builtin_prefetch(&slots_[slot_of(hash, slots_.size())], 1);
}

bool NodeMap::insert(uint32_t index) { return insert(index, map_hash((*nodes_)[index]->id)); }

bool NodeMap::insert(uint32_t index, uint32_t h) {
  if ((size_ + 1) * 5 > slots_.size() * 4) grow(slots_.size() < 16 ? 32 : slots_.size() * 3 / 2);
  GraphNode* node = (*nodes_)[index];
  const std::size_t cap = slots_.size();
  for (std::size_t i = slot_of(h, cap);; i = i + 1 == cap ? 0 : i + 1) {
    Slot& s = slots_[i];
    if (s.index_plus_1 == 0) {
      s.hash = h;
      s.index_plus_1 = index + 1;
      ++size_;
      return true;
    }
    if (s.hash == h && same_id((*nodes_)[s.index_plus_1 - 1]->id, node->id)) return false;
  }
}

// Sized to match insert's four-fifths rule: 100 nodes get 126 slots, and 500 <= 504 means no
// growth. It never shrinks the table.
void NodeMap::reserve(std::size_t n) {
  const std::size_t want = n + n / 4 + 1;
  if (want > slots_.size()) grow(want);
}

// Entries are placed again by their stored hashes, without reading the nodes or comparing names,
// since they are already distinct. `capacity` must exceed the number of entries, or the probe
// finds no empty slot.
void NodeMap::grow(std::size_t capacity) {
  std::vector<Slot> old(capacity);
  old.swap(slots_);
  for (const Slot& s : old) {
    if (s.index_plus_1 == 0) continue;
    std::size_t i = slot_of(s.hash, capacity);
    while (slots_[i].index_plus_1 != 0) i = i + 1 == capacity ? 0 : i + 1;
    slots_[i] = s;
  }
}

Graph::Graph() : node_map(&nodes), storage(new GraphStorage()) {}

// The conditions go first, because the nodes pointing to them lie in the storage. Only added nodes
// are visited; one that was never added must go through free_node to give its reference back.
Graph::~Graph() {
  for (GraphNode* node : nodes) release(node->condition);
  delete storage;
}

Graph* create_graph() { return new Graph(); }

GraphNode* create_node_in(GraphStorage* storage, std::string_view id) {
  // A node and its record side by side, both plain values.
  struct Pair {
    GraphNode node;
    NodeInfo info;
  };
  auto* pair = new (storage->allocate(sizeof(Pair))) Pair();
  pair->node.id = storage->keep_once(id);
  pair->node.info = &pair->info;
  return &pair->node;
}

GraphNode* create_node(Graph* g, std::string_view id) { return create_node_in(g->storage, id); }

void free_node(GraphNode* node) {
  if (node == nullptr) return;
  release(node->condition);
  node->condition = nullptr;
}

NodeText keep_text(Graph* g, std::string_view text) { return g->storage->keep(text); }

namespace {

void count_added_node(Graph* g, GraphNode* node) {
  g->node_count = g->nodes.size();
  ++g->node_counter;
  if (g->node_count == 1 || node->info->is_root) g->root = node;
}

void push_node(Graph* g, GraphNode* node) {
  // Positions have 32 bits: 2^32 nodes would take far more memory than the
  // process can have.
  if (g->nodes.size() >= UINT32_MAX - 1) fatal_error();
  node->index = static_cast<uint32_t>(g->nodes.size());
  g->nodes.push_back(node);
}

}  // namespace

bool try_add_node_statement(Graph* g, GraphNode* node) {
  return try_add_node_statement(g, node, NodeMap::hash_of(node->id));
}

bool try_add_node_statement(Graph* g, GraphNode* node, uint32_t id_hash) {
  push_node(g, node);
  if (!g->node_map.insert(node->index, id_hash)) {
    g->nodes.pop_back();
    return false;
  }
  count_added_node(g, node);
  return true;
}

void append_new_node(Graph* g, GraphNode* node) {
  push_node(g, node);
  count_added_node(g, node);
}

void add_node_statement(Graph* g, GraphNode* node) {
  if (try_add_node_statement(g, node)) return;
  diag_line("WARNING: Node already exists in graph (it was not duplicated).");
  free_node(node);
}

namespace {

// Child numbers are compared without their quotes: "1" and 1 both select
// slot 1.
std::string unquoted(const std::string& value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value)
    if (c != '"') out += c;
  return out;
}

// The list is last-written first and later assignments overwrite, so the first-written valid
// number wins: childnumber=1 followed by childnumber=2 selects child 1. A wildcard leaves a number
// in place.
void apply_child_number(DotEdge* e, const DotOptionList* options) {
  if (options == nullptr) return;
  for (const DotOption* opt : options->options) {
    const std::string_view name = opt->name;
    if (name != "childnumber" && name != "child_number") continue;
    const std::string v = unquoted(opt->value);
    if (v == "?" || v == "*") {
      e->wildcard = true;
      continue;
    }
    const int32_t n = read_long(v, 0);
    if (n == 1) {
      e->has_child_number = true;
      e->is_child1 = true;
    } else if (n == 2) {
      e->has_child_number = true;
      e->is_child1 = false;
    } else {
      diag_line("WARNING: Edges' childnumber option should have values of 1 or 2.");
    }
  }
}

}  // namespace

void fill_edge(DotEdge* e, std::string_view from, std::string_view to, const DotOptionList* options) {
  e->from = from;
  e->to = to;
  apply_child_number(e, options);
}

DotEdge* make_edge(std::string from, std::string to, DotOptionList* options) {
  auto* e = new DotEdge();
  // One buffer holds both names end to end, and the record's views point into it: `n1` and `n23`
  // lie at offsets 0 and 2.
  e->texts.reset(new char[from.size() + to.size() + 1]);
  char* copy = e->texts.get();
  from.copy(copy, from.size());
  to.copy(copy + from.size(), to.size());
  fill_edge(e, std::string_view(copy, from.size()), std::string_view(copy + from.size(), to.size()), options);
  free_option_list(options);
  return e;
}

// Overwriting a child leaves child_count alone, so it counts filled slots and stays at most 2. Any
// slot other than 1 means child 2.
void link_child(Graph* g, GraphNode* father, GraphNode* child, bool wildcard, int slot) {
  if (slot == 1) {
    if (father->has_child1) {
      diag_line("WARNING: Overwriting existing node child.");
    } else {
      father->has_child1 = true;
      ++father->child_count;
    }
    father->child1 = child;
  } else {
    if (father->has_child2) {
      diag_line("WARNING: Overwriting existing node child.");
    } else {
      father->has_child2 = true;
      ++father->child_count;
    }
    father->child2 = child;
  }
  if (wildcard) father->child_wildcard = true;
  if (child->father_count == UINT32_MAX) fatal_error();  // counts have 32 bits
  child->fathers.push_back(father, g->storage);
  ++child->father_count;
}

namespace {

// The node at position `i` when it is the one named `id`, else the map's
// answer. Test graphs list their edges in node order, mostly to the next
// node, so a good guess saves the map its cache misses.
GraphNode* find_node_near(const Graph* g, uint64_t i, std::string_view id) {
  // Identities are unique within a graph, so a hit on the guess is the same node the map would
  // return.
  if (i < g->nodes.size() && same_id(g->nodes[i]->id, id)) return g->nodes[i];
  return g->node_map.find(id);
}

}  // namespace

Graph* finish_graph_links(Graph* g, std::string* name, const DotEdge* const* last_first, std::size_t count) {
  if (name != nullptr) {
    g->name = std::move(*name);
    delete name;
  }
  uint64_t father_at = 0;
  // Counts down to visit the edges in file order; with a count of 0, `last_first` is never read
  // and may be null.
  for (std::size_t k = count; k-- > 0;) {
    const DotEdge* e = last_first[k];
    // The same father as the edge before, or the next node.
    GraphNode* father = father_at < g->nodes.size() && same_id(g->nodes[father_at]->id, e->from)
                            ? g->nodes[father_at]
                            : find_node_near(g, father_at + 1, e->from);
    GraphNode* child = father != nullptr ? find_node_near(g, father->index + 1, e->to) : g->node_map.find(e->to);
    if (father == nullptr || child == nullptr) {
      out_text("WARNING: When adding a node, father or child was not found in graph.\n");
      continue;
    }
    father_at = father->index;
    int slot;
    // Unnumbered edges take child 1 if free, otherwise child 2, so the order of linking matters; a
    // third one overwrites child 2 with a warning.
    if (e->has_child_number)
      slot = e->is_child1 ? 1 : 2;
    else
      slot = father->has_child1 ? 2 : 1;
    link_child(g, father, child, e->wildcard, slot);
    if (e->wildcard) g->has_edge_wildcard = true;
  }
  // Runs after all linking, since link_child changes the counts. The fast reader links its edges
  // beforehand and passes none, but still depends on this loop.
  for (GraphNode* node : g->nodes) {
    node->info->nchildren = node->child_count;
    node->info->nfathers = node->father_count;
  }
  // The fast reader has already called this at its first edge, so it must bear a second call.
  g->storage->finish_building();
  return g;
}

// The records are freed only after linking, which reads their names; without edges the name and
// counts are still set.
Graph* finish_graph(Graph* g, std::string* name, DotEdgeList* edges) {
  if (edges == nullptr) return finish_graph_links(g, name, nullptr, 0);
  finish_graph_links(g, name, edges->edges.data(), edges->edges.size());
  free_edge_list(edges);
  return g;
}

// `i` is not checked and must be below nodes.size().
GraphNode* node_at(const Graph* g, uint64_t i) { return g->nodes[i]; }

void free_graph(Graph* g) { delete g; }

void free_graph_list(GraphList* list) {
  if (list == nullptr) return;
  for (Graph* g : list->graphs) free_graph(g);
  delete list;
}

// Deletes the records too, so a list that merely views pooled records, like the fast reader's,
// must not come here.
void free_option_list(DotOptionList* list) {
  if (list == nullptr) return;
  for (DotOption* opt : list->options) delete opt;
  delete list;
}

void free_edge_list(DotEdgeList* list) {
  if (list == nullptr) return;
  for (DotEdge* e : list->edges) delete e;
  delete list;
}
