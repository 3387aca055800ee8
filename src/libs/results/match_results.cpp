#include "results/match_results.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <utility>
#include <vector>

#include "Traversal/ParcoursNode.h"
#include "base/big_stack.h"
#include "dotparser/graph.h"
#include "node_info/node_info.h"

namespace {

// An entry's node list may be empty, so a non-empty map does not yet prove that a node was bound.
bool lists_a_node(const Match& match) {
  for (const auto& entry : match)
    if (!entry.second.empty()) return true;
  return false;
}

void append_bound_nodes(const Match& match, std::vector<BoundNode>& out) {
  for (const auto& entry : match) {
    const MatchList& nodes = entry.second;
    for (size_t i = 0; i < nodes.size(); ++i) {
      BoundNode b;
      b.name = entry.first;
      b.position = static_cast<uint32_t>(i);
      b.run_length = static_cast<uint32_t>(nodes.size());
      const NodeInfo* info = nodes[i]->info;
      b.has_address = info->has_address;
      b.address = info->address;
      b.inst = info->inst;
      b.node_index = nodes[i]->index;
      out.push_back(std::move(b));
    }
  }
}

bool keeps(KeptMatches kept, const Match& match) {
  switch (kept) {
    case KeptMatches::kNone:
      return false;
    case KeptMatches::kListed:
      return lists_a_node(match);
    case KeptMatches::kAll:
      return true;
  }
  return false;
}

MatchResult make_match(const std::string& pattern, uint64_t ordinal, const Match& match) {
  MatchResult m;
  m.pattern = pattern;
  m.ordinal = ordinal;
  append_bound_nodes(match, m.nodes);
  return m;
}

}  // namespace

FileResult tree_file_result(std::string path, const Graph& test, TreeResult& result, KeptMatches kept) {
  FileResult out;
  out.path = std::move(path);
  out.instructions = test.node_count;
  out.count = result.count;
  for (const auto& entry : result.by_pattern) {
    if (entry.second.empty()) continue;
    out.counts.push_back({entry.first, entry.second.size()});
    uint64_t k = 0;
    for (const Match& match : entry.second) {
      // Numbered before the filter, so dropped matches leave gaps: if only the third is kept, its
      // ordinal is still 3.
      ++k;
      if (keeps(kept, match)) out.matches.push_back(make_match(entry.first, k, match));
    }
  }
  result.free();
  return out;
}

FileResult tree_count_result(std::string path, const Graph& test, const TreeCounts& counts) {
  FileResult out;
  out.path = std::move(path);
  out.instructions = test.node_count;
  out.count = counts.count;
  for (const auto& entry : counts.by_pattern)
    if (entry.second != 0) out.counts.push_back({entry.first, entry.second});
  return out;
}

FileResult single_file_result(std::string path, const Graph& test, ParcoursResult& result) {
  FileResult out;
  out.path = std::move(path);
  out.instructions = test.node_count;
  out.count = result.count;
  if (result.count != 0) out.counts.push_back({std::string(), result.count});
  uint64_t k = 0;
  for (const Match& match : result.matches) out.matches.push_back(make_match(std::string(), ++k, match));
  result.free();
  return out;
}

namespace {

// What one piece found for one pattern; `count` includes matches the filter dropped, so it can
// exceed `matches.size()`.
struct Staged {
  uint64_t count = 0;
  std::vector<MatchResult> matches;
};

// The matches from the start nodes [begin, end), numbered from 1 per pattern.
void match_range(const ParcoursNode& tree, const Graph& test, uint64_t begin, uint64_t end, uint64_t max_nodes,
                 bool check_labels, bool get_ids, KeptMatches kept, std::map<std::string, Staged>* by_name) {
  tree.match_starts(&test, begin, end, max_nodes, check_labels, get_ids, false, [&](uint64_t i, TreeMatches& found) {
    const GraphNode* start = test.nodes[i];
    for (const auto& entry : found) {
      Staged& staged = (*by_name)[entry.first];
      for (const Match& match : entry.second) {
        ++staged.count;
        if (!keeps(kept, match)) continue;
        MatchResult m = make_match(entry.first, staged.count, match);
        m.has_start = true;
        m.start_index = i;
        m.start_has_address = start->info->has_address;
        m.start_address = start->info->address;
        m.start_inst = std::string(start->info->inst);
        staged.matches.push_back(std::move(m));
      }
    }
  });
}

}  // namespace

