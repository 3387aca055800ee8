/*
 * Feeds DOT text to read_graphs through an in-memory stream and flattens match results to strings.
 * Both ways of getting graphs share read_text and differ in ownership: GraphSet keeps the whole
 * list until it is destroyed, while read_one detaches the first graph and frees the rest. The
 * describe overloads for results build on the one for a single Match.
 */
#include "fixtures.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "dotparser/reader.h"

namespace {

GraphList* read_text(const std::string& text) {
  // fmemopen wants a writable buffer, and it must outlive the stream.
  std::string copy = text;
  std::FILE* f = fmemopen(&copy[0], copy.size(), "rb");
  if (f == nullptr) return nullptr;
  GraphList* list = read_graphs(f);
  std::fclose(f);
  return list;
}

}  // namespace

GraphSet::GraphSet(const std::string& text) : list_(read_text(text)) {
  EXPECT_NE(list_, nullptr) << text;
}

GraphSet::~GraphSet() {
  if (list_ != nullptr) free_graph_list(list_);
}

Graph* read_one(const std::string& text) {
  GraphList* list = read_text(text);
  EXPECT_NE(list, nullptr) << text;
  if (list == nullptr) return nullptr;
  EXPECT_EQ(list->graphs.size(), 1u) << text;
  Graph* g = nullptr;
  if (!list->graphs.empty()) {
    g = list->graphs[0];
    // Taken out first, since freeing the list would otherwise take the returned graph with it.
    list->graphs.erase(list->graphs.begin());
  }
  free_graph_list(list);
  return g;
}

std::string describe(const Match& m) {
  std::string s;
  for (const auto& entry : m) {
    if (!s.empty()) s += ' ';
    s += entry.first + "=[";
    for (std::size_t i = 0; i < entry.second.size(); ++i) {
      if (i != 0) s += ',';
      s += entry.second[i]->id;
    }
    s += ']';
  }
  return s;
}

std::string describe(const TreeResult& r) {
  std::string s = std::to_string(r.count);
  for (const auto& entry : r.by_pattern) {
    s += " | " + entry.first + ":";
    for (const Match& m : entry.second) s += " {" + describe(m) + "}";
  }
  return s;
}

std::string describe(const ParcoursResult& r) {
  std::string s = std::to_string(r.count) + " |";
  for (const Match& m : r.matches) s += " {" + describe(m) + "}";
  return s;
}
