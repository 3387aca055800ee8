// What the DOT scanner and the grammar share, and a token dump for tests.
//
// The scanner never copies token texts: a TOKEN_ID or TOKEN_IDV value is a
// pointer to the token's first byte in the reader's text buffer, which lives
// until the parse is over. The token's end follows from its first byte: a
// quoted token runs to the next '"', a bare one over the bare characters.
// Grammar actions turn these views into owned texts only where a record keeps
// them (node identifiers, attribute names and values, graph names).
#ifndef VORL_DOTPARSER_DOT_SCAN_H
#define VORL_DOTPARSER_DOT_SCAN_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The scanner's input: the text up to its first NUL byte, fed to the scanner
// in chunks, and the position of the scanner's current match in it.
struct DotScanInput {
  const char* text = nullptr;
  std::size_t len = 0;
  std::size_t fed = 0;  // bytes handed to the scanner so far
  std::size_t pos = 0;  // end of the last match
  std::size_t refills = 0;  // times the scanner asked for more text
  // Just after the last "{" scanned. Every digraph name stands before its
  // brace, so no token the parser may still look at lies between here and
  // the statement it is reducing.
  std::size_t body_start = 0;
};

// True for the characters of unquoted identifiers.
inline bool dot_bare_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '.' || c == '*' || c == '+' || c == '?';
}

// The whole token that starts at `p` (quotes included).
inline std::string_view dot_token_view(const char* p) {
  const char* e = p;
  if (*e == '"') {
    ++e;
    while (*e != '"') ++e;
    ++e;
  } else {
    while (dot_bare_char(*e)) ++e;
  }
  return std::string_view(p, static_cast<std::size_t>(e - p));
}

// One token as the grammar sees it: its kind's name (e.g. "TOKEN_ID") and,
// for the two identifier kinds, its text.
struct DotTokenDump {
  std::string kind;
  std::string text;
  bool operator==(const DotTokenDump& o) const { return kind == o.kind && text == o.text; }
};

// Scans `text` (up to its first NUL byte, or `len` bytes) to the end; the
// number of refills the scanner asked for goes to `refills` when given.
std::vector<DotTokenDump> dot_scan_all(const char* text, std::size_t len,
                                       std::size_t* refills = nullptr);

#endif
