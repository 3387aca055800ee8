#include "base/diag.h"

#include <cstdio>

void diag_text(const std::string& text) {
  std::fflush(stdout);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

void diag_line(const std::string& line) {
  std::string s;
  s.reserve(line.size() + 1);
  s += line;
  s += '\n';
  diag_text(s);
}

void out_text(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}
