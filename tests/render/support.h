// Helpers of the render tests: files, commands, fixture graphs and matches.
#ifndef VORL_TESTS_RENDER_SUPPORT_H
#define VORL_TESTS_RENDER_SUPPORT_H

#include <string>
#include <vector>

#include "dotparser/graph.h"
#include "render/match_view.h"

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& text);

// A new empty directory under the system's temporary one, removed with
// everything in it when the object goes.
struct TempDir {
  TempDir();
  ~TempDir();
  std::string path;
};

struct RunResult {
  int status = -1;
  std::string out, err;
};
// Runs `argv` (no shell) with standard input from /dev/null.
RunResult run_program(const std::vector<std::string>& argv);

// Whether `name` is an executable found in PATH.
bool in_path(const std::string& name);

// Reads the first graph of `path` (owned by the caller; free_graph).
Graph* read_graph_file(const std::string& path);

// The matches of the patterns in `pattern_file` on `test`, as the tree
// matcher finds them; the pattern graphs stay alive in `keep`.
std::vector<MatchView> find_matches(const Graph& test, const std::string& pattern_file, GraphList** keep);

// Occurrences of `needle` in `hay`.
size_t count_of(const std::string& hay, const std::string& needle);

#endif
