// The graph model through its own operations: identity by text, the root
// rule, child slots, overwrites, wildcards and child-number forms.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dotparser/graph.h"
#include "support.h"

namespace {

// Each character other than a quote turns h into h * 131 + c. For "ab" that is 97 * 131 + 98 =
// 12805, with or without quotes. The character counts as signed, so the result for bytes above
// 0x7F depends on that widening.
TEST(HashId, SkipsQuotesAndWidensSignedBytes) {
  struct Case {
    std::string text;
    uint64_t hash;
  } cases[] = {
      {"ab", 12805},
      {"\"ab\"", 12805},
      {"a\"b", 12805},
      {"", 0},
      {"\"\"", 0},
      // 0xFF is -1: 97 * 131 - 1.
      {"a\xff", 12706},
      // Wraps modulo 2^64 rather than saturating.
      {std::string(20, 'z'), [] {
         // Unsigned arithmetic wraps by definition, so this loop gives the expected value without
         // a long constant.
         uint64_t h = 0;
         for (int i = 0; i < 20; ++i) h = h * 131 + 'z';
         return h;
       }()},
  };
  for (const Case& c : cases) EXPECT_EQ(hash_id(c.text), c.hash) << c.text;
}

GraphNode* node(Graph* g, const std::string& id, bool is_root = false) {
  GraphNode* n = create_node(g, id);
  // The mark is set before the node goes to add_node_statement, as it would be for a node whose
  // attributes have already been interpreted.
  n->info->is_root = is_root;
  return n;
}

DotOptionList* options(std::vector<std::pair<std::string, std::string>> written) {
  auto* list = new DotOptionList();
  // Stored last-written first, as the grammar hands them over.
  for (auto it = written.rbegin(); it != written.rend(); ++it)
    list->options.push_back(new DotOption{it->first, it->second});
  return list;
}

// An edge as it would be written in a file. Tests list edges and their options in file order, and
// the helpers do the reversing. An edge without opts is built with no option list at all, not with
// an empty one.
struct Edge {
  std::string from, to;
  std::vector<std::pair<std::string, std::string>> opts;
};

DotEdge* edge(const Edge& e) { return make_edge(e.from, e.to, e.opts.empty() ? nullptr : options(e.opts)); }

// Builds a graph of `ids` and `edges` through the model's operations.
Captured build(const std::vector<std::string>& ids, const std::vector<Edge>& edges, Graph** out,
               const std::vector<bool>& roots = {}) {
  // Nodes are added before the edges are resolved, because finish_graph looks up both ends by
  // identifier. The captured output covers both steps.
  return capture([&] {
    Graph* g = create_graph();
    // The root marks may be fewer than the nodes. Nodes beyond the end of the list count as
    // unmarked, so {false, true} is enough for five nodes.
    for (std::size_t i = 0; i < ids.size(); ++i)
      add_node_statement(g, node(g, ids[i], i < roots.size() && roots[i]));
    auto* list = new DotEdgeList();
    // Edges are stored last-written first, as the grammar collects them. Pushing them in file
    // order would make the slots fill in the wrong order.
    for (auto it = edges.rbegin(); it != edges.rend(); ++it) list->edges.push_back(edge(*it));
    *out = finish_graph(g, new std::string("g"), list);
  });
}

// finish_graph has to cope with no nodes and no edges: the root stays null and nothing is printed.
TEST(GraphModel, EmptyGraph) {
  Graph* g = nullptr;
  Captured c = build({}, {}, &g);
  EXPECT_EQ(c.err + c.out, "");
  EXPECT_EQ(g->node_count, 0u);
  EXPECT_EQ(g->node_counter, 0u);
  EXPECT_EQ(g->root, nullptr);
  EXPECT_FALSE(g->has_edge_wildcard);
  EXPECT_EQ(g->name, "g");
  free_graph(g);
}

TEST(GraphModel, DuplicateIdentifierIsRefusedAndTheFirstStatementKept) {
  Graph* g = nullptr;
  Captured c = capture([&] {
    g = create_graph();
    GraphNode* first = node(g, "a");
    // Both statements name the same node, so this value is what tells which of the two was kept.
    first->info->getid = "first";
    add_node_statement(g, first);
    // The second statement differs in its quotes and in its root mark. Quotes don't make a new
    // identifier, and the refused node must not become the root, since it never joins the graph.
    add_node_statement(g, node(g, "\"a\"", true));
  });
  EXPECT_EQ(c.err, "WARNING: Node already exists in graph (it was not duplicated).\n");
  EXPECT_EQ(c.out, "");
  ASSERT_EQ(g->node_count, 1u);
  EXPECT_EQ(g->node_counter, 1u);
  EXPECT_EQ(g->root, g->nodes[0]);
  EXPECT_EQ(g->root->info->getid, "first");
  EXPECT_EQ(g->node_map.find("a"), g->nodes[0]);
  // Lookup ignores quotes as well, so either spelling finds the node.
  EXPECT_EQ(g->node_map.find("\"a\""), g->nodes[0]);
  free_graph(g);
}

// Found by fuzzing the extractor: code at these two addresses gave node
// texts with one hash, and the second node vanished into the first.
TEST(GraphModel, IdentifiersWhoseHashesCollideAreTwoNodes) {
  const std::string a = "\"0x1411115621111215\"", b = "\"0x8126281111124121\"";
  // These two checks keep the test honest: if the hash or the comparison changed so that the pair
  // no longer collided, the rest would pass without testing anything.
  ASSERT_EQ(hash_id(a), hash_id(b));
  ASSERT_FALSE(same_id(a, b));
  Graph* g = nullptr;
  Captured c = build({a, "x", b, "y"}, {{a, "x", {}}, {b, "y", {}}, {"x", b, {{"childnumber", "2"}}}}, &g);
  EXPECT_EQ(c.err + c.out, "");
  // In this notation a star marks the root, 1= and 2= name the children in the slots, and <
  // introduces a father. Every edge has to land on its own one of the two colliding nodes.
  EXPECT_EQ(describe(g), "g: " + a + "* 1=x ; x 2=" + b + " <" + a + " ; " + b + " 1=y <x ; y <" + b + " ;");
  EXPECT_EQ(g->node_map.find(b), g->nodes[2]);
  free_graph(g);
}

TEST(SameId, ComparesTextsWithoutTheirQuotes) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"a", "a", true},     {"a", "\"a\"", true}, {"a\"b", "\"ab\"", true}, {"", "\"\"", true},
      {"a", "ab", false},   {"ab", "a", false},  {"a", "b", false},         {"\"a\"", "\"a\"b", false},
      {"\"\"a", "a\"\"", true},
  };
  for (const Case& c : cases) {
    // Both orders are tried because the two texts may end at different points: quotes left over at
    // the end of either one must be skipped, while a left-over letter makes them different.
    EXPECT_EQ(same_id(c.a, c.b), c.same) << c.a << " " << c.b;
    EXPECT_EQ(same_id(c.b, c.a), c.same) << c.b << " " << c.a;
  }
}

