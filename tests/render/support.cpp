/*
 * Gives the render tests their files, child processes, fixture graphs and matches. A child's
 * output goes through files in a TempDir and is read back before that directory is removed.
 * Matches are found by putting the patterns of a file into one tree and running it over the graph;
 * the views returned point into that graph, which must outlive them.
 */
#include "support.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "Traversal/ParcoursNode.h"
#include "dotparser/reader.h"

extern char** environ;

std::string read_file(const std::string& path) {
  // A file that cannot be opened gives empty text, not an error.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "vorl-render-XXXXXX").string();
  // mkdtemp replaces the X's in place, so it needs the string's own writable buffer.
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error code keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path, ec);
}

RunResult run_program(const std::vector<std::string>& argv) {
  TempDir dir;
  std::string out = dir.path + "/out", err = dir.path + "/err";
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  // Files instead of pipes: the child cannot block on a full pipe while the parent waits for it.
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  RunResult r;
  // If the program cannot be started, the status stays -1.
  if (posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ) == 0) {
    int st = 0;
    waitpid(pid, &st, 0);
    // Death by a signal is reported as a shell does, for example 128 + 9 = 137 for SIGKILL.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  }
  posix_spawn_file_actions_destroy(&fa);
  r.out = read_file(out);
  r.err = read_file(err);
  return r;
}

bool in_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::stringstream dirs(path);
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return true;
  }
  return false;
}

Graph* read_graph_file(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return nullptr;
  Graph* g = read_first_graph(f);
  std::fclose(f);
  return g;
}

std::vector<MatchView> find_matches(const Graph& test, const std::string& pattern_file, GraphList** keep) {
  std::FILE* f = std::fopen(pattern_file.c_str(), "rb");
  *keep = f != nullptr ? read_graphs(f) : nullptr;
  if (f != nullptr) std::fclose(f);
  std::vector<MatchView> views;
  if (*keep == nullptr) return views;
  ParcoursNode* tree = new ParcoursNode();
  uint64_t max_nodes = 0;
  for (Graph* g : (*keep)->graphs) {
    // Only patterns the tree accepts count towards the largest node number, which the matcher is
    // given.
    if (tree->add_pattern(g, g->root, g->node_counter, true) && g->node_counter > max_nodes)
      max_nodes = g->node_counter;
  }
  TreeResult result = tree->match_graph(&test, max_nodes, true, true, false);
  for (const auto& by : result.by_pattern) {
    for (const Match& m : by.second) {
      MatchView v;
      v.pattern = by.first;
      for (const auto& e : m) {
        // A name bound to several nodes gets one entry for each.
        for (const GraphNode* n : e.second) v.bound.emplace_back(e.first, n);
      }
      views.push_back(std::move(v));
    }
  }
  tree->free();
  return views;
}

size_t count_of(const std::string& hay, const std::string& needle) {
  size_t n = 0;
  // Hits do not overlap: "aa" is counted twice in "aaaa". The needle must not be empty, or the
  // search would not advance.
  for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + needle.size())) ++n;
  return n;
}
