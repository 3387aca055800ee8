#include "cfg/program.h"

#include <algorithm>
#include <optional>

#include "base/memory.h"
#include "cfg/discovery.h"
#include "cfg/program_names.h"

namespace {

constexpr size_t kNodesPerPiece = 256;
// Instructions described are given back in this many steps at most, each
// of at least kGiveBackStep bytes: giving back is done by the thread that
// hands the pieces over in order, so it is kept to few calls.
constexpr std::ptrdiff_t kGiveBackSteps = 16;
constexpr std::ptrdiff_t kGiveBackStep = 256 * 1024;

const std::string_view kArgNames[3] = {"arg1", "arg2", "arg3"};

}  // namespace

void node_attributes(const ProgramNode& node, std::vector<NodeAttribute>* out) {
  out->clear();
  out->emplace_back("inst", node.text.inst);
  out->emplace_back("address", node.address);
  out->emplace_back("opcode", node.text.opcode);
  // nargs must not exceed 3, the size of kArgNames.
  for (int k = 0; k < node.text.nargs; ++k) out->emplace_back(kArgNames[k], node.text.args[k]);
  if (!node.function.empty()) {
    out->emplace_back("function", node.function);
    out->emplace_back("offset", node.offset);
  }
}

namespace {

// The edges of the program, found while every instruction is at hand, so
// that the instructions can go while their nodes are made: most edges are
// fall-throughs (one bit each), the others are kept as pairs.
struct ProgramEdges {
  struct ToTarget {
    uint32_t from, to;
    uint8_t child;
  };
  std::vector<bool> falls;  // to the next instruction, as child 1
  std::vector<ToTarget> to_targets;  // by tail
};

ProgramEdges find_edges(const std::vector<Instruction>& insns, const GraphOptions& options, unsigned threads) {
  // Node positions have 32 bits in every graph made from this (2^32
  // instructions would take far more memory than a process gets).
  if (insns.size() >= UINT32_MAX) fatal_error();
  ProgramEdges edges;
  edges.falls.assign(insns.size(), false);
  const std::vector<uint32_t> targets = edge_targets(insns, options, threads);
  for_each_edge(
      insns, options,
      [&](size_t from, size_t to, int child) {
        // A tail's child 1 comes before its child 2: an edge kept as a
        // fall-through is its tail's first, as it is emitted below.
        if (to == from + 1 && child == 1 && !edges.falls[from]) {
          edges.falls[from] = true;
        } else {
          edges.to_targets.push_back(
              {static_cast<uint32_t>(from), static_cast<uint32_t>(to), static_cast<uint8_t>(child)});
        }
      },
      targets);
  return edges;
}

}  // namespace

void emit_program(const BinaryImage& image, const GraphOptions& options, GraphSink* sink,
                  GraphCounts* counts) {
  std::vector<Instruction> insns = discover_instructions(image, options);
  std::optional<ProgramNames> names;
  if (options.symbols) names.emplace(image, insns);
  const unsigned threads = worker_threads(options);
  const ProgramEdges edges = find_edges(insns, options, threads);
  // Describing takes a second decode of every instruction: the list holds
  // records only, so a large program's texts are never all in memory.
  const size_t pieces = (insns.size() + kNodesPerPiece - 1) / kNodesPerPiece;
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
  // Pieces are handed over in order, and the workers only describe pieces
  // after the last one handed over: the instructions before it are not read
  // again, and their memory goes back while the nodes grow.
  const char* given_back = reinterpret_cast<const char*>(insns.data());  // up to here
  const std::ptrdiff_t step =
      std::max(kGiveBackStep, static_cast<std::ptrdiff_t>(insns.size() * sizeof(Instruction)) / kGiveBackSteps);
  auto hand_over = [&](size_t p, Disassembler&) {
    sink->add_piece(p % slots.size(), slots[p % slots.size()]);
    const char* done = reinterpret_cast<const char*>(insns.data() + std::min(insns.size(), (p + 1) * kNodesPerPiece));
    if (done - given_back >= step) given_back = give_back_pages(given_back, done);
  };
  sink->expect_nodes(insns.size(), slots.size());
  run_pieces_in_order(pieces, threads, image.arch, describe, hand_over);
  slots.clear();

  sink->nodes_done();
  uint64_t count = 0;
  size_t next_target = 0;
  for (size_t i = 0; i < insns.size(); ++i) {
    if (edges.falls[i]) {
      sink->add_edge(i, i + 1, 1);
      ++count;
    }
    for (; next_target < edges.to_targets.size() && edges.to_targets[next_target].from == i; ++next_target) {
      const ProgramEdges::ToTarget& e = edges.to_targets[next_target];
      sink->add_edge(e.from, e.to, e.child);
      ++count;
    }
  }
  counts->nodes = insns.size();
  counts->edges = count;
}
