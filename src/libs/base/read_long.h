// The number reader shared by every part of the program that turns text into
// numbers: child numbers of edges, attribute values, condition values.
#ifndef VORL_BASE_READ_LONG_H
#define VORL_BASE_READ_LONG_H

#include <cstdint>
#include <string>

// Reads a signed 32-bit number from the start of `text`, as strtol does:
// leading blanks, tabs, line feeds, vertical tabs, form feeds and carriage
// returns are skipped; one optional '+' or '-'; base 0 reads "0x"/"0X" as
// hexadecimal, a leading '0' as octal and anything else as decimal; base 16
// accepts an optional "0x"/"0X". Reading stops at the first character that is
// not a digit of the base; no digits gives 0. Values outside the 32-bit range
// saturate to 2147483647 or -2147483648. Callers widen the result with its
// sign, so -1 stored in an unsigned 64-bit field is its largest value.
int32_t read_long(const std::string& text, int base);

// Same forms as read_long, but reads an unsigned 64-bit number: a negative
// value wraps modulo 2^64 and values beyond 2^64-1 saturate to it. Used for
// addresses, which do not fit 32 bits in 64-bit programs. Every value within
// the 32-bit range reads exactly as read_long reads it, widened.
uint64_t read_address(const std::string& text, int base);

// read_long widened with its sign to 64 bits, then taken as unsigned.
inline uint64_t widen_long(int32_t v) {
  return static_cast<uint64_t>(static_cast<int64_t>(v));
}

#endif
