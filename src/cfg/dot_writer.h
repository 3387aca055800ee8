// Writing a test graph in the matcher's DOT dialect: comment lines, then one
// digraph with every node statement before the first edge statement. Only
// characters that the dialect's lexer keeps inside quoted texts are written.
#ifndef VORL_CFG_DOT_WRITER_H
#define VORL_CFG_DOT_WRITER_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "cfg/binary_image.h"
#include "cfg/instructions.h"

struct GraphOptions {
  // Give a direct call a child 2 edge into its callee.
  bool callee_edges = false;
  // Worker threads for the sweep and the node texts; 0 takes the machine's
  // cores, at most 4. The graph is the same for every count.
  unsigned threads = 0;
  // Bytes of code per piece of work.
  uint64_t chunk_bytes = 64 * 1024;
};

struct GraphCounts {
  uint64_t nodes = 0;
  uint64_t edges = 0;
};

// A digraph name that the lexer reads as one bare identifier: every
// character outside [A-Za-z0-9_] becomes '_'; the keywords get a "g_" in
// front; an empty name becomes "cfg".
std::string graph_name_for(const std::string& file_name);

// Calls `edge(from, to, childnumber)` for every edge, in the order of the
// tails, child 1 before child 2. `insns` must be sorted by address.
template <typename F>
void for_each_edge(const std::vector<Instruction>& insns, const GraphOptions& options, F edge);

// Finds the instructions of `image` and writes its graph, node statements
// while the instructions are found; the counts follow the closing brace as a
// comment. False when a write failed (errno tells why).
//
// The sweep runs on pieces of the regions in parallel; each piece is swept
// from its own first byte, and where the sweep from the previous piece
// meets one of its instructions the two agree from there on, so the pieces
// join into exactly the graph of a single sweep.
bool write_graph(std::FILE* out, const std::string& title, const std::string& graph_name,
                 const BinaryImage& image, Disassembler& dis, const GraphOptions& options,
                 GraphCounts* counts);

// ---------------------------------------------------------------------------

bool find_instruction(const std::vector<Instruction>& insns, uint64_t address, size_t* index);

template <typename F>
void for_each_edge(const std::vector<Instruction>& insns, const GraphOptions& options, F edge) {
  for (size_t i = 0; i < insns.size(); ++i) {
    const Instruction& in = insns[i];
    bool falls = in.kind == INSN_PLAIN || in.kind == INSN_CONDITIONAL || in.kind == INSN_CALL;
    // Fall-through needs the next instruction right behind this one in the
    // same region: skipped padding or undecodable bytes break the chain.
    if (falls && i + 1 < insns.size() && insns[i + 1].region == in.region &&
        insns[i + 1].address == in.address + in.size) {
      edge(i, i + 1, 1);
    }
    bool to_target = in.kind == INSN_CONDITIONAL || in.kind == INSN_JUMP ||
                     (in.kind == INSN_CALL && options.callee_edges);
    size_t t;
    if (to_target && in.has_target && find_instruction(insns, in.target, &t)) {
      edge(i, t, in.kind == INSN_JUMP ? 1 : 2);
    }
  }
}

#endif
