/*
 * Makes arbitrary bytes displayable in two steps. printable_utf8 walks the input with utf8_length
 * and spells out what it refuses; escape_markup and dot_quoted then add the escapes of their
 * target format. The order matters, because the second step goes byte by byte and relies on valid
 * UTF-8, where no byte of a multi-byte character equals an ASCII markup character.
 */
#include "render/text_escape.h"

namespace {

// Length of the valid UTF-8 sequence starting at text[i] (1..4), or 0.
size_t utf8_length(std::string_view text, size_t i) {
  unsigned char c = static_cast<unsigned char>(text[i]);
  size_t n;
  uint32_t cp;
  // Control characters pass as length 1 too; printable_utf8 filters them itself.
  if (c < 0x80) return 1;
  // 0xc0 and 0xc1 are left out because they could start only overlong forms.
  if (c >= 0xc2 && c <= 0xdf) {
    n = 2;
    cp = c & 0x1f;
  } else if (c >= 0xe0 && c <= 0xef) {
    n = 3;
    cp = c & 0x0f;
  } else if (c >= 0xf0 && c <= 0xf4) {
    n = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is refused before its missing bytes are read.
  if (i + n > text.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    unsigned char d = static_cast<unsigned char>(text[i + k]);
    if ((d & 0xc0) != 0x80) return 0;
    cp = (cp << 6) | (d & 0x3f);
  }
  // Overlong forms, surrogates and values past the last code point are
  // refused by browsers and by Graphviz alike.
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10ffff))) return 0;
  if (cp >= 0xd800 && cp <= 0xdfff) return 0;
  // C1 controls.
  if (cp >= 0x80 && cp <= 0x9f) return 0;
  return n;
}

void put_byte_escape(std::string* out, unsigned char c) {
  static const char digits[] = "0123456789abcdef";
  *out += "\\x";
  *out += digits[c >> 4];
  *out += digits[c & 15];
}

}  // namespace

std::string printable_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    size_t n = utf8_length(text, i);
    // Just one byte is consumed on failure, so the bytes after it get their own chance: 0xe2
    // followed by "A" becomes "\xe2A".
    if (n == 0 || c < 0x20 || c == 0x7f) {
      put_byte_escape(&out, c);
      ++i;
    } else {
      out.append(text.substr(i, n));
      i += n;
    }
  }
  return out;
}

namespace {

// Markup escaping shared by Graphviz's HTML-like labels and HTML proper;
// only HTML attribute values written with either quote need the apostrophe.
std::string escape_markup(std::string_view text, bool apostrophe) {
  std::string p = printable_utf8(text);
  std::string out;
  out.reserve(p.size());
  for (char c : p) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'':
        if (apostrophe) {
          out += "&#39;";
          break;
        }
        out += c;
        break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

std::string dot_html_text(std::string_view text) { return escape_markup(text, false); }

std::string dot_quoted(std::string_view text) {
  std::string p = printable_utf8(text);
  std::string out;
  out.reserve(p.size());
  for (char c : p) {
    // Backslashes added by printable_utf8 are doubled as well, so an escaped byte is shown as
    // "\xNN" and not read as a DOT escape.
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out;
}

std::string html_text(std::string_view text) { return escape_markup(text, true); }

std::string hex_address(uint64_t value) {
  static const char digits[] = "0123456789abcdef";
  char buf[16];
  int n = 0;
  // Digits come out lowest first and are reversed below. The body runs at least once, so 0 gives
  // "0x0", and 64 bits need at most the 16 digits buf holds.
  do {
    buf[n++] = digits[value & 15];
    value >>= 4;
  } while (value != 0);
  std::string out = "0x";
  while (n > 0) out += buf[--n];
  return out;
}
