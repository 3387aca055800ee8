// The bytes of a binary file, held for as long as the images made from them.
#ifndef VORL_CFG_BINARY_FILE_H
#define VORL_CFG_BINARY_FILE_H

#include <cstddef>
#include <cstdint>
#include <string>

// Owns the contents of one regular file, mapped read-only. Not copyable;
// images made from data() point into it and must not outlive it. A file
// shortened by another process while it is mapped ends the process with
// SIGBUS when the lost pages are touched; files being written are not
// binaries to convert.
class BinaryFile {
 public:
  BinaryFile() = default;
  ~BinaryFile();
  BinaryFile(const BinaryFile&) = delete;
  BinaryFile& operator=(const BinaryFile&) = delete;

  // Opens the regular file at `path`; false with a one-line reason (without
  // the path) in `error`. Named pipes and devices are refused, not waited on.
  bool open(const std::string& path, std::string* error);

  const uint8_t* data() const { return data_; }
  uint64_t size() const { return size_; }

 private:
  void release();
  bool mapped_ = false;
  const uint8_t* data_ = nullptr;
  uint64_t size_ = 0;
};

#endif
