/*
 * Carries one file through the whole conversion: map it, load its image, check that the
 * disassembler starts, then write the graph. The mapped file and the image are locals of
 * convert_binary, so the region pointers into the mapping stay valid until the graph is written.
 */
#include "cfg/convert.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cfg/binary_file.h"
#include "cfg/binary_image.h"
#include "cfg/disassembler.h"
#include "cfg/dot_writer.h"

bool looks_like_binary(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  unsigned char head[4] = {0, 0, 0, 0};
  size_t n = std::fread(head, 1, 4, f);
  std::fclose(f);
  // The literal is split because E is a hex digit and would otherwise be read as part of the \x
  // escape.
  if (n == 4 && std::memcmp(head, "\x7f" "ELF", 4) == 0) return true;
  return n >= 2 && head[0] == 'M' && head[1] == 'Z';
}

std::string base_name(const std::string& path) {
  size_t end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;
  // For "a/b/" the trailing slash is already skipped, so end is 3, the slash found is at 1 and the
  // result is "b". For "/" begin reaches end, and the slash itself is returned.
  size_t slash = path.rfind('/', end - 1);
  size_t begin = slash == std::string::npos ? 0 : slash + 1;
  if (begin >= end) return path.substr(0, end);
  return path.substr(begin, end - begin);
}

bool convert_binary(const std::string& path, const std::string& out_path,
                    const GraphOptions& options, GraphCounts* counts,
                    std::vector<std::string>* warnings, std::string* error) {
  BinaryFile file;
  if (!file.open(path, error)) return false;
  BinaryImage image;
  if (!load_binary_image(file.data(), file.size(), &image, error)) return false;
  *warnings = image.warnings;
  // Tested before any output is opened, because a false from write_graph is reported below as a
  // write error.
  if (!Disassembler(image.arch).ready()) {
    *error = "cannot start the disassembler";
    return false;
  }
  std::string title = base_name(path);
  std::string name = graph_name_for(title);
  if (out_path == "-") {
    if (!write_graph(stdout, title, name, image, options, counts)) {
      *error = std::string("cannot write the graph to standard output: ") + std::strerror(errno);
      return false;
    }
    return true;
  }
  std::string part = out_path + ".part";
  std::FILE* out = std::fopen(part.c_str(), "wb");
  if (out == nullptr) {
    *error = "cannot write " + out_path + ": " + std::strerror(errno);
    return false;
  }
  bool ok = write_graph(out, title, name, image, options, counts);
  // Saved at once, since fclose and remove may change errno.
  int saved = errno;
  // Closing can reveal a write error that buffering had hidden, so the rename waits for it; an
  // earlier failure keeps its own errno.
  if (std::fclose(out) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  if (ok && std::rename(part.c_str(), out_path.c_str()) != 0) {
    ok = false;
    saved = errno;
  }
  if (!ok) {
    std::remove(part.c_str());
    *error = "cannot write " + out_path + ": " + std::strerror(saved);
    return false;
  }
  return true;
}
