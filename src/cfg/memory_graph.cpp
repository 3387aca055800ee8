#include "cfg/memory_graph.h"

#include "cfg/binary_file.h"
#include "cfg/convert.h"
#include "cfg/disassembler.h"
#include "cfg/dot_writer.h"
#include "dotparser/graph.h"

void TestGraphSink::add_node(const ProgramNode& node) {
  node_attributes(node, &attributes_);
  // The identifier as a file spells it, quotes included.
  std::string id;
  id.reserve(node.address.size() + 2);
  id += '"';
  id += node.address;
  id += '"';
  positions_.push_back(builder_.add_node(std::move(id), attributes_));
}

void TestGraphSink::add_edge(uint64_t from, uint64_t to, int childnumber) {
  uint64_t f = positions_[from], t = positions_[to];
  if (f == UINT64_MAX || t == UINT64_MAX) return;
  builder_.add_edge(f, t, childnumber);
}

Graph* TestGraphSink::finish(const std::string& name) {
  std::vector<uint64_t>().swap(positions_);
  return builder_.finish(name);
}

Graph* build_test_graph(const BinaryImage& image, const GraphOptions& options,
                        const std::string& graph_name, GraphCounts* counts) {
  TestGraphSink sink;
  emit_program(image, options, &sink, counts);
  return sink.finish(graph_name);
}

Graph* binary_bytes_to_graph(const uint8_t* data, uint64_t size, const std::string& file_name,
                             const GraphOptions& options, BinaryGraphInfo* info, std::string* error) {
  BinaryImage image;
  if (!load_binary_image(data, size, &image, error)) return nullptr;
  if (!Disassembler(image.arch).ready()) {
    *error = "cannot start the disassembler";
    return nullptr;
  }
  info->format = image.format;
  info->arch = image.arch;
  return build_test_graph(image, options, graph_name_for(file_name), &info->counts);
}

Graph* binary_file_to_graph(const std::string& path, const GraphOptions& options,
                            BinaryGraphInfo* info, std::string* error) {
  BinaryFile file;
  if (!file.open(path, error)) return nullptr;
  return binary_bytes_to_graph(file.data(), file.size(), base_name(path), options, info, error);
}
