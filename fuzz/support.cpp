#include "support.h"

#include <cstdlib>

namespace {
std::FILE* g_report = nullptr;
}

void quiet_library_output() {
  if (g_report != nullptr) return;
  g_report = stderr;
  if (std::getenv("VORL_FUZZ_VERBOSE") != nullptr) return;
  std::FILE* null = std::fopen("/dev/null", "w");
  if (null == nullptr) return;
  // glibc's stdout and stderr are plain variables; libFuzzer took its own
  // copy of stderr when it started, so its output is not affected.
  stdout = null;
  stderr = null;
}

std::FILE* report_stream() { return g_report != nullptr ? g_report : stderr; }

void fuzz_check_failed(const char* file, int line, const char* expression) {
  std::fprintf(report_stream(), "%s:%d: fuzz check failed: %s\n", file, line, expression);
  std::fflush(report_stream());
  std::abort();
}

std::FILE* open_input(const uint8_t* data, size_t size) {
  if (size == 0) return nullptr;
  // Opened for reading only: the buffer is never written.
  return fmemopen(const_cast<uint8_t*>(data), size, "rb");
}
