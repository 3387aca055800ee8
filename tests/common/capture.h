// Standard output and standard error of a piece of test code, captured at
// the file descriptors, so C stdio, direct writes and child processes that
// inherit them are all caught. Every test program links it through the common
// test main; a capture is not reentrant and belongs to one thread.
#ifndef VORL_TESTS_COMMON_CAPTURE_H
#define VORL_TESTS_COMMON_CAPTURE_H

#include <functional>
#include <string>
#include <utility>

struct Captured {
  std::string out;
  std::string err;
};

// Runs `body` with descriptors 1 and 2 sent to temporary files and returns
// what it wrote on each.
Captured capture(const std::function<void()>& body);

// What `body` wrote on standard error.
inline std::string stderr_of(const std::function<void()>& body) { return capture(body).err; }

#endif
