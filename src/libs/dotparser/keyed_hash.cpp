#include "dotparser/internal/keyed_hash.h"

#include <random>

namespace {

constexpr uint64_t kPrime = (uint64_t{1} << 61) - 1;

uint64_t mul_mod(uint64_t a, uint64_t b) {
  const unsigned __int128 p = static_cast<unsigned __int128>(a) * b;
  const uint64_t lo = static_cast<uint64_t>(p) & kPrime;
  const uint64_t hi = static_cast<uint64_t>(p >> 61);
  const uint64_t s = lo + hi;
  return s >= kPrime ? s - kPrime : s;
}

uint64_t point() {
  // Initialised once, by whichever thread comes first.
  static const uint64_t r = [] {
    std::random_device device;
    const uint64_t v = (uint64_t{device()} << 32) ^ device();
    return (v % (kPrime - (uint64_t{1} << 32))) + (uint64_t{1} << 32);
  }();
  return r;
}

}  // namespace

uint64_t keyed_hash(std::string_view text, bool skip_quotes) {
  // The bytes go in seven at a time (below 2^56, so below the prime); the
  // last group carries its byte count in bits 56 to 58, so that texts that
  // differ only in trailing NUL bytes differ in their groups.
  const uint64_t r = point();
  uint64_t h = 0, group = 0;
  unsigned in_group = 0;
  for (const char c : text) {
    if (skip_quotes && c == '"') continue;
    group |= uint64_t{static_cast<unsigned char>(c)} << (8 * in_group);
    if (++in_group == 7) {
      h = mul_mod(h, r) + group;
      if (h >= kPrime) h -= kPrime;
      group = 0;
      in_group = 0;
    }
  }
  h = mul_mod(h, r) + (group | (uint64_t{in_group} << 56));
  if (h >= kPrime) h -= kPrime;
  // Spread the value over the upper bits, which the tables use.
  h ^= h >> 29;
  h *= 0xbf58476d1ce4e5b9ull;
  return h ^ (h >> 32);
}
