/*
 * Supplies the wording helpers for diagnostics: did_you_mean ranks lower-cased names by
 * edit_distance, quoted_list joins names into a phrase, and read_number_text finds the extent and
 * base of a number without computing its value.
 */
#include "pattern_check/internal/hints.h"

#include <algorithm>
#include <cctype>

std::size_t edit_distance(const std::string& a, const std::string& b) {
  // One row of the distance table, updated in place. Before pass i, row[j] is the distance from
  // the first i - 1 bytes of `a` to the first j of `b`; diag keeps the upper-left value that the
  // update overwrites.
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diag = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diag = up;
    }
  }
  return row[b.size()];
}

namespace {

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

std::string did_you_mean(const std::string& word, const std::vector<std::string>& names) {
  const std::string lw = lower(word);
  std::string best;
  // Starting at 3 admits at most two edits, and the strict comparison keeps the earliest of
  // equally close names. With the length test below, a four-letter word may be one edit off, a
  // five-letter word two.
  std::size_t best_d = 3;
  for (const std::string& n : names) {
    const std::size_t d = lower(n) == lw ? 0 : edit_distance(lw, lower(n));
    if (d < best_d && d * 2 < std::max<std::size_t>(word.size(), 2)) {
      best = n;
      best_d = d;
    }
  }
  return best.empty() ? "" : "did you mean `" + best + "`?";
}

std::string quoted_list(const std::vector<std::string>& names, const char* last) {
  std::string s;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) s += i + 1 == names.size() ? std::string(" ") + last + " " : std::string(", ");
    s += "`" + names[i] + "`";
  }
  return s;
}

NumberText read_number_text(const std::string& t, int base) {
  NumberText r;
  std::size_t i = 0;
  while (i < t.size() && (t[i] == ' ' || (t[i] >= '\t' && t[i] <= '\r'))) ++i;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
    r.negative = t[i] == '-';
    ++i;
  }
  auto hex_at = [&](std::size_t k) { return k < t.size() && std::isxdigit(static_cast<unsigned char>(t[k])); };
  // The prefix needs a hex digit behind it: in base 0, "0x1f" is read in base 16, while "0xg" is
  // octal and ends after the 0.
  const bool prefix = i + 1 < t.size() && t[i] == '0' && (t[i + 1] == 'x' || t[i + 1] == 'X') && hex_at(i + 2);
  if (base == 0) {
    if (prefix) {
      base = 16;
      i += 2;
    } else if (i < t.size() && t[i] == '0') {
      base = 8;
    } else {
      base = 10;
    }
  } else if (base == 16 && prefix) {
    i += 2;
  }
  r.base = base;
  auto digit = [&](char c) {
    if (base == 16) return std::isxdigit(static_cast<unsigned char>(c)) != 0;
    if (base == 8) return c >= '0' && c <= '7';
    return c >= '0' && c <= '9';
  };
  const std::size_t start = i;
  while (i < t.size() && digit(t[i])) ++i;
  r.digits = i > start;
  // Without digits the end goes back to 0, so skipped blanks and a sign do not count as part of a
  // number.
  r.end = r.digits ? i : 0;
  return r;
}
