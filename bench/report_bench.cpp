// The HTML report of a large scan: draws the pictures of the matches of a
// pattern file in one test graph, then writes a report in which that graph
// stands for every one of N targets (each with all its matches), keeping the
// first P pictures per pattern. Prints the time per picture, the writing
// speed and the size of the file; bench/report opens it in a browser.
//
// Usage: report_bench GRAPH.vorlcfg PATTERNS.vorlp TARGETS PICTURES OUT.html [MAX_INSTRUCTIONS]
// (instructions per picture, default 300)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Traversal/ParcoursNode.h"
#include "base/memory.h"
#include "dotparser/reader.h"
#include "render/graphviz.h"
#include "render/html_report.h"
#include "render/match_dot.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

int main(int argc, char** argv) {
  install_fatal_new_handler();
  if (argc != 6 && argc != 7) {
    std::fprintf(stderr, "usage: report_bench GRAPH PATTERNS TARGETS PICTURES OUT.html [MAX_INSTRUCTIONS]\n");
    return 2;
  }
  std::FILE* gf = std::fopen(argv[1], "rb");
  std::FILE* pf = std::fopen(argv[2], "rb");
  if (gf == nullptr || pf == nullptr) {
    std::fprintf(stderr, "cannot open the inputs\n");
    return 1;
  }
  Graph* g = read_first_graph(gf);
  GraphList* patterns = read_graphs(pf);
  std::fclose(gf);
  std::fclose(pf);
  if (g == nullptr || patterns == nullptr) return 1;
  uint64_t targets = std::strtoull(argv[3], nullptr, 10);
  uint64_t pictures = std::strtoull(argv[4], nullptr, 10);
  uint64_t max_instructions = argc == 7 ? std::strtoull(argv[6], nullptr, 10) : 300;

  ParcoursNode* tree = new ParcoursNode();
  uint64_t max_nodes = 0;
  std::vector<ReportPattern> report_patterns;
  for (Graph* p : patterns->graphs) {
    if (tree->add_pattern(p, p->root, p->node_counter, true) && p->node_counter > max_nodes)
      max_nodes = p->node_counter;
    report_patterns.push_back({p->name, argv[2], "", {}});
  }
  TreeResult result = tree->match_graph(g, max_nodes, true, true, false);

  ReportTarget target;
  target.format = "vorlcfg";
  target.instructions = g->node_count;
  uint64_t drawn = 0;
  double draw_seconds = 0;
  for (const auto& by : result.by_pattern) {
    target.counts[by.first] = by.second.size();
    uint64_t n = 0;
    for (const Match& m : by.second) {
      ReportMatch rm;
      rm.pattern = by.first;
      MatchView v;
      v.pattern = by.first;
      for (const auto& e : m) {
        for (const GraphNode* node : e.second) {
          v.bound.emplace_back(e.first, node);
          rm.bound.push_back({e.first, node->info->has_address, node->info->address, node->info->inst, ""});
        }
      }
      if (n++ < pictures) {
        MatchDotOptions o;
        o.id_prefix = "m" + std::to_string(drawn) + "_";
        o.region.max_instructions = max_instructions;
        auto t = std::chrono::steady_clock::now();
        GraphvizResult svg = run_graphviz(match_dot(*g, {v}, o), PictureFormat::SVG);
        draw_seconds += seconds_since(t);
        ++drawn;
        rm.svg = svg.output;
      }
      target.matches.push_back(std::move(rm));
    }
  }
  std::FILE* out = std::fopen(argv[5], "wb");
  if (out == nullptr) return 1;
  auto t = std::chrono::steady_clock::now();
  HtmlReportWriter w(out, ReportOptions{"report bench", pictures, 10, 200});
  w.begin(report_patterns);
  for (uint64_t i = 0; i < targets; ++i) {
    target.path = "targets/t" + std::to_string(i) + ".vorlcfg";
    // A third of the targets without matches, as in a directory of programs.
    if (i % 3 == 2) {
      ReportTarget empty = target;
      empty.matches.clear();
      for (auto& c : empty.counts) c.second = 0;
      w.add_target(empty);
    } else {
      w.add_target(target);
    }
  }
  bool ok = w.finish();
  double write_seconds = seconds_since(t);
  long size = std::ftell(out);
  std::fclose(out);
  std::printf("matches per target: %zu; pictures drawn: %llu, %.1f ms each\n", target.matches.size(),
              static_cast<unsigned long long>(drawn), drawn ? 1000 * draw_seconds / drawn : 0.0);
  std::printf("at most %llu instructions per picture\n", static_cast<unsigned long long>(max_instructions));
  std::printf("report of %llu targets: %.1f MB written in %.2f s\n", static_cast<unsigned long long>(targets),
              size / 1e6, write_seconds);
  tree->free();
  free_graph_list(patterns);
  free_graph(g);
  return ok ? 0 : 1;
}
