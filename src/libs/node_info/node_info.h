// NodeInfo: the attribute record of one graph node.
//
// The same record serves both kinds of graph. In a test graph it describes one
// machine instruction (text, opcode, up to three arguments, address); in a
// pattern graph it carries the matching parameters of a pattern node
// (repetition bounds, child and father bounds, root marker, getid name).
//
// Ownership: the GraphNode that a record belongs to owns it (created with the
// node, freed with it). A traversal letter either borrows the pattern node's
// record or owns a copy made with copy_node_info. The record holds nothing but
// values, so it may be read from any number of threads once built.
#ifndef VORL_NODE_INFO_NODE_INFO_H
#define VORL_NODE_INFO_NODE_INFO_H

#include <cstdint>
#include <string>

struct NodeInfo {
  std::string inst;
  std::string opcode;
  uint8_t nargs = 0;
  std::string arg1;
  std::string arg2;
  std::string arg3;
  bool is_root = false;
  bool has_address = false;
  uint64_t address = 0;
  uint64_t nchildren = 0;
  uint64_t nfathers = 0;
  uint64_t minchildren = 0;
  bool has_maxchildren = false;
  uint64_t maxchildren = 0;
  uint64_t minfathers = 0;
  bool has_maxfathers = false;
  uint64_t maxfathers = 0;
  uint64_t minrepeat = 1;
  bool has_maxrepeat = true;
  uint64_t maxrepeat = 1;
  bool lazyrepeat = false;
  bool has_getid = false;
  std::string getid;
  std::string color;
};

// A new record with every field at its default.
NodeInfo* create_node_info();

// A new record equal to `src` in every field (color and lazyrepeat included).
NodeInfo* copy_node_info(const NodeInfo* src);

// Frees a record made by create_node_info or copy_node_info; null is ignored.
void free_node_info(NodeInfo* info);

// True when the two records describe the same pattern node for merging
// traversals: inst, is_root, address (when present), nchildren, nfathers,
// minchildren, maxchildren (when bounded), minfathers, maxfathers (when
// bounded), minrepeat, maxrepeat (when bounded) and getid (when present), in
// that order. opcode, arguments, lazyrepeat and color are not compared.
bool node_info_equal(const NodeInfo* a, const NodeInfo* b);

#endif
