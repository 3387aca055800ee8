/*
 * Turns lists of findings into terminal text or a JSON document and puts them in reading order.
 * Both output forms take the severity word from one helper, and the text form builds the position
 * prefix once for the message and again for its hint. Neither form sorts, so output follows the
 * order of the list passed in.
 */
#include "pattern_check/diagnostic.h"

#include <algorithm>
#include <cstdio>
#include <map>

namespace {

std::string location(const Diagnostic& d) {
  std::string s = d.file;
  if (d.line > 0) s += ":" + std::to_string(d.line) + ":" + std::to_string(d.column);
  return s;
}

const char* severity_name(Severity s) { return s == Severity::ERROR ? "error" : "warning"; }

}  // namespace

std::string format_diagnostic(const Diagnostic& d) {
  std::string s = location(d) + ": " + severity_name(d.severity) + ": " + d.message;
  if (!d.pattern.empty() || !d.node.empty()) {
    s += " [";
    if (!d.pattern.empty()) s += "pattern " + d.pattern;
    if (!d.pattern.empty() && !d.node.empty()) s += ", ";
    if (!d.node.empty()) s += "node " + d.node;
    s += "]";
  }
  s += '\n';
  if (!d.hint.empty()) s += location(d) + ": note: " + d.hint + '\n';
  return s;
}

std::string json_string(const std::string& text) {
  std::string s = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': s += "\\\""; break;
      case '\\': s += "\\\\"; break;
      case '\n': s += "\\n"; break;
      case '\t': s += "\\t"; break;
      case '\r': s += "\\r"; break;
      default:
        if (c < 0x20 || c >= 0x7f) {
          // Pattern files are ASCII; any other byte is shown, not passed on,
          // so the document stays valid UTF-8 whatever the file held.
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          s += buf;
        } else {
          s += static_cast<char>(c);
        }
    }
  }
  return s + "\"";
}

std::string diagnostics_to_json(const std::vector<Diagnostic>& ds, std::size_t files, std::size_t patterns) {
  auto text_or_null = [](const std::string& t) { return t.empty() ? std::string("null") : json_string(t); };
  std::size_t errors = 0;
  std::string s = "{\"diagnostics\": [";
  for (std::size_t i = 0; i < ds.size(); ++i) {
    const Diagnostic& d = ds[i];
    // Counted while writing; the warnings total is the remainder, which holds only while Severity
    // has two values.
    if (d.severity == Severity::ERROR) ++errors;
    s += i == 0 ? "\n  " : ",\n  ";
    s += "{\"file\": " + json_string(d.file) + ", \"line\": " + std::to_string(d.line) +
         ", \"column\": " + std::to_string(d.column) + ", \"severity\": \"" + severity_name(d.severity) +
         "\", \"message\": " + json_string(d.message) + ", \"hint\": " + text_or_null(d.hint) +
         ", \"pattern\": " + text_or_null(d.pattern) + ", \"node\": " + text_or_null(d.node) + "}";
  }
  s += ds.empty() ? "]" : "\n]";
  s += ", \"errors\": " + std::to_string(errors) + ", \"warnings\": " + std::to_string(ds.size() - errors) +
       ", \"files\": " + std::to_string(files) + ", \"patterns\": " + std::to_string(patterns) + "}\n";
  return s;
}

void sort_diagnostics(std::vector<Diagnostic>& ds) {
  std::map<std::string, std::size_t> file_rank;
  // emplace keeps the first rank of a repeated file, so b, a, b gives b 0 and a 1. Ranks must be
  // fixed before the sort starts moving elements.
  for (const Diagnostic& d : ds) file_rank.emplace(d.file, file_rank.size());
  std::stable_sort(ds.begin(), ds.end(), [&](const Diagnostic& a, const Diagnostic& b) {
    const std::size_t ra = file_rank[a.file], rb = file_rank[b.file];
    if (ra != rb) return ra < rb;
    if (a.line != b.line) return a.line < b.line;
    return a.column < b.column;
  });
}
