#include "base/diag.h"

#include <cstdio>

namespace {

thread_local uint64_t messages = 0;
thread_local bool output_to_stderr = false;
thread_local std::string* held = nullptr;

void write_stderr(const std::string& text) {
  std::fflush(stdout);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

uint64_t messages_written_by_this_thread() { return messages; }

void set_output_to_stderr_on_this_thread(bool on) { output_to_stderr = on; }

void hold_diagnostics_on_this_thread(std::string* into) { held = into; }

void diag_text(const std::string& text) {
  ++messages;
  if (held != nullptr) {
    *held += text;
    return;
  }
  write_stderr(text);
}

void diag_line(const std::string& line) {
  ++messages;
  if (held != nullptr) {
    *held += line;
    *held += '\n';
    return;
  }
  std::string s;
  s.reserve(line.size() + 1);
  s += line;
  s += '\n';
  write_stderr(s);
}

void out_text(const std::string& text) {
  ++messages;
  if (output_to_stderr) {
    write_stderr(text);
    return;
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}
