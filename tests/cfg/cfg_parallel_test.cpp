// The sweep cut into pieces and run on several threads joins into the very
// graph that one sweep writes, whatever the piece size and thread count,
// also on bytes that are mostly not code (where sweeps started at different
// places disagree longest before they meet).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "cfg/binary_image.h"
#include "cfg/dot_writer.h"
#include "image_builder.h"

namespace {

std::string graph_text(const Bytes& file, const GraphOptions& options) {
  BinaryImage image;
  std::string error;
  EXPECT_TRUE(load_binary_image(file.data(), file.size(), &image, &error)) << error;
  return written_graph_text(image, "t", "t", options);
}

TEST(CfgParallel, PiecesJoinIntoTheSingleSweepGraph) {
  // Random bytes, zero runs and stretches of real code, with a few function
  // symbols so that the descent marks some of it.
  const Bytes function = {0x55, 0x48, 0x89, 0xe5, 0x85, 0xff, 0x74, 0x03, 0x48, 0x01, 0xf8,
                          0x5d, 0xc3, 0x0f, 0x1f, 0x44, 0x00, 0x00};
  Bytes code;
  uint64_t seed = 99;
  auto next = [&seed]() {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(seed >> 33);
  };
  std::vector<uint64_t> symbols;
  while (code.size() < 48 * 1024) {
    switch (next() % 4) {
      case 0:
        for (int i = 0; i < 200; ++i) code.push_back(static_cast<uint8_t>(next()));
        break;
      case 1:
        code.insert(code.end(), 5 + next() % 20, 0);
        break;
      default:
        if (next() % 3 == 0) symbols.push_back(0x1000 + code.size());
        code.insert(code.end(), function.begin(), function.end());
        break;
    }
  }
  ElfPlan plan;
  plan.code = code;
  plan.function_symbols = symbols;
  const Bytes file = build_elf(plan);

  GraphOptions single;
  single.threads = 1;
  single.chunk_bytes = 1 << 30;
  const std::string want = graph_text(file, single);
  ASSERT_GT(want.size(), 100000u);
  struct Case {
    unsigned threads;
    uint64_t chunk_bytes;
  } cases[] = {{1, 1}, {1, 7}, {3, 5}, {4, 64}, {4, 1000}, {2, 4096}, {4, 65536}};
  for (const Case& c : cases) {
    GraphOptions options;
    options.threads = c.threads;
    options.chunk_bytes = c.chunk_bytes;
    EXPECT_TRUE(graph_text(file, options) == want)
        << c.threads << " threads, pieces of " << c.chunk_bytes << " bytes";
  }
}

}  // namespace
