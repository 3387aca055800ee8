/*
 * Reads a whole file into a string, and diverts descriptors 1 and 2 to a temporary file until
 * take() puts them back and returns the bytes. The constructor and take() both flush the C streams
 * before switching descriptors, so buffered text lands on the side where it was written.
 */
#include "pattern_check/internal/file_text.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

bool read_text_file(const std::string& path, std::string& text, std::string& reason) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    reason = std::strerror(errno);
    return false;
  }
  // A directory can be opened for reading on Linux and fail only at the first read, so it is
  // turned away by name here.
  if (S_ISDIR(st.st_mode)) {
    reason = "is a directory";
    return false;
  }
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    reason = std::strerror(errno);
    return false;
  }
  text.clear();
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  const bool failed = std::ferror(f) != 0;
  // Saved before fclose, which may change errno.
  const int err = errno;
  std::fclose(f);
  if (failed) {
    reason = std::strerror(err);
    return false;
  }
  return true;
}

StreamCapture::StreamCapture() {
  std::fflush(stdout);
  std::fflush(stderr);
  file_ = std::tmpfile();
  if (file_ == nullptr) return;
  saved_out_ = dup(1);
  saved_err_ = dup(2);
  // A partial redirection is undone at once, since take() restores whichever descriptors were
  // saved.
  if (saved_out_ < 0 || saved_err_ < 0 || dup2(fileno(file_), 1) < 0 || dup2(fileno(file_), 2) < 0) {
    take();
  }
}

StreamCapture::~StreamCapture() { take(); }

std::string StreamCapture::take() {
  std::string text;
  if (file_ == nullptr) return text;
  std::fflush(stdout);
  std::fflush(stderr);
  if (saved_out_ >= 0) {
    dup2(saved_out_, 1);
    close(saved_out_);
  }
  if (saved_err_ >= 0) {
    dup2(saved_err_, 2);
    close(saved_err_);
  }
  saved_out_ = saved_err_ = -1;
  std::rewind(file_);
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, file_)) > 0) text.append(buf, n);
  std::fclose(file_);
  // A null file_ marks the capture as over, so the destructor does nothing after an explicit
  // take().
  file_ = nullptr;
  return text;
}
