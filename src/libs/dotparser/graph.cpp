#include "graph.h"

#include <utility>

#include "diag.h"
#include "read_long.h"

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
  auto inserted = g->node_map.emplace(node->id_hash, node);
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

DotEdge* make_edge_from_views(std::string_view from, std::string_view to, const DotOptionList* options) {
  auto* e = new DotEdge();
  e->from_hash = hash_id(from);
  e->to_hash = hash_id(to);
  apply_child_number(e, options);
  return e;
}

DotEdge* make_edge(std::string from, std::string to, DotOptionList* options) {
  DotEdge* e = make_edge_from_views(from, to, options);
  free_option_list(options);
  return e;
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

GraphNode* find_node(const Graph* g, uint64_t hash) {
  auto it = g->node_map.find(hash);
  return it == g->node_map.end() ? nullptr : it->second;
}

}  // namespace

Graph* finish_graph(Graph* g, std::string* name, DotEdgeList* edges) {
  if (name != nullptr) {
    g->name = std::move(*name);
    delete name;
  }
  if (edges != nullptr) {
    for (auto it = edges->edges.rbegin(); it != edges->edges.rend(); ++it) {
      const DotEdge* e = *it;
      GraphNode* father = find_node(g, e->from_hash);
      GraphNode* child = find_node(g, e->to_hash);
      if (father == nullptr || child == nullptr) {
        out_text("WARNING: When adding a node, father or child was not found in graph.\n");
        continue;
      }
      int slot;
      if (e->has_child_number)
        slot = e->is_child1 ? 1 : 2;
      else
        slot = father->has_child1 ? 2 : 1;
      link_child(father, child, e->wildcard, slot);
      if (e->wildcard) g->has_edge_wildcard = true;
    }
    free_edge_list(edges);
  }
  for (GraphNode* node : g->nodes) {
    node->info->nchildren = node->child_count;
    node->info->nfathers = node->father_count;
  }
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
