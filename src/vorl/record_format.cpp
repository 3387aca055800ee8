#include "vorl/record_format.h"

#include <algorithm>
#include <thread>

#include "base/format_number.h"
#include "results/json_text.h"

namespace {

// Gives null for an unknown function, and a null offset inside the object when just the name is
// known. With offset 16 the result is {"name":"main","offset":16}: a decimal number, unlike the
// addresses, which are hex strings.
void append_json_function(std::string& out, const FunctionPlace& place) {
  if (!place.known()) {
    out += "null";
    return;
  }
  out += "{\"name\":";
  append_json_string(out, place.name);
  out += ",\"offset\":";
  if (place.has_offset)
    append_decimal(out, place.offset);
  else
    out += "null";
  out += '}';
}

// A string rather than a number, since many JSON readers keep numbers as doubles and would round
// large addresses above 2^53.
void append_json_address(std::string& out, bool has, uint64_t address) {
  if (!has) {
    out += "null";
    return;
  }
  out += '"';
  append_hex(out, address);
  out += '"';
}

const char* status_name(RecordStatus s) {
  switch (s) {
    case RecordStatus::kScanned:
      return "scanned";
    case RecordStatus::kFailed:
      return "failed";
    case RecordStatus::kSkipped:
      return "skipped";
  }
  // Reached for a value outside the enum, so that the status key still gets a word.
  return "failed";
}

void append_place_text(std::string& out, const FunctionPlace& place) {
  if (!place.known()) {
    out += '-';
    return;
  }
  out += place.name;
  if (place.has_offset) {
    out += '+';
    append_hex(out, place.offset);
  }
}

void append_address_text(std::string& out, bool has, uint64_t address) {
  if (has)
    append_hex(out, address);
  else
    out += '-';
}

// Empty text counts as not given and becomes null; an empty list, by contrast, stays [] in
// append_json_list.
void append_json_text_or_null(std::string& out, const std::string& text) {
  if (text.empty())
    out += "null";
  else
    append_json_string(out, text);
}

void append_json_list(std::string& out, const std::vector<std::string>& items) {
  out += '[';
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ',';
    append_json_string(out, items[i]);
  }
  out += ']';
}

// The keys of `vorl check --format json`'s metadata object, written compact
// like the records.
void append_json_metadata(std::string& out, const PatternMetadata& m) {
  out += "{\"description\":";
  append_json_text_or_null(out, m.description);
  out += ",\"tags\":";
  append_json_list(out, m.tags);
  out += ",\"author\":";
  append_json_text_or_null(out, m.author);
  out += ",\"references\":";
  append_json_list(out, m.references);
  out += ",\"severity\":";
  append_json_text_or_null(out, m.severity);
  out += ",\"false_positives\":";
  append_json_text_or_null(out, m.false_positives);
  out += ",\"limits\":";
  append_json_text_or_null(out, m.limits);
  out += ",\"arch\":";
  append_json_list(out, m.arch);
  out += '}';
}

// Lists the patterns in the order they were added; two different patterns that share a name both
// appear.
void append_json_pattern_list(std::string& out, const PatternSet& patterns) {
  out += '[';
  bool first = true;
  for (const PatternInfo& p : patterns.patterns()) {
    if (!first) out += ',';
    first = false;
    out += "{\"name\":";
    append_json_string(out, p.name);
    out += ",\"file\":";
    append_json_string(out, p.file);
    out += ",\"metadata\":";
    append_json_metadata(out, p.metadata);
    out += '}';
  }
  out += ']';
}

void append_json_match(std::string& out, const MatchResult& m, const PatternSet& patterns) {
  out += "{\"pattern\":";
  append_json_string(out, m.pattern);
  out += ",\"pattern_file\":";
  append_json_string(out, patterns.file_of(m.pattern));
  const PatternInfo* info = patterns.info_of(m.pattern);
  static const PatternMetadata kNone;
  const PatternMetadata& meta = info != nullptr ? info->metadata : kNone;
  out += ",\"pattern_tags\":";
  append_json_list(out, meta.tags);
  out += ",\"pattern_severity\":";
  append_json_text_or_null(out, meta.severity);
  out += ",\"ordinal\":";
  append_decimal(out, m.ordinal);
  out += ",\"function\":";
  append_json_function(out, m.function);
  out += ",\"address\":";
  append_json_address(out, m.has_start && m.start_has_address, m.start_address);
  out += ",\"inst\":";
  append_json_string(out, m.start_inst);
  out += ",\"nodes\":[";
  bool first_node = true;
  for (const BoundNode& b : m.nodes) {
    if (!first_node) out += ',';
    first_node = false;
    out += "{\"name\":";
    append_json_string(out, b.name);
    out += ",\"position\":";
    append_decimal(out, b.position);
    out += ",\"address\":";
    append_json_address(out, b.has_address, b.address);
    out += ",\"inst\":";
    append_json_string(out, b.inst);
    out += ",\"function\":";
    append_json_function(out, b.function);
    out += '}';
  }
  out += "]}";
}

