// NodeText: a text field of a NodeInfo record, one pointer wide.
//
// Test graphs hold millions of records whose texts (instructions, opcodes,
// operands) repeat endlessly, so a record holds no text of its own: a
// NodeText points at characters kept elsewhere, preceded by their length.
// Graph readers keep the characters in their graph (one store per graph,
// equal texts stored once), so the texts live exactly as long as the graph.
// A record made by hand (tools, tests) may assign any text: it is copied into
// a store of the process that is never given back.
//
// A NodeText reads like a std::string_view and converts to one; it is
// trivially copyable, and copies share the characters. Reading is
// thread-safe; assigning by hand is too (the process store is locked).
#ifndef VORL_NODE_INFO_NODE_TEXT_H
#define VORL_NODE_INFO_NODE_TEXT_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <string>
#include <string_view>

class NodeText {
 public:
  NodeText() = default;
  // Copies `text` into the process store (see above).
  NodeText& operator=(std::string_view text);
  NodeText& operator=(const char* text) { return *this = std::string_view(text); }
  NodeText& operator=(const std::string& text) { return *this = std::string_view(text); }
  // The text with `more` appended, kept the same way.
  NodeText& operator+=(std::string_view more) { return *this = str().append(more); }
  NodeText& operator+=(char c) { return *this = str().append(1, c); }

  // The text whose characters start at `chars`, which a store wrote right
  // after their length (see store).
  static NodeText at(const char* chars) {
    NodeText t;
    t.p_ = chars;
    return t;
  }
  // The bytes a store needs for a text of `n` characters, and where it
  // writes them: the length in one byte, or for 255 characters and more the
  // byte 255 after the length in four bytes, then the characters. Returns
  // the text. Texts are at most 2^32 - 1 bytes long.
  static constexpr std::size_t stored_size(std::size_t n) { return (n < kLong ? 1 : 5) + n; }
  static NodeText store(char* at, std::string_view text) {
    const auto n = static_cast<uint32_t>(text.size());
    if (n < kLong) {
      *at++ = static_cast<char>(n);
    } else {
      std::memcpy(at, &n, sizeof n);
      at[sizeof n] = static_cast<char>(kLong);
      at += sizeof n + 1;
    }
    if (n != 0) std::memcpy(at, text.data(), n);
    return NodeText::at(at);
  }

  std::size_t size() const {
    if (p_ == nullptr) return 0;
    const auto b = static_cast<unsigned char>(p_[-1]);
    if (b < kLong) return b;
    uint32_t n;
    std::memcpy(&n, p_ - 1 - sizeof n, sizeof n);
    return n;
  }
  std::size_t length() const { return size(); }
  bool empty() const { return size() == 0; }
  const char* data() const { return p_ != nullptr ? p_ : ""; }
  const char* begin() const { return data(); }
  const char* end() const { return data() + size(); }
  char operator[](std::size_t i) const { return p_[i]; }
  std::string_view view() const { return std::string_view(data(), size()); }
  operator std::string_view() const { return view(); }
  // Where a std::string is asked for (a copy).
  operator std::string() const { return str(); }
  std::string str() const { return std::string(view()); }

 private:
  static constexpr unsigned kLong = 255;
  const char* p_ = nullptr;  // null: the empty text
};

inline bool operator==(const NodeText& a, const NodeText& b) { return a.view() == b.view(); }
inline bool operator==(const NodeText& a, std::string_view b) { return a.view() == b; }
inline bool operator==(std::string_view a, const NodeText& b) { return a == b.view(); }
inline bool operator!=(const NodeText& a, const NodeText& b) { return !(a == b); }
inline bool operator!=(const NodeText& a, std::string_view b) { return !(a == b); }
inline bool operator!=(std::string_view a, const NodeText& b) { return !(a == b); }
inline bool operator<(const NodeText& a, const NodeText& b) { return a.view() < b.view(); }

inline std::string operator+(const NodeText& a, const NodeText& b) { return a.str() + b.str(); }
inline std::string operator+(const std::string& a, const NodeText& b) { return a + std::string(b.view()); }
inline std::string operator+(const char* a, const NodeText& b) { return a + std::string(b.view()); }
inline std::string operator+(const NodeText& a, const std::string& b) { return std::string(a.view()) + b; }
inline std::string operator+(const NodeText& a, const char* b) { return std::string(a.view()) + b; }

// For test frameworks that print values.
std::ostream& operator<<(std::ostream& out, const NodeText& t);

#endif
