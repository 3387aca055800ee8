// Whole-file reading for the checker, and the capture of what the project's
// reader and condition parser write on the process's streams while the
// checker calls them.
#ifndef VORL_PATTERN_CHECK_FILE_TEXT_H
#define VORL_PATTERN_CHECK_FILE_TEXT_H

#include <cstdio>
#include <string>

// The bytes of the file at `path`; false with a reason ("No such file or
// directory", "is a directory") when it cannot be read.
bool read_text_file(const std::string& path, std::string& text, std::string& reason);

// While alive, standard output and standard error (the descriptors, so C
// stdio and everything else) go to a temporary file; take() ends the capture
// and returns what was written. The redirection is process-wide: no other
// thread may write on the streams meanwhile. If the streams cannot be
// redirected, nothing is captured and output goes where it went.
class StreamCapture {
 public:
  StreamCapture();
  ~StreamCapture();
  StreamCapture(const StreamCapture&) = delete;
  StreamCapture& operator=(const StreamCapture&) = delete;
  std::string take();

 private:
  int saved_out_ = -1;
  int saved_err_ = -1;
  std::FILE* file_ = nullptr;
};

#endif
