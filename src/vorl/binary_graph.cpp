#include "vorl/binary_graph.h"

#include <vector>

#include "vorl/elf_symbols.h"
#include "base/read_long.h"
#include "cfg/binary_image.h"
#include "cfg/disassembler.h"
#include "cfg/dot_writer.h"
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
  ScanSink(const Abandon& abandon, FunctionIndex* functions) : abandon_(abandon), functions_(functions) {}

  void add_node(const ProgramNode& node) override {
    if (abandoned_) return;
    if ((++seen_ & 16383) == 0 && abandon_ && abandon_()) {
      abandoned_ = true;
      return;
    }
    node_attributes(node, &attributes_);
    std::string_view function, offset;
    for (const NodeAttribute& a : attributes_) {
      if (a.first == "function") function = a.second;
      if (a.first == "offset") offset = a.second;
    }
    if (!function.empty() && node.insn != nullptr) {
      const uint64_t off = offset.empty() ? 0 : read_address(std::string(offset), 0);
      const uint64_t start = node.insn->address - off;
      if (function != last_function_ || start != last_start_) {
        functions_->add_start(start, std::string(function));
        last_function_.assign(function);
        last_start_ = start;
      }
    }
    // The reader ignores both; the function index keeps them.
    while (!attributes_.empty() && (attributes_.back().first == "function" || attributes_.back().first == "offset"))
      attributes_.pop_back();
    std::string id;
    id.reserve(node.address.size() + 2);
    id += '"';
    id += node.address;
    id += '"';
    positions_.push_back(builder_.add_node(std::move(id), attributes_));
  }

  void add_edge(uint64_t from, uint64_t to, int childnumber) override {
    if (abandoned_) return;
    const uint64_t f = positions_[from], t = positions_[to];
    if (f == UINT64_MAX || t == UINT64_MAX) return;
    builder_.add_edge(f, t, childnumber);
  }

  bool abandoned() const { return abandoned_; }

  Graph* finish(const std::string& name) {
    std::vector<uint64_t>().swap(positions_);
    return builder_.finish(name);
  }

 private:
  const Abandon& abandon_;
  FunctionIndex* functions_;
  TestGraphBuilder builder_;
  std::vector<NodeAttribute> attributes_;
  std::vector<uint64_t> positions_;
  std::string last_function_;
  uint64_t last_start_ = 0;
  uint64_t seen_ = 0;
  bool abandoned_ = false;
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
