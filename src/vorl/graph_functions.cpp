#include "vorl/graph_functions.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

#include "base/read_long.h"
#include "vorl/targets.h"

namespace {

// One attribute list "[a=b, c="d e"]" of a node statement line.
struct LineAttributes {
  std::string_view function, offset, address;
  bool has_function = false, has_offset = false, has_address = false;
};

std::string_view unquote(std::string_view v) {
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') return v.substr(1, v.size() - 2);
  return v;
}

// Quoted texts of the dialect hold no quote and no line feed, so quotes
// toggle and a statement is a line.
bool parse_line(std::string_view line, LineAttributes* out) {
  size_t i = 0;
  bool quoted = false;
  size_t open = std::string_view::npos;
  for (; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    if (c == '-' && i + 1 < line.size() && line[i + 1] == '>') return false;  // an edge
    if (c == '[') {
      open = i;
      break;
    }
  }
  if (open == std::string_view::npos) return false;
  i = open + 1;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == ',' || line[i] == ';' || line[i] == '\t')) ++i;
    if (i >= line.size() || line[i] == ']') break;
    const size_t name_start = i;
    while (i < line.size() && line[i] != '=' && line[i] != ' ' && line[i] != ']' && line[i] != ',') ++i;
    const std::string_view name = line.substr(name_start, i - name_start);
    while (i < line.size() && line[i] == ' ') ++i;
    if (i >= line.size() || line[i] != '=') continue;
    ++i;
    while (i < line.size() && line[i] == ' ') ++i;
    const size_t value_start = i;
    if (i < line.size() && line[i] == '"') {
      ++i;
      while (i < line.size() && line[i] != '"') ++i;
      if (i < line.size()) ++i;
    } else {
      while (i < line.size() && line[i] != ',' && line[i] != ' ' && line[i] != ']' && line[i] != ';') ++i;
    }
    const std::string_view value = unquote(line.substr(value_start, i - value_start));
    if (name == "function") {
      out->function = value;
      out->has_function = true;
    } else if (name == "offset") {
      out->offset = value;
      out->has_offset = true;
    } else if (name == "address") {
      out->address = value;
      out->has_address = true;
    }
  }
  return out->has_function && out->has_address;
}

// The reader's comment: "//" at the start of a line, after spaces only.
bool is_comment(std::string_view line) {
  const size_t i = line.find_first_not_of(' ');
  return i != std::string_view::npos && line.compare(i, 2, "//") == 0;
}

// The length of the line up to the '}' that closes the first digraph (a
// '}' outside quotes), or npos when it has none.
size_t graph_end(std::string_view line) {
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '"') quoted = !quoted;
    if (!quoted && line[i] == '}') return i;
  }
  return std::string_view::npos;
}

// Takes the node statement of one line; true once the first digraph has
// ended, since the reader reads no further (the scan matched that graph).
bool take_line(std::string_view line, const std::unordered_set<uint64_t>& wanted, FunctionIndex* index) {
  if (is_comment(line)) return false;
  const size_t end = graph_end(line);
  const bool last = end != std::string_view::npos;
  if (last) line = line.substr(0, end);
  if (line.find("function") == std::string_view::npos) return last;
  LineAttributes a;
  if (!parse_line(line, &a)) return last;
  const uint64_t address = read_address(std::string(a.address), 0);
  if (wanted.count(address) == 0 || a.function.empty()) return last;
  index->add_exact(address, std::string(a.function), a.has_offset,
                   a.has_offset ? read_address(std::string(a.offset), 0) : 0);
  return last;
}

}  // namespace

bool read_graph_functions(const std::string& path, const std::unordered_set<uint64_t>& wanted,
                          FunctionIndex* index) {
  std::FILE* f = open_regular_file(path);
  if (f == nullptr) return false;
  std::string carry;
  // Pieces of 1 MB, or one of the file's size (and a byte, for the read that
  // finds its end): a full piece for a small file cost more than the reading.
  size_t size = size_t{1} << 20;
  struct stat st;
  if (::fstat(fileno(f), &st) == 0 && st.st_size >= 0 && static_cast<uint64_t>(st.st_size) < size)
    size = static_cast<size_t>(st.st_size) + 1;
  const std::unique_ptr<char[]> buf(new char[size]);
  size_t n;
  bool ended = false, at_nul = false;
  while (!ended && !at_nul && (n = std::fread(buf.get(), 1, size, f)) > 0) {
    std::string_view chunk(buf.get(), n);
    // The reader's text ends at its first NUL byte.
    if (const void* nul = std::memchr(chunk.data(), '\0', chunk.size())) {
      chunk = chunk.substr(0, static_cast<size_t>(static_cast<const char*>(nul) - chunk.data()));
      at_nul = true;
    }
    size_t start = 0;
    for (;;) {
      const void* hit = std::memchr(chunk.data() + start, '\n', chunk.size() - start);
      if (hit == nullptr) break;
      const size_t end = static_cast<size_t>(static_cast<const char*>(hit) - chunk.data());
      bool last;
      if (!carry.empty()) {
        carry.append(chunk.data() + start, end - start);
        last = take_line(carry, wanted, index);
        carry.clear();
      } else {
        last = take_line(chunk.substr(start, end - start), wanted, index);
      }
      start = end + 1;
      if (last) {
        ended = true;
        break;
      }
    }
    if (!ended) carry.append(chunk.data() + start, chunk.size() - start);
  }
  const bool ok = std::ferror(f) == 0;
  std::fclose(f);
  if (!ended && !carry.empty()) take_line(carry, wanted, index);
  index->finish();
  return ok;
}
