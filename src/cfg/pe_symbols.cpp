// PE exports and imports. Exported functions are code starts and, when
// the export has a name, function names; import address table slots are
// named "DLL!Function" (by ordinal "DLL!ordinal_12": the matcher's lexer keeps
// "#" out of quoted texts). Every count read from the
// file is bounded, every read checked; what cannot be read is left out with
// a warning (imports) or silently (exports, which are only a help).
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "cfg/pe_file.h"

namespace {

// Guards the export walk against a hostile function count.
constexpr uint32_t kMaxExports = 1u << 20;
// These two limits bound the import walk; reaching either one sets capped, which ends the walk
// with a warning.
constexpr uint32_t kMaxImportDescriptors = 4096;
constexpr uint64_t kMaxImports = 1u << 16;

// The file offset of `rva` and the bytes of its section from there on.
bool rva_span(const std::vector<PeSection>& sections, const ByteView& f, uint64_t rva,
              uint64_t* offset, uint64_t* available) {
  for (const PeSection& s : sections) {
    if (rva < s.virtual_address) continue;
    uint64_t delta = rva - s.virtual_address;
    // An RVA exactly at the end of the raw data is refused too, so a successful result has at
    // least one byte available. rva_to_offset instead asks for a fixed length.
    if (delta >= s.raw_size) continue;
    // For a section at RVA 0x2000 with 0x400 raw bytes at file offset 0x600, RVA 0x2010 gives
    // offset 0x610 and 0x3f0 bytes available, or fewer if the file ends sooner.
    uint64_t off = static_cast<uint64_t>(s.raw_offset) + delta;
    if (off >= f.size()) continue;
    *offset = off;
    *available = std::min<uint64_t>(s.raw_size - delta, f.size() - off);
    return true;
  }
  return false;
}

// The length of a name is not known in advance, so the read is limited to the rest of its section.
bool name_at(const std::vector<PeSection>& sections, const ByteView& f, uint64_t rva, std::string* name) {
  uint64_t off, available;
  if (!rva_span(sections, f, rva, &off, &available)) return false;
  return read_name(f, off, off + available, name);
}

}  // namespace

// Walks the address table for code starts first, then the name and ordinal tables for function
// names. A fault in the name tables therefore costs the names but not the starts.
void add_exports(const ByteView& f, const std::vector<PeSection>& sections, uint64_t image_base,
                 uint32_t dir_rva, uint32_t dir_size, BinaryImage* image) {
  uint64_t dir;
  // 40 bytes is the size of the export directory table, which covers the five reads below.
  if (dir_rva == 0 || !rva_to_offset(sections, f, dir_rva, 40, &dir)) return;
  uint32_t count = 0, functions_rva = 0, nnames = 0, names_rva = 0, ordinals_rva = 0;
  f.u32(dir + 20, &count);
  f.u32(dir + 24, &nnames);
  f.u32(dir + 28, &functions_rva);
  f.u32(dir + 32, &names_rva);
  f.u32(dir + 36, &ordinals_rva);
  // Lowered before the address table is located, because the table must fit its section at the
  // capped length.
  if (count > kMaxExports) count = kMaxExports;
  uint64_t table;
  if (!rva_to_offset(sections, f, functions_rva, static_cast<uint64_t>(count) * 4, &table)) return;
  // An RVA inside the directory names a forwarder text, not code.
  auto is_code = [&](uint32_t rva) { return rva != 0 && !(rva >= dir_rva && rva - dir_rva < dir_size); };
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t rva = 0;
    f.u32(table + 4ull * i, &rva);
    if (is_code(rva)) image->code_starts.push_back(image_base + rva);
  }
  // Brings the name walk under the same cap as the address table.
  if (nnames > count) nnames = count;
  uint64_t names, ordinals;
  if (nnames == 0 || !rva_to_offset(sections, f, names_rva, 4ull * nnames, &names) ||
      !rva_to_offset(sections, f, ordinals_rva, 2ull * nnames, &ordinals)) {
    return;
  }
  std::string name;
  for (uint32_t i = 0; i < nnames; ++i) {
    uint32_t name_rva = 0, rva = 0;
    uint16_t index = 0;
    f.u32(names + 4ull * i, &name_rva);
    f.u16(ordinals + 2ull * i, &index);
    // The ordinal table holds plain indexes into the address table, without the ordinal base: a
    // value of 3 selects the entry at table + 12. A forwarded export is skipped here as it was
    // above.
    if (index >= count || !f.u32(table + 4ull * index, &rva) || !is_code(rva)) continue;
    if (name_at(sections, f, name_rva, &name)) image->functions.push_back(NamedAddress{image_base + rva, name});
  }
}

