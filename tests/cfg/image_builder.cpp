/*
 * Builds small ELF and PE files in memory for the tests and turns a loaded image into its graph
 * text. Each builder first computes where every part goes, since the headers at the front hold
 * offsets of parts further back, and then writes the parts into a byte vector that grows as
 * needed. The put functions do the writing, and tests use them again to damage a finished file.
 * The optional layout argument tells those tests where the fields ended up.
 */
#include "image_builder.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "cfg/binary_image.h"
#include "cfg/dot_writer.h"
#include "cfg/discovery.h"
#include "cfg/instruction_text.h"
#include "cfg/instructions.h"

// Writes little-endian whatever the host's byte order: 0x1234 becomes 34 12. The vector grows with
// zero bytes when the value reaches past its end; otherwise the bytes are overwritten in place,
// and nothing is inserted.
void put16(Bytes* b, uint64_t at, uint16_t v) {
  if (b->size() < at + 2) b->resize(at + 2);
  for (int i = 0; i < 2; ++i) (*b)[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

void put32(Bytes* b, uint64_t at, uint32_t v) {
  if (b->size() < at + 4) b->resize(at + 4);
  for (int i = 0; i < 4; ++i) (*b)[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

void put64(Bytes* b, uint64_t at, uint64_t v) {
  if (b->size() < at + 8) b->resize(at + 8);
  for (int i = 0; i < 8; ++i) (*b)[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

namespace {

void put_bytes(Bytes* b, uint64_t at, const Bytes& data) {
  if (b->size() < at + data.size()) b->resize(at + data.size());
  for (size_t i = 0; i < data.size(); ++i) (*b)[at + i] = data[i];
}

// For fields that are 8 bytes wide in ELF64 and 4 in ELF32. In the narrow form the upper half of v
// is dropped.
void put_word(Bytes* b, bool is64, uint64_t at, uint64_t v) {
  if (is64) put64(b, at, v); else put32(b, at, static_cast<uint32_t>(v));
}

// Rounds v up to a multiple of a, which must not be 0: align(120, 16) is 128, and a value that is
// already a multiple stays as it is.
uint64_t align(uint64_t v, uint64_t a) { return (v + a - 1) / a * a; }

// Section header fields in the order name, type, flags, addr, offset, size,
// link, info, addralign, entsize.
void put_section(Bytes* b, bool is64, uint64_t at, uint32_t name, uint32_t type, uint64_t flags,
                 uint64_t addr, uint64_t offset, uint64_t size, uint32_t link, uint64_t entsize) {
  put32(b, at, name);
  put32(b, at + 4, type);
  // The order of the fields is the same in both classes, but six of them double in width, so every
  // offset after flags differs.
  if (is64) {
    put64(b, at + 8, flags);
    put64(b, at + 16, addr);
    put64(b, at + 24, offset);
    put64(b, at + 32, size);
    put32(b, at + 40, link);
    put32(b, at + 44, 0);
    put64(b, at + 48, 1);
    put64(b, at + 56, entsize);
  } else {
    put32(b, at + 8, static_cast<uint32_t>(flags));
    put32(b, at + 12, static_cast<uint32_t>(addr));
    put32(b, at + 16, static_cast<uint32_t>(offset));
    put32(b, at + 20, static_cast<uint32_t>(size));
    put32(b, at + 24, link);
    put32(b, at + 28, 0);
    put32(b, at + 32, 1);
    put32(b, at + 36, static_cast<uint32_t>(entsize));
  }
}

}  // namespace

Bytes build_elf(const ElfPlan& s, ElfLayout* layout) {
  Bytes b;
  const bool w = s.is64;
  // The sizes of the file header, program header and section header that the ELF format fixes for
  // each class.
  const uint64_t ehsize = w ? 64 : 52, phentsize = w ? 56 : 32, shentsize = w ? 64 : 40;
  const uint64_t symsize = w ? 24 : 16;
  const uint64_t phoff = ehsize;
  const uint64_t code_off = align(phoff + phentsize, 16);
  // The explicit length is needed because the string starts with a NUL and holds more of them. The
  // section headers refer to names by offset into it: 1, 7, 17 and 25.
  const std::string names = std::string("\0.text\0.shstrtab\0.symtab\0.strtab\0", 33);
  const uint64_t names_off = code_off + s.code.size();
  const uint64_t strtab_off = names_off + names.size();
  const uint64_t symtab_off = align(strtab_off + 1, 8);
  // One more than the plan lists, because entry 0 of an ELF symbol table is reserved.
  const uint64_t nsyms = s.function_symbols.size() + 1;
  const uint64_t shoff = align(symtab_off + nsyms * symsize, 8);

  b.assign(ehsize, 0);
  b[0] = 0x7f; b[1] = 'E'; b[2] = 'L'; b[3] = 'F';
  b[4] = w ? 2 : 1;  // class
  b[5] = 1;          // little-endian
  b[6] = 1;          // version
  put16(&b, 16, 3);  // shared object: position-independent executable
  put16(&b, 18, s.machine);
  put32(&b, 20, 1);
  put_word(&b, w, 24, s.entry);
  put_word(&b, w, w ? 32 : 28, phoff);
  put_word(&b, w, w ? 40 : 32, shoff);
  put16(&b, w ? 52 : 40, static_cast<uint16_t>(ehsize));
  put16(&b, w ? 54 : 42, static_cast<uint16_t>(phentsize));
  put16(&b, w ? 56 : 44, 1);
  put16(&b, w ? 58 : 46, static_cast<uint16_t>(shentsize));
  // Five section headers, counting the empty one at index 0; index 2, written next, is the section
  // that holds the names.
  put16(&b, w ? 60 : 48, 5);
  put16(&b, w ? 62 : 50, 2);

  // One executable load segment covering the code.
  put32(&b, phoff, 1);
  if (w) {
    // Read and execute. In ELF64 the flags come second in the program header, in ELF32 they come
    // after the sizes at +24.
    put32(&b, phoff + 4, 5);
    put64(&b, phoff + 8, code_off);
    put64(&b, phoff + 16, s.code_address);
    put64(&b, phoff + 24, s.code_address);
    put64(&b, phoff + 32, s.code.size());
    put64(&b, phoff + 40, s.code.size());
  } else {
    put32(&b, phoff + 4, static_cast<uint32_t>(code_off));
    put32(&b, phoff + 8, static_cast<uint32_t>(s.code_address));
    put32(&b, phoff + 12, static_cast<uint32_t>(s.code_address));
    put32(&b, phoff + 16, static_cast<uint32_t>(s.code.size()));
    put32(&b, phoff + 20, static_cast<uint32_t>(s.code.size()));
    put32(&b, phoff + 24, 5);
  }
  put_bytes(&b, code_off, s.code);
  put_bytes(&b, names_off, Bytes(names.begin(), names.end()));
  b.resize(symtab_off, 0);  // .strtab: a single NUL byte
  for (size_t i = 0; i < s.function_symbols.size(); ++i) {
    // Skips the reserved entry 0, which the resize calls leave as zeros.
    uint64_t at = symtab_off + (i + 1) * symsize;
    if (w) {
      put32(&b, at, 0);
      // The put32 above grew the vector only to at + 4, so the entry must be extended before b[at
      // + 4] is indexed.
      b.resize(at + symsize, 0);
      b[at + 4] = 0x12;  // global function
      put16(&b, at + 6, 1);
      put64(&b, at + 8, s.function_symbols[i]);
    } else {
      put32(&b, at, 0);
      put32(&b, at + 4, static_cast<uint32_t>(s.function_symbols[i]));
      b.resize(at + symsize, 0);
      b[at + 12] = 0x12;
      put16(&b, at + 14, 1);
    }
  }
  b.resize(shoff, 0);
  // Adds all five headers as zeros; the first one is left that way.
  b.resize(shoff + 5 * shentsize, 0);
  put_section(&b, w, shoff + shentsize, 1, 1, 6, s.code_address, code_off, s.code.size(), 0, 0);
  put_section(&b, w, shoff + 2 * shentsize, 7, 3, 0, 0, names_off, names.size(), 0, 0);
  // Link 4 is the index of .strtab, the string table that belongs to these symbols.
  put_section(&b, w, shoff + 3 * shentsize, 17, 2, 0, 0, symtab_off, nsyms * symsize, 4, symsize);
  put_section(&b, w, shoff + 4 * shentsize, 25, 3, 0, 0, strtab_off, 1, 0, 0);
  if (layout != nullptr) {
    layout->shoff_field = w ? 40 : 32;
    layout->shentsize_field = w ? 58 : 46;
    layout->shnum_field = w ? 60 : 48;
    layout->shstrndx_field = w ? 62 : 50;
    layout->phoff_field = w ? 32 : 28;
    layout->phnum_field = w ? 56 : 44;
    layout->text_header = shoff + shentsize;
    layout->symtab_header = shoff + 3 * shentsize;
    layout->code_offset = code_off;
  }
  return b;
}

Bytes build_pe(const PePlan& s, PeLayout* layout) {
  Bytes b(0x40, 0);
  b[0] = 'M';
  b[1] = 'Z';
  const uint64_t pe = 0x40;
  put32(&b, 0x3c, static_cast<uint32_t>(pe));
  const uint16_t optional_size = s.plus ? 240 : 224;
  const uint64_t opt = pe + 24;
  const uint64_t table = opt + optional_size;
  const uint16_t nsections = 2;
  const uint32_t code_raw = 0x200;
  // Raw sizes are rounded up to 0x200, so 34 bytes of code occupy 512 in the file, while the
  // virtual size written later stays 34.
  const uint32_t code_raw_size = static_cast<uint32_t>(align(s.code.size(), 0x200));
  const uint32_t data_raw = code_raw + code_raw_size;
  // The first 0x1000 boundary after the code: code at RVA 0x1000 with 34 bytes puts .rdata at
  // 0x2000.
  const uint32_t data_rva = static_cast<uint32_t>(align(s.code_rva + s.code.size(), 0x1000));

  b.resize(pe + 4, 0);
  b[pe] = 'P';
  b[pe + 1] = 'E';
  put16(&b, pe + 4, s.plus ? 0x8664 : 0x14c);
  put16(&b, pe + 6, nsections);
  put16(&b, pe + 20, optional_size);
  put16(&b, pe + 22, 0x22);
  b.resize(opt + optional_size, 0);
  put16(&b, opt, s.plus ? 0x20b : 0x10b);
  put32(&b, opt + 16, s.entry_rva);
  // PE32 has an extra 4-byte field before the image base, so its base is at +28 and 4 bytes wide
  // instead of at +24 and 8.
  if (s.plus) put64(&b, opt + 24, s.image_base); else put32(&b, opt + 28, static_cast<uint32_t>(s.image_base));
  put32(&b, opt + (s.plus ? 108 : 92), 16);
  const uint64_t dirs = opt + (s.plus ? 112 : 96);

  // .rdata holds the export directory and its function table.
  Bytes data(40 + 4 * s.exports.size(), 0);
  // Only the function count and the table's RVA are filled in. The name count stays 0, so the
  // exports have no names.
  put32(&data, 20, static_cast<uint32_t>(s.exports.size()));
  put32(&data, 28, data_rva + 40);
  for (size_t i = 0; i < s.exports.size(); ++i) put32(&data, 40 + 4 * i, s.exports[i]);
  // Without exports the directory entry stays zero, though the .rdata section is still written.
  if (!s.exports.empty()) {
    put32(&b, dirs, data_rva);
    put32(&b, dirs + 4, static_cast<uint32_t>(data.size()));
  }

  b.resize(table + nsections * 40, 0);
  const char text_name[] = ".text";
  for (int i = 0; text_name[i] != 0; ++i) b[table + i] = static_cast<uint8_t>(text_name[i]);
  put32(&b, table + 8, static_cast<uint32_t>(s.code.size()));
  put32(&b, table + 12, s.code_rva);
  put32(&b, table + 16, code_raw_size);
  put32(&b, table + 20, code_raw);
  put32(&b, table + 36, 0x60000020);  // code, execute, read
  const char data_name[] = ".rdata";
  for (int i = 0; data_name[i] != 0; ++i) b[table + 40 + i] = static_cast<uint8_t>(data_name[i]);
  put32(&b, table + 48, static_cast<uint32_t>(data.size()));
  put32(&b, table + 52, data_rva);
  put32(&b, table + 56, 0x200);
  put32(&b, table + 60, data_raw);
  put32(&b, table + 76, 0x40000040);  // initialised data, read

  b.resize(code_raw, 0);
  put_bytes(&b, code_raw, s.code);
  b.resize(data_raw, 0);
  put_bytes(&b, data_raw, data);
  // Fills .rdata up to the raw size of 0x200 given in its header. After the 40-byte directory that
  // leaves room for 118 exports.
  b.resize(data_raw + 0x200, 0);
  if (layout != nullptr) {
    layout->pe_header = pe;
    layout->optional = opt;
    layout->section_table = table;
    layout->code_offset = code_raw;
  }
  return b;
}

std::string written_graph_text(const BinaryImage& image, const std::string& title,
                               const std::string& graph_name, const GraphOptions& options) {
  // write_graph needs a FILE, so the text takes a detour through a temporary file that vanishes
  // when closed.
  std::FILE* f = std::tmpfile();
  GraphCounts counts;
  EXPECT_TRUE(write_graph(f, title, graph_name, image, options, &counts));
  // C requires a repositioning call between writing to a stream and reading from it; this one also
  // goes back to the start.
  std::rewind(f);
  std::string text;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  std::fclose(f);
  return text;
}
