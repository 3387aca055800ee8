/*
 * Writes scan results as one HTML page while they arrive. begin() opens the page, add_target()
 * writes one section and keeps a summary row, and finish() turns the kept rows into tables and
 * closes the page, so the calls must come in that order. Counts of listed matches and pictures
 * last across targets, which is how the limits for the whole report hold. A failed write is
 * remembered in a flag and reported at the end.
 */
#include "render/html_report.h"

#include <cstdio>

#include "dotparser/graph.h"
#include "render/graphviz.h"
#include "render/text_escape.h"

namespace {

// Sections off screen are laid out only when scrolled to: a report of a
// thousand targets opens in seconds.
const char* const kStyle = R"(<style>
body{font-family:"DejaVu Sans",Arial,sans-serif;font-size:14px;margin:16px;color:#222;
  display:flex;flex-direction:column}
header{order:-3} #summary{order:-2} #patterns{order:-1} #matches{order:0}
table{border-collapse:collapse;margin:6px 0}
th,td{border:1px solid #ccc;padding:2px 6px;text-align:left;vertical-align:top}
th{background:#eee}
table.sortable th{cursor:pointer;user-select:none}
table.sortable th[aria-sort=ascending]::after{content:" \25B2"}
table.sortable th[aria-sort=descending]::after{content:" \25BC"}
td.n{text-align:right;font-variant-numeric:tabular-nums}
td.zero{color:#aaa}
.wide{overflow-x:auto;max-width:100%}
code,.mono{font-family:"DejaVu Sans Mono",monospace;font-size:13px}
section.target{border-top:2px solid #888;margin-top:18px;content-visibility:auto;contain-intrinsic-size:auto 400px}
div.match{margin:10px 0 10px 12px;padding:6px;border-left:4px solid #d9a441}
.desc{margin:2px 0}
.tag{display:inline-block;background:#e4ecf7;border-radius:3px;padding:0 5px;margin-right:4px;font-size:12px}
.error{color:#b00}
.picture{overflow:auto;max-height:900px;border:1px solid #ddd;background:#fff}
.more{color:#666;font-style:italic}
</style>
)";

// Sorting by a column: numbers by their data-v value, other cells by text.
const char* const kScript = R"(<script>
(function(){
function key(c){var v=c.getAttribute('data-v');return v===null?c.textContent.toLowerCase():parseFloat(v);}
function sortBy(t,i,th){
  var body=t.tBodies[0],rows=Array.prototype.slice.call(body.rows);
  var asc=th.getAttribute('aria-sort')!=='ascending';
  var heads=t.tHead.rows[0].cells;
  for(var k=0;k<heads.length;k++)heads[k].removeAttribute('aria-sort');
  th.setAttribute('aria-sort',asc?'ascending':'descending');
  rows.sort(function(a,b){var x=key(a.cells[i]),y=key(b.cells[i]);var r=x<y?-1:x>y?1:0;return asc?r:-r;});
  for(var j=0;j<rows.length;j++)body.appendChild(rows[j]);
}
var tables=document.querySelectorAll('table.sortable');
for(var n=0;n<tables.length;n++){(function(t){
  var heads=t.tHead.rows[0].cells;
  for(var i=0;i<heads.length;i++){(function(i){
    heads[i].addEventListener('click',function(){sortBy(t,i,heads[i]);});
  })(i);}
})(tables[n]);}
})();
</script>
)";

// The plain number in data-v is what the page's script sorts by; without it the cells would sort
// as text, with 10 before 9.
std::string number_cell(uint64_t v) {
  std::string s = std::to_string(v);
  return std::string("<td class=\"n") + (v == 0 ? " zero" : "") + "\" data-v=\"" + s + "\">" + s + "</td>";
}

// Three decimals, so 0.0004 shows as 0.000. snprintf cuts an overlong value to fit the buffer.
std::string seconds_text(double s) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f", s);
  return buf;
}

std::string tags_html(const std::vector<std::string>& tags) {
  std::string s;
  for (const auto& t : tags) s += "<span class=\"tag\">" + html_text(t) + "</span>";
  return s;
}

}  // namespace

HtmlReportWriter::HtmlReportWriter(std::FILE* out, ReportOptions options) : out_(out), options_(std::move(options)) {}

// A short write only clears ok_; later calls go on writing, and the caller learns of it from
// finish().
void HtmlReportWriter::put(const std::string& text) {
  if (!text.empty() && std::fwrite(text.data(), 1, text.size(), out_) != text.size()) ok_ = false;
}

// A pattern without a picture so far counts as 0 and gets no map entry by being asked about. With
// a limit of 3 the answer is true at 0, 1 and 2 and false from 3 on.
bool HtmlReportWriter::wants_picture(const std::string& pattern) const {
  auto it = pictures_.find(pattern);
  return (it == pictures_.end() ? 0 : it->second) < options_.pictures_per_pattern;
}

void HtmlReportWriter::begin(const std::vector<ReportPattern>& patterns) {
  patterns_ = patterns;
  // The map points into patterns_, so the copy has to be made first and patterns_ must not change
  // afterwards. Of several patterns with one name, the first is kept.
  for (const auto& p : patterns_) by_name_.emplace(p.name, &p);
  put("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n");
  // No request leaves the page, whatever an embedded picture holds.
  put("<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'; "
      "script-src 'unsafe-inline'; img-src data:\">\n");
  put("<title>" + html_text(options_.title) + "</title>\n");
  put(kStyle);
  put("</head>\n<body>\n<header><h1>" + html_text(options_.title) + "</h1></header>\n");
  // The main element stays open for the targets' sections; finish() closes it.
  put("<main id=\"matches\">\n<h2>Matches</h2>\n");
}

void HtmlReportWriter::add_target(const ReportTarget& t) {
  // The row's future position names the section, and the summary links to "#t" plus that position.
  // This holds because each call adds exactly one row, for a failed target too.
  size_t index = rows_.size();
  Row row;
  row.path = t.path;
  row.format = t.format;
  row.error = t.error;
  row.instructions = t.instructions;
  row.counts = t.counts;
  row.seconds = t.seconds;
  // The total comes from the counts, not from t.matches, so matches that are not listed are in it.
  for (const auto& c : t.counts) row.total += c.second;
  std::string anchor = "t" + std::to_string(index);
  put("<section class=\"target\" id=\"" + anchor + "\">\n<h3 class=\"mono\">" + html_text(t.path) + "</h3>\n<p>");
  if (!t.format.empty()) put(html_text(t.format) + ", ");
  put(std::to_string(t.instructions) + " instructions, " + std::to_string(row.total) + " matches, " +
      seconds_text(t.seconds) + " s</p>\n");
  if (!t.error.empty()) put("<p class=\"error\">not scanned: " + html_text(t.error) + "</p>\n");

  // These two maps cover this target only, while listed_ covers the report. With limits of 10 and
  // 200, a target with 12 matches of a pattern lists 10 and reports 2 more; after 20 such targets
  // the next one lists none and reports 12 more.
  std::map<std::string, uint64_t> listed, seen;
  for (const ReportMatch& m : t.matches) {
    // Counted before the limits are tested, so that the matches skipped below show up in the
    // remainder.
    ++seen[m.pattern];
    uint64_t& here = listed[m.pattern];
    uint64_t& everywhere = listed_[m.pattern];
    if (here >= options_.matches_per_target || everywhere >= options_.matches_per_report) continue;
    ++here;
    ++everywhere;
    // The number runs on through the whole report, which keeps the ids unique within the page.
    std::string id = "m" + std::to_string(++match_ids_);
    put("<div class=\"match\" id=\"" + id + "\" data-pattern=\"" + html_text(m.pattern) + "\">\n<h4>" +
        html_text(m.pattern) + (m.function.empty() ? "" : " in <code>" + html_text(m.function) + "</code>") +
        "</h4>\n");
    // A match of a pattern that begin() was not given is still listed, just without description
    // and tags.
    auto p = by_name_.find(m.pattern);
    if (p != by_name_.end()) {
      if (!p->second->description.empty()) put("<p class=\"desc\">" + html_text(p->second->description) + "</p>\n");
      if (!p->second->tags.empty()) put("<p class=\"desc\">" + tags_html(p->second->tags) + "</p>\n");
    }
    put("<table class=\"bound mono\"><thead><tr><th>name</th><th>address</th><th>instruction</th><th>function</th>"
        "</tr></thead><tbody>\n");
    for (const ReportBound& b : m.bound) {
      put("<tr><td>" + html_text(b.name) + "</td><td>" + (b.has_address ? hex_address(b.address) : "") +
          "</td><td>" + html_text(b.inst) + "</td><td>" + html_text(b.function) + "</td></tr>\n");
    }
    put("</tbody></table>\n");
    // The limit is asked first, which saves cutting the element out of a picture that would be
    // dropped.
    if (!m.svg.empty() && wants_picture(m.pattern)) {
      std::string svg = svg_element(m.svg);
      if (!svg.empty()) {
        // Counted only once there is an element to write, so a match whose text holds none does
        // not use up one of the pattern's pictures.
        ++pictures_[m.pattern];
        put("<div class=\"picture\">\n" + svg + "\n</div>\n");
      }
    }
    put("</div>\n");
  }
  for (const auto& c : seen) {
    uint64_t shown = listed[c.first];
    if (c.second > shown) {
      put("<p class=\"more\">" + std::to_string(c.second - shown) + " more matches of " + html_text(c.first) +
          " not listed</p>\n");
    }
  }
  put("</section>\n");
  // Matches of a pattern beyond the listed ones still count in the summary.
  rows_.push_back(std::move(row));
  // Hands each finished section to the system at once. If this flush fails, the stream's error
  // indicator is set, and finish() tests that.
  std::fflush(out_);
}

bool HtmlReportWriter::finish() {
  put("</main>\n");
  // Columns: the declared patterns in their order, then any other name met.
  std::vector<std::string> columns;
  std::set<std::string> seen;
  for (const auto& p : patterns_) {
    // A name declared twice gets one column, since the second insert into seen fails.
    if (seen.insert(p.name).second) columns.push_back(p.name);
  }
  for (const auto& r : rows_) {
    for (const auto& c : r.counts) {
      // Undeclared names follow in the order of the rows, and in name order within a row, as
      // counts is a sorted map.
      if (seen.insert(c.first).second) columns.push_back(c.first);
    }
  }
  uint64_t total = 0;
  uint64_t failed = 0;
  for (const auto& r : rows_) {
    total += r.total;
    // Any error text marks the target as not scanned, whatever counts it carries.
    failed += r.error.empty() ? 0 : 1;
  }
  put("<section id=\"summary\">\n<h2>Summary</h2>\n<p>" + std::to_string(rows_.size()) + " targets, " +
      std::to_string(total) + " matches, " + std::to_string(failed) +
      " targets not scanned. Click a column's head to sort.</p>\n");
  put("<div class=\"wide\"><table class=\"sortable\" id=\"summary-table\"><thead><tr><th>target</th><th>format</th>"
      "<th>instructions</th><th>matches</th><th>seconds</th><th>error</th>");
  for (const auto& c : columns) put("<th class=\"mono\">" + html_text(c) + "</th>");
  put("</tr></thead>\n<tbody>\n");
  // i is the same position that add_target() used for the section's id, so rows_ must keep its
  // order.
  for (size_t i = 0; i < rows_.size(); ++i) {
    const Row& r = rows_[i];
    put("<tr><td class=\"mono\"><a href=\"#t" + std::to_string(i) + "\">" + html_text(r.path) + "</a></td><td>" +
        html_text(r.format) + "</td>" + number_cell(r.instructions) + number_cell(r.total) +
        "<td class=\"n\" data-v=\"" +
        seconds_text(r.seconds) + "\">" + seconds_text(r.seconds) + "</td><td class=\"error\">" + html_text(r.error) +
        "</td>");
    for (const auto& c : columns) {
      // A pattern missing from a row still gets a cell, with 0. The script finds cells by column
      // position, so a skipped cell would shift the later ones under the wrong heads.
      auto it = r.counts.find(c);
      put(number_cell(it == r.counts.end() ? 0 : it->second));
    }
    put("</tr>\n");
  }
  put("</tbody></table></div>\n</section>\n");

  put("<section id=\"patterns\">\n<h2>Patterns</h2>\n<div class=\"wide\"><table class=\"sortable\" "
      "id=\"pattern-table\"><thead><tr><th>pattern</th><th>targets</th><th>matches</th><th>description</th>"
      "<th>tags</th><th>file</th></tr></thead>\n<tbody>\n");
  std::map<std::string, const ReportPattern*> by_name;
  for (const auto& p : patterns_) by_name.emplace(p.name, &p);
  for (const auto& c : columns) {
    uint64_t targets = 0, matches = 0;
    for (const auto& r : rows_) {
      auto it = r.counts.find(c);
      // An entry with count 0 does not make a target count as hit: counts of 4, 0 and 3 give 2
      // targets and 7 matches.
      if (it != r.counts.end() && it->second != 0) {
        ++targets;
        matches += it->second;
      }
    }
    auto p = by_name.find(c);
    // Null for a name met only in the counts; its description, tags and file cells stay empty.
    const ReportPattern* rp = p == by_name.end() ? nullptr : p->second;
    put("<tr><td class=\"mono\">" + html_text(c) + "</td>" + number_cell(targets) + number_cell(matches) + "<td>" +
        (rp ? html_text(rp->description) : "") + "</td><td>" + (rp ? tags_html(rp->tags) : "") +
        "</td><td class=\"mono\">" + (rp ? html_text(rp->file) : "") + "</td></tr>\n");
  }
  put("</tbody></table></div>\n</section>\n");
  // The script runs as soon as it is parsed and looks the tables up right then, so it has to
  // follow them.
  put(kScript);
  put("</body>\n</html>\n");
  // Buffered text can still fail to reach the file here, so the flush comes before the verdict.
  // ferror() also catches failures of the earlier flushes.
  if (std::fflush(out_) != 0) ok_ = false;
  return ok_ && !std::ferror(out_);
}

// Drives the writer through its whole sequence. All targets are in memory here, so a large scan
// does better to add them to an HtmlReportWriter one by one.
bool write_html_report(std::FILE* out, const std::vector<ReportPattern>& patterns,
                       const std::vector<ReportTarget>& targets, const ReportOptions& options) {
  HtmlReportWriter w(out, options);
  w.begin(patterns);
  for (const auto& t : targets) w.add_target(t);
  return w.finish();
}

// Leaves svg empty; a caller that wants a picture sets it before add_target().
ReportMatch report_match(const MatchView& view, const std::string& function) {
  ReportMatch m;
  m.pattern = view.pattern;
  m.function = function;
  for (const auto& b : view.bound) {
    ReportBound r;
    r.name = b.first;
    // A name bound to no node, or to a node without info, keeps its row, with the address and
    // instruction left empty.
    if (b.second != nullptr && b.second->info != nullptr) {
      r.has_address = b.second->info->has_address;
      r.address = b.second->info->address;
      r.inst = b.second->info->inst;
    }
    r.function = function;
    m.bound.push_back(std::move(r));
  }
  return m;
}
