/*
 * Collects the metadata written in the comment lines above each digraph keyword.
 * parse_pattern_metadata takes the keywords from scan_dot, climbs over the comments and blank
 * lines above each one, then walks down that block, joins continuation lines and hands each
 * finished key to MetadataReader::apply, which fills the record and reports problems. Lines inside
 * a block are marked, so that a last pass can warn about known keys that stand elsewhere. Token
 * positions index the result of split_lines, so both must count lines alike.
 */
#include "pattern_check/metadata.h"

#include "pattern_check/internal/dot_locator.h"
#include "pattern_check/internal/file_text.h"
#include "pattern_check/internal/hints.h"

namespace {

// Decides which keys count as known and feeds the spelling hints. Each entry needs its own branch
// in MetadataReader::apply; without one the key would end up in `other` with an unknown-key
// warning.
const std::vector<std::string> kKeys = {"description", "tags",   "author", "reference",
                                        "severity",    "false-positives", "limits", "arch"};
const std::vector<std::string> kSeverities = {"info", "low", "medium", "high"};
const std::vector<std::string> kArches = {"x86", "x86-64"};

// The text is a view into the caller's buffer, which must outlive it. The number counts from 1, so
// it is one more than the index in the vector.
struct Line {
  std::string_view text;
  int number;
};

// Splits at each newline and drops one carriage return before it. The result is never empty: "a\n"
// gives "a" and "", and an empty text gives one empty line.
std::vector<Line> split_lines(std::string_view text) {
  std::vector<Line> lines;
  int number = 1;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find('\n', start);
    std::string_view l = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    lines.push_back({l, number++});
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

bool contains(const std::vector<std::string>& v, const std::string& s) {
  for (const std::string& x : v)
    if (x == s) return true;
  return false;
}

bool is_blank_line(std::string_view l) { return l.find_first_not_of(" \t") == std::string_view::npos; }

std::string trim(std::string_view s) {
  const std::size_t a = s.find_first_not_of(" \t");
  if (a == std::string_view::npos) return "";
  const std::size_t b = s.find_last_not_of(" \t");
  return std::string(s.substr(a, b - a + 1));
}

// "key: value" after the slashes; false for prose.
bool split_key(std::string_view body, std::string& key, std::string& value) {
  std::size_t i = 0;
  while (i < body.size() && body[i] == ' ') ++i;
  const std::size_t start = i;
  // A key starts with a lower-case letter, so "Note: x" and "2: x" stay prose.
  if (i >= body.size() || body[i] < 'a' || body[i] > 'z') return false;
  while (i < body.size() && ((body[i] >= 'a' && body[i] <= 'z') || (body[i] >= '0' && body[i] <= '9') ||
                             body[i] == '-' || body[i] == '_'))
    ++i;
  if (i >= body.size() || body[i] != ':') return false;
  if (i + 1 < body.size() && body[i + 1] != ' ' && body[i + 1] != '\t') return false;  // "http://..."
  key = std::string(body.substr(start, i - start));
  // The value may be empty: "tags:" is still a key line, and apply() warns about it.
  value = trim(body.substr(i + 1));
  return true;
}

// Empty items are kept, so "a,,b" gives "a", "" and "b" and the caller can report the stray comma
// as a bad item.
std::vector<std::string> split_list(const std::string& v) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = v.find(',', start);
    const std::string item = trim(std::string_view(v).substr(start, comma == std::string::npos ? std::string::npos
                                                                                               : comma - start));
    out.push_back(item);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

bool is_tag(const std::string& t) {
  if (t.empty()) return false;
  // Starting as if a separator had just passed rejects a leading one, and the final test rejects a
  // trailing one: "a-b" passes, while "-a", "a-" and "a--b" do not.
  bool prev_sep = true;
  for (char c : t) {
    const bool sep = c == '-' || c == '_';
    if (sep) {
      if (prev_sep) return false;
    } else if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) {
      return false;
    }
    prev_sep = sep;
  }
  return !prev_sep;
}

// Binds a file name and a diagnostics list to the storing of keys. The file name is held by
// reference, so the string passed in must outlive the reader.
class MetadataReader {
 public:
  MetadataReader(const std::string& file, std::vector<Diagnostic>* diags) : file_(file), diags_(diags) {}

  // Does nothing without a diagnostics list, so callers report problems without testing for one
  // and fill the records the same way in both cases.
  void add(Severity s, int line, int column, std::string message, std::string hint, const std::string& pattern) {
    if (diags_ == nullptr) return;
    Diagnostic d;
    d.file = file_;
    d.line = line;
    d.column = column;
    d.severity = s;
    d.message = std::move(message);
    d.hint = std::move(hint);
    d.pattern = pattern;
    diags_->push_back(std::move(d));
  }

