/*
 * Carries DOT text through a temporary file into the reader and flattens the resulting graphs into
 * one line, so a test can check a whole parse with one string comparison.
 */
#include "support.h"

#include <cstdlib>
#include <unistd.h>

#include "dotparser/reader.h"

GraphList* read_text(const std::string& text) {
  // Through a file, as the program reads its inputs.
  std::FILE* f = std::tmpfile();
  // The length comes from size(), so a NUL byte inside the text does not cut it short.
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
  // A null list gives "null", while a list without graphs gives an empty string.
  if (list == nullptr) return "null";
  std::string s;
  for (std::size_t i = 0; i < list->graphs.size(); ++i)
    s += (i ? " | " : "") + describe(list->graphs[i]);
  return s;
}
