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
#include "cfg/graph_options.h"
#include "cfg/program.h"

// A digraph name that the lexer reads as one bare identifier: every
// character outside [A-Za-z0-9_] becomes '_'; the keywords get a "g_" in
// front; an empty name becomes "cfg".
std::string graph_name_for(const std::string& file_name);

// A GraphSink that writes the DOT text to a stdio stream in large pieces.
// The stream stays the caller's.
class DotWriter : public GraphSink {
 public:
  explicit DotWriter(std::FILE* out);
  // The comment lines and the digraph line.
  void begin(const std::string& title, const std::string& graph_name, const std::string& format,
             const GraphOptions& options);
  // Formats the node statement into node->prepared.
  void prepare(ProgramNode* node) const override;
  void add_node(const ProgramNode& node) override;
  void add_edge(uint64_t from, uint64_t to, int childnumber) override;
  // The closing brace and the counts as a comment; false when a write
  // failed (errno tells why).
  bool finish(const GraphCounts& counts);

 private:
  void maybe_flush();
  bool flush();
  std::FILE* out_;
  std::string buf_;
  std::vector<uint64_t> addresses_;  // of the nodes, for the edges
  bool ok_ = true;
  bool quote_all_ = false;  // GraphOptions::graphviz
};

// Finds the instructions of `image` and writes its graph to `out`. False
// when a write failed (errno tells why).
bool write_graph(std::FILE* out, const std::string& title, const std::string& graph_name,
                 const BinaryImage& image, const GraphOptions& options, GraphCounts* counts);

#endif
