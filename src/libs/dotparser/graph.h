// The graph model: digraphs read from pattern and test files.
//
// A Graph owns its GraphNodes, their NodeInfo records and the characters of
// every text they hold, all kept in the graph's storage and freed with it;
// each node holds one reference on its condition tree. A node is identified
// by its whole identifier text with every '"' byte left out, so `a` and `"a"`
// name the same node; the 64-bit hash_id of that text only picks where the
// node map looks, and two texts whose hashes collide stay two nodes. A node
// has at most two numbered children (child 1 and child 2) and a list of
// fathers.
//
// A graph is built in three phases while its digraph is parsed: create_graph
// at the opening brace, add_node_statement once per node statement, and
// finish_graph at the closing brace, which links the edges. After that it is
// only read until free_graph. A graph belongs to one thread at a time; a
// finished graph may be read by any number of threads.
#ifndef VORL_DOTPARSER_GRAPH_H
#define VORL_DOTPARSER_GRAPH_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "node_info/condition.h"
#include "node_info/node_info.h"
#include "node_info/node_text.h"

struct GraphNode;
struct GraphStorage;  // dotparser/internal/graph_storage.h

// The fathers of a node, in the order their edges were linked: a view into
// storage of the node's graph. One father, the common case, is held in the
// view itself.
class NodeList {
 public:
  std::size_t size() const {
    if (v_ == 0) return 0;
    if (v_ & 1) return 1;
    return reinterpret_cast<const Block*>(v_)->count;
  }
  bool empty() const { return v_ == 0; }
  GraphNode* operator[](std::size_t i) const {
    if (v_ & 1) return reinterpret_cast<GraphNode*>(v_ & ~std::uintptr_t{1});
    return reinterpret_cast<const Block*>(v_)->fathers[i];
  }
  class iterator {
   public:
    iterator(const NodeList* list, std::size_t i) : list_(list), i_(i) {}
    GraphNode* operator*() const { return (*list_)[i_]; }
    iterator& operator++() {
      ++i_;
      return *this;
    }
    bool operator==(const iterator& o) const { return i_ == o.i_; }
    bool operator!=(const iterator& o) const { return i_ != o.i_; }

   private:
    const NodeList* list_;
    std::size_t i_;
  };
  iterator begin() const { return iterator(this, 0); }
  iterator end() const { return iterator(this, size()); }

  // Appends `father`; a list of two or more takes room from `storage`.
  void push_back(GraphNode* father, GraphStorage* storage);

 private:
  struct Block {
    uint32_t count;
    uint32_t capacity;
    GraphNode* fathers[1];  // `capacity` entries
  };
  // 0: no father; low bit set: the one father; else a Block.
  std::uintptr_t v_ = 0;
};

struct GraphNode {
  NodeText id;  // as the scanner delivered it (quotes kept)
  NodeInfo* info = nullptr;            // the graph's
  ConditionNode* condition = nullptr;  // one reference held, may be null
  GraphNode* child1 = nullptr;
  GraphNode* child2 = nullptr;
  NodeList fathers;  // not owned; one entry per linked edge
  uint32_t index = 0;  // position in Graph::nodes
  uint32_t father_count = 0;
  uint32_t child_count = 0;
  bool child_wildcard = false;
  bool has_child1 = false;
  bool has_child2 = false;
};

// The node map: finds a node by its identity. The hash of the text picks
// where to look; the texts decide.
class NodeMap {
 public:
  explicit NodeMap(const std::vector<GraphNode*>* nodes) : nodes_(nodes) {}
  // The node named `id`, or null.
  GraphNode* find(std::string_view id) const;
  // Records the node at position `index` of the graph's nodes unless a node
  // of its identity is there; returns false then.
  bool insert(uint32_t index);
  // The same with the hash of the node's identifier (hash_of) known.
  bool insert(uint32_t index, uint32_t hash);
  // The hash by which the map places `id`.
  static uint32_t hash_of(std::string_view id);
  // Has the place where `hash` is looked for brought into the processor's
  // cache, for a lookup or insert that follows a little later.
  void prefetch(uint32_t hash) const;
  std::size_t size() const { return size_; }
  // Room for `n` nodes without growing.
  void reserve(std::size_t n);

