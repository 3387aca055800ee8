// The fast reader of test files against the general reader: on the example
// graphs, on generated test files and on randomly mutated ones, reading a
// test file must give the same graph (every field, the edges, the order of
// the fathers, the root, the name, how conditions are shared) and the same
// bytes on standard output and standard error as the general reader alone.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "dotparser/internal/fast_reader.h"
#include "dotparser/reader.h"
#include "node_eval/evaluate.h"
#include "support.h"

namespace {

std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every regular file under `dir` with one of the suffixes, sorted.
void collect(const std::string& dir, std::vector<std::string>& out) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return;
  std::vector<std::string> names;
  while (const dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    names.push_back(name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const std::string path = dir + "/" + name;
    const auto dot = name.rfind('.');
    const std::string suffix = dot == std::string::npos ? "" : name.substr(dot);
    if (suffix == ".vorlcfg" || suffix == ".vorlp")
      out.push_back(path);
    else if (suffix.empty())
      collect(path, out);
  }
}

std::string number(uint64_t v) { return std::to_string(v); }

std::string info_text(const NodeInfo* i) {
  std::string s = "inst=" + i->inst + " opcode=" + i->opcode + " nargs=" + number(i->nargs) + " [" + i->arg1 +
                  "|" + i->arg2 + "|" + i->arg3 + "] root=" + number(i->is_root) +
                  " addr=" + number(i->has_address) + ":" + number(i->address) + " nc=" + number(i->nchildren) +
                  " nf=" + number(i->nfathers) + " c=" + number(i->minchildren) + ".." +
                  number(i->has_maxchildren) + ":" + number(i->maxchildren) + " f=" + number(i->minfathers) +
                  ".." + number(i->has_maxfathers) + ":" + number(i->maxfathers) + " r=" + number(i->minrepeat) +
                  ".." + number(i->has_maxrepeat) + ":" + number(i->maxrepeat) + " lazy=" + number(i->lazyrepeat) +
                  " getid=" + number(i->has_getid) + ":" + i->getid + " color=" + i->color;
  return s;
}

// Everything a reader puts into a graph, one line per node.
std::string whole_graph(const Graph* g) {
  if (g == nullptr) return "null\n";
  std::string s = "name=" + g->name + " nodes=" + number(g->node_count) + " counter=" + number(g->node_counter) +
                  " map=" + number(g->node_map.size()) + " wildcard=" + number(g->has_edge_wildcard) +
                  " root=" + (g->root != nullptr ? number(g->root->index) : "none") + "\n";
  std::map<const ConditionNode*, uint64_t> first_with;
  for (const GraphNode* n : g->nodes) {
    first_with.emplace(n->condition, n->index);
    s += number(n->index) + " id=" + n->id + " fc=" + number(n->father_count) +
         " cc=" + number(n->child_count) + " wild=" + number(n->child_wildcard);
    if (n->has_child1) s += " 1=" + number(n->child1->index);
    if (n->has_child2) s += " 2=" + number(n->child2->index);
    s += " <";
    for (const GraphNode* f : n->fathers) s += " " + number(f->index);
    s += " cond=" + condition_to_string(n->condition, n->info) + " shared-with=" +
         number(first_with[n->condition]) + " refs=" + number(n->condition->ref_count) + " " +
         info_text(n->info) + "\n";
  }
  return s;
}

struct Reading {
  std::string graph;
  Captured streams;
};

std::FILE* file_of(const std::string& text) {
  std::FILE* f = std::tmpfile();
  std::fwrite(text.data(), 1, text.size(), f);
  std::fflush(f);
  std::rewind(f);
  return f;
}

// As the matcher reads a test file: the fast reader first, the general one
// when it declines.
Reading as_test_file(const std::string& text) {
  Reading r;
  r.streams = capture([&] {
    std::FILE* f = file_of(text);
    Graph* g = read_first_graph(f);
    std::fclose(f);
    r.graph = whole_graph(g);
    free_graph(g);
  });
  return r;
}

// The same through a stream without a size (a pipe), which is read whole
// before either reader sees it.
Reading as_stream(const std::string& text) {
  Reading r;
  r.streams = capture([&] {
    std::FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "rb");
    Graph* g = read_first_graph(f);
    std::fclose(f);
    r.graph = whole_graph(g);
    free_graph(g);
  });
  return r;
}

