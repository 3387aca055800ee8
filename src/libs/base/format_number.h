// The number formatter shared by every report and output format, so that a
// count or an address is spelled the same wherever it appears.
#ifndef VORL_BASE_FORMAT_NUMBER_H
#define VORL_BASE_FORMAT_NUMBER_H

#include <cstdint>
#include <string>

// Appends `n` in decimal ("0", "4094").
void append_decimal(std::string& out, uint64_t n);

// Appends `n` in decimal with a leading '-' when negative.
void append_signed(std::string& out, int64_t n);

// Appends "0x" and the lower-case hexadecimal digits of `n` ("0x0", "0x2315").
void append_hex(std::string& out, uint64_t n);

// The same as values.
std::string decimal_text(uint64_t n);
std::string hex_number_text(uint64_t n);

#endif
