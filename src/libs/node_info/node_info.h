// NodeInfo: the attribute record of one graph node.
//
// The same record serves both kinds of graph. In a test graph it describes one
// machine instruction (text, opcode, up to three arguments, address); in a
// pattern graph it carries the matching parameters of a pattern node
// (repetition bounds, child and father bounds, root marker, getid name).
//
// Ownership: the graph of the GraphNode that a record belongs to owns it and
// the characters of its texts (NodeText: a record holds none of its own). A
// traversal letter either borrows the pattern node's record or owns a copy
// made with copy_node_info, whose texts are still the pattern graph's. The
// record holds nothing but values, so it may be read from any number of
// threads once built.
//
// A test graph holds one record per instruction, so the record is kept small:
// texts are one pointer wide, the child and father counts 32 bits (a graph
// has fewer than 2^32 nodes), and the bounds of pattern nodes 32 bits too.
#ifndef VORL_NODE_INFO_NODE_INFO_H
#define VORL_NODE_INFO_NODE_INFO_H

#include <cstdint>

#include "node_info/node_text.h"

// A child, father or repetition bound of a pattern node. Files give them as
// 32-bit numbers widened with their sign to 64 bits ("-1" is 2^64 - 1), so
// 32 bits hold every value a bound takes; it reads as its 64-bit value.
// Assigning a value that is not such a widened number keeps its low 32 bits
// only.
class NodeBound {
 public:
  // Explicit, so that a bound and a number meeting in an expression always
  // meet as numbers.
  constexpr explicit NodeBound(uint64_t v = 0) : v_(static_cast<int32_t>(static_cast<uint32_t>(v))) {}
  NodeBound& operator=(uint64_t v) { return *this = NodeBound(v); }
  constexpr operator uint64_t() const { return static_cast<uint64_t>(static_cast<int64_t>(v_)); }

 private:
  int32_t v_;
};

struct NodeInfo {
  NodeText inst;
  NodeText opcode;
  NodeText arg1;
  NodeText arg2;
  NodeText arg3;
  NodeText getid;
  NodeText color;
  uint64_t address = 0;
  uint32_t nchildren = 0;
  uint32_t nfathers = 0;
  uint8_t nargs = 0;
  bool is_root = false;
  bool has_address = false;
  bool has_maxchildren = false;
  bool has_maxfathers = false;
  bool has_maxrepeat = true;
  bool lazyrepeat = false;
  bool has_getid = false;
  NodeBound minchildren{0};
  NodeBound maxchildren{0};
  NodeBound minfathers{0};
  NodeBound maxfathers{0};
  NodeBound minrepeat{1};
  NodeBound maxrepeat{1};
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
