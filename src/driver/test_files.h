// The files a run works on, as the command line found them.
#ifndef VORL_DRIVER_TEST_FILES_H
#define VORL_DRIVER_TEST_FILES_H

#include <cstdio>
#include <string>
#include <vector>

// A pattern file stays open from the argument loop until the search stage
// has read it.
struct PatternFile {
  std::string path;  // exactly as typed
  std::FILE* handle = nullptr;
};

// A test file is opened once by the argument loop to report a failure early
// and in argument order, then closed again: a run may name or collect far
// more test files than a process may keep open. The worker opens it again
// when it takes the task.
//
// A test path that is not a regular file (a named pipe, a device) cannot be
// opened twice with the same content, so its first handle is kept in
// `handle` and read by the worker; the search stage closes it at the end.
struct TestFile {
  std::string path;
  std::FILE* handle = nullptr;  // null for a regular file
};

#endif
