#include "pattern_check/internal/file_text.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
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

namespace {

struct Lent {
  std::FILE* file = nullptr;
  bool out = false;
};

std::mutex g_lent_mutex;
Lent g_lent[2];

// Nothing of an earlier use may show: the stream's buffer goes with the
// rewind (after its pending output, if any), the bytes with the truncation.
// Most captures stay empty, and truncating even an empty file costs a
// journal update, so an empty file is left alone.
bool empty(std::FILE* f) {
  std::rewind(f);
  struct stat st;
  if (fstat(fileno(f), &st) == 0 && st.st_size == 0) return true;
  return ftruncate(fileno(f), 0) == 0;
}

}  // namespace

ScratchFile::ScratchFile(Use use) : use_(use) {
  {
    std::lock_guard<std::mutex> lock(g_lent_mutex);
    Lent& l = g_lent[use];
    if (!l.out) {
      if (l.file == nullptr) {
        l.file = std::tmpfile();
        // Kept for the process's life, so not handed to programs it starts.
        if (l.file != nullptr) fcntl(fileno(l.file), F_SETFD, FD_CLOEXEC);
      }
      if (l.file != nullptr && empty(l.file)) {
        l.out = true;
        lent_ = true;
        file_ = l.file;
      }
    }
  }
  if (file_ == nullptr) file_ = std::tmpfile();
}

ScratchFile::~ScratchFile() { release(); }

void ScratchFile::release() {
  if (file_ == nullptr) return;
  if (!lent_) {
    std::fclose(file_);
  } else {
    // Emptied when lent again.
    std::lock_guard<std::mutex> lock(g_lent_mutex);
    g_lent[use_].out = false;
  }
  file_ = nullptr;
  lent_ = false;
}

StreamCapture::StreamCapture() {
  std::fflush(stdout);
  std::fflush(stderr);
  std::FILE* file = file_.get();
  if (file == nullptr) return;
  saved_out_ = dup(1);
  saved_err_ = dup(2);
  if (saved_out_ < 0 || saved_err_ < 0 || dup2(fileno(file), 1) < 0 || dup2(fileno(file), 2) < 0) {
    take();
  }
}

StreamCapture::~StreamCapture() { take(); }

std::string StreamCapture::take() {
  std::string text;
  std::FILE* file = file_.get();
  if (file == nullptr) return text;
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
  std::rewind(file);
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, file)) > 0) text.append(buf, n);
  file_.release();
  return text;
}
