/*
 * Points descriptors 1 and 2 at temporary files while a callback runs, restores them from saved
 * duplicates, then reads each file back from its start.
 */
#include "capture.h"

#include <unistd.h>

#include <cstdio>

namespace {

std::string slurp(std::FILE* f) {
  std::string s;
  std::rewind(f);
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) s.append(buf, n);
  return s;
}

}  // namespace

Captured capture(const std::function<void()>& body) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  const int saved_out = dup(1);
  const int saved_err = dup(2);
  dup2(fileno(out), 1);
  dup2(fileno(err), 2);
  body();
  // Without this flush, text still buffered by stdio would reach the restored descriptors instead.
  std::fflush(stdout);
  std::fflush(stderr);
  dup2(saved_out, 1);
  dup2(saved_err, 2);
  close(saved_out);
  close(saved_err);
  Captured c{slurp(out), slurp(err)};
  std::fclose(out);
  std::fclose(err);
  return c;
}
