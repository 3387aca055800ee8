/*
 * Reads numbers in two steps: parse collects the sign and a magnitude capped at the caller's
 * limit, then each public function fits the pair into its own range.
 */
#include "base/read_long.h"

namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  // Above every base in use, so parse stops at this character.
  return 99;
}

// Parses sign, base prefix and digits; the magnitude saturates at `limit`.
struct Parsed {
  bool negative = false;
  bool overflow = false;
  uint64_t magnitude = 0;
};

Parsed parse(const std::string& text, int base, uint64_t limit) {
  Parsed r;
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n && is_space(text[i])) ++i;
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    r.negative = text[i] == '-';
    ++i;
  }
  // "0x" counts as a prefix only when a hex digit follows; "0xg" reads as 0.
  const bool hex_prefix = i + 2 < n && text[i] == '0' &&
                          (text[i + 1] == 'x' || text[i + 1] == 'X') &&
                          digit_value(text[i + 2]) < 16;
  if (base == 0) {
    if (hex_prefix) {
      base = 16;
      i += 2;
    } else if (i < n && text[i] == '0') {
      // The '0' is not skipped but read as an octal digit, so "0" gives 0.
      base = 8;
    } else {
      base = 10;
    }
  } else if (base == 16 && hex_prefix) {
    i += 2;
  }
  for (; i < n; ++i) {
    const int d = digit_value(text[i]);
    if (d >= base) break;
    if (r.overflow) continue;
    const uint64_t b = static_cast<uint64_t>(base);
    // Tests magnitude * b + d > limit without wrapping. With limit 2^31 and base 10, 214748364
    // followed by 8 fits exactly, while 9 gives (2147483648 - 9) / 10 = 214748363 and saturates.
    if (r.magnitude > (limit - static_cast<uint64_t>(d)) / b) {
      r.overflow = true;
      r.magnitude = limit;
    } else {
      r.magnitude = r.magnitude * b + static_cast<uint64_t>(d);
    }
  }
  return r;
}

}  // namespace

int32_t read_long(const std::string& text, int base) {
  // 2^31 bounds both signs; the positive side is cut to 2^31-1 below.
  const Parsed p = parse(text, base, uint64_t{1} << 31);
  if (p.negative) {
    // 2^31 does not fit int32_t, so this case is taken before the cast and negation.
    if (p.magnitude >= (uint64_t{1} << 31)) return INT32_MIN;
    return -static_cast<int32_t>(p.magnitude);
  }
  if (p.magnitude > INT32_MAX) return INT32_MAX;
  return static_cast<int32_t>(p.magnitude);
}

uint64_t read_address(const std::string& text, int base) {
  const Parsed p = parse(text, base, UINT64_MAX);
  // Checked before the sign, so an oversized negative number also gives UINT64_MAX.
  if (p.overflow) return UINT64_MAX;
  return p.negative ? (0 - p.magnitude) : p.magnitude;
}
