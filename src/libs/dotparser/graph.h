// The graph model: digraphs read from pattern and test files.
//
// A Graph owns its GraphNodes; each node owns its NodeInfo and holds one
// reference on its condition tree. A node is identified by its whole
// identifier text with every '"' byte left out, so `a` and `"a"` name the same
// node; the 64-bit hash_id of that text only picks the bucket of the node map,
// and two texts whose hashes collide stay two nodes. A node has at most two
// numbered children (child 1 and child 2) and a list of fathers.
//
// A graph is built in three phases while its digraph is parsed: create_graph
// at the opening brace, add_node_statement once per node statement, and
// finish_graph at the closing brace, which links the edges. After that it is
// only read until free_graph. A graph belongs to one thread at a time; a
// finished graph may be read by any number of threads.
#ifndef VORL_DOTPARSER_GRAPH_H
#define VORL_DOTPARSER_GRAPH_H

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "node_info/condition.h"
#include "node_info/node_info.h"

struct GraphNode {
  std::string id;  // as the scanner delivered it (quotes kept)
  uint64_t id_hash = 0;
  NodeInfo* info = nullptr;            // owned
  ConditionNode* condition = nullptr;  // one reference held, may be null
  uint64_t father_count = 0;
  uint64_t child_count = 0;
  std::vector<GraphNode*> fathers;  // not owned; one entry per linked edge
  bool child_wildcard = false;
  bool has_child1 = false;
  GraphNode* child1 = nullptr;
  bool has_child2 = false;
  GraphNode* child2 = nullptr;
  uint64_t index = 0;  // position in Graph::nodes
};

// The node map's hash and equality over identifier texts, both blind to '"'
// bytes: the hash picks the bucket, the texts decide.
struct IdHash {
  std::size_t operator()(std::string_view id) const;
};
struct IdEqual {
  bool operator()(std::string_view a, std::string_view b) const;
};

struct Graph {
  std::vector<GraphNode*> nodes;  // owned, in statement order
  uint64_t node_count = 0;
  uint64_t node_counter = 0;
  // Keys are views of the nodes' own `id` texts.
  std::unordered_map<std::string_view, GraphNode*, IdHash, IdEqual> node_map;
  GraphNode* root = nullptr;
  std::string name;  // as written after "digraph" (quotes kept), or empty
  bool has_edge_wildcard = false;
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
  uint64_t from_hash = 0;
  uint64_t to_hash = 0;
  // The end identifiers as written; whoever made the record keeps the texts
  // alive until the graph is finished.
  std::string_view from;
  std::string_view to;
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

// Skips every '"' byte; h = h * 131 + b with b a signed byte, wrapping.
uint64_t hash_id(std::string_view text);
// True when the two identifier texts name the same node: equal once every
// '"' byte is left out.
bool same_id(std::string_view a, std::string_view b);

Graph* create_graph();
// Takes ownership of `id` (the token text) and returns a node with a default
// NodeInfo and no condition.
GraphNode* create_node(std::string id);
// Frees a node that was never added to a graph: its NodeInfo, its reference
// on the condition and the node itself.
void free_node(GraphNode* node);
// Adds `node` to `g`, or refuses a duplicate identifier with a warning and
// frees it. Applies the root rule.
void add_node_statement(Graph* g, GraphNode* node);
// slot: 1 or 2.
void link_child(GraphNode* father, GraphNode* child, bool wildcard, int slot);
// Sets the name (when `name` is not null; the text is consumed), links the
// edges (the list is consumed; the texts its records view stay the caller's)
// and copies the child and father counts into
// each node's NodeInfo. Returns `g`.
Graph* finish_graph(Graph* g, std::string* name, DotEdgeList* edges);
GraphNode* node_at(const Graph* g, uint64_t i);
void free_graph(Graph* g);
void free_graph_list(GraphList* list);

void free_option_list(DotOptionList* list);
void free_edge_list(DotEdgeList* list);

#endif
