// Reading speed of the DOT reader.
//
//   read_graph_bench --generate PATH [INSTRUCTIONS]
//       writes a test graph shaped like a program's control flow: INSTRUCTIONS
//       nodes (default 1,000,000) with text, address, opcode and arguments,
//       a fall-through edge after each and a conditional-jump edge after
//       every tenth, about 1.1 edges per instruction.
//   read_graph_bench --compare FILE...
//       times a minimal single-pass reader of the format and read_first_graph
//       on each file, best of three turns each, and prints their ratio.
//   read_graph_bench FILE...
//       reads each file as the matcher reads a test file (read_first_graph:
//       the first digraph) and prints its size, nodes, edges, the time to
//       read and to free, MB/s, nodes/s, the peak resident memory of the
//       process so far and the peak per node.
#include <chrono>
#include <ctime>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <unordered_map>
#include <vector>

#include "base/big_stack.h"
#include "base/memory.h"
#include "dotparser/reader.h"

namespace {

int generate(const char* path, uint64_t count) {
  std::FILE* f = std::fopen(path, "wb");
  if (f == nullptr) {
    std::perror(path);
    return 1;
  }
  static const char* const kOps[][3] = {
      {"mov", "rax", "QWORD PTR [rbp-0x18]"}, {"add", "rsp", "0x8"},  {"cmp", "eax", "0x1"},
      {"lea", "rdi", "[rip+0x2f2a]"},          {"xor", "eax", "eax"},  {"test", "al", "al"},
      {"push", "rbp", ""},                      {"call", "0x401030", ""}, {"pop", "rbx", ""},
  };
  const uint64_t base = 0x140001000;
  std::fprintf(f, "digraph generated {\n");
  for (uint64_t i = 0; i < count; ++i) {
    const uint64_t a = base + i * 4;
    if (i % 10 == 9) {
      std::fprintf(f, "\"0x%" PRIx64 "\" [inst=\"jne 0x%" PRIx64 "\", address=0x%" PRIx64
                      ", opcode=jne, arg1=0x%" PRIx64 "]\n",
                   a, base + (i * 7919 % count) * 4, a, base + (i * 7919 % count) * 4);
      continue;
    }
    const char* const* op = kOps[i % 9];
    if (op[2][0] != '\0')
      std::fprintf(f, "\"0x%" PRIx64 "\" [inst=\"%s %s, %s\", address=0x%" PRIx64
                      ", opcode=%s, arg1=%s, arg2=\"%s\"]\n",
                   a, op[0], op[1], op[2], a, op[0], op[1], op[2]);
    else
      std::fprintf(f, "\"0x%" PRIx64 "\" [inst=\"%s %s\", address=0x%" PRIx64 ", opcode=%s, arg1=%s]\n", a,
                   op[0], op[1], a, op[0], op[1]);
  }
  for (uint64_t i = 0; i + 1 < count; ++i) {
    const uint64_t a = base + i * 4;
    std::fprintf(f, "\"0x%" PRIx64 "\" -> \"0x%" PRIx64 "\" [childnumber=1]\n", a, a + 4);
    if (i % 10 == 9)
      std::fprintf(f, "\"0x%" PRIx64 "\" -> \"0x%" PRIx64 "\" [childnumber=2]\n", a,
                   base + (i * 7919 % count) * 4);
  }
  std::fprintf(f, "}\n");
  std::fclose(f);
  return 0;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The yardstick: the least a reader of this format must do. One pass over
// the text read whole, splitting node statements into identifier and
// attribute views and edge statements into their two ends, an identifier map
// and the adjacency of each node; no messages, no recovery, no records of
// what the attributes mean.
struct MinimalGraph {
  struct Attribute {
    std::string_view name, value;
  };
  struct Node {
    std::string_view id;
    uint32_t first_attribute = 0, attributes = 0;
    uint32_t children[2] = {0, 0};
    uint32_t child_count = 0, father_count = 0;
  };
  std::vector<Node> nodes;
  std::vector<Attribute> attributes;
  std::unordered_map<std::string_view, uint32_t> ids;
  uint64_t edges = 0;
};

// The token at `p`: a quoted text (quotes kept) or a run of other bytes up to
// a blank or one of the punctuation bytes.
std::string_view minimal_token(const char*& p, const char* end) {
  while (p < end && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == ',')) ++p;
  const char* s = p;
  if (p < end && *p == '"') {
    const void* q = std::memchr(p + 1, '"', static_cast<std::size_t>(end - p - 1));
    p = q != nullptr ? static_cast<const char*>(q) + 1 : end;
  } else {
    while (p < end && *p != ' ' && *p != '\n' && *p != '=' && *p != ',' && *p != ']' && *p != '[') ++p;
  }
  return std::string_view(s, static_cast<std::size_t>(p - s));
}

bool minimal_read(const std::string& text, MinimalGraph& g) {
  const char* p = text.data();
  const char* end = p + text.size();
  g.nodes.reserve(text.size() / 100);
  g.ids.reserve(text.size() / 100);
  while (p < end) {
    const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    const char* eol = nl != nullptr ? nl : end;
    if (p < eol && (*p == '"' || std::isalnum(static_cast<unsigned char>(*p))) &&
        std::strncmp(p, "digraph", 7) != 0) {
      const std::string_view id = minimal_token(p, eol);
      while (p < eol && *p == ' ') ++p;
      if (eol - p >= 2 && p[0] == '-' && p[1] == '>') {
        p += 2;
        const std::string_view to = minimal_token(p, eol);
        auto f = g.ids.find(id), t = g.ids.find(to);
        if (f == g.ids.end() || t == g.ids.end()) return false;
        MinimalGraph::Node& father = g.nodes[f->second];
        if (father.child_count < 2) father.children[father.child_count++] = t->second;
        ++g.nodes[t->second].father_count;
        ++g.edges;
      } else {
        MinimalGraph::Node n;
        n.id = id;
        n.first_attribute = static_cast<uint32_t>(g.attributes.size());
        if (p < eol && *p == '[') ++p;
        for (;;) {
          const std::string_view name = minimal_token(p, eol);
          if (name.empty()) break;
          if (p < eol && *p == '=') ++p;
          g.attributes.push_back({name, minimal_token(p, eol)});
        }
        n.attributes = static_cast<uint32_t>(g.attributes.size()) - n.first_attribute;
        g.ids.emplace(id, static_cast<uint32_t>(g.nodes.size()));
        g.nodes.push_back(n);
      }
    }
    p = eol + 1;
  }
  return true;
}

std::string slurp(const char* path) {
  std::string text;
  std::FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return text;
  char buf[1 << 16];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
  std::fclose(f);
  return text;
}

long peak_rss_kb() {
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

int read_one(const char* path) {
  std::FILE* f = std::fopen(path, "rb");
  if (f == nullptr) {
    std::perror(path);
    return 1;
  }
  std::fseek(f, 0, SEEK_END);
  const double bytes = static_cast<double>(ftello(f));
  std::rewind(f);
  const auto t0 = std::chrono::steady_clock::now();
  const std::clock_t c0 = std::clock();
  Graph* g = read_first_graph(f);
  const double read_s = seconds_since(t0);
  // Processor time as well: on a busy machine it varies less than the clock.
  const double cpu_s = static_cast<double>(std::clock() - c0) / CLOCKS_PER_SEC;
  std::fclose(f);
  uint64_t nodes = 0, edges = 0;
  if (g != nullptr) {
    nodes = g->node_count;
    for (const GraphNode* n : g->nodes) edges += n->father_count;
  }
  const auto t1 = std::chrono::steady_clock::now();
  free_graph(g);
  const double free_s = seconds_since(t1);
  const long rss = peak_rss_kb();
  std::printf("%s: %.1f MB, %" PRIu64 " nodes, %" PRIu64 " edges; read %.3f s (%.1f MB/s, %.0f nodes/s), "
              "cpu %.3f s (%.1f MB/s, %.0f nodes/s), free %.3f s, peak RSS %ld MB (%.0f bytes/node)\n",
              path, bytes / 1e6, nodes, edges, read_s, bytes / 1e6 / read_s, static_cast<double>(nodes) / read_s,
              cpu_s, bytes / 1e6 / cpu_s, static_cast<double>(nodes) / cpu_s, free_s, rss / 1024,
              nodes != 0 ? static_cast<double>(rss) * 1024 / static_cast<double>(nodes) : 0.0);
  return g == nullptr ? 1 : 0;
}

// Reads `path` with the minimal reader and with the project's reader, in
// turns, three times each, and prints the best times and their ratio. The
// minimal reader is given the text already in memory, the project's reader
// reads the file itself: the comparison charges the reader for its read.
int compare(const char* path) {
  double minimal_s = 1e9, reader_s = 1e9;
  uint64_t nodes = 0, edges = 0, minimal_nodes = 0;
  for (int round = 0; round < 3; ++round) {
    {
      const auto t0 = std::chrono::steady_clock::now();
      const std::string text = slurp(path);
      MinimalGraph g;
      if (!minimal_read(text, g)) {
        std::fprintf(stderr, "%s: the minimal reader found an edge to a missing node\n", path);
        return 1;
      }
      minimal_nodes = g.nodes.size();
      minimal_s = std::min(minimal_s, seconds_since(t0));
    }
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr) {
      std::perror(path);
      return 1;
    }
    const auto t0 = std::chrono::steady_clock::now();
    Graph* g = read_first_graph(f);
    reader_s = std::min(reader_s, seconds_since(t0));
    std::fclose(f);
    if (g == nullptr) return 1;
    nodes = g->node_count;
    edges = 0;
    for (const GraphNode* n : g->nodes) edges += n->father_count;
    free_graph(g);
  }
  std::printf("%s: %" PRIu64 " nodes, %" PRIu64 " edges; minimal reader %.3f s (%" PRIu64
              " nodes), read_first_graph %.3f s: %.2fx the minimal reader\n",
              path, nodes, edges, minimal_s, minimal_nodes, reader_s, reader_s / minimal_s);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  install_fatal_new_handler();
  if (argc >= 3 && std::strcmp(argv[1], "--generate") == 0)
    return generate(argv[2], argc >= 4 ? std::strtoull(argv[3], nullptr, 10) : 1000000);
  if (argc >= 3 && std::strcmp(argv[1], "--compare") == 0)
    return run_with_big_stack([&] {
      int status = 0;
      for (int i = 2; i < argc; ++i) status |= compare(argv[i]);
      return status;
    });
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s --generate PATH [INSTRUCTIONS] | --compare FILE... | FILE...\n", argv[0]);
    return 2;
  }
  return run_with_big_stack([&] {
    int status = 0;
    for (int i = 1; i < argc; ++i) status |= read_one(argv[i]);
    return status;
  });
}
