#include "dotparser/graph.h"

#include <utility>

#include "dotparser/internal/graph_build.h"

#include "base/diag.h"
#include "base/read_long.h"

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
    if (i == a.size() || j == b.size()) return i == a.size() && j == b.size();
    if (a[i++] != b[j++]) return false;
  }
}

std::size_t IdHash::operator()(std::string_view id) const { return static_cast<std::size_t>(hash_id(id)); }

bool IdEqual::operator()(std::string_view a, std::string_view b) const { return same_id(a, b); }

Graph* create_graph() { return new Graph(); }

GraphNode* create_node(std::string id) {
  auto* node = new GraphNode();
  node->id_hash = hash_id(id);
  node->id = std::move(id);
  node->info = create_node_info();
  return node;
}

void free_node(GraphNode* node) {
  if (node == nullptr) return;
  free_node_info(node->info);
  release(node->condition);
  delete node;
}

void add_node_statement(Graph* g, GraphNode* node) {
  auto inserted = g->node_map.emplace(std::string_view(node->id), node);
  if (!inserted.second) {
    diag_line("WARNING: Node already exists in graph (it was not duplicated).");
    free_node(node);
    return;
  }
  g->nodes.push_back(node);
  g->node_count = g->nodes.size();
  node->index = g->node_counter++;
  if (g->node_count == 1 || node->info->is_root) g->root = node;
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
  e->from_hash = hash_id(from);
  e->to_hash = hash_id(to);
  e->from = from;
  e->to = to;
  apply_child_number(e, options);
}

void link_child(GraphNode* father, GraphNode* child, bool wildcard, int slot) {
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
  child->fathers.push_back(father);
  ++child->father_count;
}

namespace {

GraphNode* find_node(const Graph* g, std::string_view id) {
  auto it = g->node_map.find(id);
  return it == g->node_map.end() ? nullptr : it->second;
}

// The node at position `i` when it is the one named `id`, else the map's
// answer. Test graphs list their edges in node order, mostly to the next
// node, so a good guess saves the map its cache misses; the hash is checked
// first since it tells most other nodes apart without reading their texts.
GraphNode* find_node_near(const Graph* g, uint64_t i, uint64_t hash, std::string_view id) {
  if (i < g->nodes.size() && g->nodes[i]->id_hash == hash && same_id(g->nodes[i]->id, id)) return g->nodes[i];
  return find_node(g, id);
}

}  // namespace

Graph* finish_graph_links(Graph* g, std::string* name, const DotEdge* const* last_first, std::size_t count) {
  if (name != nullptr) {
    g->name = std::move(*name);
    delete name;
  }
  uint64_t father_at = 0;
  for (std::size_t k = count; k-- > 0;) {
    const DotEdge* e = last_first[k];
    // The same father as the edge before, or the next node.
    GraphNode* father = father_at < g->nodes.size() && g->nodes[father_at]->id_hash == e->from_hash &&
                                same_id(g->nodes[father_at]->id, e->from)
                            ? g->nodes[father_at]
                            : find_node_near(g, father_at + 1, e->from_hash, e->from);
    GraphNode* child = father != nullptr ? find_node_near(g, father->index + 1, e->to_hash, e->to)
                                         : find_node(g, e->to);
    if (father == nullptr || child == nullptr) {
      out_text("WARNING: When adding a node, father or child was not found in graph.\n");
      continue;
    }
    father_at = father->index;
    int slot;
    if (e->has_child_number)
      slot = e->is_child1 ? 1 : 2;
    else
      slot = father->has_child1 ? 2 : 1;
    link_child(father, child, e->wildcard, slot);
    if (e->wildcard) g->has_edge_wildcard = true;
  }
  for (GraphNode* node : g->nodes) {
    node->info->nchildren = node->child_count;
    node->info->nfathers = node->father_count;
  }
  return g;
}

Graph* finish_graph(Graph* g, std::string* name, DotEdgeList* edges) {
  if (edges == nullptr) return finish_graph_links(g, name, nullptr, 0);
  finish_graph_links(g, name, edges->edges.data(), edges->edges.size());
  free_edge_list(edges);
  return g;
}

GraphNode* node_at(const Graph* g, uint64_t i) { return g->nodes[i]; }

void free_graph(Graph* g) {
  if (g == nullptr) return;
  for (GraphNode* node : g->nodes) free_node(node);
  delete g;
}

void free_graph_list(GraphList* list) {
  if (list == nullptr) return;
  for (Graph* g : list->graphs) free_graph(g);
  delete list;
}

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
