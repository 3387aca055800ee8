// The three output formats of vorl scan. docs/vorl-output.md describes them;
// fields are added, never renamed or removed.
#ifndef VORL_VORL_RECORD_FORMAT_H
#define VORL_VORL_RECORD_FORMAT_H

#include <string>
#include <vector>

#include "vorl/pattern_set.h"
#include "vorl/scan_record.h"

struct FormatStyle {
  bool count_only = false;  // no match lists
  bool quiet = false;       // text: leave out targets without matches or error
};

// The JSON object of one target (no line feed).
void append_json_record(std::string& out, const ScanRecord& record, const PatternSet& patterns,
                        const FormatStyle& style);
// {"type":"summary",...} (no line feed); with `patterns`, their list with
// metadata as its last key (ndjson's summary; the json document lists them
// at its head instead).
void append_json_summary(std::string& out, const ScanSummary& summary, const PatternSet* patterns = nullptr);
// The opening of the json document up to the first record, and its close.
void append_json_document_head(std::string& out, const PatternSet& patterns);
void append_json_document_tail(std::string& out, const ScanSummary& summary);

// The text lines of one target.
void append_text_record(std::string& out, const ScanRecord& record, const FormatStyle& style);

// The same records as pieces appended to `parts`, to be written one after
// the other; a program with many matches has them formatted on up to
// `threads` threads at once.
void json_record_parts(std::vector<std::string>* parts, const ScanRecord& record, const PatternSet& patterns,
                       const FormatStyle& style, unsigned threads);
void text_record_parts(std::vector<std::string>* parts, const ScanRecord& record, const FormatStyle& style,
                       unsigned threads);
void append_text_summary(std::string& out, const ScanSummary& summary);

#endif
