#include "driver/report.h"

#include "Traversal/Match.h"
#include "Traversal/Parcours.h"
#include "Traversal/ParcoursNode.h"
#include "dotparser/graph.h"
#include "node_info/node_info.h"
#include "dotparser/reader.h"
#include "driver/report_text.h"
#include "results/match_results.h"

namespace {

// Reads the first graph of the file; null when it cannot be opened or holds
// no usable graph.
Graph* read_test_graph(const std::string& path, std::FILE* file) {
  // A handle passed in is read but not closed, since its owner closes it; one opened below is
  // closed here.
  if (file != nullptr) return read_first_graph(file);
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return nullptr;
  Graph* g = read_first_graph(f);
  std::fclose(f);
  return g;
}

void write_report(const std::string& out, const std::string& err, std::mutex& output_lock) {
  std::lock_guard<std::mutex> hold(output_lock);
  std::fwrite(out.data(), 1, out.size(), stdout);
  if (!err.empty()) {
    // Standard output is buffered, so it is flushed first to keep this file's lines in order when
    // both streams go to the same place.
    std::fflush(stdout);
    std::fwrite(err.data(), 1, err.size(), stderr);
    std::fflush(stderr);
  }
}

// The part both variants share: returns the test graph, or null after
// putting the failure line into `err`.
Graph* preamble(bool debug, const std::string& path, std::FILE* file, std::string& out, std::string& err) {
  if (debug) out += "Parsing test file.\n";
  Graph* g = read_test_graph(path, file);
  if (g == nullptr) {
    err += "Test graph " + path + " could not be opened, aborting.\n";
    return nullptr;
  }
  if (debug) out += "Done.\n";
  return g;
}

}  // namespace

// The unnamed parameter is the multiple-files switch, which has no effect on this variant: its
// report has no separator.
void match_file_single(bool quiet, bool debug, bool show_all, bool check_labels, bool,
                       const Parcours* parcours, const std::string& path, std::FILE* file,
                       bool print_no_matches, bool print_all_matches, uint64_t max_nodes,
                       std::mutex& output_lock) {
  std::string out, err;
  Graph* test = preamble(debug, path, file, out, err);
  if (test != nullptr) {
    // print_all_matches overrides the other two: quiet with it gives true, quiet alone gives
    // false, and neither quiet nor print_no_matches gives true.
    const bool get_ids = print_all_matches || (!quiet && !print_no_matches);
    ParcoursResult matched =
        parcours->match_graph(test, max_nodes, check_labels, true, get_ids, print_all_matches);
    // Reads the test graph, so it must come before free_graph; the report below uses only the
    // result.
    const FileResult result = single_file_result(path, *test, matched);
    free_graph(test);
    ReportStyle style;
    style.quiet = quiet;
    style.show_all = show_all;
    append_single_report(out, result, style);
  }
  // Reached on failure too, so that the error line is written.
  write_report(out, err, output_lock);
}

void match_file_tree(bool quiet, bool debug, bool show_all, bool check_labels, bool multiple_test_files,
                     const ParcoursNode* pattern_tree, const std::string& path, std::FILE* file,
                     bool print_no_matches, bool print_all_matches, uint64_t max_nodes,
                     std::mutex& output_lock) {
  std::string out, err;
  Graph* test = preamble(debug, path, file, out, err);
  if (test != nullptr) {
    const bool get_ids = print_all_matches || (!quiet && !print_no_matches);
    FileResult result;
    if (get_ids) {
      TreeResult matched = pattern_tree->match_graph(test, max_nodes, check_labels, true, print_all_matches);
      result = tree_file_result(path, *test, matched, KeptMatches::kListed);
    } else {
      // Nothing is listed: the counts are all the report needs.
      result = tree_count_result(path, *test, pattern_tree->count_graph(test, max_nodes, check_labels));
    }
    free_graph(test);
    ReportStyle style;
    style.quiet = quiet;
    style.show_all = show_all;
    style.list_nodes = get_ids;
    style.separator = multiple_test_files;
    append_tree_report(out, result, style);
  }
  write_report(out, err, output_lock);
}
