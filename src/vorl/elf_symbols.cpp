/*
 * Walks an ELF image's section headers, finds the symbol tables of the wanted kind and the string
 * table each one links to, and adds the named function symbols to the index. Offsets and sizes
 * come from the file itself, so a section's range is compared with the image size before its
 * contents are used. 32-bit and 64-bit files take the same path with different field offsets.
 */
#include "vorl/elf_symbols.h"

#include <cstring>
#include <string>

namespace {

class Bytes {
 public:
  Bytes(const uint8_t* d, uint64_t n) : d_(d), n_(n) {}
  // Subtracts instead of adding because off + len could wrap around for huge values and then pass
  // the test.
  bool has(uint64_t off, uint64_t len) const { return off <= n_ && len <= n_ - off; }
  uint64_t le(uint64_t off, unsigned width) const {
    uint64_t v = 0;
    for (unsigned k = 0; k < width; ++k) v |= static_cast<uint64_t>(d_[off + k]) << (8 * k);
    return v;
  }
  const uint8_t* at(uint64_t off) const { return d_ + off; }

 private:
  const uint8_t* d_;
  uint64_t n_;
};

constexpr uint32_t kSymtab = 2, kDynsym = 11;
constexpr unsigned kFunc = 2;

}  // namespace

uint64_t add_elf_function_symbols(const uint8_t* data, uint64_t size, FunctionIndex* index) {
  Bytes b(data, size);
  // 64 bytes cover each header field read below, in either class; a 1 in byte 5 means
  // little-endian.
  if (!b.has(0, 64) || std::memcmp(data, "\x7f" "ELF", 4) != 0 || data[5] != 1) return 0;
  const bool is64 = data[4] == 2;
  if (!is64 && data[4] != 1) return 0;
  const uint64_t shoff = is64 ? b.le(0x28, 8) : b.le(0x20, 4);
  const uint64_t shentsize = b.le(is64 ? 0x3a : 0x2e, 2);
  const uint64_t shnum = b.le(is64 ? 0x3c : 0x30, 2);
  // Both factors are 16-bit fields, so their product cannot overflow.
  if (shentsize < (is64 ? 64u : 40u) || !b.has(shoff, shnum * shentsize)) return 0;
  auto section = [&](uint64_t i, uint32_t* type, uint64_t* off, uint64_t* len, uint32_t* link, uint64_t* entsize) {
    const uint64_t h = shoff + i * shentsize;
    *type = static_cast<uint32_t>(b.le(h + 4, 4));
    *off = is64 ? b.le(h + 0x18, 8) : b.le(h + 0x10, 4);
    *len = is64 ? b.le(h + 0x20, 8) : b.le(h + 0x14, 4);
    *link = static_cast<uint32_t>(b.le(is64 ? h + 0x28 : h + 0x18, 4));
    *entsize = is64 ? b.le(h + 0x38, 8) : b.le(h + 0x24, 4);
  };
  // The full table when the file keeps it, the dynamic one otherwise.
  for (uint32_t wanted : {kSymtab, kDynsym}) {
    uint64_t added = 0;
    for (uint64_t i = 0; i < shnum; ++i) {
      uint32_t type, link;
      uint64_t off, len, entsize;
      section(i, &type, &off, &len, &link, &entsize);
      if (type != wanted || link >= shnum || !b.has(off, len)) continue;
      const uint64_t step = is64 ? 24 : 16;
      if (entsize < step) continue;
      uint32_t stype, slink;
      uint64_t stroff, strlen_, sent;
      section(link, &stype, &stroff, &strlen_, &slink, &sent);
      if (!b.has(stroff, strlen_)) continue;
      for (uint64_t s = off; s + step <= off + len; s += entsize) {
        const uint64_t name = b.le(s, 4);
        const unsigned info = is64 ? data[s + 4] : data[s + 12];
        const uint64_t shndx = b.le(is64 ? s + 6 : s + 14, 2);
        const uint64_t value = is64 ? b.le(s + 8, 8) : b.le(s + 4, 4);
        const uint64_t fsize = is64 ? b.le(s + 16, 8) : b.le(s + 8, 4);
        // Section index 0 marks an undefined symbol, such as an imported function, which has no
        // code in this file.
        if ((info & 0xf) != kFunc || shndx == 0 || value == 0 || name >= strlen_) continue;
        const char* text = reinterpret_cast<const char*>(b.at(stroff + name));
        const size_t n = strnlen(text, static_cast<size_t>(strlen_ - name));
        // Reaching the end of the string table means that no terminating zero was found, so the
        // name is dropped.
        if (n == 0 || n == strlen_ - name) continue;
        index->add_range(value, fsize, std::string(text, n));
        ++added;
      }
    }
    // Stopping at the first kind that gave something keeps .dynsym from repeating functions of
    // .symtab.
    if (added != 0) return added;
  }
  return 0;
}
