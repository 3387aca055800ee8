// ELF (32- and 64-bit, little-endian, i386 and x86-64). Code comes from the
// allocated executable sections, as a disassembler listing shows them; a file
// without section headers falls back to its executable load segments.
// Function symbols of .symtab and .dynsym, and the entry point, mark where
// instructions start; they and the relocated GOT slots name code
// (elf_symbols.cpp).
#include <algorithm>
#include <string>
#include <vector>

#include "cfg/binary_image.h"
#include "cfg/elf_file.h"

namespace {

constexpr uint16_t kTypeRel = 1;
constexpr uint16_t kTypeExec = 2;
constexpr uint16_t kTypeDyn = 3;
constexpr uint16_t kTypeCore = 4;
constexpr uint16_t kMachine386 = 3;
constexpr uint16_t kMachineX8664 = 62;
// Sections of this type take no bytes in the file, so their offset and size must not be used to
// read from it.
constexpr uint32_t kShtNobits = 8;
constexpr uint64_t kShfAlloc = 2;
constexpr uint64_t kShfExecinstr = 4;
constexpr uint32_t kPtLoad = 1;
constexpr uint32_t kPfX = 1;

// The section's name from the name table, or "#N" when it has none there.
std::string section_name(const ByteView& f, const ElfSection* names, uint32_t index,
                         const ElfSection& s) {
  // A null `names` means the header gave no name table. Otherwise load_elf_image has checked that
  // the table lies in the file, which lets the loop read bytes without a check of its own.
  if (names != nullptr && s.name < names->size) {
    std::string n;
    for (uint64_t i = names->offset + s.name; i < names->offset + names->size; ++i) {
      uint8_t c = f.data()[i];
      // Stops at the terminating zero, at 64 characters, or at the table's end when the zero is
      // missing.
      if (c == 0 || n.size() == 64) break;
      n += (c >= 0x21 && c <= 0x7e) ? static_cast<char>(c) : '?';
    }
    if (!n.empty()) return n;
  }
  return "#" + std::to_string(index);
}

// Fills the regions from program headers, one per executable load segment, named by its index in
// the table.
bool load_segments(const ElfFile& elf, BinaryImage* image, std::string* error) {
  const ByteView& f = elf.file();
  uint64_t phoff;
  uint16_t phentsize, phnum;
  bool is64 = elf.is64();
  if (!elf.word(is64 ? 32 : 28, &phoff) || !f.u16(is64 ? 54 : 42, &phentsize) ||
      !f.u16(is64 ? 56 : 44, &phnum)) {
    *error = "truncated ELF header";
    return false;
  }
  if (phnum == 0) {
    *error = "no section headers and no program headers";
    return false;
  }
  // The field offsets used in the loop hold only for this entry size.
  if (phentsize != (is64 ? 56 : 32)) {
    *error = "bad program header size " + std::to_string(phentsize);
    return false;
  }
  // Both factors have 16 bits, so the product cannot overflow. With the whole table inside the
  // file, the reads below need no checks.
  if (!f.contains(phoff, static_cast<uint64_t>(phnum) * phentsize)) {
    *error = "program header table lies outside the file";
    return false;
  }
  for (uint16_t i = 0; i < phnum; ++i) {
    uint64_t p = phoff + static_cast<uint64_t>(i) * phentsize;
    uint32_t type = 0, flags = 0;
    uint64_t offset = 0, vaddr = 0, filesz = 0;
    f.u32(p, &type);
    // The 64-bit layout has the flags right after the type, the 32-bit one has them at offset 24.
    if (is64) {
      f.u32(p + 4, &flags);
      f.u64(p + 8, &offset);
      f.u64(p + 16, &vaddr);
      f.u64(p + 32, &filesz);
    } else {
      elf.word(p + 4, &offset);
      elf.word(p + 8, &vaddr);
      elf.word(p + 16, &filesz);
      f.u32(p + 24, &flags);
    }
    if (type != kPtLoad || (flags & kPfX) == 0 || filesz == 0) continue;
    std::string name = "segment " + std::to_string(i);
    if (!f.contains(offset, filesz)) {
      *error = name + " extends past the end of the file";
      return false;
    }
    // An unsigned sum below its operand has wrapped: 0xfffffffffffff000 + 0x2000 gives 0x1000.
    if (vaddr + filesz < vaddr) {
      *error = name + " wraps around the address space";
      return false;
    }
    // The region points into the file's bytes, so they must outlive the image.
    image->regions.push_back(CodeRegion{name, vaddr, f.data() + offset, filesz});
  }
  return true;
}

}  // namespace

