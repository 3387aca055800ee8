// The graph built in memory from a binary must be the graph the matcher
// reads from the text vorl-cfg writes for it: node for node, field for
// field, edge for edge.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "cfg/binary_image.h"
#include "cfg/dot_writer.h"
#include "cfg/memory_graph.h"
#include "dotparser/graph.h"
#include "dotparser/reader.h"
#include "image_builder.h"
#include "node_info/condition.h"
#include "node_info/node_info.h"

namespace {

std::string child(bool has, const GraphNode* c) {
  return has && c != nullptr ? c->id.str() : "-";
}

// Every field the matcher reads, one line per node, in node order.
std::string fields(const Graph* g) {
  std::string s = g->name + " " + std::to_string(g->node_count) + " root " +
                  (g->root != nullptr ? g->root->id.str() : "-") + "\n";
  for (const GraphNode* n : g->nodes) {
    const NodeInfo* i = n->info;
    // The address flag and the decimal address are joined without a separator, so a flag of 1 and
    // address 0x1000 print as 14096.
    s += n->id.str() + "|" + i->inst.str() + "|" + i->opcode + "|" +
         std::to_string(i->nargs) + "|" + i->arg1 + "|" + i->arg2 + "|" + i->arg3 + "|" +
         std::to_string(i->has_address) + std::to_string(i->address) + "|" +
         std::to_string(i->nchildren) + "," + std::to_string(i->nfathers) + "|" +
         child(n->has_child1, n->child1) + "," + child(n->has_child2, n->child2) + "|" +
         std::to_string(n->fathers.size()) + "|" + std::to_string(i->is_root) + "|" +
         condition_to_string(n->condition, i) + "\n";
  }
  return s;
}

// The graph read back from the written text, and the "function=..,
// offset=.." of each node statement (the matcher does not keep them).
Graph* read_back(const BinaryImage& image, const std::string& name, const GraphOptions& options,
                 std::string* functions) {
  std::FILE* f = std::tmpfile();
  GraphCounts counts;
  EXPECT_TRUE(write_graph(f, "prog", name, image, options, &counts));
  // One temporary file is read twice, by the graph reader and by the line scan below, so each pass
  // needs its own rewind; the first also makes the switch from writing to reading valid.
  std::rewind(f);
  Graph* g = read_first_graph(f);
  std::rewind(f);
  char line[65536];
  while (std::fgets(line, sizeof line, f) != nullptr) {
    std::string l = line;
    if (l.compare(0, 3, "\"0x") != 0 || l.find(" -> ") != std::string::npos) continue;
    // The marker is 11 characters long, and the length below also drops the statement's last two
    // characters, "]" and the newline: ", function=main, offset=0x0]" gives "main, offset=0x0".
    size_t at = l.find(", function=");
    *functions += at == std::string::npos ? "-" : l.substr(at + 11, l.size() - at - 13);
    *functions += "\n";
  }
  std::fclose(f);
  return g;
}

// The same from the side table of the built graph.
std::string function_lines(const Graph* g, const NodeFunctions& functions) {
  std::string s;
  for (const GraphNode* n : g->nodes) {
    std::string_view name;
    uint64_t offset;
    // A node without an entry gives "-", the same placeholder read_back uses for a statement with
    // no function attribute, so both texts keep one line per node and line up.
    if (!functions.lookup(n->index, &name, &offset)) {
      s += "-\n";
      continue;
    }
    std::string quoted(name);
    bool bare = true;
    // Names of letters, digits, '_' and '.' stay bare and others get quotes, to match the raw text
    // cut from the file: sub_1000 is unchanged, memcpy@plt gains quotes. The cast keeps isalnum
    // defined for bytes above 127.
    for (char c : quoted) bare = bare && (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.');
    if (!bare) quoted = "\"" + quoted + "\"";
    s += quoted + ", offset=" + hex_text(offset) + "\n";
  }
  return s;
}

// Takes the same bytes down two routes: loaded, written as text and read back, against the direct
// build in memory. The ASSERT macros return from this helper alone, so a caller carries on with
// its next step after a failure.
void expect_same_graph(const uint8_t* data, uint64_t size, const GraphOptions& options,
                       const std::string& what) {
  BinaryImage image;
  std::string error;
  ASSERT_TRUE(load_binary_image(data, size, &image, &error)) << what << ": " << error;
  // The text route gets the converted name, while the direct build is given the plain "prog-1".
  // The two must still agree, as fields() puts the graph name on its first line.
  const std::string name = graph_name_for("prog-1");
  std::string text_functions;
  Graph* text = read_back(image, name, options, &text_functions);
  ASSERT_NE(text, nullptr) << what;
  BinaryGraphInfo info;
  Graph* built = binary_bytes_to_graph(data, size, "prog-1", options, &info, &error);
  ASSERT_NE(built, nullptr) << what << ": " << error;
  EXPECT_EQ(info.format, image.format);
  EXPECT_EQ(info.counts.nodes, text->node_count) << what;
  // Two empty graphs would also compare equal, so the text must yield at least one node.
  EXPECT_GT(text->node_count, 0u) << what;
  EXPECT_EQ(fields(built), fields(text)) << what;
  EXPECT_EQ(function_lines(built, info.functions), text_functions) << what;
  free_graph(built);
  free_graph(text);
}

TEST(CfgMemoryGraph, EqualsTheGraphReadFromTheWrittenText) {
  const Bytes code = {0x31, 0xc0, 0x85, 0xff, 0x74, 0x05, 0xe8, 0x05, 0x00, 0x00, 0x00, 0xeb, 0xf3,
                      0x0f, 0x1f, 0x00, 0xf3, 0x48, 0xab, 0xff, 0xe0, 0x90, 0xc3};
  ElfPlan elf;
  elf.code = code;
  PePlan pe32;
  pe32.plus = false;
  // The default base, 0x140000000, does not fit the 32-bit image base field of a PE32 header.
  pe32.image_base = 0x400000;
  pe32.code = code;
  GraphOptions calls;
  calls.callee_edges = true;
  GraphOptions plain;
  plain.symbols = false;
  for (const GraphOptions& options : {GraphOptions(), calls, plain}) {
    Bytes a = build_elf(elf), b = build_pe(pe32);
    expect_same_graph(a.data(), a.size(), options, "ELF64");
    expect_same_graph(b.data(), b.size(), options, "PE32");
  }
}

TEST(CfgMemoryGraph, EqualsTheGraphReadFromTheTextOfACompiledProgram) {
  // mkdtemp writes the chosen name over the X's, so this must be a writable array, not a pointer
  // to a literal.
  char dir[] = "/tmp/vorl-cfg-memory-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string d = dir;
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // source before gcc reads it.
  std::ofstream(d + "/p.c") << "#include <stdio.h>\n#include <string.h>\n"
                               "static int twice(int x) { return x * 2; }\n"
                               "int main(int argc, char** argv) {\n"
                               "  char buf[64];\n  strncpy(buf, argv[0], sizeof buf - 1);\n"
                               "  for (int i = 0; i < argc; ++i) printf(\"%d %s\\n\", twice(i), buf);\n"
                               "  switch (argc) { case 1: return 3; case 2: return 5; case 3: return 9;"
                               " case 4: return 1; default: return 0; }\n}\n";
  ASSERT_EQ(std::system(("gcc -O1 -o " + d + "/p " + d + "/p.c").c_str()), 0);
  BinaryGraphInfo info;
  std::string error;
  Graph* built = binary_file_to_graph(d + "/p", GraphOptions(), &info, &error);
  ASSERT_NE(built, nullptr) << error;
  EXPECT_EQ(built->name, "p");
  EXPECT_EQ(info.format, "ELF64");
  EXPECT_EQ(info.arch, Arch::X86_64);
  free_graph(built);

  std::ifstream in(d + "/p", std::ios::binary);
  Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  GraphOptions calls;
  calls.callee_edges = true;
  expect_same_graph(bytes.data(), bytes.size(), GraphOptions(), "gcc program");
  expect_same_graph(bytes.data(), bytes.size(), calls, "gcc program, call edges");
  std::system(("rm -rf " + d).c_str());
}

TEST(CfgMemoryGraph, RefusesWhatVorlCfgRefusesWithItsReason) {
  BinaryGraphInfo info;
  std::string error;
  const uint8_t junk[] = {'R', 'I', 'F', 'F'};
  EXPECT_EQ(binary_bytes_to_graph(junk, sizeof junk, "x", GraphOptions(), &info, &error), nullptr);
  EXPECT_EQ(error, "not an ELF or PE file");
  EXPECT_EQ(binary_file_to_graph("/nonexistent/file", GraphOptions(), &info, &error), nullptr);
  // Exact equality also shows that the second call replaces the message the first one left in
  // error.
  EXPECT_EQ(error, "cannot open: No such file or directory");
}

}  // namespace
