#include "cfg/binary_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

BinaryFile::~BinaryFile() { release(); }

void BinaryFile::release() {
  std::vector<uint8_t>().swap(bytes_);
  data_ = nullptr;
  size_ = 0;
}

bool BinaryFile::open(const std::string& path, std::string* error) {
  release();
  // Non-blocking, so that a named pipe is refused instead of waited on.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *error = std::string("cannot open: ") + std::strerror(errno);
    return false;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    *error = std::string("cannot read: ") + std::strerror(errno);
    ::close(fd);
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    *error = "is a directory";
    ::close(fd);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    *error = "not a regular file";
    ::close(fd);
    return false;
  }
  bytes_.resize(static_cast<size_t>(st.st_size));
  size_t got = 0;
  while (got < bytes_.size()) {
    ssize_t n = ::read(fd, bytes_.data() + got, bytes_.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = std::string("cannot read: ") + std::strerror(errno);
      ::close(fd);
      release();
      return false;
    }
    if (n == 0) break;  // the file shrank while we read it
    got += static_cast<size_t>(n);
  }
  bytes_.resize(got);
  ::close(fd);
  data_ = bytes_.data();
  size_ = bytes_.size();
  return true;
}
