// What the readers use of the graph model beyond graph.h: adding a node
// without a warning, filling edge records and finishing a graph from edge
// records that the parser owns.
#ifndef VORL_DOTPARSER_GRAPH_BUILD_H
#define VORL_DOTPARSER_GRAPH_BUILD_H

#include <cstddef>
#include <string>
#include <string_view>

#include "dotparser/expression.h"
#include "dotparser/graph.h"

struct GraphStorage;

// finish_graph over `count` edges held last-written first in `last_first`,
// which stay the caller's.
Graph* finish_graph_links(Graph* g, std::string* name, const DotEdge* const* last_first, std::size_t count);

// add_node_statement without its warning: false, with the graph unchanged
// and the node still the caller's, when a node of the same identity exists.
bool try_add_node_statement(Graph* g, GraphNode* node);
// The same with NodeMap::hash_of(node->id) known.
bool try_add_node_statement(Graph* g, GraphNode* node, uint32_t id_hash);

// Adds `node` to `g` without looking for a node of its identity, which the
// caller knows there is none of; the node map does not learn of it.
void append_new_node(Graph* g, GraphNode* node);

// create_node with the node and its texts kept in `storage`, which must
// live as long as the graph the node joins.
GraphNode* create_node_in(GraphStorage* storage, std::string_view id);

// The record of an instruction node (apply_instruction_fields) with its
// texts kept in `storage`. The node is given its default condition unless
// that is the shared prefix leaf, whose count of references belongs to one
// thread: then it has none and the result is true.
bool fill_instruction_node(GraphStorage* storage, const InstructionFields& fields, GraphNode* node);

// The edge statement from `from` to `to` with `options` (null or stays the
// caller's) into a record of the caller's, which starts with every flag false.
// The record views both texts, which must live until the graph is finished.
void fill_edge(DotEdge* e, std::string_view from, std::string_view to, const DotOptionList* options);

#endif
