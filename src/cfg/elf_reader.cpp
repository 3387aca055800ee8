// ELF (32- and 64-bit, little-endian, i386 and x86-64). Code comes from the
// allocated executable sections, as a disassembler listing shows them; a file
// without section headers falls back to its executable load segments.
// Function symbols of .symtab and .dynsym, and the entry point, mark where
// instructions start.
#include <algorithm>
#include <string>
#include <vector>

#include "cfg/binary_image.h"

namespace {

constexpr uint16_t kTypeRel = 1;
constexpr uint16_t kTypeExec = 2;
constexpr uint16_t kTypeDyn = 3;
constexpr uint16_t kTypeCore = 4;
constexpr uint16_t kMachine386 = 3;
constexpr uint16_t kMachineX8664 = 62;
constexpr uint32_t kShtSymtab = 2;
constexpr uint32_t kShtNobits = 8;
constexpr uint32_t kShtDynsym = 11;
constexpr uint64_t kShfAlloc = 2;
constexpr uint64_t kShfExecinstr = 4;
constexpr uint32_t kPtLoad = 1;
constexpr uint32_t kPfX = 1;
constexpr uint8_t kSttFunc = 2;

struct Section {
  uint32_t name = 0;
  uint32_t type = 0;
  uint64_t flags = 0;
  uint64_t addr = 0;
  uint64_t offset = 0;
  uint64_t size = 0;
  uint32_t link = 0;
  uint64_t entsize = 0;
};

class ElfFile {
 public:
  ElfFile(const ByteView& file, bool is64) : f_(file), is64_(is64) {}

  // A field of the header layout: 32-bit files use 4 bytes where 64-bit
  // files use 8.
  bool word(uint64_t offset, uint64_t* out) const {
    if (is64_) return f_.u64(offset, out);
    uint32_t v;
    if (!f_.u32(offset, &v)) return false;
    *out = v;
    return true;
  }

  bool section(uint64_t offset, Section* s) const {
    if (is64_) {
      return f_.u32(offset, &s->name) && f_.u32(offset + 4, &s->type) &&
             f_.u64(offset + 8, &s->flags) && f_.u64(offset + 16, &s->addr) &&
             f_.u64(offset + 24, &s->offset) && f_.u64(offset + 32, &s->size) &&
             f_.u32(offset + 40, &s->link) && f_.u64(offset + 56, &s->entsize);
    }
    uint32_t flags = 0, addr = 0, off = 0, size = 0, entsize = 0;
    bool ok = f_.u32(offset, &s->name) && f_.u32(offset + 4, &s->type) &&
              f_.u32(offset + 8, &flags) && f_.u32(offset + 12, &addr) &&
              f_.u32(offset + 16, &off) && f_.u32(offset + 20, &size) &&
              f_.u32(offset + 24, &s->link) && f_.u32(offset + 36, &entsize);
    s->flags = flags;
    s->addr = addr;
    s->offset = off;
    s->size = size;
    s->entsize = entsize;
    return ok;
  }

  const ByteView& file() const { return f_; }
  bool is64() const { return is64_; }

