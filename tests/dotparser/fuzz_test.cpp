// Robustness: random texts and every prefix of valid files must neither
// crash nor leave a graph that breaks the model's invariants.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "dotparser/reader.h"
#include "support.h"

namespace {

// Reads `text` through a stream without a size and checks what survives.
void read_and_check(const std::string& text) {
  // Dropping const is harmless because the stream is opened for reading only. The text must
  // outlive the stream, which reads from this memory.
  std::FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "rb");
  ASSERT_NE(f, nullptr);
  GraphList* list = read_graphs(f);
  // The stream is closed before any check, so nothing in the graphs may still depend on it.
  std::fclose(f);
  // A null list is a valid outcome for broken input. Only graphs that were handed over are held to
  // the rules below.
  if (list == nullptr) return;
  for (const Graph* g : list->graphs) {
    ASSERT_EQ(g->node_count, g->nodes.size());
    ASSERT_EQ(g->node_counter, g->node_count);
    // Together with the lookup further down, this shows that each node has an entry of its own and
    // that no two nodes share an identifier.
    ASSERT_EQ(g->node_map.size(), g->node_count);
    ASSERT_EQ(g->root == nullptr, g->node_count == 0);
    uint64_t links = 0, fathers = 0;
    for (uint64_t i = 0; i < g->node_count; ++i) {
      const GraphNode* n = g->nodes[i];
      // A node's index is its position in the graph's list, and refused duplicates must leave no
      // gap in the numbering.
      ASSERT_EQ(n->index, i);
      ASSERT_EQ(g->node_map.find(n->id), n);
      ASSERT_NE(n->condition, nullptr);
      ASSERT_EQ(n->child_count, uint64_t{n->has_child1} + uint64_t{n->has_child2});
      ASSERT_EQ(n->info->nchildren, n->child_count);
      ASSERT_EQ(n->info->nfathers, n->father_count);
      ASSERT_EQ(n->father_count, n->fathers.size());
      ASSERT_LE(n->info->nargs, 3);
      links += n->child_count;
      fathers += n->father_count;
    }
    // Two edges from a that both ask for slot 1 leave one link but two fathers, so the sums may
    // differ in this direction only.
    ASSERT_LE(links, fathers);  // overwritten slots keep their fathers
  }
  free_graph_list(list);
}

std::string file_text(const char* path) {
  // A file that can't be opened yields an empty string instead of an error. The size check in the
  // prefix test catches that.
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(Fuzz, PrefixesOfValidFiles) {
  const std::string text = file_text(VORL_TEST_DATA "/test_example.vorlcfg") +
                           file_text(VORL_TEST_DATA "/pattern_example.vorlp") +
                           "digraph w { a [repeat=\"?\", cond=\"opcode is mov or not nargs > 1\"] b []\n"
                           "a -> b [childnumber=\"*\"] a -> a [child_number=2] }\n";
  // Without this guard, missing data files would shrink the test to the short text above and it
  // would still pass.
  ASSERT_GT(text.size(), 500u);
  capture([&] {
    // The bounds include both the empty text and the complete one. Each cut lands somewhere new:
    // inside a token, a quoted value, an attribute list or an edge.
    for (std::size_t n = 0; n <= text.size(); ++n) read_and_check(text.substr(0, n));
  });
}

TEST(Fuzz, RandomTexts) {
  // Mostly valid tokens, so that random sequences get past the scanner and reach deep into the
  // grammar. The pieces are joined without blanks, so "a" followed by "b" also forms the new
  // identifier ab.
  static const char* const kPieces[] = {
      "digraph", "Digraph", "{", "}", "[", "]", "=", ",", "->", "-", ";", " ", "\n", "\"", "a", "b",
      "\"0x10\"", "\"x y\"", "cond", "inst", "\"mov eax, 1\"", "childnumber", "1", "2", "?", "repeat",
      "//", "labeljust=r", "opcode is", "\"true\"", "arg1", "root", "address", "0x401000", "\xff", "\x01",
  };
  // The fixed seed makes every run produce the same texts, so a failure can be repeated.
  std::mt19937 rng(20261222);
  capture([&] {
    for (int i = 0; i < 5000; ++i) {
      std::string text;
      const int len = static_cast<int>(rng() % 120);
      // Every fourth text, 1250 of the 5000, consists of raw bytes, including zero bytes and
      // quotes. The others are built from the pieces.
      const bool bytes = i % 4 == 0;
      for (int k = 0; k < len; ++k) {
        if (bytes)
          text += static_cast<char>(rng() % 256);
        else
          text += kPieces[rng() % (sizeof kPieces / sizeof kPieces[0])];
      }
      read_and_check(text);
    }
  });
}

}  // namespace