// For each library the outer loop finds the name and the import table, and the inner loop names
// one address slot per entry. Problems are only noted on the way and reported after the loops, so
// each kind gives at most one warning.
void add_imports(const ByteView& f, const std::vector<PeSection>& sections, uint64_t image_base,
                 bool plus, uint32_t dir_rva, BinaryImage* image) {
  if (dir_rva == 0) return;
  uint64_t dir, dir_bytes;
  if (!rva_span(sections, f, dir_rva, &dir, &dir_bytes)) {
    image->warnings.push_back("import directory lies outside the file; imports are not named");
    return;
  }
  const uint64_t entsize = plus ? 8 : 4;
  // The top bit of an entry marks an import by ordinal; its width follows the entry size.
  const uint64_t ordinal_flag = plus ? (uint64_t(1) << 63) : (uint64_t(1) << 31);
  // total counts the entries read, named or not. bad goes up once for a library skipped whole and
  // once for each function name that cannot be read.
  uint64_t total = 0, bad = 0;
  std::set<uint32_t> seen_tables;  // IAT RVAs already walked
  bool repeated = false, capped = false, ended = false;
  std::string dll, name;
  for (uint64_t d = 0; d + 20 <= dir_bytes; ++d) {
    if (d == kMaxImportDescriptors) {
      capped = true;
      break;
    }
    const uint64_t at = dir + 20 * d;
    uint32_t lookup = 0, stamp = 0, chain = 0, dll_rva = 0, iat = 0;
    f.u32(at, &lookup);
    f.u32(at + 4, &stamp);
    f.u32(at + 8, &chain);
    f.u32(at + 12, &dll_rva);
    f.u32(at + 16, &iat);
    if ((lookup | stamp | chain | dll_rva | iat) == 0) {
      ended = true;
      break;
    }
    // Without an address table there are no slots to name.
    if (iat == 0) continue;
    // Keeps descriptors that share a table from naming the same slots again.
    if (!seen_tables.insert(iat).second) {
      repeated = true;
      continue;
    }
    if (!name_at(sections, f, dll_rva, &dll)) {
      ++bad;
      continue;
    }
    uint64_t table, table_bytes;
    // The lookup table is preferred because the address table of a bound image may already hold
    // addresses instead of name references. A lookup of 0 leaves the address table as the only
    // source.
    if (!rva_span(sections, f, lookup != 0 ? lookup : iat, &table, &table_bytes)) {
      ++bad;
      continue;
    }
    for (uint64_t i = 0; (i + 1) * entsize <= table_bytes; ++i) {
      uint64_t entry = 0;
      if (plus) {
        f.u64(table + i * entsize, &entry);
      } else {
        uint32_t e = 0;
        f.u32(table + i * entsize, &e);
        entry = e;
      }
      // A zero entry ends the table of one library, not the directory.
      if (entry == 0) break;
      if (total == kMaxImports) {
        capped = true;
        break;
      }
      ++total;
      std::string text;
      if ((entry & ordinal_flag) != 0) {
        // The low 16 bits are the ordinal: in PE32 the entry 0x8000000c gives "ordinal_12". In the
        // named case below, the added 2 skips the hint that stands before the name.
        text = dll + "!ordinal_" + std::to_string(entry & 0xffff);
      } else if (name_at(sections, f, (entry & 0x7fffffff) + 2, &name)) {
        text = dll + "!" + name;
      } else {
        ++bad;
        continue;
      }
      // The address is always that of the address table slot, even when the name came from the
      // lookup table, since code calls through the slot. With base 0x140000000, table RVA 0x3000
      // and 8-byte entries, entry 2 is at 0x140003010.
      image->slots.push_back(NamedSlot{image_base + iat + i * entsize, text, text});
    }
    // The break inside the inner loop leaves one table only; this one leaves the directory.
    if (capped) break;
  }
  if (!ended && !capped) {
    image->warnings.push_back("import directory has no terminating entry; the imports found are named");
  }
  if (capped) {
    image->warnings.push_back("import directory holds more than " + std::to_string(kMaxImports) +
                              " imports or " + std::to_string(kMaxImportDescriptors) +
                              " libraries; the rest are not named");
  }
  if (repeated) image->warnings.push_back("import directory lists one address table more than once; it is read once");
  if (bad != 0) {
    image->warnings.push_back("import directory: " + std::to_string(bad) +
                              " names lie outside the file; those imports are not named");
  }
}
