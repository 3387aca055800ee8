#include "support.h"

#include <cstdlib>
#include <unistd.h>

#include "dotparser/reader.h"

namespace {

std::string slurp(std::FILE* f) {
  std::string s;
  std::rewind(f);
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) s.append(buf, n);
  return s;
}

}  // namespace

Captured capture(const std::function<void()>& body) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  const int saved_out = dup(1);
  const int saved_err = dup(2);
  dup2(fileno(out), 1);
  dup2(fileno(err), 2);
  body();
  std::fflush(stdout);
  std::fflush(stderr);
  dup2(saved_out, 1);
  dup2(saved_err, 2);
  close(saved_out);
  close(saved_err);
  Captured c{slurp(out), slurp(err)};
  std::fclose(out);
  std::fclose(err);
  return c;
}

GraphList* read_text(const std::string& text) {
  // Through a file, as the program reads its inputs.
  std::FILE* f = std::tmpfile();
  std::fwrite(text.data(), 1, text.size(), f);
  std::fflush(f);
  std::rewind(f);
  GraphList* list = read_graphs(f);
  std::fclose(f);
  return list;
}

std::string describe(const Graph* g) {
  std::string s = g->name + ":";
  for (const GraphNode* n : g->nodes) {
    s += " " + n->id;
    if (g->root == n) s += "*";
    if (n->child_wildcard) s += "~";
    if (n->has_child1) s += " 1=" + n->child1->id;
    if (n->has_child2) s += " 2=" + n->child2->id;
    if (!n->fathers.empty()) {
      s += " <";
      for (std::size_t i = 0; i < n->fathers.size(); ++i) s += (i ? "," : "") + n->fathers[i]->id;
    }
    s += " ;";
  }
  return s;
}

std::string describe(const GraphList* list) {
  if (list == nullptr) return "null";
  std::string s;
  for (std::size_t i = 0; i < list->graphs.size(); ++i)
    s += (i ? " | " : "") + describe(list->graphs[i]);
  return s;
}