 private:
  struct Slot {
    uint32_t hash = 0;
    uint32_t index_plus_1 = 0;  // 0: empty
  };
  void grow(std::size_t capacity);
  const std::vector<GraphNode*>* nodes_;
  std::vector<Slot> slots_;
  std::size_t size_ = 0;
};

struct Graph {
  Graph();
  ~Graph();
  Graph(const Graph&) = delete;
  Graph& operator=(const Graph&) = delete;
  std::vector<GraphNode*> nodes;  // the graph's, in statement order
  uint64_t node_count = 0;
  uint64_t node_counter = 0;
  NodeMap node_map;
  GraphNode* root = nullptr;
  std::string name;  // as written after "digraph" (quotes kept), or empty
  bool has_edge_wildcard = false;
  // The nodes, their records and every text they hold.
  GraphStorage* storage;
};

// One attribute of a node or edge statement, texts exactly as written.
struct DotOption {
  std::string name;
  std::string value;  // empty when the value failed to parse
};

// The attributes of one statement, last-written first.
struct DotOptionList {
  std::vector<DotOption*> options;  // owned
};

// The record made from one edge statement, consumed by finish_graph.
struct DotEdge {
  // The end identifiers as written; whoever made the record keeps the texts
  // alive until the graph is finished (make_edge: the record itself).
  std::string_view from;
  std::string_view to;
  std::unique_ptr<char[]> texts;  // make_edge's copies of both ends
  bool has_child_number = false;
  bool wildcard = false;
  bool is_child1 = false;
};

// The edge statements of one digraph. The grammar appends the innermost edge
// first, so the list holds the last-written edge first; finish_graph walks it
// from the back to link the edges in file order.
struct DotEdgeList {
  std::vector<DotEdge*> edges;  // owned, last-written first
};

struct GraphList {
  std::vector<Graph*> graphs;  // owned, in file order
};

// The names of the types above and of the operations below are fixed by the
// reader's contract; the ones no reader calls any more (make_edge,
// finish_graph, node_at, free_edge_list) are kept for the code and tools
// written against it.

// Skips every '"' byte; h = h * 131 + b with b a signed byte, wrapping. Name
// and values fixed by the file-format contract; it picks where the node map
// looks, identity is the text (same_id).
uint64_t hash_id(std::string_view text);
// True when the two identifier texts name the same node: equal once every
// '"' byte is left out.
bool same_id(std::string_view a, std::string_view b);

Graph* create_graph();
// A node of `g` named `id` (the token text, copied) with a default NodeInfo
// and no condition, not yet added to the graph.
GraphNode* create_node(Graph* g, std::string_view id);
// Drops a node that was never added to its graph: its reference on the
// condition is given back; its room stays with the graph.
void free_node(GraphNode* node);
// A copy of `text` kept with `g`'s texts; equal texts are kept once while the
// graph is being built.
NodeText keep_text(Graph* g, std::string_view text);
// Adds `node` to `g`, or refuses a node of the same identity with a warning
// and drops it. Applies the root rule.
void add_node_statement(Graph* g, GraphNode* node);
// The record of an edge statement from `from` to `to` with `options` (may be
// null); consumes the list, the record keeps copies of both texts. The
// readers fill pooled records with fill_edge (internal/graph_build.h), the
// same path without the allocations.
DotEdge* make_edge(std::string from, std::string to, DotOptionList* options);
// slot: 1 or 2. `g` is the graph of both nodes.
void link_child(Graph* g, GraphNode* father, GraphNode* child, bool wildcard, int slot);
// Sets the name (when `name` is not null; the text is consumed), links the
// edges (the list is consumed; the texts its records view stay the caller's),
// copies the child and father counts into each node's NodeInfo and drops the
// table of kept texts. Returns `g`.
Graph* finish_graph(Graph* g, std::string* name, DotEdgeList* edges);
GraphNode* node_at(const Graph* g, uint64_t i);
void free_graph(Graph* g);
void free_graph_list(GraphList* list);

void free_option_list(DotOptionList* list);
void free_edge_list(DotEdgeList* list);

#endif
