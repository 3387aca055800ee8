#include "cfg/memory_graph.h"

#include "cfg/binary_file.h"
#include "cfg/convert.h"
#include "cfg/disassembler.h"
#include "cfg/dot_writer.h"
#include "dotparser/graph.h"

InstructionFields instruction_fields(const ProgramNode& node) {
  InstructionFields fields;
  fields.inst = node.text.inst;
  fields.address = node.insn != nullptr ? node.insn->address : 0;
  fields.opcode = node.text.opcode;
  fields.nargs = node.text.nargs;
  for (int k = 0; k < node.text.nargs && k < 3; ++k) fields.args[k] = node.text.args[k];
  return fields;
}

void TestGraphSink::add_node(const ProgramNode& node) {
  // The identifier as a file spells it, quotes included.
  std::string id;
  id.reserve(node.address.size() + 2);
  id += '"';
  id += node.address;
  id += '"';
  const uint64_t position = builder_.add_instruction_node(id, instruction_fields(node));
  positions_.push_back(position);
  if (position == UINT64_MAX) return;
  // Nodes come in address order, so a function's nodes follow one another
  // (but for functions split by another one).
  uint32_t index = NodeFunctions::kNone;
  if (!node.function.empty()) {
    if (last_index_ == NodeFunctions::kNone || node.function != last_function_) {
      last_function_.assign(node.function);
      last_index_ = static_cast<uint32_t>(functions_.names.size());
      functions_.names.push_back(last_function_);
    }
    index = last_index_;
  }
  functions_.function.push_back(index);
  functions_.offset.push_back(index != NodeFunctions::kNone ? node.function_offset : 0);
}

bool NodeFunctions::lookup(uint64_t index, std::string_view* name, uint64_t* node_offset) const {
  if (index >= function.size() || function[index] == kNone) return false;
  *name = names[function[index]];
  *node_offset = offset[index];
  return true;
}

void TestGraphSink::add_edge(uint64_t from, uint64_t to, int childnumber) {
  uint64_t f = positions_[from], t = positions_[to];
  // An edge with a refused node at either end is dropped.
  if (f == UINT64_MAX || t == UINT64_MAX) return;
  builder_.add_edge(f, t, childnumber);
}

Graph* TestGraphSink::finish(const std::string& name, NodeFunctions* functions) {
  // The swap really frees the memory, which clear would not, before the builder finishes the
  // graph.
  std::vector<uint64_t>().swap(positions_);
  if (functions != nullptr) *functions = std::move(functions_);
  return builder_.finish(name);
}

Graph* build_test_graph(const BinaryImage& image, const GraphOptions& options,
                        const std::string& graph_name, GraphCounts* counts,
                        NodeFunctions* functions) {
  TestGraphSink sink;
  emit_program(image, options, &sink, counts);
  return sink.finish(graph_name, functions);
}

Graph* binary_bytes_to_graph(const uint8_t* data, uint64_t size, const std::string& file_name,
                             const GraphOptions& options, BinaryGraphInfo* info, std::string* error) {
  BinaryImage image;
  if (!load_binary_image(data, size, &image, error)) return nullptr;
  // Started once here only as a test, so that failure becomes an error message before any
  // instruction is decoded.
  if (!Disassembler(image.arch).ready()) {
    *error = "cannot start the disassembler";
    return nullptr;
  }
  // From here on info is filled; the failures above leave it untouched.
  info->format = image.format;
  info->arch = image.arch;
  return build_test_graph(image, options, graph_name_for(file_name), &info->counts, &info->functions);
}

Graph* binary_file_to_graph(const std::string& path, const GraphOptions& options,
                            BinaryGraphInfo* info, std::string* error) {
  BinaryFile file;
  if (!file.open(path, error)) return nullptr;
  return binary_bytes_to_graph(file.data(), file.size(), base_name(path), options, info, error);
}
