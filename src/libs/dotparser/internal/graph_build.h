// What the readers use of the graph model beyond graph.h: adding a node
// without a warning, filling edge records and finishing a graph from edge
// records that the parser owns.
#ifndef VORL_DOTPARSER_GRAPH_BUILD_H
#define VORL_DOTPARSER_GRAPH_BUILD_H

#include <cstddef>
#include <string>
#include <string_view>

#include "dotparser/graph.h"

// finish_graph over `count` edges held last-written first in `last_first`,
// which stay the caller's.
Graph* finish_graph_links(Graph* g, std::string* name, const DotEdge* const* last_first, std::size_t count);

// add_node_statement without its warning: false, with the graph unchanged
// and the node still the caller's, when a node of the same identity exists.
bool try_add_node_statement(Graph* g, GraphNode* node);

// The edge statement from `from` to `to` with `options` (null or stays the
// caller's) into a record of the caller's, which starts with every flag false.
// The record views both texts, which must live until the graph is finished.
void fill_edge(DotEdge* e, std::string_view from, std::string_view to, const DotOptionList* options);

#endif
