// Helpers of the reader tests: DOT text read from memory, and a one-line
// picture of a graph to compare with.
#ifndef VORL_TESTS_DOTPARSER_SUPPORT_H
#define VORL_TESTS_DOTPARSER_SUPPORT_H

#include <cstdio>
#include <functional>
#include <string>

#include "capture.h"
#include "dotparser/graph.h"

// read_graphs over `text` (which may hold NUL bytes), written to a temporary
// file first.
GraphList* read_text(const std::string& text);

// "name: id[*][ 1=child][ 2=child][ <father,father] ; id ..." in node order;
// '*' marks the root, and "~" after a node marks child_wildcard.
std::string describe(const Graph* g);
std::string describe(const GraphList* list);  // graphs joined by " | "

#endif
