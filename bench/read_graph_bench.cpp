// Reading speed of the DOT reader.
//
//   read_graph_bench --generate PATH [INSTRUCTIONS]
//       writes a test graph shaped like a program's control flow: INSTRUCTIONS
//       nodes (default 1,000,000) with text, address, opcode and arguments,
//       a fall-through edge after each and a conditional-jump edge after
//       every tenth, about 1.1 edges per instruction.
//   read_graph_bench --compare FILE...
//       times a minimal single-pass reader of the format and read_first_graph
//       on each file, best of five turns each in fresh processes, and
//       prints their ratios and peak memory per node.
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
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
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
  // Identifier to node number: open addressing over the identifier views.
  struct Ids {
    std::vector<uint32_t> slots;  // node number + 1, 0 for none
    const std::vector<Node>* nodes = nullptr;
    static uint64_t hash(std::string_view id) {
      uint64_t h = 0xcbf29ce484222325ull;
      for (unsigned char c : id) h = (h ^ c) * 0x100000001b3ull;
      return h ^ (h >> 29);
    }
    std::size_t mask() const { return slots.size() - 1; }
    uint32_t* slot(std::string_view id) {
      for (std::size_t i = hash(id) & mask();; i = (i + 1) & mask())
        if (slots[i] == 0 || (*nodes)[slots[i] - 1].id == id) return &slots[i];
    }
  } ids;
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
  std::size_t cap = 1024;
  while (cap < text.size() / 50) cap *= 2;  // at most half full
  g.ids.slots.assign(cap, 0);
  g.ids.nodes = &g.nodes;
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
        const uint32_t f = *g.ids.slot(id), t = *g.ids.slot(to);
        if (f == 0 || t == 0) return false;
        MinimalGraph::Node& father = g.nodes[f - 1];
        if (father.child_count < 2) father.children[father.child_count++] = t - 1;
        ++g.nodes[t - 1].father_count;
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
        uint32_t* at = g.ids.slot(id);
        if (*at != 0 || g.nodes.size() * 2 >= g.ids.slots.size()) return false;  // a duplicate, or full
        g.nodes.push_back(n);
        *at = static_cast<uint32_t>(g.nodes.size());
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
  struct stat st;
  if (fstat(fileno(f), &st) == 0) text.resize(static_cast<std::size_t>(st.st_size));
  text.resize(std::fread(&text[0], 1, text.size(), f));
  std::fclose(f);
  return text;
}

std::size_t read_all_of(int fd, void* buf, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = read(fd, static_cast<char*>(buf) + got, n - got);
    if (r <= 0) break;
    got += static_cast<std::size_t>(r);
  }
  return got;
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

// One timed reading in a process of its own, so that every reading starts
// with a fresh heap: the seconds it took and, in `count`, the nodes it
// found (0 on failure); the process's processor time (user and system) in
// `cpu_s` and peak resident memory in `rss_kb`.
template <typename Read>
double in_child(Read read, uint64_t& count, double& cpu_s, long& rss_kb) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const auto t0 = std::chrono::steady_clock::now();
    const uint64_t n = read();
    const double s = seconds_since(t0);
    const double out[2] = {s, static_cast<double>(n)};
    if (write(fds[1], out, sizeof out) != static_cast<ssize_t>(sizeof out)) _exit(1);
    _exit(0);
  }
  close(fds[1]);
  double in[2] = {-1, 0};
  if (pid < 0 || read_all_of(fds[0], in, sizeof in) != sizeof in) in[0] = -1;
  close(fds[0]);
  struct rusage ru {};
  int status = 0;
  if (pid > 0) wait4(pid, &status, 0, &ru);
  count = static_cast<uint64_t>(in[1]);
  rss_kb = ru.ru_maxrss;
  cpu_s = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
          static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
  return in[0];
}

// Reads `path` with the minimal reader and with the project's reader, in
// turns, five times each, each reading in a fresh process, and prints the
// best times (elapsed, and processor time, which a busy machine disturbs
// less), their ratios and each reader's peak memory per node. The minimal
// reader reads the whole text into memory and splits it; the project's
// reader reads the file as the matcher does (read_first_graph).
int compare(const char* path) {
  double minimal_s = 1e9, reader_s = 1e9, minimal_cpu = 1e9, reader_cpu = 1e9;
  uint64_t nodes = 0, minimal_nodes = 0;
  long rss = 0, minimal_rss = 0;
  for (int round = 0; round < 5; ++round) {
    long r = 0;
    double cpu = 0;
    const double m = in_child(
        [&]() -> uint64_t {
          const std::string text = slurp(path);
          MinimalGraph g;
          return minimal_read(text, g) ? g.nodes.size() : 0;
        },
        minimal_nodes, cpu, r);
    minimal_cpu = std::min(minimal_cpu, cpu);
    if (m < 0 || minimal_nodes == 0) {
      std::fprintf(stderr, "%s: the minimal reader failed\n", path);
      return 1;
    }
    minimal_s = std::min(minimal_s, m);
    minimal_rss = r;
    const double t = in_child(
        [&]() -> uint64_t {
          std::FILE* f = std::fopen(path, "rb");
          if (f == nullptr) return 0;
          Graph* g = read_first_graph(f);
          std::fclose(f);
          return g != nullptr ? g->node_count : 0;  // freed with the process
        },
        nodes, cpu, r);
    reader_cpu = std::min(reader_cpu, cpu);
    if (t < 0 || nodes == 0) {
      std::fprintf(stderr, "%s: read_first_graph failed\n", path);
      return 1;
    }
    reader_s = std::min(reader_s, t);
    rss = r;
  }
  const double n = static_cast<double>(nodes);
  std::printf("%s: %" PRIu64 " nodes\n"
              "  minimal reader    %.3f s, cpu %.3f s, %.0f bytes/node\n"
              "  read_first_graph  %.3f s, cpu %.3f s, %.0f bytes/node\n"
              "  ratio             %.2fx elapsed, %.2fx cpu\n",
              path, nodes, minimal_s, minimal_cpu, static_cast<double>(minimal_rss) * 1024 / n, reader_s,
              reader_cpu, static_cast<double>(rss) * 1024 / n, reader_s / minimal_s, reader_cpu / minimal_cpu);
  return minimal_nodes == nodes ? 0 : 1;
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
