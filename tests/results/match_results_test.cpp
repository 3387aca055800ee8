// The located matcher must find exactly what the tree matcher finds, in the
// same order and with the same numbers, since vorl scan's counts and bound
// instructions are promised to equal vorl-match's.
#include "results/match_results.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Traversal/ParcoursNode.h"
#include "dotparser/reader.h"

namespace {

const std::string kExamples = VORL_EXAMPLES;

GraphList* read_file(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return nullptr;
  GraphList* list = read_graphs(f);
  std::fclose(f);
  return list;
}

std::string describe(const FileResult& r) {
  std::string s = std::to_string(r.instructions) + " " + std::to_string(r.count) + "\n";
  for (const PatternCount& c : r.counts) s += c.pattern + "=" + std::to_string(c.count) + "\n";
  for (const MatchResult& m : r.matches) {
    s += m.pattern + "#" + std::to_string(m.ordinal);
    for (const BoundNode& b : m.nodes)
      s += " " + b.name + "/" + std::to_string(b.position) + "/" + std::to_string(b.run_length) + "@" +
           std::to_string(b.address) + ":" + b.inst;
    s += "\n";
  }
  return s;
}

TEST(MatchResults, LocatedMatchingEqualsTheTreeMatcher) {
  std::vector<GraphList*> lists;
  ParcoursNode* tree = new ParcoursNode();
  uint64_t max_nodes = 0;
  for (const char* name : {"return_zero", "saved_registers", "frame_setup", "counted_loop", "indirect_branch"}) {
    GraphList* list = read_file(kExamples + "/patterns/" + name + ".vorlp");
    ASSERT_NE(list, nullptr) << name;
    lists.push_back(list);
    for (Graph* g : list->graphs)
      if (tree->add_pattern(g, g->root, g->node_counter, true) && g->node_counter > max_nodes)
        max_nodes = g->node_counter;
  }
  GraphList* test_list = read_file(kExamples + "/graphs/true.vorlcfg");
  ASSERT_NE(test_list, nullptr);
  const Graph& test = *test_list->graphs.at(0);

  for (KeptMatches kept : {KeptMatches::kNone, KeptMatches::kListed, KeptMatches::kAll}) {
    TreeResult plain = tree->match_graph(&test, max_nodes, true, kept != KeptMatches::kNone, false);
    const FileResult expected = tree_file_result("t", test, plain, kept);
    FileResult located;
    ASSERT_TRUE(match_tree_located(*tree, test, max_nodes, true, kept != KeptMatches::kNone, kept, nullptr,
                                   &located));
    EXPECT_EQ(describe(located), describe(expected));
    EXPECT_GT(expected.count, 0u);
    for (const MatchResult& m : located.matches) {
      ASSERT_TRUE(m.has_start);
      // A match starts where the pattern's root matched; a listed root is
      // bound to that node.
      EXPECT_EQ(m.start_inst, test.nodes[m.start_index]->info->inst);
    }
  }
  // Asked to stop, it ends before the first start node and says so.
  FileResult stopped;
  EXPECT_FALSE(match_tree_located(*tree, test, max_nodes, true, true, KeptMatches::kAll,
                                  [] { return true; }, &stopped));
  EXPECT_EQ(stopped.count, 0u);

  tree->free();
  free_graph_list(test_list);
  for (GraphList* l : lists) free_graph_list(l);
}

}  // namespace
