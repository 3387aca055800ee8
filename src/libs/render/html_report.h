// The HTML report of a scan: one self-contained file.
//
// Nothing is fetched when the file is viewed: styles, the small script that
// sorts tables and the pictures (inline SVG) are all in the file. The page
// shows a summary table (one row per target: format, instructions, matches
// per pattern; sortable by any column), a table of the patterns, then per
// target its matches: pattern, description and tags, function, the bound
// instructions and, for the first `pictures_per_pattern` matches of each
// pattern in target order that carry one, the picture. How many matches are
// listed is bounded per target and per report (ReportOptions).
//
// The writer streams: targets are written as they are added (in the order
// the report lists them) and forgotten, except for their summary row, so a
// scan of thousands of targets holds one target's matches at a time. The
// summary comes last in the file and is shown first by the page's style.
// A writer belongs to one thread.
#ifndef VORL_RENDER_HTML_REPORT_H
#define VORL_RENDER_HTML_REPORT_H

#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "render/match_view.h"

struct ReportBound {
  std::string name;  // getid name
  bool has_address = false;
  uint64_t address = 0;
  std::string inst;
  std::string function;  // may be empty
};

struct ReportMatch {
  std::string pattern;
  std::string function;  // of the first bound instruction, may be empty
  std::vector<ReportBound> bound;
  // The match's picture as an SVG document or element (draw_matches, with
  // an id_prefix no other picture of the report uses), or empty.
  std::string svg;
};

struct ReportTarget {
  std::string path;
  std::string format;  // "elf64", "vorlcfg", ... may be empty
  uint64_t instructions = 0;
  std::map<std::string, uint64_t> counts;  // pattern name -> matches
  std::string error;                       // why it was not scanned, or empty
  double seconds = 0;
  std::vector<ReportMatch> matches;  // in report order
};

struct ReportPattern {
  std::string name;
  std::string file;
  std::string description;
  std::vector<std::string> tags;
};

struct ReportOptions {
  std::string title = "vorl scan report";
  // Pictures drawn per pattern in the whole report; later matches are
  // listed without one.
  uint64_t pictures_per_pattern = 3;
  // Matches listed per pattern: in each target, and in the whole report;
  // the others are counted only (the summary has every count), so the
  // page of a scan of thousands of programs stays a few megabytes.
  uint64_t matches_per_target = 10;
  uint64_t matches_per_report = 200;
};

class HtmlReportWriter {
 public:
  // Writes to `out` (not owned, not closed).
  HtmlReportWriter(std::FILE* out, ReportOptions options);
  HtmlReportWriter(const HtmlReportWriter&) = delete;
  HtmlReportWriter& operator=(const HtmlReportWriter&) = delete;

  // The page head and the pattern list; call once, first.
  void begin(const std::vector<ReportPattern>& patterns);
  // One target's section, in report order.
  void add_target(const ReportTarget& target);
  // The summary and the end of the page. False when any write failed.
  bool finish();

  // Whether the next match of `pattern` added would get its picture; lets
  // a caller skip drawing pictures that would be dropped.
  bool wants_picture(const std::string& pattern) const;

 private:
  void put(const std::string& text);
  struct Row {
    std::string path, format, error;
    uint64_t instructions = 0, total = 0;
    std::map<std::string, uint64_t> counts;
    double seconds = 0;
  };
  std::FILE* out_;
  ReportOptions options_;
  std::vector<ReportPattern> patterns_;
  std::map<std::string, const ReportPattern*> by_name_;  // into patterns_
  std::vector<Row> rows_;
  std::map<std::string, uint64_t> pictures_;
  std::map<std::string, uint64_t> listed_;  // per pattern, whole report
  uint64_t match_ids_ = 0;
  bool ok_ = true;
};

// A match of a graph as the report lists it; every bound instruction is
// given `function` (the caller knows the functions, the graph may not).
ReportMatch report_match(const MatchView& view, const std::string& function);

// The whole report at once.
bool write_html_report(std::FILE* out, const std::vector<ReportPattern>& patterns,
                       const std::vector<ReportTarget>& targets, const ReportOptions& options);

#endif
