/*
 * Pins down how leading text becomes a number. Signed reads clamp to 32 bits, while address reads
 * keep all 64; both stop at the first character that is not a digit and give 0 when there was
 * none. Tables of texts and expected values drive the checks, and the last test ties the two
 * readers together by widening the signed result.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "base/read_long.h"

namespace {

struct LongCase {
  const char* text;
  // Base 0 lets the text choose: "0x" means hex, another leading 0 means octal, and anything else
  // is decimal.
  int base;
  int32_t expected;
};

TEST(ReadLong, ReadsLikeTheCLibraryWithin32Bits) {
  const LongCase cases[] = {
      {"", 10, 0},
      {"abc", 10, 0},
      {"42", 10, 42},
      {"42xyz", 10, 42},
      {" \t\n\v\f\r17", 10, 17},  // the whole white-space set is skipped
      {"\x01" "5", 10, 0},        // other control characters are not
      {"+7", 10, 7},
      {"-7", 10, -7},
      {"- 7", 10, 0},
      {"+-7", 10, 0},
      {"2147483647", 10, INT32_MAX},
      {"2147483648", 10, INT32_MAX},
      {"99999999999999999999999", 10, INT32_MAX},
      {"-2147483648", 10, INT32_MIN},
      {"-2147483649", 10, INT32_MIN},
      {"0x10", 10, 0},
      {"10", 16, 16},
      {"0x10", 16, 16},
      {"0X1f", 16, 31},
      {"-0x10", 16, -16},
      {"ff", 16, 255},
      {"0xg", 16, 0},             // "0x" without a digit reads as the 0
      {"0x", 16, 0},
      {"7fffffff", 16, INT32_MAX},
      {"80000000", 16, INT32_MAX},
      {"140001004", 16, INT32_MAX},
      {"-80000000", 16, INT32_MIN},
      {"0x1A", 0, 26},
      {"0X1a", 0, 26},
      {"017", 0, 15},             // octal
      {"019", 0, 1},              // stops at the first non-octal digit
      {"0", 0, 0},
      {"0x", 0, 0},
      {"-012", 0, -10},
      {"123", 0, 123},
      {"  -0x7FFFFFFF", 0, -INT32_MAX},
  };
  for (const LongCase& c : cases) {
    EXPECT_EQ(read_long(c.text, c.base), c.expected) << '"' << c.text << "\" base " << c.base;
  }
}

TEST(ReadLong, NegativeValuesWidenToTheTopOfTheUnsignedRange) {
  EXPECT_EQ(widen_long(read_long("-1", 0)), UINT64_MAX);
  EXPECT_EQ(widen_long(read_long("-2", 10)), UINT64_MAX - 1);
  // This is exactly INT32_MIN, so nothing is clamped; widening then fills the upper half with
  // copies of the sign bit.
  EXPECT_EQ(widen_long(read_long("-80000000", 16)), 0xffffffff80000000ULL);
  EXPECT_EQ(widen_long(read_long("7fffffff", 16)), 0x7fffffffULL);
}

struct AddressCase {
  const char* text;
  uint64_t expected;
};

// A minus sign is applied modulo 2^64, so -0x10 gives 2^64 - 16. A magnitude too large for 64 bits
// stays at the maximum, whatever its sign.
TEST(ReadAddress, ReadsFull64BitAddresses) {
  const AddressCase cases[] = {
      {"0x140001004", 0x140001004ULL},
      {"140001004", 0x140001004ULL},
      {"80000000", 0x80000000ULL},
      {"ffffffffffffffff", UINT64_MAX},
      {"10000000000000000", UINT64_MAX},  // saturates
      {"0xffffffffffffffffff", UINT64_MAX},
      {"-1", UINT64_MAX},                 // wraps modulo 2^64
      {"-0x10", 0 - 16ULL},
      {"-10000000000000000", UINT64_MAX},
      {"  \t+0X401000zz", 0x401000ULL},
      {"", 0},
      {"0x", 0},
      {"zz", 0},
  };
  for (const AddressCase& c : cases) {
    EXPECT_EQ(read_address(c.text, 16), c.expected) << '"' << c.text << '"';
  }
}

TEST(ReadAddress, AgreesWithReadLongOnThe32BitRange) {
  // The texts stay within the int32_t range on purpose. For "80000000" the readers differ:
  // read_long clamps to 0x7fffffff, while read_address keeps 0x80000000.
  const char* texts[] = {"0",  "1",   "-1",  "401000", "0x401000", "7fffffff", "-7fffffff",
                         "-80000000", " 12", "+ff", "-0", "x", "0xg", "10zz"};
  for (const char* t : texts) {
    EXPECT_EQ(read_address(t, 16), widen_long(read_long(t, 16))) << '"' << t << '"';
  }
  // "012" is 12 in base 10 but octal 10 in base 0, so the two loops below compare different values
  // for it.
  const char* decimal[] = {"0", "42", "-42", "2147483647", "-2147483648", "012"};
  for (const char* t : decimal) {
    EXPECT_EQ(read_address(t, 10), widen_long(read_long(t, 10))) << '"' << t << '"';
    EXPECT_EQ(read_address(t, 0), widen_long(read_long(t, 0))) << '"' << t << '"';
  }
}

}  // namespace
