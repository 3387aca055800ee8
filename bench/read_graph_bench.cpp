// Reading speed of the DOT reader.
//
//   read_graph_bench --generate PATH [INSTRUCTIONS]
//       writes a test graph shaped like a program's control flow: INSTRUCTIONS
//       nodes (default 1,000,000) with text, address, opcode and arguments,
//       a fall-through edge after each and a conditional-jump edge after
//       every tenth, about 1.1 edges per instruction.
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
#include <string>
#include <sys/resource.h>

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
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  std::printf("%s: %.1f MB, %" PRIu64 " nodes, %" PRIu64 " edges; read %.3f s (%.1f MB/s, %.0f nodes/s), "
              "cpu %.3f s (%.1f MB/s, %.0f nodes/s), free %.3f s, peak RSS %ld MB (%.0f bytes/node)\n",
              path, bytes / 1e6, nodes, edges, read_s, bytes / 1e6 / read_s, static_cast<double>(nodes) / read_s,
              cpu_s, bytes / 1e6 / cpu_s, static_cast<double>(nodes) / cpu_s, free_s, ru.ru_maxrss / 1024,
              nodes != 0 ? static_cast<double>(ru.ru_maxrss) * 1024 / static_cast<double>(nodes) : 0.0);
  return g == nullptr ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  install_fatal_new_handler();
  if (argc >= 3 && std::strcmp(argv[1], "--generate") == 0)
    return generate(argv[2], argc >= 4 ? std::strtoull(argv[3], nullptr, 10) : 1000000);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s --generate PATH [INSTRUCTIONS] | FILE...\n", argv[0]);
    return 2;
  }
  return run_with_big_stack([&] {
    int status = 0;
    for (int i = 1; i < argc; ++i) status |= read_one(argv[i]);
    return status;
  });
}
