// Finding every instruction of an image on several threads.
//
// The sweep runs on pieces of the regions in parallel; each piece is swept
// from its own first byte, and where the sweep from the previous piece
// meets one of its instructions the two agree from there on, so the pieces
// join into exactly the instructions of a single sweep (find_instructions).
#ifndef VORL_CFG_DISCOVERY_H
#define VORL_CFG_DISCOVERY_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "cfg/binary_image.h"
#include "cfg/disassembler.h"
#include "cfg/graph_options.h"
#include "cfg/instructions.h"

// Every instruction of `image`, in address order, addresses unique: the
// same list find_instructions gives, for every thread count and piece size.
std::vector<Instruction> discover_instructions(const BinaryImage& image, const GraphOptions& options);

// At most this many pieces are produced and not yet consumed at any time:
// piece i is produced only once piece i - pieces_in_flight(threads) was
// consumed, so results can live in that many reused slots.
size_t pieces_in_flight(unsigned threads);

// Runs `produce(i, dis)` for every piece i in [0, count) on `threads`
// workers, each with its own Disassembler for `arch`, and `consume(i, dis)`
// for each piece in order on the calling thread, with a Disassembler of its
// own. Workers run at most a few pieces ahead of the consumer, so the
// results waiting to be consumed stay few; `consume` should release a
// piece's memory.
void run_pieces_in_order(size_t count, unsigned threads, Arch arch,
                         const std::function<void(size_t, Disassembler&)>& produce,
                         const std::function<void(size_t, Disassembler&)>& consume);

// The index of the instruction at `address` in the sorted `insns`.
bool find_instruction(const std::vector<Instruction>& insns, uint64_t address, size_t* index);

// True when an edge may go from `in` to its direct target.
inline bool has_edge_to_target(const Instruction& in, const GraphOptions& options) {
  return in.has_target &&
         (in.kind == INSN_CONDITIONAL || in.kind == INSN_JUMP || (in.kind == INSN_CALL && options.callee_edges));
}

// For each instruction whose target an edge may go to, the index of the
// instruction at the target plus one (0: none there), looked up on
// `threads` threads; empty when there is nothing to gain.
std::vector<uint32_t> edge_targets(const std::vector<Instruction>& insns, const GraphOptions& options,
                                   unsigned threads);

// Calls `edge(from, to, childnumber)` for every edge, in the order of the
// tails, child 1 before child 2. `insns` must be sorted by address.
// `targets`, when not empty, is edge_targets' answer for them.
template <typename F>
void for_each_edge(const std::vector<Instruction>& insns, const GraphOptions& options, F edge,
                   const std::vector<uint32_t>& targets = {}) {
  for (size_t i = 0; i < insns.size(); ++i) {
    const Instruction& in = insns[i];
    bool falls = in.kind == INSN_PLAIN || in.kind == INSN_CONDITIONAL || in.kind == INSN_CALL;
    // Fall-through needs the next instruction right behind this one in the
    // same region: skipped padding or undecodable bytes break the chain.
    if (falls && i + 1 < insns.size() && insns[i + 1].region == in.region &&
        insns[i + 1].address == in.address + in.size) {
      edge(i, i + 1, 1);
    }
    if (!has_edge_to_target(in, options)) continue;
    size_t t = 0;
    const bool found = targets.empty() ? find_instruction(insns, in.target, &t) : targets[i] != 0;
    if (!targets.empty()) t = size_t(targets[i]) - 1;
    if (found) edge(i, t, in.kind == INSN_JUMP ? 1 : 2);
  }
}

#endif
