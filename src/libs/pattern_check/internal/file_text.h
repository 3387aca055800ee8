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

// A temporary file, empty when had, for a text the reader must take from a
// file or for a capture. The process keeps one file of each use open and
// lends it out again and again: a temporary file created per use cost the
// checker more than the reading it served. When that one is out (a nested
// or concurrent use), a file of its own is created and closed again. get()
// is null when no temporary file could be had.
class ScratchFile {
 public:
  enum Use { kText = 0, kCapture = 1 };
  explicit ScratchFile(Use use);
  ~ScratchFile();
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;
  std::FILE* get() const { return file_; }
  // Gives the file back (emptied) or closes it; get() is null afterwards.
  void release();

 private:
  std::FILE* file_ = nullptr;
  bool lent_ = false;
  Use use_;
};

// While alive, standard output and standard error (the descriptors, so C
// stdio and everything else) go to a scratch file; take() ends the capture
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
  ScratchFile file_{ScratchFile::kCapture};
};

#endif
