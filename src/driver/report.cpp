#include "driver/report.h"

#include <cinttypes>

#include "Traversal/Match.h"
#include "Traversal/Parcours.h"
#include "Traversal/ParcoursNode.h"
#include "dotparser/graph.h"
#include "node_info/node_info.h"
#include "dotparser/reader.h"

namespace {

void append_number(std::string& s, uint64_t n) { s += std::to_string(n); }

void append_node_lines(std::string& s, const Match& match) {
  for (const auto& entry : match) {
    const MatchList& nodes = entry.second;
    for (size_t i = 0; i < nodes.size(); ++i) {
      s += entry.first;
      if (nodes.size() > 1) append_number(s, i);
      s += ": ";
      const NodeInfo* info = nodes[i]->info;
      if (info->has_address) {
        char hex[24];
        std::snprintf(hex, sizeof hex, "0x%" PRIx64 ", ", info->address);
        s += hex;
      }
      s += info->inst;
      s += '\n';
    }
  }
}

bool lists_a_node(const Match& match) {
  for (const auto& entry : match)
    if (!entry.second.empty()) return true;
  return false;
}

// The per-pattern counts of a tree result: "pat (2), other (1)".
void append_pattern_counts(std::string& s, const TreeMatches& by_pattern) {
  bool first = true;
  for (const auto& entry : by_pattern) {
    if (entry.second.empty()) continue;
    if (!first) s += ", ";
    first = false;
    s += entry.first;
    s += " (";
    append_number(s, entry.second.size());
    s += ")";
  }
}

// Reads the first graph of the file; null when it cannot be opened or holds
// no usable graph.
Graph* read_test_graph(const std::string& path, std::FILE* file) {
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

void match_file_single(bool quiet, bool debug, bool show_all, bool check_labels, bool,
                       const Parcours* parcours, const std::string& path, std::FILE* file,
                       bool print_no_matches, bool print_all_matches, uint64_t max_nodes,
                       std::mutex& output_lock) {
  std::string out, err;
  Graph* test = preamble(debug, path, file, out, err);
  if (test != nullptr) {
    const bool get_ids = print_all_matches || (!quiet && !print_no_matches);
    ParcoursResult result =
        parcours->match_graph(test, max_nodes, check_labels, true, get_ids, print_all_matches);
    if (!quiet) {
      out += path + " - ";
      append_number(out, test->node_count);
      out += " instructions\n";
      append_number(out, result.count);
      out += " matche(s) in " + path + "\n";
    } else if (result.count != 0 || show_all) {
      out += path + " ";
      append_number(out, result.count);
      out += '\n';
    }
    uint64_t k = 0;
    for (Match& match : result.matches) {
      out += "\nMatch ";
      append_number(out, ++k);
      out += '\n';
      append_node_lines(out, match);
      match.clear();
    }
    result.free();
    free_graph(test);
  }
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
    TreeResult result = pattern_tree->match_graph(test, max_nodes, check_labels, get_ids, print_all_matches);
    if (!quiet) {
      out += path + " - ";
      append_number(out, test->node_count);
      out += " instructions\n";
      if (result.count == 0) {
        out += "0 match";
      } else {
        append_number(out, result.count);
        out += " matches: ";
        append_pattern_counts(out, result.by_pattern);
      }
      out += '\n';
    } else if (result.count != 0 || show_all) {
      out += path + " (";
      append_number(out, test->node_count);
      out += ")";
      if (result.count != 0) {
        out += " - ";
        append_pattern_counts(out, result.by_pattern);
      }
      out += '\n';
    }
    if (get_ids) {
      for (const auto& entry : result.by_pattern) {
        std::string block;
        bool listed = false;
        uint64_t k = 0;
        for (const Match& match : entry.second) {
          ++k;
          if (!lists_a_node(match)) continue;
          listed = true;
          if (k > 1) block += '\n';
          block += entry.first.empty() ? std::string("Match ") : entry.first + " - match ";
          append_number(block, k);
          block += '\n';
          append_node_lines(block, match);
        }
        if (listed) out += '\n';
        out += block;
      }
    }
    result.free();
    free_graph(test);
    if (multiple_test_files && !quiet) out += "---\n";
  }
  write_report(out, err, output_lock);
}