// With no mark the first node stays root. With marks on nodes 2 and 4 the later one replaces the
// earlier, so the root is node 4.
TEST(GraphModel, RootIsTheFirstNodeOrTheLastMarkedOne) {
  struct Case {
    std::vector<bool> roots;
    std::size_t root;
  } cases[] = {
      {{}, 0},
      {{false, false, true, false, true}, 4},
      {{false, true}, 1},
  };
  for (const Case& c : cases) {
    Graph* g = nullptr;
    build({"n0", "n1", "n2", "n3", "n4"}, {}, &g, c.roots);
    EXPECT_EQ(g->root, node_at(g, c.root));
    for (uint64_t i = 0; i < g->node_count; ++i) EXPECT_EQ(node_at(g, i)->index, i);
    free_graph(g);
  }
}

// An edge without a number takes slot 1, then slot 2, and from then on overwrites slot 2. A number
// picks its slot directly, so after a -> b with number 2 a plain a -> x still finds slot 1 free.
TEST(GraphModel, EdgesFillSlotsInFileOrder) {
  struct Case {
    const char* what;
    std::vector<std::string> ids;
    std::vector<Edge> edges;
    std::string graph;
    // The two kinds of warning go to different streams: an overwritten child is reported on the
    // error stream, an unknown edge end on standard output. Each is compared separately.
    std::string err;
    std::string out;
  } cases[] = {
      {"self loop", {"a"}, {{"a", "a", {}}}, "g: a* 1=a <a ;", "", ""},
      {"third edge overwrites slot 2",
       {"a", "x", "y", "z"},
       {{"a", "x", {}}, {"a", "y", {}}, {"a", "z", {}}},
       "g: a* 1=x 2=z ; x <a ; y <a ; z <a ;",
       "WARNING: Overwriting existing node child.\n",
       ""},
      {"numbered edge first",
       {"a", "b", "x"},
       {{"a", "b", {{"childnumber", "2"}}}, {"a", "x", {}}},
       "g: a* 1=x 2=b ; b <a ; x <a ;",
       "",
       ""},
      {"first-written child number is applied last",
       {"a", "b"},
       {{"a", "b", {{"childnumber", "1"}, {"childnumber", "2"}}}},
       "g: a* 1=b ; b <a ;",
       "",
       ""},
      {"numbered overwrite keeps the replaced child's father",
       {"a", "b", "c"},
       {{"a", "b", {{"child_number", "1"}}}, {"a", "c", {{"child_number", "1"}}}},
       "g: a* 1=c ; b <a ; c <a ;",
       "WARNING: Overwriting existing node child.\n",
       ""},
      {"unknown end",
       {"a"},
       {{"a", "nowhere", {}}, {"ghost", "a", {}}},
       "g: a* ;",
       "",
       "WARNING: When adding a node, father or child was not found in graph.\n"
       "WARNING: When adding a node, father or child was not found in graph.\n"},
      {"quoted and bare ends are one node", {"\"a\"", "b"}, {{"a", "\"b\"", {}}}, "g: \"a\"* 1=b ; b <\"a\" ;", "", ""},
      {"quoted option name is no child number",
       {"a", "b", "c"},
       {{"a", "b", {}}, {"a", "c", {{"\"childnumber\"", "1"}}}},
       "g: a* 1=b 2=c ; b <a ; c <a ;",
       "",
       ""},
  };
  for (const Case& c : cases) {
    Graph* g = nullptr;
    Captured cap = build(c.ids, c.edges, &g);
    EXPECT_EQ(describe(g), c.graph) << c.what;
    EXPECT_EQ(cap.err, c.err) << c.what;
    EXPECT_EQ(cap.out, c.out) << c.what;
    for (const GraphNode* n : g->nodes) {
      // The counts are kept twice, in the node and in its info, and must agree after overwrites
      // and after edges that were dropped.
      EXPECT_EQ(n->info->nchildren, n->child_count) << c.what;
      EXPECT_EQ(n->info->nfathers, n->father_count) << c.what;
      EXPECT_EQ(n->father_count, n->fathers.size()) << c.what;
      EXPECT_EQ(n->child_count, uint64_t{n->has_child1} + uint64_t{n->has_child2}) << c.what;
    }
    EXPECT_FALSE(g->has_edge_wildcard) << c.what;
    free_graph(g);
  }
}

