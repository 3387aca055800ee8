// ELF symbol and relocation tables. Function symbols (.symtab before
// .dynsym, global before weak before local) name function starts; GOT
// slots with a JUMP_SLOT or GLOB_DAT relocation are named after their
// symbol. Tables are walked in file order, each from where the ones before
// it ended: a record is known by its place in the file, so bytes that many
// headers share are read once and the work stays bounded by the file size.
#include <algorithm>
#include <string>
#include <vector>

#include "cfg/elf_file.h"

namespace {

constexpr uint8_t kSttFunc = 2;
constexpr uint8_t kSttGnuIfunc = 10;
constexpr uint32_t kRelGlobDat = 6;  // the same number on i386 and x86-64
constexpr uint32_t kRelJumpSlot = 7;

struct Candidate {
  uint64_t address;
  int rank;  // lower is better
  std::string name;
};

// The table that `link` names, when it has one of the two types and lies
// inside the file.
const ElfSection* linked(const ElfFile& elf, const std::vector<ElfSection>& sections, uint32_t link,
                      uint32_t type1, uint32_t type2) {
  if (link == 0 || link >= sections.size()) return nullptr;
  const ElfSection& s = sections[link];
  if (s.type != type1 && s.type != type2) return nullptr;
  if (!elf.file().contains(s.offset, s.size)) return nullptr;
  return &s;
}

int bind_rank(uint8_t info) {
  switch (info >> 4) {
    case 1: return 0;  // global
    case 2: return 1;  // weak
    default: return 2;
  }
}

}  // namespace

void read_elf_symbols(const ElfFile& elf, const std::vector<ElfSection>& sections,
                      std::vector<ElfTable>* tables, BinaryImage* image) {
  const ByteView& f = elf.file();
  const bool is64 = elf.is64();
  const uint64_t symsize = is64 ? 24 : 16;
  std::stable_sort(tables->begin(), tables->end(), [](const ElfTable& a, const ElfTable& b) {
    return a.section.offset < b.section.offset;
  });
  std::vector<Candidate> names;
  // File offsets below these were read, as symbols and as relocations.
  uint64_t covered_symbols = 0, covered_relocations = 0;
  bool shared = false;
  for (const ElfTable& t : *tables) {
    const ElfSection& s = t.section;
    const bool symbols = s.type == kShtSymtab || s.type == kShtDynsym;
    const uint64_t entsize = symbols ? symsize : (s.type == kShtRela ? (is64 ? 24 : 12) : (is64 ? 16 : 8));
    const uint64_t begin = s.offset, end = begin + s.size;
    uint64_t& covered = symbols ? covered_symbols : covered_relocations;
    uint64_t off = begin;
    if (covered > begin) {
      shared = true;
      off = begin + (covered - begin + entsize - 1) / entsize * entsize;
    }
    covered = std::max(covered, end);
    if (symbols) {
      const ElfSection* strings = linked(elf, sections, s.link, kShtStrtab, kShtStrtab);
      uint64_t bad_names = 0;
      for (; off < end && end - off >= entsize; off += entsize) {
        uint32_t name = 0;
        uint64_t value = 0;
        uint8_t info = 0;
        uint16_t shndx = 0;
        bool ok = is64 ? f.u32(off, &name) && f.u8(off + 4, &info) && f.u16(off + 6, &shndx) &&
                             f.u64(off + 8, &value)
                       : f.u32(off, &name) && elf.word(off + 4, &value) && f.u8(off + 12, &info) &&
                             f.u16(off + 14, &shndx);
        if (!ok) break;
        const uint8_t type = info & 15;
        if (shndx == 0 || value == 0) continue;
        if (type == kSttFunc) image->code_starts.push_back(value);
        if ((type != kSttFunc && type != kSttGnuIfunc) || name == 0) continue;
        std::string text;
        if (strings == nullptr || name >= strings->size ||
            !read_name(f, strings->offset + name, strings->offset + strings->size, &text)) {
          ++bad_names;
          continue;
        }
        names.push_back(Candidate{value, (s.type == kShtSymtab ? 0 : 3) + bind_rank(info), std::move(text)});
      }
      if (bad_names != 0) {
        image->warnings.push_back("symbol table " + t.name + ": " + std::to_string(bad_names) +
                                  " function names lie outside its string table; those functions "
                                  "are not named");
      }
      continue;
    }
    // Relocations: the slot at r_offset gets the name of the symbol.
    const ElfSection* symtab = linked(elf, sections, s.link, kShtDynsym, kShtSymtab);
    if (symtab == nullptr) continue;
    const ElfSection* strings = linked(elf, sections, symtab->link, kShtStrtab, kShtStrtab);
    const uint64_t nsyms = symtab->size / symsize;
    uint64_t bad = 0;
    for (; off < end && end - off >= entsize; off += entsize) {
      uint64_t where = 0, info = 0;
      if (!elf.word(off, &where) || !elf.word(off + (is64 ? 8 : 4), &info)) break;
      const uint64_t type = is64 ? (info & 0xffffffff) : (info & 0xff);
      const uint64_t sym = is64 ? (info >> 32) : (info >> 8);
      if (type != kRelJumpSlot && type != kRelGlobDat) continue;
      uint32_t name = 0;
      std::string text;
      if (sym == 0 || sym >= nsyms || strings == nullptr || !f.u32(symtab->offset + sym * symsize, &name) ||
          name == 0 || name >= strings->size ||
          !read_name(f, strings->offset + name, strings->offset + strings->size, &text)) {
        ++bad;
        continue;
      }
      image->slots.push_back(NamedSlot{where, text + "@GOT", text + "@plt"});
    }
    if (bad != 0) {
      image->warnings.push_back("relocation table " + t.name + ": " + std::to_string(bad) +
                                " relocations name no readable symbol; their slots are not named");
    }
  }
  if (shared) image->warnings.push_back("symbol or relocation tables share bytes of the file; their entries are read once");
  std::stable_sort(names.begin(), names.end(), [](const Candidate& a, const Candidate& b) {
    return a.address != b.address ? a.address < b.address : a.rank < b.rank;
  });
  for (Candidate& c : names) image->functions.push_back(NamedAddress{c.address, std::move(c.name)});
}