namespace {

// Runs `piece(p)` for p in [0, pieces) on up to `threads` threads, each
// taking the next piece; false when `stop` asked to stop before the end.
template <typename Piece>
bool for_each_piece(uint64_t pieces, unsigned threads, const StopRequest& stop, Piece piece) {
  std::atomic<uint64_t> next{0};
  std::atomic<bool> stopped{false};
  auto body = [&](unsigned) {
    for (;;) {
      const uint64_t p = next.fetch_add(1);
      if (p >= pieces || stopped.load()) return;
      if (stop && stop()) {
        stopped = true;
        return;
      }
      piece(p);
    }
  };
  if (threads <= 1 || pieces <= 1)
    body(0);
  else
    run_together_with_big_stacks(static_cast<unsigned>(std::min<uint64_t>(threads, pieces)), body);
  return !stopped.load();
}

// Counting only: the tree's counting walk (which shares the walks of
// patterns alike), over pieces of start nodes whose counts add up.
bool count_tree_located(const ParcoursNode& tree, const Graph& test, uint64_t max_nodes, bool check_labels,
                        const StopRequest& stop, FileResult* out, unsigned threads) {
  constexpr uint64_t kPiece = 16384;
  const uint64_t n = test.nodes.size();
  const uint64_t pieces = (n + kPiece - 1) / kPiece;
  std::vector<TreeCounts> counted(pieces);
  const bool complete = for_each_piece(pieces, threads, stop, [&](uint64_t p) {
    counted[p] = tree.count_starts(&test, p * kPiece, std::min(n, (p + 1) * kPiece), max_nodes, check_labels);
  });
  TreeCounts all;
  for (const TreeCounts& c : counted) {
    for (const auto& entry : c.by_pattern) all.by_pattern[entry.first] += entry.second;
    all.count += c.count;
  }
  std::string path = std::move(out->path);
  *out = tree_count_result(std::move(path), test, all);
  return complete;
}

}  // namespace

bool match_tree_located(const ParcoursNode& tree, const Graph& test, uint64_t max_nodes, bool check_labels,
                        bool get_ids, KeptMatches kept, const StopRequest& stop, FileResult* out,
                        unsigned threads) {
  // Start nodes are matched in pieces, by several threads when asked; the
  // pieces are then joined in start-node order, so the result is the same
  // for any number of threads.
  constexpr uint64_t kPiece = 4096;
  const uint64_t n = test.nodes.size();
  const uint64_t pieces = (n + kPiece - 1) / kPiece;
  if (kept == KeptMatches::kNone && !get_ids)
    return count_tree_located(tree, test, max_nodes, check_labels, stop, out, threads);
  std::vector<std::map<std::string, Staged>> staged(pieces);
  const bool complete = for_each_piece(pieces, threads, stop, [&](uint64_t p) {
    match_range(tree, test, p * kPiece, std::min(n, (p + 1) * kPiece), max_nodes, check_labels, get_ids, kept,
                &staged[p]);
  });

  std::map<std::string, Staged> joined;
  for (auto& piece : staged) {
    for (auto& entry : piece) {
      Staged& into = joined[entry.first];
      for (MatchResult& m : entry.second.matches) {
        m.ordinal += into.count;
        into.matches.push_back(std::move(m));
      }
      into.count += entry.second.count;
    }
    piece.clear();
  }
  out->instructions = test.node_count;
  out->count = 0;
  out->counts.clear();
  out->matches.clear();
  for (auto& entry : joined) {
    if (entry.second.count == 0) continue;
    out->count += entry.second.count;
    out->counts.push_back({entry.first, entry.second.count});
    for (MatchResult& m : entry.second.matches) out->matches.push_back(std::move(m));
  }
  return complete;
}

void add_function_context(FileResult* result, const PlaceLookup& place_of) {
  for (MatchResult& m : result->matches) {
    // The returned bool is not used; where the lookup leaves the place alone, its empty default
    // name says that the function is not known.
    if (m.has_start) place_of(m.start_index, &m.function);
    for (BoundNode& b : m.nodes) place_of(b.node_index, &b.function);
  }
}