// The general reader alone, on the text up to its first NUL byte.
Reading general_only(const std::string& text) {
  Reading r;
  std::string copy = text.substr(0, std::min(text.size(), std::strlen(text.c_str())));
  r.streams = capture([&] {
    GraphList* list = read_text_general(&copy[0], copy.size(), true, false);
    if (list == nullptr) {
      r.graph = whole_graph(nullptr);
      return;
    }
    r.graph = whole_graph(list->graphs.empty() ? nullptr : list->graphs.front());
    free_graph_list(list);
  });
  return r;
}

// Whether the fast reader takes `text` on its own.
bool fast_accepts(const std::string& text) {
  const std::string copy = text.substr(0, std::strlen(text.c_str()));
  Graph* g = read_test_graph_fast(copy.c_str(), copy.size());
  const bool accepted = g != nullptr;
  free_graph(g);
  return accepted;
}

// Both readings of `text` agree; returns whether the fast reader took it.
bool check_same(const std::string& text, const std::string& what) {
  const Reading b = general_only(text);
  const Reading readings[] = {as_test_file(text), text.empty() ? b : as_stream(text)};
  for (const Reading& a : readings) {
    EXPECT_EQ(a.streams.out, b.streams.out) << what;
    EXPECT_EQ(a.streams.err, b.streams.err) << what;
    EXPECT_EQ(a.graph, b.graph) << what;
  }
  const bool fast = fast_accepts(text);
  // A text the general reader reports on is never the fast reader's.
  if (fast) {
    EXPECT_EQ(b.streams.out + b.streams.err, "") << what;
  }
  return fast;
}

std::vector<std::string> example_files() {
  std::vector<std::string> paths;
  collect(VORL_TEST_DATA, paths);
  collect(VORL_EXAMPLES, paths);
  return paths;
}

TEST(Differential, ExampleFiles) {
  const std::vector<std::string> paths = example_files();
  ASSERT_GE(paths.size(), 10u);
  int fast = 0;
  for (const std::string& path : paths) fast += check_same(file_text(path), path);
  // Every example test graph is machine-written and takes the fast way.
  EXPECT_GE(fast, 9) << "of " << paths.size();
}

// The graphs the other libraries' tests keep (the corpus patterns among
// them), or, by hand, any graphs: VORL_DIFFERENTIAL_FILES holds files and
// folders separated by ':' (e.g. a whole corpus).
TEST(Differential, OtherFixturesOrFilesNamedInTheEnvironment) {
  const char* named = std::getenv("VORL_DIFFERENTIAL_FILES");
  const std::string fixtures = std::string(VORL_TEST_DATA) + "/../../pattern_check/data:" + VORL_TEST_DATA +
                               "/../../vorl/data";
  const char* list = named != nullptr ? named : fixtures.c_str();
  std::vector<std::string> paths;
  std::stringstream names(list);
  for (std::string name; std::getline(names, name, ':');) {
    DIR* d = opendir(name.c_str());
    if (d != nullptr) {
      closedir(d);
      collect(name, paths);
    } else {
      paths.push_back(name);
    }
  }
  if (named == nullptr) {
    EXPECT_GE(paths.size(), 28u);
  }
  int fast = 0;
  for (const std::string& path : paths) fast += check_same(file_text(path), path);
  std::printf("%d of %zu files read by the fast reader\n", fast, paths.size());
}