TEST(GraphModel, ChildNumberForms) {
  const std::string bad = "WARNING: Edges' childnumber option should have values of 1 or 2.\n";
  struct Case {
    std::string value;
    int slot;        // the slot b lands in when the father's slots are empty
    bool wildcard;
    bool warning;
  } cases[] = {
      {"1", 1, false, false},     {"2", 2, false, false},    {"0x2", 2, false, false},
      {"02", 2, false, false},    {"+2", 2, false, false},   {"  2", 2, false, false},
      {"\"2\"", 2, false, false}, {"2abc", 2, false, false}, {"\" 0x2\"", 2, false, false},
      {"?", 1, true, false},      {"*", 1, true, false},     {"\"?\"", 1, true, false},
      {"3", 1, false, true},      {"0", 1, false, true},     {"x", 1, false, true},
      {"-2", 1, false, true},     {"", 1, false, true},      {"??", 1, false, true},
  };
  for (const Case& c : cases) {
    Graph* g = nullptr;
    Captured cap = build({"a", "b"}, {{"a", "b", {{"childnumber", c.value}}}}, &g);
    // A wildcard is shown by ~ behind the father's star, and its edge still takes an ordinary
    // slot, here the first free one.
    EXPECT_EQ(describe(g), c.slot == 1 ? "g: a*" + std::string(c.wildcard ? "~" : "") + " 1=b ; b <a ;"
                                       : "g: a* 2=b ; b <a ;")
        << c.value;
    EXPECT_EQ(g->has_edge_wildcard, c.wildcard) << c.value;
    // A bad value costs a warning but not the edge, which is then placed as if it had no number.
    EXPECT_EQ(cap.err, c.warning ? bad : "") << c.value;
    free_graph(g);
  }
}

TEST(GraphModel, MakeEdgeRecordsTextsAndFlags) {
  DotEdge* e = edge({"\"0x10\"", "0x12", {{"childnumber", "1"}, {"color", "red"}}});
  // The quotes stay in the recorded text. They are ignored only when identifiers are hashed or
  // compared.
  EXPECT_EQ(e->from, "\"0x10\"");
  EXPECT_EQ(e->to, "0x12");
  EXPECT_TRUE(e->has_child_number);
  EXPECT_TRUE(e->is_child1);
  EXPECT_FALSE(e->wildcard);
  // This edge never goes to finish_graph, so the test has to delete it.
  delete e;
}

}  // namespace
