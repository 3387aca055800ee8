#include "vorl/graph_functions.h"

#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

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

void take_line(std::string_view line, const std::unordered_set<uint64_t>& wanted, FunctionIndex* index) {
  if (line.find("function") == std::string_view::npos) return;
  LineAttributes a;
  if (!parse_line(line, &a)) return;
  const uint64_t address = read_address(std::string(a.address), 0);
  if (wanted.count(address) == 0 || a.function.empty()) return;
  index->add_exact(address, std::string(a.function), a.has_offset,
                   a.has_offset ? read_address(std::string(a.offset), 0) : 0);
}

}  // namespace

bool read_graph_functions(const std::string& path, const std::unordered_set<uint64_t>& wanted,
                          FunctionIndex* index) {
  std::FILE* f = open_regular_file(path);
  if (f == nullptr) return false;
  std::string carry;
  std::vector<char> buf(1 << 20);
  size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), f)) > 0) {
    std::string_view chunk(buf.data(), n);
    size_t start = 0;
    for (;;) {
      const void* hit = std::memchr(chunk.data() + start, '\n', chunk.size() - start);
      if (hit == nullptr) break;
      const size_t end = static_cast<size_t>(static_cast<const char*>(hit) - chunk.data());
      if (!carry.empty()) {
        carry.append(chunk.data() + start, end - start);
        take_line(carry, wanted, index);
        carry.clear();
      } else {
        take_line(chunk.substr(start, end - start), wanted, index);
      }
      start = end + 1;
    }
    carry.append(chunk.data() + start, chunk.size() - start);
  }
  const bool ok = std::ferror(f) == 0;
  std::fclose(f);
  if (!carry.empty()) take_line(carry, wanted, index);
  index->finish();
  return ok;
}