void append_json_head(std::string& out, const ScanRecord& r) {
  out += "{\"type\":\"target\",\"path\":";
  append_json_string(out, r.result.path);
  if (!is_valid_utf8(r.result.path)) {
    // `path` had to replace bytes: these tell the file exactly (--resume
    // needs them).
    out += ",\"path_bytes\":\"";
    for (unsigned char c : r.result.path) {
      out += "0123456789abcdef"[c >> 4];
      out += "0123456789abcdef"[c & 15];
    }
    out += '"';
  }
  out += ",\"format\":";
  if (r.format.empty())
    out += "null";
  else
    append_json_string(out, r.format);
  out += ",\"status\":\"";
  out += status_name(r.status);
  out += "\",\"instructions\":";
  append_decimal(out, r.result.instructions);
  out += ",\"reader_warnings\":";
  append_decimal(out, r.reader_warnings);
  out += ",\"matches_total\":";
  append_decimal(out, r.result.count);
  out += ",\"counts\":{";
  bool first = true;
  for (const PatternCount& c : r.result.counts) {
    if (!first) out += ',';
    first = false;
    append_json_string(out, c.pattern);
    out += ':';
    append_decimal(out, c.count);
  }
  out += "},\"matches\":[";
}

void append_json_tail(std::string& out, const ScanRecord& r) {
  out += "],\"error\":";
  if (r.status == RecordStatus::kScanned)
    out += "null";
  else
    append_json_string(out, r.error);
  out += ",\"seconds\":";
  append_json_fixed(out, r.seconds, 6);
  out += '}';
}


// Room for the matches [begin, end): a program's record can run to hundreds
// of megabytes, made once it is not copied over at every doubling.
std::size_t json_room(const ScanRecord& r, const PatternSet& patterns, std::size_t begin, std::size_t end) {
  std::size_t room = 0;
  for (std::size_t i = begin; i < end; ++i) {
    const MatchResult& m = r.result.matches[i];
    room += 160 + m.pattern.size() + patterns.file_of(m.pattern).size() + m.function.name.size() + m.start_inst.size();
    for (const BoundNode& b : m.nodes) room += 120 + b.name.size() + b.inst.size() + b.function.name.size();
  }
  return room + room / 8;
}

void append_json_matches(std::string& out, const ScanRecord& r, const PatternSet& patterns, std::size_t begin,
                         std::size_t end) {
  out.reserve(out.size() + json_room(r, patterns, begin, end));
  for (std::size_t i = begin; i < end; ++i) {
    if (i > 0) out += ',';
    append_json_match(out, r.result.matches[i], patterns);
  }
}

}  // namespace

void append_json_record(std::string& out, const ScanRecord& r, const PatternSet& patterns,
                        const FormatStyle& style) {
  append_json_head(out, r);
  if (!style.count_only) append_json_matches(out, r, patterns, 0, r.result.matches.size());
  append_json_tail(out, r);
}

// Without patterns the key is left out, not set to null. The document's tail relies on this,
// because its head has already listed them.
void append_json_summary(std::string& out, const ScanSummary& s, const PatternSet* patterns) {
  out += "{\"type\":\"summary\",\"targets\":";
  append_decimal(out, s.targets);
  out += ",\"scanned\":";
  append_decimal(out, s.scanned);
  out += ",\"failed\":";
  append_decimal(out, s.failed);
  out += ",\"skipped\":";
  append_decimal(out, s.skipped);
  out += ",\"matches\":";
  append_decimal(out, s.matches);
  out += ",\"instructions\":";
  append_decimal(out, s.instructions);
  out += ",\"seconds\":";
  append_json_fixed(out, s.seconds, 6);
  if (patterns != nullptr) {
    out += ",\"patterns\":";
    append_json_pattern_list(out, *patterns);
  }
  out += '}';
}

// The text is not valid JSON until append_json_document_tail closes the array and the object
// opened here.
void append_json_document_head(std::string& out, const PatternSet& patterns) {
  out += "{\"schema\":1,\"patterns\":";
  append_json_pattern_list(out, patterns);
  out += ",\n\"records\":[\n";
}

void append_json_document_tail(std::string& out, const ScanSummary& summary) {
  out += "],\n\"summary\":";
  append_json_summary(out, summary);
  out += "}\n";
}

