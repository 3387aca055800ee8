#include "cfg/program.h"

#include <algorithm>
#include <optional>

#include "cfg/discovery.h"
#include "cfg/program_names.h"

namespace {

constexpr size_t kNodesPerPiece = 256;

const std::string_view kArgNames[3] = {"arg1", "arg2", "arg3"};

}  // namespace

void node_attributes(const ProgramNode& node, std::vector<NodeAttribute>* out) {
  out->clear();
  out->emplace_back("inst", node.text.inst);
  out->emplace_back("address", node.address);
  out->emplace_back("opcode", node.text.opcode);
  for (int k = 0; k < node.text.nargs; ++k) out->emplace_back(kArgNames[k], node.text.args[k]);
  if (!node.function.empty()) {
    out->emplace_back("function", node.function);
    out->emplace_back("offset", node.offset);
  }
}

void emit_program(const BinaryImage& image, const GraphOptions& options, GraphSink* sink,
                  GraphCounts* counts) {
  std::vector<Instruction> insns = discover_instructions(image, options);
  std::optional<ProgramNames> names;
  if (options.symbols) names.emplace(image, insns);
  // Describing takes a second decode of every instruction: the list holds
  // records only, so a large program's texts are never all in memory.
  const size_t pieces = (insns.size() + kNodesPerPiece - 1) / kNodesPerPiece;
  const unsigned threads = worker_threads(options);
  // Slots reused piece after piece, so the node texts keep their buffers.
  std::vector<std::vector<ProgramNode>> slots(std::min(pieces, pieces_in_flight(threads)));
  auto describe = [&](size_t p, Disassembler& dis) {
    size_t begin = p * kNodesPerPiece;
    size_t end = std::min(insns.size(), begin + kNodesPerPiece);
    std::vector<ProgramNode>& nodes = slots[p % slots.size()];
    nodes.resize(end - begin);
    for (size_t i = begin; i < end; ++i) {
      const Instruction& in = insns[i];
      const CodeRegion& region = image.regions[in.region];
      ProgramNode& node = nodes[i - begin];
      node.insn = &in;
      node.address = hex_text(in.address);
      dis.decode(region.bytes + (in.address - region.address), in.size, in.address);
      describe_instruction(dis, &node.text);
      if (names) {
        // Names follow the plain text, objdump-style; the arguments stay
        // the plain operands.
        if (in.has_target) names->append_target(in.target, &node.text.inst);
        else if (uint64_t slot; names->slot_of(in, &slot)) names->append_slot(slot, &node.text.inst);
        uint64_t offset = 0;
        node.function = {};
        if (names->function_of(in.address, in.region, &node.function, &offset)) {
          node.offset = hex_text(offset);
          node.function_offset = offset;
        }
      }
    }
    sink->prepare_piece(p % slots.size(), &nodes);
  };
  auto hand_over = [&](size_t p, Disassembler&) {
    sink->add_piece(p % slots.size(), slots[p % slots.size()]);
  };
  sink->expect_nodes(insns.size(), slots.size());
  run_pieces_in_order(pieces, threads, image.arch, describe, hand_over);

  sink->nodes_done(insns);
  uint64_t edges = 0;
  // The lookups of the branch targets on the workers; the edges go to the
  // sink in order on this thread.
  const std::vector<uint32_t> targets = edge_targets(insns, options, threads);
  for_each_edge(
      insns, options,
      [&](size_t from, size_t to, int child) {
        sink->add_edge(from, to, child);
        ++edges;
      },
      targets);
  counts->nodes = insns.size();
  counts->edges = edges;
}