// A test file as the extractor writes one, with the variations other writers
// allow: bare and quoted identifiers and values, attributes in any order and
// with or without commas, unknown attributes, comments, blank lines, edges
// with and without child numbers.
std::string generated(std::mt19937& rng, int nodes) {
  auto below = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
  static const char* const kInst[][4] = {
      {"mov", "rax", "QWORD PTR [rbp-0x18]", ""}, {"add", "rsp", "0x8", ""}, {"ret", "", "", ""},
      {"imul", "eax", "ebx", "0x10"},            {"nop", "", "", ""},       {"call", "0x4a20 <memcpy@plt>", "", ""},
      {"jne", "0x2040", "", ""},                 {"push", "rbp", "", ""},   {"lea", "rdi", "[rip+0x2f2a]", ""},
  };
  std::string s;
  if (below(2)) s += "// generated test graph\n// " + number(nodes) + " nodes\n";
  s += below(4) == 0 ? "digraph {\n" : below(3) == 0 ? "digraph \"g-1\" {\n" : "digraph g" + number(below(9)) + " {\n";
  std::vector<std::string> ids;
  for (int i = 0; i < nodes; ++i) {
    const bool quoted = below(8) != 0;
    std::string id = "0x" + number(0x1000 + 4 * i);
    if (!quoted) id = "n" + number(i);
    if (quoted) id = "\"" + id + "\"";
    ids.push_back(id);
    const auto& op = kInst[below(9)];
    std::string inst = op[0];
    int nargs = 0;
    for (int k = 1; k < 4 && op[k][0] != '\0'; ++k, ++nargs) inst += std::string(k == 1 ? " " : ", ") + op[k];
    std::vector<std::string> attrs;
    if (below(10) != 0) attrs.push_back("inst=\"" + inst + "\"");
    if (below(10) != 0) attrs.push_back("address=0x" + number(0x1000 + 4 * i));
    if (below(3) != 0) attrs.push_back(std::string("opcode=") + op[0]);
    for (int k = 1; k <= nargs; ++k)
      if (below(4) != 0) {
        const std::string v = op[k];
        const bool bare = v.find_first_of(" []<>@-,") == std::string::npos;
        attrs.push_back("arg" + number(k) + "=" + (bare && below(2) ? v : "\"" + v + "\""));
      }
    if (below(5) == 0) attrs.push_back("function=sub_" + number(below(100)));
    if (below(8) == 0) attrs.push_back("offset=0x" + number(below(50)));
    if (below(20) == 0) attrs.push_back("label=\"" + inst + "\"");
    if (below(30) == 0) attrs.push_back("color=red");
    std::shuffle(attrs.begin(), attrs.end(), rng);
    s += id + (below(2) ? " [" : "[");
    for (std::size_t k = 0; k < attrs.size(); ++k) s += (k ? (below(5) ? ", " : " ") : "") + attrs[k];
    s += "]\n";
    if (below(40) == 0) s += "\n";
    if (below(60) == 0) s += "// a comment\n";
  }
  for (int i = 0; i + 1 < nodes; ++i) {
    const int r = static_cast<int>(below(10));
    if (r == 0) continue;  // a return: no fall-through
    if (r == 1) {
      s += ids[i] + " -> " + ids[i + 1] + "\n";
    } else {
      s += ids[i] + " -> " + ids[i + 1] + " [childnumber=" + (below(3) ? "1" : "\"1\"") + "]\n";
    }
    if (below(6) == 0) s += ids[i] + " -> " + ids[below(nodes)] + " [childnumber=2]\n";
  }
  s += "}\n";
  return s;
}

TEST(Differential, GeneratedTestFiles) {
  std::mt19937 rng(14);
  int fast = 0;
  for (int round = 0; round < 200; ++round) {
    const std::string text = generated(rng, 1 + static_cast<int>(rng() % 60));
    fast += check_same(text, "generated #" + number(round) + ":\n" + text);
  }
  // A few generated files get a child 2 twice (reported), all others take
  // the fast way.
  EXPECT_GE(fast, 150);
}

