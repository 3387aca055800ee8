/*
 * Checks the number-to-text helpers at the ends of their 64-bit ranges: the unsigned ones give a
 * text of their own, while append_signed extends the string it is handed.
 */
#include "base/format_number.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

TEST(FormatNumber, DecimalHexAndSignedAtTheirLimits) {
  struct Case {
    uint64_t n;
    const char* dec;
    const char* hex;
  };
  const Case cases[] = {
      {0, "0", "0x0"},
      {9, "9", "0x9"},
      {0x2315, "8981", "0x2315"},
      {std::numeric_limits<uint64_t>::max(), "18446744073709551615", "0xffffffffffffffff"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decimal_text(c.n), c.dec);
    EXPECT_EQ(hex_number_text(c.n), c.hex);
  }
  std::string s = "n=";
  // The magnitude 2^63 does not fit in int64_t, so simply negating this value would overflow.
  append_signed(s, std::numeric_limits<int64_t>::min());
  s += ',';
  append_signed(s, -1);
  s += ',';
  append_signed(s, 42);
  EXPECT_EQ(s, "n=-9223372036854775808,-1,42");
}
