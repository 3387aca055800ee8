/*
 * Converts scan results for display along two separate paths. match_picture needs the live graph:
 * it resolves node positions to pointers through match_view, works out the function's start and
 * hands both to draw_matches. report_target copies values and pairs each match with a picture by
 * position, so pictures must follow the order of result.matches.
 */
#include "render/report_from_results.h"

#include "dotparser/graph.h"
#include "render/match_dot.h"

MatchView match_view(const Graph& graph, const MatchResult& match) {
  MatchView v;
  v.pattern = match.pattern;
  for (const BoundNode& b : match.nodes) {
    if (b.node_index < graph.nodes.size()) v.bound.emplace_back(b.name, graph.nodes[b.node_index]);
  }
  return v;
}

GraphvizResult match_picture(const Graph& graph, const MatchResult& match, uint64_t picture_id,
                             uint64_t max_instructions) {
  MatchDotOptions o;
  o.id_prefix = "m" + std::to_string(picture_id) + "_";
  o.region.max_instructions = max_instructions;
  o.function_name = match.function.name;
  for (const BoundNode& b : match.nodes) {
    // The first bound node with a usable function place decides. The comparison keeps the
    // subtraction from wrapping below zero: address 0x401010 with offset 0x10 gives the start
    // 0x401000.
    if (b.has_address && b.function.has_offset && b.function.offset <= b.address) {
      o.region.has_function_start = true;
      o.region.function_start = b.address - b.function.offset;
      if (o.function_name.empty()) o.function_name = b.function.name;
      break;
    }
  }
  return draw_matches(graph, {match_view(graph, match)}, o);
}

ReportTarget report_target(const FileResult& result, const std::string& format, const std::string& error,
                           double seconds, const std::vector<std::string>& pictures) {
  ReportTarget t;
  t.path = result.path;
  t.format = format;
  t.instructions = result.instructions;
  t.error = error;
  t.seconds = seconds;
  for (const PatternCount& c : result.counts) t.counts[c.pattern] = c.count;
  for (size_t i = 0; i < result.matches.size(); ++i) {
    const MatchResult& m = result.matches[i];
    ReportMatch rm;
    rm.pattern = m.pattern;
    rm.function = m.function.name;
    for (const BoundNode& b : m.nodes) {
      rm.bound.push_back({b.name, b.has_address, b.address, b.inst, b.function.name});
      // Without a start node, the first bound instruction's function.
      if (rm.function.empty()) rm.function = b.function.name;
    }
    // A list shorter than the matches is accepted; the remaining entries have no picture assigned.
    if (i < pictures.size()) rm.svg = pictures[i];
    t.matches.push_back(std::move(rm));
  }
  return t;
}
