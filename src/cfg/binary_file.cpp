#include "cfg/binary_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

BinaryFile::~BinaryFile() { release(); }

void BinaryFile::release() {
  if (mapped_) ::munmap(const_cast<uint8_t*>(data_), static_cast<size_t>(size_));
  mapped_ = false;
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
  if (st.st_size == 0) {
    ::close(fd);
    return true;
  }
  // Mapped, not read: only the pages the readers and the disassembler touch
  // (headers, tables, code) are ever loaded, whatever the file's size.
  void* p = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
  int saved = errno;
  ::close(fd);
  if (p == MAP_FAILED) {
    *error = std::string("cannot read: ") + std::strerror(saved);
    return false;
  }
  data_ = static_cast<const uint8_t*>(p);
  size_ = static_cast<uint64_t>(st.st_size);
  mapped_ = true;
  return true;
}
