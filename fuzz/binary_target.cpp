// Binaries: an ELF or PE file is read into an image and converted into its
// test graph on one thread, written to memory, and a small graph is read back:
// every instruction written must come back as one node, every edge as one
// child link.
#include <sys/types.h>

#include <cstdlib>
#include <string>

#include "cfg/binary_image.h"
#include "cfg/dot_writer.h"
#include "cfg/instructions.h"
#include "dotparser/reader.h"
#include "graph_checks.h"
#include "support.h"

namespace {

// Larger inputs add decoding time, not new paths through the readers.
constexpr size_t kMaxInput = 64 * 1024;
// Reading a graph back costs more than making it; small graphs are enough to
// catch a writer and a reader that disagree.
constexpr uint64_t kMaxReadBack = 64;

constexpr uint64_t kFourGiB = uint64_t{1} << 32;

void check_image(const BinaryImage& image, const uint8_t* data, size_t size) {
  // Addresses must fit the width the code is decoded at: a 32-bit header
  // naming a 64-bit machine is decoded, and may be mapped, as 64-bit code.
  const bool narrow = image.arch == Arch::X86_32;
  for (size_t i = 0; i < image.regions.size(); ++i) {
    const CodeRegion& r = image.regions[i];
    FUZZ_CHECK(r.size > 0);
    FUZZ_CHECK(r.bytes >= data && r.size <= size && r.bytes - data <= static_cast<ptrdiff_t>(size - r.size));
    if (i > 0) {
      const CodeRegion& prev = image.regions[i - 1];
      FUZZ_CHECK(prev.address < r.address && r.address - prev.address >= prev.size);
    }
    FUZZ_CHECK(r.address + (r.size - 1) >= r.address);  // no wrap past 2^64
    // 32-bit code, or a 32-bit file, has 32-bit addresses: beyond 2^32 the
    // decoder's targets wrap and edges go to the wrong place.
    if (narrow) FUZZ_CHECK(r.address < kFourGiB && r.size <= kFourGiB - r.address);
  }
  for (size_t i = 1; i < image.code_starts.size(); ++i)
    FUZZ_CHECK(image.code_starts[i - 1] < image.code_starts[i]);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  quiet_library_output();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return -1;
  BinaryImage image;
  std::string error;
  if (!load_binary_image(data, size, &image, &error)) {
    FUZZ_CHECK(!error.empty());
    return 0;
  }
  check_image(image, data, size);

  GraphOptions options;
  options.threads = 1;
  options.callee_edges = size % 2 == 1;  // both edge rules, chosen by the input
  GraphCounts counts;
  char* text = nullptr;
  size_t length = 0;
  std::FILE* out = open_memstream(&text, &length);
  FUZZ_CHECK(out != nullptr);
  bool written = write_graph(out, "fuzz", "fuzz", image, options, &counts);
  FUZZ_CHECK(std::fclose(out) == 0);
  FUZZ_CHECK(written);
  if (counts.nodes > kMaxReadBack) {
    std::free(text);
    return 0;
  }

  std::FILE* in = open_input(reinterpret_cast<const uint8_t*>(text), length);
  FUZZ_CHECK(in != nullptr);
  Graph* g = read_first_graph(in);
  std::fclose(in);
  FUZZ_CHECK(g != nullptr);
  check_graph(g);
  FUZZ_CHECK(g->node_count == counts.nodes);
  uint64_t links = 0;
  for (const GraphNode* n : g->nodes) links += n->child_count;
  FUZZ_CHECK(links == counts.edges);
  free_graph(g);
  std::free(text);
  return 0;
}