  // Stores one finished key in the record. `seen` holds the keys met so far in the same block and
  // must start empty for each digraph; a repeated key stops at the check below, except
  // `reference`, which adds an entry each time.
  void apply(PatternMetadata& m, const std::string& key, const std::string& value, int line, int column,
             std::vector<std::string>& seen) {
    const bool repeatable = key == "reference";
    for (const std::string& s : seen) {
      if (s == key && !repeatable) {
        add(Severity::WARNING, line, column, "metadata `" + key + "` is given twice; the first one is kept", "",
            m.pattern);
        return;
      }
    }
    seen.push_back(key);
    if (value.empty()) {
      add(Severity::WARNING, line, column, "metadata `" + key + "` has no value", "", m.pattern);
      return;
    }
    if (key == "description") {
      m.description = value;
    } else if (key == "tags") {
      for (const std::string& t : split_list(value)) {
        if (!is_tag(t)) {
          add(Severity::ERROR, line, column, "tag `" + t + "` is not a lower-case word",
              "tags are lower-case letters and digits, words joined by - or _, separated by commas", m.pattern);
          // Only the bad tag is dropped: "a, B, c" stores a and c.
          continue;
        }
        m.tags.push_back(t);
      }
    } else if (key == "author") {
      m.author = value;
    } else if (key == "reference") {
      m.references.push_back(value);
    } else if (key == "severity") {
      bool ok = false;
      for (const std::string& s : kSeverities) ok = ok || s == value;
      if (!ok) {
        add(Severity::ERROR, line, column, "severity `" + value + "` is not one of " + quoted_list(kSeverities, "or"),
            did_you_mean(value, kSeverities), m.pattern);
        // The field stays empty, as if no severity had been given.
        return;
      }
      m.severity = value;
    } else if (key == "false-positives") {
      m.false_positives = value;
    } else if (key == "limits") {
      m.limits = value;
    } else if (key == "arch") {
      for (const std::string& a : split_list(value)) {
        bool ok = false;
        for (const std::string& k : kArches) ok = ok || k == a;
        if (!ok)
          add(Severity::WARNING, line, column, "architecture `" + a + "` is not one of " + quoted_list(kArches, "or"),
              did_you_mean(a, kArches), m.pattern);
        // Stored even when unknown, since that is only a warning.
        m.arch.push_back(a);
      }
    } else {
      // The pair is kept whatever its name. The hint prefers a close spelling, so "autor" suggests
      // `author`, and otherwise lists the known keys.
      m.other.emplace_back(key, value);
      std::string hint = did_you_mean(key, kKeys);
      if (hint.empty()) hint = "known keys: " + quoted_list(kKeys);
      add(Severity::WARNING, line, column, "unknown metadata key `" + key + "`", hint, m.pattern);
    }
  }

 private:
  const std::string& file_;
  std::vector<Diagnostic>* diags_;
};

}  // namespace

