// Diagnostics of `vorl check`: one located finding about a pattern file.
//
// A Diagnostic is a plain value; lists of them are built by check_patterns
// and formatted by the functions below. Nothing here keeps state, so any
// thread may format any list.
#ifndef VORL_PATTERN_CHECK_DIAGNOSTIC_H
#define VORL_PATTERN_CHECK_DIAGNOSTIC_H

#include <string>
#include <vector>

enum class Severity { WARNING, ERROR };

struct Diagnostic {
  std::string file;  // the path as given or found; empty for none
  int line = 0;      // 1-based; 0 when the finding concerns the whole file
  int column = 0;    // 1-based byte column; 0 with line 0
  Severity severity = Severity::ERROR;
  std::string message;  // one line, no trailing full stop
  std::string hint;     // one line, or empty
  std::string pattern;  // the digraph's name as written, or empty
  std::string node;     // the node's identifier as written, or empty
};

// "FILE:LINE:COLUMN: error: MESSAGE [pattern P, node N]" and, when there is
// a hint, a second line "FILE:LINE:COLUMN: note: HINT". A finding without a
// line drops ":LINE:COLUMN". Each line ends with a line feed.
std::string format_diagnostic(const Diagnostic& d);

// The diagnostics as one JSON document (see docs/patterns.md):
// {"diagnostics": [{"file", "line", "column", "severity", "message", "hint",
// "pattern", "node"}...], "errors": N, "warnings": N, "files": N,
// "patterns": N}, ended by a line feed. Empty hint, pattern and node are null.
std::string diagnostics_to_json(const std::vector<Diagnostic>& ds, std::size_t files, std::size_t patterns);

// The text as a JSON string literal, quotes included.
std::string json_string(const std::string& text);

// Sorts by file (in the order first met), line, column; stable otherwise.
void sort_diagnostics(std::vector<Diagnostic>& ds);

#endif