// Files larger than the fast reader's window, which it reads in pieces: the
// pieces must join up, and a statement longer than what the window holds
// ahead goes to the general reader.
TEST(Differential, FilesLargerThanTheWindow) {
  std::mt19937 rng(16);
  const std::string big = generated(rng, 40000);
  ASSERT_GT(big.size(), std::size_t{3} << 20);
  EXPECT_TRUE(check_same(big, "generated, 40000 nodes"));
  // Every gap between statements at the window's edge: blank runs and
  // comments of all lengths around a piece's end.
  std::string padded = "digraph t {\n";
  for (int i = 0; i < 9000; ++i) {
    padded += "\"0x" + number(i) + "\" [inst=\"nop\"]" + std::string(static_cast<std::size_t>(i % 97), ' ') + "\n";
    if (i % 13 == 0) padded += "// " + std::string(static_cast<std::size_t>(i % 501), 'c') + "\n";
  }
  padded += "}\n";
  EXPECT_TRUE(check_same(padded, "padded"));
  std::string long_statement = big;
  long_statement.insert(long_statement.find("inst=\"") + 6, std::string(300000, 'x'));
  // Taken whole from memory, left to the general reader from a file.
  check_same(long_statement, "a statement longer than the window holds ahead");
}

// A file that grew after its size was taken: the fast reader's buffer,
// sized to the file, grows to the full window, so the graph is the one
// read with the true size (or both decline, as the long statement may).
TEST(Differential, FileLargerThanItsSizeHint) {
  std::mt19937 rng(18);
  const std::string small = generated(rng, 30);
  const std::string big = generated(rng, 40000);
  ASSERT_GT(big.size(), std::size_t{3} << 20);
  std::string long_statement = big;
  long_statement.insert(long_statement.find("inst=\"", big.size() / 2) + 6, std::string(300000, 'x'));
  const struct {
    const std::string* text;
    std::size_t hint;
  } cases[] = {{&small, 0}, {&small, 1}, {&small, small.size() - 1}, {&small, small.size() / 2},
               {&big, 100}, {&big, (std::size_t{1} << 20) - 1}, {&long_statement, 10}};
  for (const auto& c : cases) {
    const std::string& text = *c.text;
    auto read = [&](std::size_t hint) {
      std::FILE* f = file_of(text);
      Graph* g = read_test_file_fast(f, hint);
      std::fclose(f);
      const std::string s = whole_graph(g);
      free_graph(g);
      return s;
    };
    const std::string exact = read(text.size());
    EXPECT_EQ(read(c.hint), exact) << text.size() << " bytes, hint " << c.hint;
    if (&text != &long_statement) {
      EXPECT_NE(exact, "null\n") << text.size() << " bytes";
    }
  }
}

// One random edit: a byte deleted, duplicated or replaced by one that means
// something to the scanner; a line deleted, doubled or moved.
std::string mutated(std::mt19937& rng, std::string s) {
  auto below = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  static const char kBytes[] = "\"[]{}=,->/; \t\r\n\\#'!a1?*_.\x80\xff";
  if (s.empty()) return std::string(1, kBytes[below(sizeof kBytes - 1)]);
  const std::size_t at = below(s.size());
  switch (below(7)) {
    case 0: s.erase(at, 1); break;
    case 1: s.insert(at, 1, s[at]); break;
    case 2: s[at] = kBytes[below(sizeof kBytes - 1)]; break;
    case 3: s.insert(at, 1, kBytes[below(sizeof kBytes - 1)]); break;
    default: {
      const std::size_t b = s.rfind('\n', at) == std::string::npos ? 0 : s.rfind('\n', at) + 1;
      std::size_t e = s.find('\n', at);
      e = e == std::string::npos ? s.size() : e + 1;
      const std::string line = s.substr(b, e - b);
      const std::size_t how = below(3);
      if (how == 0) s.erase(b, e - b);
      if (how == 1) s.insert(b, line);
      if (how == 2) {
        s.erase(b, e - b);
        const std::size_t to = s.empty() ? 0 : below(s.size());
        const std::size_t nl = s.find('\n', to);
        s.insert(nl == std::string::npos ? s.size() : nl + 1, line);
      }
    }
  }
  return s;
}

