// Programs compiled here, with bytes of their headers and tables changed at
// random: the readers and the naming of functions, targets and slots either
// refuse the file with a reason or give a graph, never crash (run it under
// AddressSanitizer), and every name they write is a clean text.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "cfg/binary_image.h"
#include "cfg/instruction_text.h"
#include "cfg/program.h"
#include "image_builder.h"

namespace {

// Counts what it gets and checks that the texts are clean.
class CheckingSink : public GraphSink {
 public:
  // `clean` stays false once any text has failed. The copy taken on entry tells the first failure
  // from later ones, so first_dirty keeps the node that caused it.
  void add_node(const ProgramNode& node) override {
    ++nodes;
    bool was = clean;
    for (char c : node.text.inst) clean = clean && is_text_char(static_cast<unsigned char>(c));
    for (char c : node.function) clean = clean && is_text_char(static_cast<unsigned char>(c));
    if (was && !clean) first_dirty = node.text.inst + " / " + std::string(node.function);
    // Counts the instruction texts that contain " <", the sign that a name was written into them.
    named += node.text.inst.find(" <") != std::string::npos;
  }
  void add_edge(uint64_t, uint64_t, int) override { ++edges; }
  uint64_t nodes = 0, edges = 0, named = 0;
  bool clean = true;
  std::string first_dirty;
};

// Returns the bytes of the built program, or nothing when the compiler fails. Every call reuses
// the same two file names, so the result is read into memory before the next call overwrites it.
Bytes compile(const std::string& compiler, const std::string& dir, const std::string& source,
              const std::string& flags) {
  // The temporary stream closes at the end of this statement, so the source is fully on disk
  // before the compiler starts.
  std::ofstream(dir + "/p.c") << source;
  const std::string out = dir + "/p.out";
  if (std::system((compiler + " " + flags + " -o " + out + " " + dir + "/p.c 2>/dev/null").c_str()) != 0) {
    return {};
  }
  std::ifstream in(out, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(CfgNamesFuzz, ChangedTablesNeverBreakTheNaming) {
  // mkdtemp writes the final name over the X characters, so this has to be a writable array and
  // not a pointer to a literal.
  char dir[] = "/tmp/vorl-cfg-names-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string elf_source =
      "#include <stdio.h>\n#include <stdlib.h>\n"
      "static int __attribute__((noinline)) f(int x) { return x + 1; }\n"
      "int g(int x) { return f(x) * 2; }\n"
      "int main(int c, char** v) { char* p = malloc(4); puts(v[0]); free(p); return g(c); }\n";
  const std::string pe_source =
      "#include <windows.h>\n"
      "int main(void) { return VirtualAlloc(0, 4096, MEM_COMMIT, PAGE_READWRITE) == 0; }\n";
  struct Program {
    const char* what;
    Bytes bytes;
  } programs[] = {
      {"gcc", compile("gcc", dir, elf_source, "-O1")},
      {"gcc -m32", compile("gcc", dir, elf_source, "-O1 -m32")},
      {"mingw x86-64", compile("x86_64-w64-mingw32-gcc", dir, pe_source, "-O1")},
      {"mingw i686", compile("i686-w64-mingw32-gcc", dir, pe_source, "-O1")},
  };
  // Everything needed is in memory by now. Removing the directory before the first check on the
  // programs means a failed assertion leaves no files behind.
  std::system((std::string("rm -rf ") + dir).c_str());
  // The fixed start value makes a failing round repeatable. The state runs on from one program to
  // the next, so leaving out a program or changing the number of rounds changes the bytes that
  // later programs get.
  uint64_t seed = 777;
  auto next = [&seed]() {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(seed >> 33);
  };
  GraphOptions options;
  options.threads = 1;
  for (const Program& p : programs) {
    ASSERT_FALSE(p.bytes.empty()) << p.what << " did not compile";
    {
      BinaryImage image;
      std::string error;
      // The unchanged program comes first as a control: it must load without warnings and show
      // more than three names. Otherwise the rounds below would say little about naming.
      ASSERT_TRUE(load_binary_image(p.bytes.data(), p.bytes.size(), &image, &error)) << p.what;
      CheckingSink sink;
      GraphCounts counts;
      emit_program(image, options, &sink, &counts);
      EXPECT_GT(sink.named, 3u) << p.what;
      EXPECT_TRUE(image.warnings.empty()) << p.what << ": " << image.warnings[0];
    }
    size_t converted = 0;
    for (int round = 0; round < 300; ++round) {
      // Each round starts from a fresh copy, so damage does not add up. One to three bytes change
      // within the first 0x400, then one to eight runs of up to 15 bytes anywhere, cut off at the
      // end of the file.
      Bytes b = p.bytes;
      // The headers, and runs of bytes anywhere (tables, names, code).
      for (int k = 1 + static_cast<int>(next() % 3); k > 0; --k) b[next() % 0x400 % b.size()] = static_cast<uint8_t>(next());
      for (int k = 1 + static_cast<int>(next() % 8); k > 0; --k) {
        size_t at = next() % b.size();
        for (size_t n = next() % 16; n > 0 && at < b.size(); --n, ++at) b[at] = static_cast<uint8_t>(next());
      }
      BinaryImage image;
      std::string error;
      // Refusing a damaged file is a valid outcome, but only with a reason.
      if (!load_binary_image(b.data(), b.size(), &image, &error)) {
        EXPECT_FALSE(error.empty());
        continue;
      }
      ++converted;
      CheckingSink sink;
      GraphCounts counts;
      emit_program(image, options, &sink, &counts);
      EXPECT_TRUE(sink.clean) << p.what << " round " << round << ": " << sink.first_dirty;
      EXPECT_EQ(sink.nodes, counts.nodes);
      // Warnings are checked after the graph is written, and each must stay on a single line.
      for (const std::string& w : image.warnings) EXPECT_EQ(w.find('\n'), std::string::npos);
    }
    // More than 100 of the 300 damaged files must still load. If nearly all were refused, the
    // naming code would hardly run and the test would prove nothing.
    EXPECT_GT(converted, 100u) << p.what;
  }
}

}  // namespace
