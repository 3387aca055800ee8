// Helpers shared by the Traversal tests: graphs from DOT texts, and results
// written as short texts so that tables can state them exactly.
#ifndef VORL_TESTS_TRAVERSAL_FIXTURES_H
#define VORL_TESTS_TRAVERSAL_FIXTURES_H

#include <string>
#include <vector>

#include "Traversal/Match.h"
#include "dotparser/graph.h"

// Every graph of a DOT text, read through the real reader. Fails the test
// (and returns an empty list) when the text cannot be read.
class GraphSet {
 public:
  explicit GraphSet(const std::string& text);
  ~GraphSet();
  GraphSet(const GraphSet&) = delete;
  GraphSet& operator=(const GraphSet&) = delete;

  Graph* operator[](std::size_t i) const { return list_ ? list_->graphs.at(i) : nullptr; }
  std::size_t size() const { return list_ ? list_->graphs.size() : 0; }

 private:
  GraphList* list_ = nullptr;
};

// The one graph of a DOT text (owned by the caller).
Graph* read_one(const std::string& text);

// "key=[a,b] key2=[c]" with the test nodes' identifiers.
std::string describe(const Match& m);
// "count | name: {match} {match} | name2: ..." (pattern names in order).
std::string describe(const TreeResult& r);
// "count | {match} {match}".
std::string describe(const ParcoursResult& r);

#endif
