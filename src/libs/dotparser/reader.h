// Reading pattern and test files.
//
// The reader keeps no state between calls: any number of threads may read
// different files at the same time. Diagnostics about malformed input go to
// standard error as they are met.
#ifndef VORL_DOTPARSER_READER_H
#define VORL_DOTPARSER_READER_H

#include <cstdio>

#include "dotparser/graph.h"

// Reads every digraph of `file` (opened "rb" by the caller, who also closes
// it). Returns the graphs in file order, possibly none, or null when the file
// could not be read or parsed (the reason is written on standard error).
//
// The text is read to the end of the stream, so pipes, FIFOs and files of any
// size are read whole; a stream that cannot be read (a directory, an I/O
// error) gives "ERROR: Reading failed." and null, and only memory that cannot
// be had ends the process. Text after a NUL byte is ignored.
GraphList* read_graphs(std::FILE* file);

// The first graph of `file`, the others freed; null when read_graphs gave
// null or no graph.
Graph* read_first_graph(std::FILE* file);

#endif
