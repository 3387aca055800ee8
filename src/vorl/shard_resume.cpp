#include "vorl/shard_resume.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "results/json_text.h"

uint64_t path_hash(const std::string& path) {
  uint64_t h = 14695981039346656037ull;
  // The bytes must be unsigned: a negative char would be sign-extended and flip the upper bits of
  // the hash, giving other shards where char is signed. The product wraps modulo 2^64 by design.
  for (unsigned char c : path) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

// Needs n > 0 and k from 1 to n. With n = 4, a hash that leaves remainder 2 belongs to shard 3.
void keep_shard(std::vector<Target>* targets, uint64_t k, uint64_t n) {
  targets->erase(std::remove_if(targets->begin(), targets->end(),
                                [&](const Target& t) { return path_hash(t.path) % n != k - 1; }),
                 targets->end());
}

namespace {

// The number after `"key":` in a record line written by this program; the
// record's own keys come before any text of its matches.
uint64_t number_after(std::string_view line, std::string_view key) {
  // A path cannot fake a key: quotes inside a JSON string are escaped, so the closing quote and
  // colon of the key never match there. An absent key counts as 0.
  const size_t at = line.find(key);
  if (at == std::string_view::npos) return 0;
  uint64_t v = 0;
  for (size_t i = at + key.size(); i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i)
    v = v * 10 + static_cast<uint64_t>(line[i] - '0');
  return v;
}

// The bytes written in hexadecimal from `at` up to the closing quote.
bool read_hex_bytes(std::string_view line, size_t at, std::string* out) {
  out->clear();
  auto digit = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1; };
  for (size_t i = at; i < line.size(); i += 2) {
    if (line[i] == '"') return true;
    if (i + 1 >= line.size() || digit(line[i]) < 0 || digit(line[i + 1]) < 0) return false;
    out->push_back(static_cast<char>(digit(line[i]) * 16 + digit(line[i + 1])));
  }
  return false;
}

}  // namespace

bool load_resume_file(const std::string& path, std::unordered_set<std::string>* done, ScanSummary* prior,
                      std::string* error) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    if (errno == ENOENT) return true;
    *error = std::strerror(errno);
    return false;
  }
  std::string text;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) {
    *error = "read error";
    return false;
  }
  static const std::string_view kHead = "{\"type\":\"target\",\"path\":";
  std::string kept;
  bool dropped = false;
  size_t line_start = 0;
  while (line_start < text.size()) {
    const size_t end = text.find('\n', line_start);
    if (end == std::string::npos) {
      dropped = true;  // cut off by a kill
      break;
    }
    const std::string_view line(text.data() + line_start, end - line_start);
    line_start = end + 1;
    std::string p;
    size_t pos = kHead.size();
    if (line.substr(0, kHead.size()) != kHead || line.back() != '}' || !read_json_string(line, &pos, &p)) {
      dropped = true;
      continue;
    }
    static const std::string_view kBytes = ",\"path_bytes\":\"";
    if (line.substr(pos, kBytes.size()) == kBytes && !read_hex_bytes(line, pos + kBytes.size(), &p)) {
      dropped = true;
      continue;
    }
    if (!done->insert(p).second) continue;
    kept.append(line.data(), line.size());
    kept += '\n';
    ++prior->targets;
    if (line.find("\"status\":\"scanned\"") != std::string_view::npos) ++prior->scanned;
    else if (line.find("\"status\":\"skipped\"") != std::string_view::npos) ++prior->skipped;
    else ++prior->failed;
    prior->matches += number_after(line, "\"matches_total\":");
    prior->instructions += number_after(line, "\"instructions\":");
  }
  if (!dropped && kept.size() == text.size()) return true;
  const std::string temp = path + ".resume-tmp";
  std::FILE* out = std::fopen(temp.c_str(), "wb");
  if (out == nullptr || std::fwrite(kept.data(), 1, kept.size(), out) != kept.size() || std::fflush(out) != 0 ||
      ::fsync(fileno(out)) != 0) {
    *error = std::string("cannot rewrite it: ") + std::strerror(errno);
    if (out != nullptr) std::fclose(out);
    std::remove(temp.c_str());
    return false;
  }
  std::fclose(out);
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    *error = std::string("cannot rewrite it: ") + std::strerror(errno);
    std::remove(temp.c_str());
    return false;
  }
  return true;
}