namespace {

// The lines before the matches; false when no match line follows.
bool append_text_head(std::string& out, const ScanRecord& r, const FormatStyle& style) {
  if (r.status != RecordStatus::kScanned) {
    out += r.result.path;
    out += r.status == RecordStatus::kSkipped ? "  skipped: " : "  error: ";
    out += r.error;
    out += '\n';
    return false;
  }
  if (style.quiet && r.result.count == 0) return false;
  out += r.result.path;
  out += "  ";
  out += r.format;
  out += "  ";
  append_decimal(out, r.result.instructions);
  out += " instructions  ";
  append_decimal(out, r.result.count);
  out += r.result.count == 1 ? " match" : " matches";
  if (r.reader_warnings != 0) {
    // The reader recovered from a malformed file: the graph may lack part of it.
    out += "  (";
    append_decimal(out, r.reader_warnings);
    out += r.reader_warnings == 1 ? " reader warning)" : " reader warnings)";
  }
  out += '\n';
  if (style.count_only) {
    for (const PatternCount& c : r.result.counts) {
      out += "  ";
      out += c.pattern;
      out += "  ";
      append_decimal(out, c.count);
      out += '\n';
    }
    return false;
  }
  return true;
}

void append_text_match(std::string& out, const MatchResult& m) {
  out += "  ";
  out += m.pattern;
  out += "  ";
  append_place_text(out, m.function);
  out += "  ";
  append_address_text(out, m.has_start && m.start_has_address, m.start_address);
  out += "  ";
  out += m.start_inst;
  out += '\n';
  for (const BoundNode& b : m.nodes) {
    out += "      ";
    out += b.name;
    if (b.run_length > 1) append_decimal(out, b.position);
    out += "  ";
    append_place_text(out, b.function);
    out += "  ";
    append_address_text(out, b.has_address, b.address);
    out += "  ";
    out += b.inst;
    out += '\n';
  }
}

void append_text_matches(std::string& out, const ScanRecord& r, std::size_t begin, std::size_t end) {
  for (std::size_t i = begin; i < end; ++i) append_text_match(out, r.result.matches[i]);
}

// Formats items [0, count) with `piece(out, begin, end)` into parts, on up
// to `threads` threads when there are many: a large program's matches are
// formatted while the other threads would wait.
template <typename Piece>
void format_in_parts(std::vector<std::string>* parts, std::size_t count, unsigned threads, Piece piece) {
  constexpr std::size_t kPerThread = 8192;
  std::size_t n = std::min<std::size_t>(threads == 0 ? 1 : threads, count / kPerThread);
  if (n <= 1) {
    parts->emplace_back();
    piece(parts->back(), 0, count);
    return;
  }
  const std::size_t first = parts->size();
  parts->resize(first + n);
  std::vector<std::thread> pool;
  for (std::size_t k = 0; k < n; ++k) {
    pool.emplace_back([&, k] { piece((*parts)[first + k], count * k / n, count * (k + 1) / n); });
  }
  for (std::thread& t : pool) t.join();
}

}  // namespace

void append_text_record(std::string& out, const ScanRecord& r, const FormatStyle& style) {
  if (append_text_head(out, r, style)) append_text_matches(out, r, 0, r.result.matches.size());
}

void json_record_parts(std::vector<std::string>* parts, const ScanRecord& r, const PatternSet& patterns,
                       const FormatStyle& style, unsigned threads) {
  parts->emplace_back();
  append_json_head(parts->back(), r);
  if (!style.count_only)
    format_in_parts(parts, r.result.matches.size(), threads, [&](std::string& out, std::size_t b, std::size_t e) {
      append_json_matches(out, r, patterns, b, e);
    });
  parts->emplace_back();
  append_json_tail(parts->back(), r);
}

void text_record_parts(std::vector<std::string>* parts, const ScanRecord& r, const FormatStyle& style,
                       unsigned threads) {
  parts->emplace_back();
  if (!append_text_head(parts->back(), r, style)) return;
  format_in_parts(parts, r.result.matches.size(), threads,
                  [&](std::string& out, std::size_t b, std::size_t e) { append_text_matches(out, r, b, e); });
}

// One match in three targets could give "3 targets: 2 scanned, 1 failed, 0 skipped, 1 match".
void append_text_summary(std::string& out, const ScanSummary& s) {
  append_decimal(out, s.targets);
  out += s.targets == 1 ? " target: " : " targets: ";
  append_decimal(out, s.scanned);
  out += " scanned, ";
  append_decimal(out, s.failed);
  out += " failed, ";
  append_decimal(out, s.skipped);
  out += " skipped, ";
  append_decimal(out, s.matches);
  out += s.matches == 1 ? " match\n" : " matches\n";
}
