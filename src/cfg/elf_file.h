// The parts of an ELF file that the reader and the symbol reader share.
// Private to vorl-cfg's ELF reading.
#ifndef VORL_CFG_ELF_FILE_H
#define VORL_CFG_ELF_FILE_H

#include <cstdint>
#include <string>
#include <vector>

#include "cfg/binary_image.h"

constexpr uint32_t kShtProgbits = 1;
constexpr uint32_t kShtSymtab = 2;
constexpr uint32_t kShtStrtab = 3;
constexpr uint32_t kShtRela = 4;
constexpr uint32_t kShtRel = 9;
constexpr uint32_t kShtDynsym = 11;

struct ElfSection {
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

  bool section(uint64_t offset, ElfSection* s) const {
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

// A symbol or relocation table: its header, its name, its index.
struct ElfTable {
  ElfSection section;
  std::string name;
  uint64_t index;
};

// Reads the symbol tables and relocation tables of `tables` (all inside the
// file): function symbols become code starts and names, relocated GOT slots
// named slots. `sections` holds every section header by index (0 unused).
// Faults of the tables become warnings; the tables are reordered.
void read_elf_symbols(const ElfFile& elf, const std::vector<ElfSection>& sections,
                      std::vector<ElfTable>* tables, BinaryImage* image);

#endif
