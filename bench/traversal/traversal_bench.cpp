// Matching speed of both algorithms on real control-flow graphs.
//
// For 1, 10, 100 and 1,000 patterns (the corpus patterns, then generated
// ones; or the patterns of one file, e.g. from make-patterns) and each test
// graph given, prints the start nodes per second of:
//   tree       one ParcoursNode tree holding the pattern set;
//   tree-copy  the same tree walked by the plain transcription that copies
//              the taken set and the Match for every child (the reference of
//              the tests), to show what cutting the state back saves;
//   single     every pattern of the set as its own Parcours, one after the
//              other (start nodes of the graph per second for the whole set).
// Labels are checked and ids collected, as in a default run (tree-q: counts
// only, as with -q). The two slow
// ones are left out beyond 100 patterns. Last, per graph, the matching-only
// ratios of the tree with 100 and 1,000 patterns to the tree with one.
//
// Usage: traversal_bench PATTERN_DIR|PATTERN_FILE TEST_GRAPH...
#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "Traversal/Parcours.h"
#include "Traversal/ParcoursNode.h"
#include "dotparser/graph.h"
#include "base/memory.h"
#include "dotparser/reader.h"
#include "reference.h"

namespace {

using Clock = std::chrono::steady_clock;

GraphList* read_text(std::string text) {
  std::FILE* f = fmemopen(&text[0], text.size(), "rb");
  GraphList* list = read_graphs(f);
  std::fclose(f);
  return list;
}

std::string read_file(const std::string& path) {
  std::string s;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return s;
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  std::fclose(f);
  return s;
}

// Short patterns over frequent opcodes, some repeated, some branching.
std::string generated_pattern(std::mt19937& rng, int k) {
  static const char* const ops[] = {"mov", "push", "pop", "call", "test", "je",  "cmp", "lea",
                                    "add", "sub",  "xor", "ret",  "jmp",  "jne", "nop", "movzx"};
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  const int n = 2 + pick(3);
  std::string s = "digraph gen_" + std::to_string(k) + " {\n";
  for (int i = 0; i < n; ++i) {
    std::string cond = std::string("opcode is ") + ops[pick(16)];
    if (pick(4) == 0) cond += std::string(" or opcode is ") + ops[pick(16)];
    s += "g" + std::to_string(i) + " [cond=\"" + cond + "\"";
    const int r = pick(8);
    if (r == 0) s += ", repeat=\"+\"";
    if (r == 1 && i > 0) s += ", repeat=\"*\"";
    if (pick(2) == 0) s += ", getid=G" + std::to_string(i);
    s += "]\n";
  }
  for (int i = 1; i < n; ++i) {
    const int from = (pick(4) == 0 && i > 1) ? i - 2 : i - 1;
    s += "g" + std::to_string(from) + " -> g" + std::to_string(i) + " [childnumber=" +
         std::to_string(from == i - 1 ? 1 : 2) + "]\n";
  }
  return s + "}\n";
}

struct Figures {
  double seconds;
  uint64_t matches;
};

template <class F>
Figures timed(F&& body) {
  const auto t0 = Clock::now();
  const uint64_t m = body();
  return Figures{std::chrono::duration<double>(Clock::now() - t0).count(), m};
}

void print(const char* algo, std::size_t patterns, const std::string& test, uint64_t nodes,
           const Figures& f) {
  std::printf("%-10s %4zu patterns  %-22s %9llu nodes %9.3f s %13.0f start nodes/s %10llu matches\n",
              algo, patterns, test.c_str(), static_cast<unsigned long long>(nodes), f.seconds,
              f.seconds > 0 ? nodes / f.seconds : 0.0, static_cast<unsigned long long>(f.matches));
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  install_fatal_new_handler();
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s PATTERN_DIR TEST_GRAPH...\n", argv[0]);
    return 2;
  }
  std::vector<std::string> files;
  if (DIR* d = opendir(argv[1])) {
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name.size() > 6 && name.compare(name.size() - 6, 6, ".vorlp") == 0)
        files.push_back(std::string(argv[1]) + "/" + name);
    }
    closedir(d);
  }
  std::sort(files.begin(), files.end());
  std::vector<std::string> texts;
  for (const std::string& f : files) texts.push_back(read_file(f));
  if (files.empty()) texts.push_back(read_file(argv[1]));  // one file of many patterns
  std::mt19937 rng(42);
  for (int k = 0; !files.empty() && texts.size() < 1000; ++k)
    texts.push_back(generated_pattern(rng, k));

  std::vector<GraphList*> lists;
  std::vector<Graph*> patterns;
  for (const std::string& t : texts) {
    GraphList* l = read_text(t);
    if (l == nullptr) continue;
    lists.push_back(l);
    for (Graph* g : l->graphs) patterns.push_back(g);
  }

  for (int a = 2; a < argc; ++a) {
    const std::string path = argv[a];
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) continue;
    Graph* test = read_first_graph(f);
    std::fclose(f);
    if (test == nullptr) continue;
    const std::string label = path.substr(path.find_last_of('/') + 1);
    const uint64_t nodes = test->node_count;

    double tree_seconds[4] = {0, 0, 0, 0};
    double quiet_seconds[4] = {0, 0, 0, 0};
    int slot = 0;
    for (std::size_t set : {std::size_t(1), std::size_t(10), std::size_t(100), std::size_t(1000)}) {
      const std::size_t n = std::min(set, patterns.size());
      ParcoursNode* tree = new ParcoursNode();
      uint64_t max_nodes = 0;
      std::vector<Parcours*> words;
      for (std::size_t k = 0; k < n; ++k) {
        Graph* g = patterns[k];
        if (g->root == nullptr) continue;
        if (tree->add_pattern(g, g->root, g->node_counter, true))
          max_nodes = std::max(max_nodes, g->node_counter);
        words.push_back(make_parcours(g, g->root->index, g->node_count));
      }
      const Figures t = timed([&] { return tree->match_graph(test, max_nodes, true, true, false).count; });
      print("tree", n, label, nodes, t);
      // As with -q: counts only, no nodes listed.
      const Figures q = timed([&] { return tree->match_graph(test, max_nodes, true, false, false).count; });
      tree_seconds[slot] = t.seconds;
      quiet_seconds[slot++] = q.seconds;
      print("tree-q", n, label, nodes, q);
      if (set > 100) {
        for (Parcours* w : words) w->free(true);
        tree->free();
        continue;
      }
      print("tree-copy", n, label, nodes, timed([&] {
              return reference_tree_match_graph(*tree, test, max_nodes, true, true, false).count;
            }));
      print("single", n, label, nodes, timed([&] {
              uint64_t c = 0;
              for (std::size_t k = 0; k < words.size(); ++k)
                c += words[k]->match_graph(test, patterns[k]->node_count, true, true, true, false)
                         .count;
              return c;
            }));
      for (Parcours* w : words) w->free(true);
      tree->free();
    }
    if (tree_seconds[0] > 0 && quiet_seconds[0] > 0)
      std::printf("matching only, %s: tree 100/1 %.2f, 1000/1 %.2f; quiet 100/1 %.2f, 1000/1 %.2f\n",
                  label.c_str(), tree_seconds[2] / tree_seconds[0], tree_seconds[3] / tree_seconds[0],
                  quiet_seconds[2] / quiet_seconds[0], quiet_seconds[3] / quiet_seconds[0]);
    free_graph(test);
  }
  for (GraphList* l : lists) free_graph_list(l);
  return 0;
}