TEST(Differential, MutatedFiles) {
  std::mt19937 rng(15);
  std::vector<std::string> seeds;
  for (const std::string& path : example_files()) {
    const std::string t = file_text(path);
    if (t.size() < 20000) seeds.push_back(t);
  }
  for (int i = 0; i < 20; ++i) seeds.push_back(generated(rng, 1 + static_cast<int>(rng() % 12)));
  seeds.push_back(R"(digraph t {
"0x10" [inst="nop"]
"0x11" [inst="ret"]
"0x10" -> "0x11" [childnumber=1]
}
)");
  int fast = 0, total = 0;
  for (int round = 0; round < 1500; ++round) {
    std::string text = seeds[rng() % seeds.size()];
    const int edits = 1 + static_cast<int>(rng() % 3);
    for (int k = 0; k < edits; ++k) text = mutated(rng, text);
    fast += check_same(text, "mutated #" + number(round) + ":\n" + text);
    ++total;
    if (::testing::Test::HasFailure()) break;
  }
  // Both ways must have been taken.
  EXPECT_GT(fast, 0);
  EXPECT_LT(fast, total);
}

// Texts at the edges of what the fast reader takes: each is either taken
// with the general reader's graph or left to it, with its messages.
TEST(Differential, EdgesOfTheFastForm) {
  const std::string cases[] = {
      "",
      "digraph {}",
      R"(digraph t {}
digraph u { a [] }
)",
      R"(digraph t { a [] }
// end
)",
      "  // lead\ndigraph t { a [] }",
      "\n  // indented: not a comment\ndigraph t { a [] }",
      " \t// not a comment\ndigraph t { a [] }",
      "digraph t { a [labeljust=r] }",
      "digraph t { a [labeljust=rx] }",
      "digraph t { a [x=digraph] }",
      "digraph t { a [x=digraphs] }",
      "digraph t { a [cond=\"opcode is mov\"] }",
      "digraph t { a [,x=1] }",
      "digraph t { a [x=1,] }",
      "digraph t { a [x=1,,y=2] }",
      "digraph t { a [x=1 y=2] }",
      "digraph t { a [\"inst\"=\"nop\"] }",
      "digraph t { a [inst=\"a;b\"] }",
      "digraph t { a [inst=\"a#b\"] }",
      "digraph t { a [inst=\"\"] }",
      "digraph t { a [] \"a\" [] }",
      "digraph t { a [] b [] a -> b a -> b }",
      "digraph t { a [] b [] a -> b [childnumber=2] a -> b }",
      "digraph t { a [] b [] a -> b [childnumber=3] }",
      "digraph t { a [] b [] a -> b [childnumber=\"?\"] }",
      "digraph t { a [] b [] a -> b [childnumber=01] }",
      "digraph t { a [] b [] a -> b [childnumber=1, child_number=2] }",
      "digraph t { a [] b [] a -> c }",
      "digraph t { a [] b [] a -> b c [] }",
      "digraph t { a [] b [] a -> b -> a }",
      "digraph t { a [] b [] \"a\" -> \"b\" }",
      "digraph t { a [root=true] b [root=true] }",
      "digraph t { a [] b [] a - > b }",
      "digraph t { a; b [] }",
      "digraph t { a [] }}",
      "digraph t { a [address=0xffffffffffffffff1, opcode=x, arg2=y, arg2=z] }",
      "digraph t { \"0x1411115621111215\" [] \"0x8126281111124121\" [] "
      "\"0x8126281111124121\" -> \"0x1411115621111215\" }",
      std::string("digraph t { a [] }\0digraph u { b [] }", 36),
      "digraph t { a [inst=\"x\r\ny\"] }",
      "digraph t {\r\n// crlf\r\na []\r\n}\r\n",
  };
  int fast = 0;
  for (const std::string& text : cases) fast += check_same(text, text);
  EXPECT_GT(fast, 5);
}

}  // namespace
