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
  for (unsigned char c : path) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

void keep_shard(std::vector<Target>* targets, uint64_t k, uint64_t n) {
  targets->erase(std::remove_if(targets->begin(), targets->end(),
                                [&](const Target& t) { return path_hash(t.path) % n != k - 1; }),
                 targets->end());
}

bool load_resume_file(const std::string& path, std::unordered_set<std::string>* done, std::string* error) {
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
  const size_t complete = text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1;
  if (complete != text.size() && ::truncate(path.c_str(), static_cast<off_t>(complete)) != 0) {
    *error = std::string("cannot cut its incomplete last line: ") + std::strerror(errno);
    return false;
  }
  static const std::string_view kHead = "{\"type\":\"target\",\"path\":";
  size_t line_start = 0;
  while (line_start < complete) {
    const size_t end = text.find('\n', line_start);
    const std::string_view line(text.data() + line_start, end - line_start);
    if (line.substr(0, kHead.size()) == kHead && line.back() == '}') {
      size_t pos = kHead.size();
      std::string p;
      if (read_json_string(line, &pos, &p)) done->insert(p);
    }
    line_start = end + 1;
  }
  return true;
}
