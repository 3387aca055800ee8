/*
 * Spells integers with std::to_chars in a stack buffer and appends the digits, keeping what the
 * string already holds.
 */
#include "base/format_number.h"

#include <charconv>

namespace {

void append_in_base(std::string& out, uint64_t n, int base) {
  // The longest text written here is the 20 decimal digits of 2^64-1, so the conversion cannot run
  // out of room.
  char digits[24];
  auto done = std::to_chars(digits, digits + sizeof digits, n, base);
  out.append(digits, done.ptr);
}

}  // namespace

void append_decimal(std::string& out, uint64_t n) { append_in_base(out, n, 10); }

void append_signed(std::string& out, int64_t n) {
  if (n < 0) {
    out += '-';
    // Negating in unsigned arithmetic also holds the most negative value.
    append_in_base(out, 0 - static_cast<uint64_t>(n), 10);
  } else {
    append_in_base(out, static_cast<uint64_t>(n), 10);
  }
}

void append_hex(std::string& out, uint64_t n) {
  out += "0x";
  append_in_base(out, n, 16);
}

std::string decimal_text(uint64_t n) {
  std::string s;
  append_decimal(s, n);
  return s;
}

std::string hex_number_text(uint64_t n) {
  std::string s;
  append_hex(s, n);
  return s;
}
