// Small helpers for the wording of diagnostics: the closest name of a table
// and the reading of a number the way the reader reads it.
#ifndef VORL_PATTERN_CHECK_HINTS_H
#define VORL_PATTERN_CHECK_HINTS_H

#include <cstddef>
#include <string>
#include <vector>

// Levenshtein distance of two texts (bytes).
std::size_t edit_distance(const std::string& a, const std::string& b);

// "did you mean `x`?" for the name of `names` closest to `word` (equal but
// for case, or at most two edits away and less than half the word), or empty.
std::string did_you_mean(const std::string& word, const std::vector<std::string>& names);

// `a`, `b` and `c` (or `a`, `b` or `c`)
std::string quoted_list(const std::vector<std::string>& names, const char* last = "and");

// How the shared number reader takes a text: where the number ends, whether
// it had digits and in which base it was read.
struct NumberText {
  bool digits = false;
  std::size_t end = 0;  // first byte not part of the number
  int base = 10;        // 8, 10 or 16
  bool negative = false;
};

// `base` as read_long takes it: 0 (prefix decides), 10 or 16.
NumberText read_number_text(const std::string& text, int base);

#endif
