// PE32 and PE32+ images for i386 and x86-64. Code comes from the sections
// marked as code or executable; the entry point and the exported functions
// mark where instructions start; they and the import address table name
// code (pe_symbols.cpp).
#include <string>

#include "cfg/binary_image.h"
#include "cfg/pe_file.h"

namespace {

constexpr uint16_t kMachineI386 = 0x14c;
constexpr uint16_t kMachineAmd64 = 0x8664;
constexpr uint16_t kMagicPe32 = 0x10b;
constexpr uint16_t kMagicPe32Plus = 0x20b;
// Either of these two flags is enough for a section to be read as code.
constexpr uint32_t kScnCntCode = 0x20;
constexpr uint32_t kScnMemExecute = 0x20000000;
constexpr uint64_t kSectionHeaderSize = 40;

}  // namespace

// Checks the headers from the outside in, each check covering the reads after it. On failure error
// holds the reason, but image may already have its architecture, format or some regions set, so a
// caller must not use it.
bool load_pe_image(const ByteView& f, BinaryImage* image, std::string* error) {
  uint32_t pe_offset;
  // The DOS header is 64 bytes long, and its last field, at 0x3c, holds the file offset of the PE
  // header.
  if (f.size() < 64 || !f.u32(0x3c, &pe_offset)) {
    *error = "truncated DOS header";
    return false;
  }
  // 24 bytes are the 4-byte signature and the 20-byte file header. This one check covers the
  // signature test and the three reads after it.
  if (!f.contains(pe_offset, 24)) {
    *error = "PE header lies outside the file (MS-DOS program?)";
    return false;
  }
  if (f.data()[pe_offset] != 'P' || f.data()[pe_offset + 1] != 'E' ||
      f.data()[pe_offset + 2] != 0 || f.data()[pe_offset + 3] != 0) {
    *error = "no PE signature (MS-DOS program?)";
    return false;
  }
  uint16_t machine, nsections, optional_size;
  f.u16(pe_offset + 4, &machine);
  f.u16(pe_offset + 6, &nsections);
  f.u16(pe_offset + 20, &optional_size);
  if (machine == kMachineAmd64) {
    image->arch = Arch::X86_64;
  } else if (machine == kMachineI386) {
    image->arch = Arch::X86_32;
  } else {
    *error = "unsupported architecture (PE machine " + hex_text(machine) + ")";
    return false;
  }
  uint64_t opt = static_cast<uint64_t>(pe_offset) + 24;
  uint16_t magic;
  // The whole optional header is known to be in the file after this, so later reads need only be
  // compared with optional_size.
  if (optional_size < 2 || !f.contains(opt, optional_size) || !f.u16(opt, &magic)) {
    *error = "truncated PE optional header";
    return false;
  }
  if (magic != kMagicPe32 && magic != kMagicPe32Plus) {
    *error = "unknown PE optional header magic " + hex_text(magic);
    return false;
  }
  bool plus = magic == kMagicPe32Plus;
  image->format = plus ? "PE32+" : "PE32";
  // Entry point and image base are all the header must hold; the data
  // directories (for the exports) are optional.
  if (optional_size < 32) {
    *error = "truncated PE optional header";
    return false;
  }
  uint32_t entry_rva;
  uint64_t image_base;
  f.u32(opt + 16, &entry_rva);
  // PE32+ has an 8-byte image base at 24, PE32 a 4-byte one at 28. Both end at byte 32, the
  // minimum size required above.
  if (plus) {
    f.u64(opt + 24, &image_base);
  } else {
    uint32_t base32;
    f.u32(opt + 28, &base32);
    image_base = base32;
  }
  uint32_t export_rva = 0, export_size = 0, import_rva = 0, import_size = 0;
  // The directory count is the 4 bytes just before the directories: at 108 for PE32+, at 92 for
  // PE32.
  uint64_t dirs = opt + (plus ? 112 : 96);
  uint32_t ndirs = 0;
  if (optional_size >= (plus ? 112 : 96)) f.u32(opt + (plus ? 108 : 92), &ndirs);
  // A directory is read only if the count includes it and the header is long enough to hold it.
  // Otherwise its RVA stays 0, which add_exports and add_imports take as absent.
  if (ndirs >= 1 && dirs + 8 <= opt + optional_size) {
    f.u32(dirs, &export_rva);
    f.u32(dirs + 4, &export_size);
  }
  if (ndirs >= 2 && dirs + 16 <= opt + optional_size) {
    f.u32(dirs + 8, &import_rva);
    f.u32(dirs + 12, &import_size);
  }

  uint64_t table = opt + optional_size;
  if (!f.contains(table, nsections * kSectionHeaderSize)) {
    *error = "section table lies outside the file";
    return false;
  }
  std::vector<PeSection> sections;
  for (uint16_t i = 0; i < nsections; ++i) {
    uint64_t h = table + i * kSectionHeaderSize;
    PeSection s;
    // A name that fills all 8 bytes has no terminating zero, hence the double bound.
    for (int k = 0; k < 8 && f.data()[h + k] != 0; ++k) {
      uint8_t c = f.data()[h + k];
      s.name += (c >= 0x21 && c <= 0x7e) ? static_cast<char>(c) : '?';
    }
    // Numbered from 1, so an unnamed third section is called "#3" in messages and regions.
    if (s.name.empty()) s.name = "#" + std::to_string(i + 1);
    f.u32(h + 8, &s.virtual_size);
    f.u32(h + 12, &s.virtual_address);
    f.u32(h + 16, &s.raw_size);
    f.u32(h + 20, &s.raw_offset);
    f.u32(h + 36, &s.characteristics);
    sections.push_back(s);
  }
  for (const PeSection& s : sections) {
    if ((s.characteristics & (kScnCntCode | kScnMemExecute)) == 0) continue;
    // Bytes beyond the virtual size are file padding, not part of the image.
    uint64_t size = s.raw_size;
    // With 0x600 raw bytes and a virtual size of 0x5a4, only 0x5a4 bytes are code. A virtual size
    // of 0 leaves the raw size in force.
    if (s.virtual_size != 0 && s.virtual_size < size) size = s.virtual_size;
    if (size == 0) continue;
    if (!f.contains(s.raw_offset, size)) {
      *error = "section " + s.name + " extends past the end of the file";
      return false;
    }
    uint64_t address = image_base + s.virtual_address;
    // Unsigned sums wrap to smaller values, so each comparison detects one overflow: of the start
    // address, then of the end.
    if (address < image_base || address + size < address) {
      *error = "section " + s.name + " wraps around the address space";
      return false;
    }
    // The region points into the file's bytes, which must therefore outlive the image.
    image->regions.push_back(CodeRegion{s.name, address, f.data() + s.raw_offset, size});
  }
  // An entry RVA of 0 means the image has no entry point, as a DLL may.
  if (entry_rva != 0) image->code_starts.push_back(image_base + entry_rva);
  add_exports(f, sections, image_base, export_rva, export_size, image);
  // Added after the exports, so an exported name for the same address stands earlier in the list
  // than "entry".
  if (entry_rva != 0) image->functions.push_back(NamedAddress{image_base + entry_rva, "entry"});
  add_imports(f, sections, image_base, plus, import_rva, image);
  return true;
}
