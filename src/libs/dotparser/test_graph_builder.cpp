#include "dotparser/test_graph_builder.h"

#include <cstdint>

#include "dotparser/expression.h"
#include "dotparser/graph.h"
#include "node_info/condition.h"

TestGraphBuilder::TestGraphBuilder()
    : graph_(create_graph()), shared_prefix_(make_inst_prefix_leaf()), options_(new DotOptionList()) {}

TestGraphBuilder::~TestGraphBuilder() {
  free_graph(graph_);
  release(shared_prefix_);
  free_option_list(options_);
}

uint64_t TestGraphBuilder::add_node(std::string id, const std::vector<Attribute>& attributes) {
  // The reader hands the attributes over last-written first.
  auto& list = options_->options;
  while (list.size() < attributes.size()) list.push_back(new DotOption());
  const std::size_t n = attributes.size();
  for (std::size_t k = 0; k < n; ++k) {
    DotOption* opt = list[n - 1 - k];
    opt->name.assign(attributes[k].first);
    opt->value.assign(attributes[k].second);
  }
  std::vector<DotOption*> spare(list.begin() + static_cast<std::ptrdiff_t>(n), list.end());
  list.resize(n);
  GraphNode* node = create_node(graph_, id);
  apply_node_attributes(graph_, options_, node, shared_prefix_);
  list.insert(list.end(), spare.begin(), spare.end());
  const uint64_t before = graph_->node_count;
  add_node_statement(graph_, node);
  return graph_->node_count == before ? UINT64_MAX : graph_->node_count - 1;
}

void TestGraphBuilder::add_edge(uint64_t from, uint64_t to, int slot) {
  // Linked at once while both ends exist, which is what linking them in
  // the same order at the end would do; an edge to a node still to come
  // waits for finish().
  if (edges_.empty() && from < graph_->nodes.size() && to < graph_->nodes.size()) {
    link_child(graph_, graph_->nodes[from], graph_->nodes[to], false, slot == 2 ? 2 : 1);
    return;
  }
  edges_.push_back({from, to, slot});
}

Graph* TestGraphBuilder::finish(std::string name) {
  for (const Edge& e : edges_) {
    if (e.from >= graph_->nodes.size() || e.to >= graph_->nodes.size()) continue;
    link_child(graph_, graph_->nodes[e.from], graph_->nodes[e.to], false, e.slot == 2 ? 2 : 1);
  }
  std::vector<Edge>().swap(edges_);
  Graph* g = finish_graph(graph_, new std::string(std::move(name)), nullptr);
  graph_ = nullptr;
  return g;
}