 private:
  const ByteView& f_;
  bool is64_;
};

// The section's name from the name table, or "#N" when it has none there.
std::string section_name(const ByteView& f, const Section* names, uint32_t index,
                         const Section& s) {
  if (names != nullptr && s.name < names->size) {
    std::string n;
    for (uint64_t i = names->offset + s.name; i < names->offset + names->size; ++i) {
      uint8_t c = f.data()[i];
      if (c == 0 || n.size() == 64) break;
      n += (c >= 0x21 && c <= 0x7e) ? static_cast<char>(c) : '?';
    }
    if (!n.empty()) return n;
  }
  return "#" + std::to_string(index);
}

struct SymbolTable {
  Section section;
  std::string name;
};

// Reads the function symbols of every table. A symbol record is known by
// its place in the file, so bytes that several table headers share are
// read once: the tables are walked in file order, each from where the ones
// before it ended. The work is so bounded by the file size whatever the
// number of headers.
void add_symbols(const ElfFile& elf, std::vector<SymbolTable>* tables, BinaryImage* image) {
  const ByteView& f = elf.file();
  const uint64_t entsize = elf.is64() ? 24 : 16;
  std::stable_sort(tables->begin(), tables->end(), [](const SymbolTable& a, const SymbolTable& b) {
    return a.section.offset < b.section.offset;
  });
  uint64_t covered = 0;  // file offsets below this were read
  bool shared = false;
  for (const SymbolTable& t : *tables) {
    const uint64_t begin = t.section.offset, end = begin + t.section.size;
    uint64_t off = begin;
    if (covered > begin) {
      shared = true;
      off = begin + (covered - begin + entsize - 1) / entsize * entsize;
    }
    for (; off < end && end - off >= entsize; off += entsize) {
      uint64_t value = 0;
      uint8_t info = 0;
      uint16_t shndx = 0;
      bool ok = elf.is64() ? f.u8(off + 4, &info) && f.u16(off + 6, &shndx) && f.u64(off + 8, &value)
                           : elf.word(off + 4, &value) && f.u8(off + 12, &info) &&
                                 f.u16(off + 14, &shndx);
      if (!ok) break;
      if ((info & 15) == kSttFunc && shndx != 0 && value != 0) image->code_starts.push_back(value);
    }
    covered = std::max(covered, end);
  }
  if (shared) image->warnings.push_back("symbol tables share bytes of the file; their symbols are read once");
}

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
  if (phentsize != (is64 ? 56 : 32)) {
    *error = "bad program header size " + std::to_string(phentsize);
    return false;
  }
  if (!f.contains(phoff, static_cast<uint64_t>(phnum) * phentsize)) {
    *error = "program header table lies outside the file";
    return false;
  }
  for (uint16_t i = 0; i < phnum; ++i) {
    uint64_t p = phoff + static_cast<uint64_t>(i) * phentsize;
    uint32_t type = 0, flags = 0;
    uint64_t offset = 0, vaddr = 0, filesz = 0;
    f.u32(p, &type);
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
    if (vaddr + filesz < vaddr) {
      *error = name + " wraps around the address space";
      return false;
    }
    image->regions.push_back(CodeRegion{name, vaddr, f.data() + offset, filesz});
  }
  return true;
}

}  // namespace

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
  if (f.size() < (is64 ? 64u : 52u)) {
    *error = "truncated ELF header";
    return false;
  }
  ElfFile elf(f, is64);
  uint16_t type, machine;
  f.u16(16, &type);
  f.u16(18, &machine);
  if (type == kTypeRel) {
    *error = "relocatable object file (not linked); give the linked program";
    return false;
  }
  if (type == kTypeCore) {
    *error = "core dump, not a program";
    return false;
  }
  if (type != kTypeExec && type != kTypeDyn) {
    *error = "unsupported ELF file type " + std::to_string(type);
    return false;
  }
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
  if (entry != 0) image->code_starts.push_back(entry);

  if (shoff == 0) return load_segments(elf, image, error);
  uint64_t shsize = is64 ? 64 : 40;
  if (shentsize != shsize) {
    *error = "bad section header size " + std::to_string(shentsize);
    return false;
  }
  // Section 0 holds the real count and name-table index when they do not fit
  // the header's 16-bit fields.
  Section first;
  if (!f.contains(shoff, shsize) || !elf.section(shoff, &first)) {
    *error = "section header table lies outside the file";
    return false;
  }
  uint64_t shnum = shnum16 != 0 ? shnum16 : first.size;
  uint64_t shstrndx = shstrndx16 != 0xffff ? shstrndx16 : first.link;
  if (shnum > f.size() / shsize || !f.contains(shoff, shnum * shsize)) {
    *error = "section header table lies outside the file";
    return false;
  }
  Section names;
  const Section* names_ptr = nullptr;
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
  std::vector<SymbolTable> tables;
  for (uint64_t i = 1; i < shnum; ++i) {
    Section s;
    elf.section(shoff + i * shsize, &s);
    if (s.type == kShtNobits) continue;
    bool code = (s.flags & kShfAlloc) != 0 && (s.flags & kShfExecinstr) != 0;
    bool symbols = s.type == kShtSymtab || s.type == kShtDynsym;
    if (!code && !symbols) continue;
    std::string name = section_name(f, names_ptr, static_cast<uint32_t>(i), s);
    if (symbols) {
      if (!f.contains(s.offset, s.size)) {
        *error = "symbol table " + name + " lies outside the file";
        return false;
      }
      tables.push_back(SymbolTable{s, name});
      continue;
    }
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
  add_symbols(elf, &tables, image);
  return true;
}
