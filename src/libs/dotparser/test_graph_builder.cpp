#include "dotparser/test_graph_builder.h"

#include <cstdint>

#include "dotparser/expression.h"
#include "dotparser/graph.h"
#include "dotparser/internal/graph_build.h"
#include "dotparser/internal/graph_storage.h"
#include "node_info/condition.h"

TestGraphBuilder::TestGraphBuilder()
    : graph_(create_graph()), shared_prefix_(make_inst_prefix_leaf()), options_(new DotOptionList()) {}

TestGraphBuilder::~TestGraphBuilder() {
  for (std::unique_ptr<NodeBatch>& b : batches_)
    for (const NodeBatch::Made& m : b->made_) release(m.node->condition);
  free_graph(graph_);
  release(shared_prefix_);
  free_option_list(options_);
}

uint64_t TestGraphBuilder::add_node(std::string id, const std::vector<Attribute>& attributes) {
  map_pending_nodes();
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

void TestGraphBuilder::nodes_done() {
  for (std::unique_ptr<NodeBatch>& b : batches_) b->storage_->finish_building();
  graph_->storage->finish_building();
}

void TestGraphBuilder::reserve(std::size_t nodes) { graph_->nodes.reserve(nodes); }

void TestGraphBuilder::map_pending_nodes() {
  rising_ = false;
  for (; mapped_ < graph_->nodes.size(); ++mapped_) graph_->node_map.insert(static_cast<uint32_t>(mapped_));
}

uint64_t TestGraphBuilder::add_instruction_node(std::string_view id, const InstructionFields& fields) {
  GraphNode* node = create_node(graph_, identifiers_ ? id : std::string_view());
  const bool shared = fill_instruction_node(graph_->storage, fields, node);
  return add_made_node(node, shared);
}

uint64_t TestGraphBuilder::add_made_node(GraphNode* node, bool shared_prefix) {
  if (shared_prefix) {
    retain(shared_prefix_);
    node->condition = shared_prefix_;
  }
  const uint64_t address = node->info->address;
  const bool rises = rising_ && (graph_->nodes.empty() || address > last_address_);
  if (rises) {
    append_new_node(graph_, node);
    last_address_ = address;
    return graph_->node_count - 1;
  }
  map_pending_nodes();
  const uint64_t before = graph_->node_count;
  add_node_statement(graph_, node);
  mapped_ = graph_->nodes.size();
  return graph_->node_count == before ? UINT64_MAX : graph_->node_count - 1;
}

TestGraphBuilder::NodeBatch::NodeBatch() : storage_(new GraphStorage()) {
  // A batch is one of many slices of the program; the texts its table would
  // find again are mostly the frequent ones, which the recent texts find.
  storage_->keep_recent_only();
}

void TestGraphBuilder::NodeBatch::add_instruction_node(std::string_view id, const InstructionFields& fields) {
  GraphNode* node = create_node_in(storage_.get(), identifiers_ ? id : std::string_view());
  const bool shared = fill_instruction_node(storage_.get(), fields, node);
  made_.push_back({node, shared});
}

TestGraphBuilder::NodeBatch* TestGraphBuilder::batch(std::size_t k) {
  while (batches_.size() <= k) {
    batches_.emplace_back(new NodeBatch());
    batches_.back()->identifiers_ = identifiers_;
  }
  return batches_[k].get();
}

void TestGraphBuilder::add_batch(NodeBatch* batch, std::vector<uint64_t>* positions) {
  for (const NodeBatch::Made& m : batch->made_) {
    const uint64_t position = add_made_node(m.node, m.shared_prefix);
    if (positions != nullptr) positions->push_back(position);
  }
  batch->made_.clear();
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
  // Texts made in the batches stay where they are; only their blocks
  // change hands.
  for (std::unique_ptr<NodeBatch>& b : batches_) graph_->storage->adopt(b->storage_.get());
  batches_.clear();
  if (node_map_) map_pending_nodes();
  else graph_->node_map = NodeMap(&graph_->nodes);
  for (const Edge& e : edges_) {
    if (e.from >= graph_->nodes.size() || e.to >= graph_->nodes.size()) continue;
    link_child(graph_, graph_->nodes[e.from], graph_->nodes[e.to], false, e.slot == 2 ? 2 : 1);
  }
  std::vector<Edge>().swap(edges_);
  Graph* g = finish_graph(graph_, new std::string(std::move(name)), nullptr);
  graph_ = nullptr;
  return g;
}
