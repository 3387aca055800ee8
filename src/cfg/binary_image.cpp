/*
 * Turns the raw bytes of an executable into a BinaryImage. The leading bytes choose the ELF or PE
 * reader; the code regions it yields are then checked against the machine's address space and for
 * shared file bytes, and normalise_image sorts and de-duplicates the lists. Both checks run first
 * because normalise_image moves region starts and drops regions. The little-endian reads and
 * read_name report failure by their return value instead of reading past the end.
 */
#include "cfg/binary_image.h"

#include "base/format_number.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "cfg/instruction_text.h"

bool ByteView::le(uint64_t offset, unsigned width, uint64_t* out) const {
  // Checked before a byte is touched; on failure `*out` keeps its old value.
  if (!contains(offset, width)) return false;
  uint64_t v = 0;
  // The bytes 34 12 with width 2 give 0x34 | 0x12 << 8 = 0x1234. The cast must come before the
  // shift, which reaches 56 bits for width 8 and would not fit an int.
  for (unsigned i = 0; i < width; ++i) v |= static_cast<uint64_t>(data_[offset + i]) << (8 * i);
  *out = v;
  return true;
}

bool ByteView::u8(uint64_t offset, uint8_t* out) const {
  uint64_t v;
  if (!le(offset, 1, &v)) return false;
  *out = static_cast<uint8_t>(v);
  return true;
}

bool ByteView::u16(uint64_t offset, uint16_t* out) const {
  uint64_t v;
  if (!le(offset, 2, &v)) return false;
  *out = static_cast<uint16_t>(v);
  return true;
}

bool ByteView::u32(uint64_t offset, uint32_t* out) const {
  uint64_t v;
  if (!le(offset, 4, &v)) return false;
  *out = static_cast<uint32_t>(v);
  return true;
}

bool ByteView::u64(uint64_t offset, uint64_t* out) const { return le(offset, 8, out); }

std::string hex_text(uint64_t value) { return hex_number_text(value); }

bool read_name(const ByteView& file, uint64_t begin, uint64_t end, std::string* name) {
  // Mangled C++ names pass 256 bytes often; a text without its NUL within
  // 4 KB is taken for garbage, so that many symbols pointing into one
  // unterminated text cost 4 KB each at most.
  constexpr uint64_t kMaxScan = 4096, kMaxKept = 1024;
  name->clear();
  // Clamping first means the next test also rejects a `begin` past the end of the file, so `end -
  // begin` cannot wrap below.
  if (end > file.size()) end = file.size();
  if (begin >= end) return false;
  if (end - begin > kMaxScan) end = begin + kMaxScan;
  const uint8_t* p = file.data() + begin;
  const void* nul = std::memchr(p, 0, static_cast<size_t>(end - begin));
  if (nul == nullptr) return false;
  const size_t length = static_cast<size_t>(static_cast<const uint8_t*>(nul) - p);
  // The scan limit and the kept length differ on purpose: a name of 3000 bytes is accepted but cut
  // to its first 1024.
  append_clean(name, reinterpret_cast<const char*>(p), std::min<size_t>(length, kMaxKept));
  return !name->empty();
}

void normalise_image(BinaryImage* image) {
  std::vector<CodeRegion>& r = image->regions;
  // Stable, so that of two regions at one address the one listed first stays in front and keeps
  // the bytes.
  std::stable_sort(r.begin(), r.end(), [](const CodeRegion& a, const CodeRegion& b) {
    return a.address < b.address;
  });
  std::vector<CodeRegion> kept;
  for (CodeRegion region : r) {
    if (!kept.empty()) {
      const CodeRegion& last = kept.back();
      uint64_t last_end = last.address + last.size;
      if (region.address < last_end) {
        // If the last region ends at 0x1100 and this one starts at 0x10f0 with size 0x40, cut is
        // 0x10 and the region becomes 0x1100 with size 0x30. With a size of 0x10 or less it is
        // covered entirely and dropped.
        uint64_t cut = last_end - region.address;
        if (cut >= region.size) continue;
        // Address and byte pointer move by the same amount, so each remaining address still maps
        // to its own byte.
        region.address += cut;
        region.bytes += cut;
        region.size -= cut;
      }
    }
    if (region.size != 0) kept.push_back(region);
  }
  r.swap(kept);
  std::vector<uint64_t>& s = image->code_starts;
  std::sort(s.begin(), s.end());
  s.erase(std::unique(s.begin(), s.end()), s.end());
  auto by_address = [](const auto& a, const auto& b) { return a.address < b.address; };
  auto same_address = [](const auto& a, const auto& b) { return a.address == b.address; };
  // std::unique keeps the first of each run of equal addresses, so only a stable sort preserves
  // the reader's preference among names.
  std::stable_sort(image->functions.begin(), image->functions.end(), by_address);
  image->functions.erase(std::unique(image->functions.begin(), image->functions.end(), same_address),
                         image->functions.end());
  std::stable_sort(image->slots.begin(), image->slots.end(), by_address);
  image->slots.erase(std::unique(image->slots.begin(), image->slots.end(), same_address),
                     image->slots.end());
}

bool load_binary_image(const uint8_t* data, uint64_t size, BinaryImage* image,
                       std::string* error) {
  ByteView file(data, size);
  *image = BinaryImage();
  bool ok;
  if (size == 0) {
    *error = "empty file";
    return false;
  } else if (size >= 4 && std::memcmp(data, "\x7f" "ELF", 4) == 0) {
    ok = load_elf_image(file, image, error);
  } else if (size >= 2 && data[0] == 'M' && data[1] == 'Z') {
    ok = load_pe_image(file, image, error);
  } else {
    *error = "not an ELF or PE file";
    return false;
  }
  if (!ok) return false;
  // A 32-bit machine's disassembler computes targets modulo 2^32: code
  // past that line would get wrapped targets and lose its branch edges.
  if (address_bits(image->arch) < 64) {
    // The shift is defined only for fewer than 64 bits, which the enclosing test ensures.
    const uint64_t top = uint64_t(1) << address_bits(image->arch);
    for (const CodeRegion& r : image->regions) {
      // Comparing the size with the room left avoids an overflowing address + size. With 32 bits,
      // a region at 0xfffff000 of size 0x1000 ends exactly at the limit and passes.
      if (r.address >= top || r.size > top - r.address) {
        *error = "code of " + r.name + " at " + hex_text(r.address) + " extends past the " +
                 std::to_string(address_bits(image->arch)) + "-bit address space";
        return false;
      }
    }
  }
  // Sections that share bytes of the file would have them disassembled once
  // per section; a hostile file could multiply its size that way.
  std::vector<const CodeRegion*> by_offset;
  for (const CodeRegion& r : image->regions) by_offset.push_back(&r);
  std::stable_sort(by_offset.begin(), by_offset.end(),
            [](const CodeRegion* a, const CodeRegion* b) { return a->bytes < b->bytes; });
  // In byte order, comparing neighbours is enough: if each region ends before the next begins, no
  // two can overlap. A region at file offset 0x400 of size 0x200 allows the next at 0x600 but not
  // at 0x5ff.
  for (size_t i = 1; i < by_offset.size(); ++i) {
    const CodeRegion& a = *by_offset[i - 1];
    const CodeRegion& b = *by_offset[i];
    if (static_cast<uint64_t>(b.bytes - a.bytes) < a.size) {
      *error = "executable sections " + a.name + " and " + b.name + " overlap in the file";
      return false;
    }
  }
  normalise_image(image);
  if (image->regions.empty()) {
    *error = "no code to disassemble (no executable section holds any bytes)";
    return false;
  }
  return true;
}