// Works from the outside in: the identification bytes choose the layout, the header gives type and
// machine, then sections or segments give the code. When it returns false, `image` may already be
// partly filled.
bool load_elf_image(const ByteView& f, BinaryImage* image, std::string* error) {
  uint8_t cls, data;
  if (!f.u8(4, &cls) || !f.u8(5, &data) || f.size() < 16) {
    *error = "truncated ELF header";
    return false;
  }
  if (cls != 1 && cls != 2) {
    *error = "unsupported ELF class " + std::to_string(cls);
    return false;
  }
  if (data != 1) {
    *error = data == 2 ? "unsupported big-endian ELF file"
                       : "unsupported ELF data encoding " + std::to_string(data);
    return false;
  }
  bool is64 = cls == 2;
  // From here on the fixed header fields are known to be inside the file, so the results of
  // reading them are ignored.
  if (f.size() < (is64 ? 64u : 52u)) {
    *error = "truncated ELF header";
    return false;
  }
  ElfFile elf(f, is64);
  uint16_t type, machine;
  f.u16(16, &type);
  f.u16(18, &machine);
  // Before linking, sections have no final addresses to list code at.
  if (type == kTypeRel) {
    *error = "relocatable object file (not linked); give the linked program";
    return false;
  }
  if (type == kTypeCore) {
    *error = "core dump, not a program";
    return false;
  }
  // kTypeDyn covers position-independent programs as well as shared libraries.
  if (type != kTypeExec && type != kTypeDyn) {
    *error = "unsupported ELF file type " + std::to_string(type);
    return false;
  }
  // The machine alone sets the arch, not the class: a 32-bit file for x86-64 gets X86_64 with
  // format "ELF32".
  if (machine == kMachineX8664) {
    image->arch = Arch::X86_64;
  } else if (machine == kMachine386) {
    image->arch = Arch::X86_32;
  } else {
    *error = "unsupported architecture (ELF machine " + std::to_string(machine) + ")";
    return false;
  }
  image->format = is64 ? "ELF64" : "ELF32";

  uint64_t entry, shoff;
  uint16_t shentsize, shnum16, shstrndx16;
  elf.word(24, &entry);
  elf.word(is64 ? 40 : 32, &shoff);
  f.u16(is64 ? 58 : 46, &shentsize);
  f.u16(is64 ? 60 : 48, &shnum16);
  f.u16(is64 ? 62 : 50, &shstrndx16);
  // Zero means that the file has no entry point.
  if (entry != 0) image->code_starts.push_back(entry);

  if (shoff == 0) return load_segments(elf, image, error);
  uint64_t shsize = is64 ? 64 : 40;
  if (shentsize != shsize) {
    *error = "bad section header size " + std::to_string(shentsize);
    return false;
  }
  // ElfSection 0 holds the real count and name-table index when they do not fit
  // the header's 16-bit fields.
  ElfSection first;
  if (!f.contains(shoff, shsize) || !elf.section(shoff, &first)) {
    *error = "section header table lies outside the file";
    return false;
  }
  // With 70000 sections, for example, the 16-bit count is 0 and first.size holds 70000; an index
  // field of 0xffff likewise sends the reader to first.link.
  uint64_t shnum = shnum16 != 0 ? shnum16 : first.size;
  uint64_t shstrndx = shstrndx16 != 0xffff ? shstrndx16 : first.link;
  // The division comes first so that shnum * shsize cannot overflow. It also bounds the vector
  // below: a 6400-byte ELF64 file can claim at most 100 headers.
  if (shnum > f.size() / shsize || !f.contains(shoff, shnum * shsize)) {
    *error = "section header table lies outside the file";
    return false;
  }
  ElfSection names;
  const ElfSection* names_ptr = nullptr;
  // Index 0 means no name table; names_ptr then stays null and sections are called "#N".
  if (shstrndx != 0) {
    if (shstrndx >= shnum) {
      *error = "section name table index " + std::to_string(shstrndx) + " out of range";
      return false;
    }
    elf.section(shoff + shstrndx * shsize, &names);
    if (names.type == kShtNobits || !f.contains(names.offset, names.size)) {
      *error = "section name table lies outside the file";
      return false;
    }
    names_ptr = &names;
  }
  std::vector<ElfTable> tables;
  std::vector<ElfSection> sections(shnum);
  // All headers are kept by index because the `link` of a table may name a section that comes
  // later.
  for (uint64_t i = 1; i < shnum; ++i) elf.section(shoff + i * shsize, &sections[i]);
  for (uint64_t i = 1; i < shnum; ++i) {
    const ElfSection& s = sections[i];
    if (s.type == kShtNobits) continue;
    // Code is chosen by flags, not by name or type, but a symbol or relocation type takes
    // precedence, as those branches come before the code branch.
    bool code = (s.flags & kShfAlloc) != 0 && (s.flags & kShfExecinstr) != 0;
    bool symbols = s.type == kShtSymtab || s.type == kShtDynsym;
    bool relocations = s.type == kShtRel || s.type == kShtRela;
    bool data = !code && (s.flags & kShfAlloc) != 0 && s.type == kShtProgbits;
    if (!code && !symbols && !relocations && !data) continue;
    std::string name = section_name(f, names_ptr, static_cast<uint32_t>(i), s);
    if (data) {
      // .got.plt wins in either order: it overwrites a base taken from .got, and a .got after it
      // is ignored.
      if (name == ".got.plt" || (name == ".got" && !image->has_got_base)) {
        image->has_got_base = true;
        image->got_base = s.addr;
      }
      continue;
    }
    if (relocations) {
      // Optional: they only name GOT slots.
      if (f.contains(s.offset, s.size)) tables.push_back(ElfTable{s, name, i});
      continue;
    }
    if (symbols) {
      // Unlike a relocation table, a symbol table outside the file fails the whole load.
      if (!f.contains(s.offset, s.size)) {
        *error = "symbol table " + name + " lies outside the file";
        return false;
      }
      tables.push_back(ElfTable{s, name, i});
      continue;
    }
    // Skipped before the range checks, so the offset of an empty section does not matter.
    if (s.size == 0) continue;
    if (!f.contains(s.offset, s.size)) {
      *error = "section " + name + " extends past the end of the file";
      return false;
    }
    if (s.addr + s.size < s.addr) {
      *error = "section " + name + " wraps around the address space";
      return false;
    }
    image->regions.push_back(CodeRegion{name, s.addr, f.data() + s.offset, s.size});
  }
  // Called once after the loop, since it sorts the tables by file offset and needs them all.
  read_elf_symbols(elf, sections, &tables, image);
  // Appended after the symbol names, so a symbol at the same address stands earlier in the list.
  if (entry != 0) image->functions.push_back(NamedAddress{entry, "entry"});
  return true;
}
