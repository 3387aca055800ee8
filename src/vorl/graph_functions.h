// The function context a .vorlcfg file carries in node attributes
// (`function=NAME`, `offset=0x10`), which the graph model does not keep.
#ifndef VORL_VORL_GRAPH_FUNCTIONS_H
#define VORL_VORL_GRAPH_FUNCTIONS_H

#include <cstdint>
#include <string>
#include <unordered_set>

#include "vorl/function_index.h"

// Reads the node statements of the graph file at `path` again and records,
// for the nodes whose address is in `wanted`, the function and offset their
// attributes give. Only nodes that carry a `function` attribute are recorded;
// a file without any leaves `index` empty. False when the file cannot be
// read (the index then holds what was found before).
bool read_graph_functions(const std::string& path, const std::unordered_set<uint64_t>& wanted,
                          FunctionIndex* index);

#endif
