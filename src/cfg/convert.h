// One binary in, one test graph out.
#ifndef VORL_CFG_CONVERT_H
#define VORL_CFG_CONVERT_H

#include <cstdint>
#include <string>
#include <vector>

#include "cfg/graph_options.h"

// True when the file starts like an ELF or PE (MZ) file; false also when it
// cannot be read.
bool looks_like_binary(const std::string& path);

// The last component of a path ("a/b/ls" gives "ls").
std::string base_name(const std::string& path);

// Converts the binary at `path` and writes its graph to `out_path`, or to
// standard output when it is "-". A file is written under a temporary name
// and renamed when complete, so a failed run leaves no partial graph.
// `warnings` receives the faults of the file that did not stop it.
bool convert_binary(const std::string& path, const std::string& out_path,
                    const GraphOptions& options, GraphCounts* counts,
                    std::vector<std::string>* warnings, std::string* error);

#endif