std::vector<PatternMetadata> parse_pattern_metadata(const std::string& file, std::string_view text,
                                                    std::vector<Diagnostic>* diags, bool require_description) {
  // Cut at the first NUL byte, where scan_dot stops too, so tokens and lines cover the same text.
  const std::vector<Line> lines = split_lines(text.substr(0, text.find('\0')));
  MetadataReader reader(file, diags);
  std::vector<PatternMetadata> out;
  std::vector<bool> in_block(lines.size() + 1, false);
  const std::vector<LocatedToken> tokens = scan_dot(text, nullptr);
  for (std::size_t k = 0; k < tokens.size(); ++k) {
    if (tokens[k].kind != DotTokenKind::HEADER) continue;
    PatternMetadata m;
    m.file = file;
    m.line = tokens[k].pos.line;
    // A HEADER token is never the last one, because the scan closes with an END token, so the next
    // index is valid.
    if (tokens[k + 1].kind == DotTokenKind::ID) m.pattern = tokens[k + 1].text;
    // The block: the comment and blank lines right above the keyword's line,
    // provided the keyword starts its line.
    std::size_t first = static_cast<std::size_t>(m.line - 1);
    // Lines count from 1 and indexes from 0, so `first` is still the index of the keyword's own
    // line and the line above it is lines[first - 1].
    const std::string_view header = lines[first].text;
    // When other text precedes the keyword, as in "} digraph b {", the comments above belong to
    // what comes first on the line. The block then stays empty and block_line equals line.
    if (header.substr(0, static_cast<std::size_t>(tokens[k].pos.column - 1)).find_first_not_of(" \t") ==
        std::string_view::npos) {
      // Climbs until a line that is neither blank nor has its slashes in the first column; an
      // indented comment therefore ends the block.
      while (first > 0) {
        const std::string_view l = lines[first - 1].text;
        if (!(l.substr(0, 2) == "//" || is_blank_line(l))) break;
        --first;
      }
    }
    m.block_line = static_cast<int>(first) + 1;
    std::vector<std::string> seen;
    std::string key, value;
    // Zero means that no key is waiting for its value to be completed.
    int key_line = 0;
    // A word and a colon in prose ("... matches\n// twice: once ...") is no
    // key: an unknown key counts only in a block that has a known key, or
    // when it is close to a known one, and never right after a prose line.
    bool block_has_key = false;
    for (std::size_t i = first; i + 1 < static_cast<std::size_t>(m.line); ++i) {
      std::string k2, v2;
      if (lines[i].text.substr(0, 2) == "//" && split_key(lines[i].text.substr(2), k2, v2) && contains(kKeys, k2))
        block_has_key = true;
    }
    bool after_prose = false;
    bool prose_before = false;
    // Ends the pending key and passes it to apply() if it counts as metadata. It runs whenever a
    // line can no longer extend the value, and once after the loop for the last key. The column 4
    // it reports is where a key stands after "// ".
    auto flush = [&]() {
      if (key_line != 0 && (contains(kKeys, key) || ((block_has_key || !did_you_mean(key, kKeys).empty()) &&
                                                     !after_prose)))
        reader.apply(m, key, value, key_line, 4, seen);
      key_line = 0;
    };
    for (std::size_t i = first; i + 1 < static_cast<std::size_t>(m.line); ++i) {
      const std::string_view l = lines[i].text;
      in_block[i] = true;
      // A blank line ends the pending value and also cuts the tie to prose above it, so a key
      // after the gap is judged afresh.
      if (l.substr(0, 2) != "//") {
        flush();
        prose_before = false;
        continue;
      }
      const std::string_view body = l.substr(2);
      std::string k2, v2;
      // Tested before split_key, so an indented line continues the value even if it looks like a
      // key: "// limits: a" followed by "//   b: c" gives "a b: c". With no key pending, such a
      // line can still start one.
      if (key_line != 0 && body.substr(0, 2) == "  " && !is_blank_line(body)) {
        value += (value.empty() ? "" : " ") + trim(body);
      } else if (split_key(body, k2, v2)) {
        flush();
        // Set after flush(), which still needs the flag that belongs to the previous key.
        after_prose = prose_before;
        key = k2;
        value = v2;
        key_line = lines[i].number;
        prose_before = false;
      } else {
        flush();
        prose_before = !is_blank_line(body);
      }
    }
    flush();
    // Can be judged only after the last flush(), when the whole block has been applied.
    if (require_description && m.description.empty())
      reader.add(Severity::ERROR, m.line, tokens[k].pos.column,
                 "pattern has no description", "write a `// description: ...` line right above the digraph",
                 m.pattern);
    out.push_back(std::move(m));
  }
  // A key line elsewhere applies to no digraph: say so for the known keys
  // (other comments may well say "note: ..." in prose).
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view l = lines[i].text;
    std::string key, value;
    // Lines of a block were dealt with above, whether or not their key was accepted, so they are
    // not reported again here.
    if (in_block[i] || l.substr(0, 2) != "//" || !split_key(l.substr(2), key, value)) continue;
    for (const std::string& k : kKeys) {
      if (k == key) {
        reader.add(Severity::WARNING, lines[i].number, 1,
                   "metadata `" + key + "` is not directly above a digraph, so it belongs to none",
                   "write metadata lines right above the `digraph` line, with only comments or blank lines between",
                   "");
        break;
      }
    }
  }
  return out;
}

// Appends to `out` without clearing it, so the records of several files can be gathered in one
// vector; when the file cannot be read, `out` stays as it was. A missing description is not
// reported on this path.
bool read_pattern_metadata(const std::string& path, std::vector<PatternMetadata>& out,
                           std::vector<Diagnostic>* diags) {
  std::string text, reason;
  if (!read_text_file(path, text, reason)) {
    if (diags != nullptr) {
      Diagnostic d;
      d.file = path;
      d.message = "cannot read the file: " + reason;
      diags->push_back(d);
    }
    return false;
  }
  std::vector<PatternMetadata> m = parse_pattern_metadata(path, text, diags);
  out.insert(out.end(), m.begin(), m.end());
  return true;
}

bool has_tag(const PatternMetadata& m, const std::string& tag) {
  for (const std::string& t : m.tags)
    if (t == tag) return true;
  return false;
}

// The file, the pattern name, the line numbers and the keys in `other` are left out of the object.
std::string metadata_to_json(const PatternMetadata& m) {
  auto text = [](const std::string& t) { return t.empty() ? std::string("null") : json_string(t); };
  auto list = [](const std::vector<std::string>& v) {
    std::string s = "[";
    for (std::size_t i = 0; i < v.size(); ++i) s += (i > 0 ? ", " : "") + json_string(v[i]);
    return s + "]";
  };
  return "{\"description\": " + text(m.description) + ", \"tags\": " + list(m.tags) +
         ", \"author\": " + text(m.author) + ", \"references\": " + list(m.references) +
         ", \"severity\": " + text(m.severity) + ", \"false_positives\": " + text(m.false_positives) +
         ", \"limits\": " + text(m.limits) + ", \"arch\": " + list(m.arch) + "}";
}
