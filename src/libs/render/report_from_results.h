// From the scan's result values to pictures and report entries.
//
// A FileResult outlives its graph, so a match's picture must be drawn while
// the graph is alive (in the worker that matched it); the report entries are
// made later from the values alone. Pure functions; any number of threads
// may draw pictures of one finished graph at the same time.
#ifndef VORL_RENDER_REPORT_FROM_RESULTS_H
#define VORL_RENDER_REPORT_FROM_RESULTS_H

#include <cstdint>
#include <string>
#include <vector>

#include "render/graphviz.h"
#include "render/html_report.h"
#include "render/match_view.h"
#include "results/file_result.h"

struct Graph;

// The match with its bound nodes found again in `graph` by their positions
// (nodes outside the graph are left out).
MatchView match_view(const Graph& graph, const MatchResult& match);

// The SVG picture of `match` in `graph`: the function start from the match's
// function place (address minus offset of a bound node), its name in the
// title, element ids prefixed "m<picture_id>_" so that pictures can share a
// page, at most `max_instructions` drawn. `result.error` says why when
// Graphviz failed.
GraphvizResult match_picture(const Graph& graph, const MatchResult& match, uint64_t picture_id,
                             uint64_t max_instructions = 300);

// The report entry of one target. `pictures` is empty or parallel to
// result.matches (an empty text: no picture). A match's function is that of
// its start node, else of its first bound instruction.
ReportTarget report_target(const FileResult& result, const std::string& format, const std::string& error,
                           double seconds, const std::vector<std::string>& pictures = {});

#endif
