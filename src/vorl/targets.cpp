/*
 * Turns paths into scan targets by walking directories and sorting files into graphs and binaries
 * by name and leading bytes. A path that is not a directory passes through unopened as kUnknown,
 * while files met in a walk are classified at once and dropped when neither kind fits. Failures
 * come back as a kError target, a null stream or false.
 */
#include "vorl/targets.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

bool has_graph_extension(const std::string& path) {
  static const std::string kExt = ".vorlcfg";
  const size_t slash = path.rfind('/');
  const size_t name_start = slash == std::string::npos ? 0 : slash + 1;
  // The length test comes first because for "a" the position 1 - 8 would wrap and compare would
  // throw. A name that is nothing but the extension passes, as 8 >= 8.
  return path.size() - name_start >= kExt.size() &&
         path.compare(path.size() - kExt.size(), kExt.size(), kExt) == 0;
}

bool has_binary_magic(const unsigned char* b, std::size_t size) {
  if (size >= 4 && b[0] == 0x7f && b[1] == 'E' && b[2] == 'L' && b[3] == 'F') return true;
  return size >= 2 && b[0] == 'M' && b[1] == 'Z';
}

std::FILE* open_regular_file(const std::string& path) {
  // Without O_NONBLOCK, opening a named pipe would wait for a writer. The type is then checked on
  // the descriptor, so the file checked is the file read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = EINVAL;
    return nullptr;
  }
  // Reads of a regular file never wait; blocking mode is as good.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::FILE* f = ::fdopen(fd, "rb");
  if (f == nullptr) ::close(fd);
  return f;
}

TargetKind kind_of_file(const std::string& path) {
  if (has_graph_extension(path)) return TargetKind::kGraph;
  std::FILE* f = open_regular_file(path);
  if (f == nullptr) return TargetKind::kUnknown;
  unsigned char head[4];
  const size_t n = std::fread(head, 1, sizeof head, f);
  std::fclose(f);
  return has_binary_magic(head, n) ? TargetKind::kBinary : TargetKind::kUnknown;
}

namespace {

std::string join(const std::string& dir, const std::string& name) {
  if (!dir.empty() && dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

void walk(const std::string& dir, std::vector<Target>* out) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  std::vector<std::string> names;
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) names.push_back(it->path().filename().string());
  // A listing that breaks off halfway gives this one error entry; the names gathered so far are
  // dropped.
  if (ec) {
    out->push_back({dir, TargetKind::kError, "cannot list the directory: " + ec.message()});
    return;
  }
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const std::string path = join(dir, name);
    std::error_code kind_ec;
    // Links are not followed here, so a linked directory fails the test below and is then skipped
    // as no regular file.
    const fs::file_status own = fs::symlink_status(path, kind_ec);
    if (kind_ec) continue;  // gone since it was listed
    if (fs::is_directory(own)) {
      walk(path, out);
      continue;
    }
    // A link to a file is taken as the file; a link to a directory is not
    // entered, so a walk always ends.
    const fs::file_status target = fs::status(path, kind_ec);
    if (kind_ec || !fs::is_regular_file(target)) continue;
    const TargetKind kind = kind_of_file(path);
    if (kind != TargetKind::kUnknown) out->push_back({path, kind, std::string()});
  }
}

}  // namespace

void expand_target(const std::string& path, std::vector<Target>* out) {
  std::error_code ec;
  // Unlike in the walk, a link to a directory is followed here. A missing path falls through as
  // kUnknown.
  if (fs::is_directory(fs::status(path, ec)) && !ec) {
    walk(path, out);
    return;
  }
  out->push_back({path, TargetKind::kUnknown, std::string()});
}

bool read_scan_list(const std::string& path, std::vector<std::string>* lines, std::string* error) {
  std::FILE* f = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    *error = std::strerror(errno);
    return false;
  }
  std::string line;
  char buf[65536];
  size_t n;
  // Runs at each line feed and once after the last read, for a final line that has none.
  auto take = [&]() {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines->push_back(line);
    line.clear();
  };
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
    for (size_t i = 0; i < n; ++i) {
      if (buf[i] == '\n')
        take();
      else
        line += buf[i];
    }
  }
  // Asked before fclose, which ends the use of f. Lines read before an error stay in *lines.
  const bool failed = std::ferror(f) != 0;
  if (f != stdin) std::fclose(f);
  if (failed) {
    *error = "read error";
    return false;
  }
  take();
  return true;
}
