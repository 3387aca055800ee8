#include "vorl/binary_graph.h"

#include <atomic>
#include <string>
#include <vector>

#include "vorl/elf_symbols.h"
#include "base/read_long.h"
#include "cfg/binary_image.h"
#include "cfg/disassembler.h"
#include "cfg/dot_writer.h"
#include "cfg/memory_graph.h"
#include "cfg/program.h"
#include "dotparser/graph.h"
#include "dotparser/test_graph_builder.h"

namespace {

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Builds the graph as vorl-cfg's in-memory sink does, and keeps what the
// graph model drops: the `function` and `offset` attributes, as function
// starts. Stops building once the conversion is to be abandoned; discovery
// runs on to its end, but nothing more is kept.
class ScanSink : public GraphSink {
 public:
  ScanSink(const Abandon& abandon, FunctionIndex* functions) : abandon_(abandon), functions_(functions) {
    // Matches are reported by address; nothing looks a node up by name.
    builder_.without_node_map();
    builder_.without_identifiers();
  }

  void expect_nodes(size_t count, size_t slots) override {
    builder_.reserve(count);
    for (size_t k = 0; k < slots; ++k) batches_.push_back(builder_.batch(k));
  }

  // The nodes are made here, on the describing threads; the sink's thread
  // only puts them in order.
  void prepare_piece(size_t slot, std::vector<ProgramNode>* nodes) override {
    if (abandoned_.load(std::memory_order_relaxed)) return;
    TestGraphBuilder::NodeBatch* batch = batches_[slot];
    for (const ProgramNode& node : *nodes) batch->add_instruction_node(std::string_view(), instruction_fields(node));
  }

  void add_piece(size_t slot, const std::vector<ProgramNode>& nodes) override {
    if (abandoned_.load(std::memory_order_relaxed)) return;
    if ((++pieces_seen_ & 15) == 0 && abandon_ && abandon_()) {
      abandoned_.store(true, std::memory_order_relaxed);
      return;
    }
    for (const ProgramNode& node : nodes) {
      if (node.function.empty()) continue;
      const uint64_t start = node.insn->address - node.function_offset;
      if (node.function != last_function_ || start != last_start_) {
        functions_->add_start(start, std::string(node.function));
        last_function_.assign(node.function);
        last_start_ = start;
      }
    }
    piece_positions_.clear();
    builder_.add_batch(batches_[slot], &piece_positions_);
    // Positions equal node numbers until a node is refused, which rising
    // addresses rule out; the table is only made then.
    for (uint64_t position : piece_positions_) {
      if (position != added_ && positions_.empty()) {
        positions_.resize(added_);
        for (uint64_t k = 0; k < added_; ++k) positions_[k] = k;
      }
      if (!positions_.empty() || position != added_) positions_.push_back(position);
      ++added_;
    }
  }

  void add_node(const ProgramNode&) override {}  // add_piece takes the nodes

  void nodes_done() override { builder_.nodes_done(); }

  void add_edge(uint64_t from, uint64_t to, int childnumber) override {
    if (abandoned()) return;
    const uint64_t f = positions_.empty() ? from : positions_[from];
    const uint64_t t = positions_.empty() ? to : positions_[to];
    if (f == UINT64_MAX || t == UINT64_MAX) return;
    builder_.add_edge(f, t, childnumber);
  }

  bool abandoned() const { return abandoned_.load(std::memory_order_relaxed); }

  Graph* finish(const std::string& name) {
    std::vector<uint64_t>().swap(positions_);
    return builder_.finish(name);
  }

 private:
  const Abandon& abandon_;
  FunctionIndex* functions_;
  TestGraphBuilder builder_;
  std::vector<TestGraphBuilder::NodeBatch*> batches_;  // the builder's, one per slot
  std::vector<uint64_t> piece_positions_;
  std::vector<uint64_t> positions_;  // builder position of each node once one was refused
  uint64_t added_ = 0;
  std::string last_function_;
  uint64_t last_start_ = 0;
  uint64_t pieces_seen_ = 0;
  // Set on the sink's thread, read by the describing threads, which then
  // stop making nodes nobody will add.
  std::atomic<bool> abandoned_{false};
};

}  // namespace

BuildOutcome build_binary_graph(const uint8_t* data, uint64_t size, const std::string& file_name,
                                unsigned threads, const Abandon& abandon, Graph** graph, std::string* format,
                                FunctionIndex* functions, std::string* error) {
  BinaryImage image;
  if (!load_binary_image(data, size, &image, error)) return BuildOutcome::kFailed;
  *format = lower(image.format);
  if (!Disassembler(image.arch).ready()) {
    *error = "cannot start the disassembler";
    return BuildOutcome::kFailed;
  }
  GraphOptions options;
  options.threads = threads;
  ScanSink sink(abandon, functions);
  GraphCounts counts;
  emit_program(image, options, &sink, &counts);
  if (sink.abandoned()) return BuildOutcome::kAbandoned;
  *graph = sink.finish(graph_name_for(file_name));
  // Without names from the extractor, the file's own function symbols
  // (with their sizes, so code outside every symbol stays without a name).
  if (functions->empty()) add_elf_function_symbols(data, size, functions);
  functions->finish();
  return BuildOutcome::kOk;
}
