#include "vorl/binary_graph.h"

#include <vector>

#include "base/format_number.h"
#include "cfg/binary_image.h"
#include "cfg/convert.h"
#include "cfg/dot_writer.h"
#include "cfg/instructions.h"
#include "dotparser/graph.h"
#include "dotparser/test_graph_builder.h"

namespace {

struct Abandoned {};

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

}  // namespace

BuildOutcome build_binary_graph(const uint8_t* data, uint64_t size, const std::string& file_name,
                                const Abandon& abandon, Graph** graph, std::string* format,
                                FunctionIndex* functions, std::string* error) {
  BinaryImage image;
  if (!load_binary_image(data, size, &image, error)) return BuildOutcome::kFailed;
  *format = lower(image.format);
  Disassembler dis(image.is_64bit);
  if (!dis.ready()) {
    *error = "the disassembler could not be started";
    return BuildOutcome::kFailed;
  }
  // Without names from the file, the known code starts stand for functions
  // found by the disassembler.
  for (uint64_t start : image.code_starts) functions->add_start(start, "sub_" + hex_number_text(start).substr(2));
  functions->finish();

  TestGraphBuilder builder;
  InstructionText text;
  std::string id, address;
  std::vector<TestGraphBuilder::Attribute> attributes;
  static const char* const kArgNames[3] = {"arg1", "arg2", "arg3"};
  uint64_t seen = 0;
  std::vector<Instruction> insns;
  try {
    insns = find_instructions(image, dis, [&](const Instruction& in, const cs_insn& insn) {
      if ((++seen & 16383) == 0 && abandon && abandon()) throw Abandoned();
      describe_instruction(insn, &text);
      address.clear();
      append_hex(address, in.address);
      id = '"' + address + '"';
      attributes.clear();
      attributes.emplace_back("inst", text.inst);
      attributes.emplace_back("address", address);
      attributes.emplace_back("opcode", text.opcode);
      for (int k = 0; k < text.nargs; ++k) attributes.emplace_back(kArgNames[k], text.args[k]);
      builder.add_node(id, attributes);
    });
  } catch (const Abandoned&) {
    return BuildOutcome::kAbandoned;
  }
  GraphOptions options;
  for_each_edge(insns, options, [&](size_t from, size_t to, int child) { builder.add_edge(from, to, child); });
  std::vector<Instruction>().swap(insns);
  *graph = builder.finish(graph_name_for(base_name(file_name)));
  return BuildOutcome::kOk;
}
