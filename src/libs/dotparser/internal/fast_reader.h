// The fast reader of test files, and the two ways of reading that the public
// reader (reader.h) chooses between.
//
// Test files are machine-written: one digraph, a node statement per line with
// plain attributes, then the edges with child numbers 1 and 2. The fast
// reader scans and parses exactly that form by hand and builds the graph with
// the model's own operations (create_node, apply_node_attributes,
// add_node_statement, link_child, finish_graph_links), so what it builds is
// what the general reader builds for the same text. It declines, having
// written nothing, as soon as it meets anything else: a token or byte the
// scanner would drop or treat otherwise, a syntax error, a second digraph, a
// "cond" attribute, an unusual child number, a duplicate node, an edge to a
// missing node or onto a taken slot. Every file that would make the general
// reader write a message is therefore read by the general reader alone, from
// its start.
//
// Both functions keep no state: any number of threads may call them.
#ifndef VORL_DOTPARSER_FAST_READER_H
#define VORL_DOTPARSER_FAST_READER_H

#include <cstddef>
#include <cstdio>

#include "dotparser/graph.h"

// The first digraph of a test file's text (`len` bytes, no NUL inside), or
// null when the fast reader declines.
Graph* read_test_graph_fast(const char* text, std::size_t len);

// The same read from `file` onwards (up to its first NUL byte), a piece at a
// time: only a window of the text is held. `size_hint` (the file's size)
// sizes the graph's tables. Null when the fast reader declines, a read error
// included; the file's position is then anywhere.
Graph* read_test_file_fast(std::FILE* file, std::size_t size_hint);

// The general reader over `text` (`len` bytes, no NUL inside, a NUL after
// them): every digraph, every message, every recovery. `share_default` gives
// every node without "cond" one shared default leaf (test files).
// `release_pages`: the text's pages may be given back as the parse moves on.
GraphList* read_text_general(char* text, std::size_t len, bool share_default, bool release_pages);

#endif
