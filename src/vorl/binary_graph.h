// A binary's test graph built in memory, without DOT text: the instructions
// vorl-cfg finds, with the node attributes and edges it would write, handed
// to a TestGraphBuilder.
#ifndef VORL_VORL_BINARY_GRAPH_H
#define VORL_VORL_BINARY_GRAPH_H

#include <cstdint>
#include <functional>
#include <string>

#include "vorl/function_index.h"

struct Graph;

// Asked now and then during the conversion; true abandons it.
using Abandon = std::function<bool()>;

enum class BuildOutcome { kOk, kFailed, kAbandoned };

// Converts the file image `data` (an ELF or PE file) into `*graph` (the
// caller frees it), named as vorl-cfg names the graph of `file_name`, with
// `threads` threads for the discovery (0: vorl-cfg's choice).
// `format` receives "elf32", "elf64", "pe32" or "pe32+"; `functions` the
// functions known from the file. kFailed comes with a one-line reason.
BuildOutcome build_binary_graph(const uint8_t* data, uint64_t size, const std::string& file_name,
                                unsigned threads, const Abandon& abandon, Graph** graph, std::string* format,
                                FunctionIndex* functions, std::string* error);

#endif
