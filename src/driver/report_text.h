// The text report of vorl-match, written from a FileResult.
#ifndef VORL_DRIVER_REPORT_TEXT_H
#define VORL_DRIVER_REPORT_TEXT_H

#include <string>

#include "results/file_result.h"

// The switches that shape one file's report.
struct ReportStyle {
  bool quiet = false;        // one line per file, and only with matches unless show_all
  bool show_all = false;     // quiet lines also for files without matches
  bool list_nodes = false;   // the matches and their bound nodes follow the header
  bool separator = false;    // "---" after the report (several test files, not quiet)
};

// The report of a tree-matcher result: header lines, then per pattern the
// matches that list a node, numbered among all of the pattern's matches.
void append_tree_report(std::string& out, const FileResult& result, const ReportStyle& style);

// The report of a single-traversal result.
void append_single_report(std::string& out, const FileResult& result, const ReportStyle& style);

#endif
