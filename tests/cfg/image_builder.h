// Small, well-formed ELF and PE files built in memory, with the offsets of
// the fields that the tests corrupt.
#ifndef VORL_TESTS_CFG_IMAGE_BUILDER_H
#define VORL_TESTS_CFG_IMAGE_BUILDER_H

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

struct ElfPlan {
  bool is64 = true;
  uint16_t machine = 62;
  uint64_t code_address = 0x1000;
  uint64_t entry = 0x1000;
  Bytes code;
  std::vector<uint64_t> function_symbols;  // written to .symtab
};

struct ElfLayout {
  uint64_t shoff_field;      // e_shoff in the header
  uint64_t shentsize_field;  // e_shentsize
  uint64_t shnum_field;
  uint64_t shstrndx_field;
  uint64_t phoff_field;
  uint64_t phnum_field;
  uint64_t text_header;    // section header of .text
  uint64_t symtab_header;  // section header of .symtab
  uint64_t code_offset;    // file offset of the code
};

struct PePlan {
  bool plus = true;  // PE32+ (x86-64) or PE32 (i386)
  uint64_t image_base = 0x140000000;
  uint32_t code_rva = 0x1000;
  uint32_t entry_rva = 0x1000;
  Bytes code;
  std::vector<uint32_t> exports;  // RVAs of exported functions
};

struct PeLayout {
  uint64_t pe_header;      // the "PE\0\0" signature
  uint64_t optional;       // the optional header
  uint64_t section_table;  // the first section header (.text)
  uint64_t code_offset;
};

Bytes build_elf(const ElfPlan& plan, ElfLayout* layout = nullptr);
Bytes build_pe(const PePlan& plan, PeLayout* layout = nullptr);

void put16(Bytes* b, uint64_t at, uint16_t v);
void put32(Bytes* b, uint64_t at, uint32_t v);
void put64(Bytes* b, uint64_t at, uint64_t v);

struct BinaryImage;
struct GraphOptions;

// The DOT text that the graph writer produces for `image`, read back from a
// temporary file (the writer streams to a FILE*).
std::string written_graph_text(const BinaryImage& image, const std::string& title,
                               const std::string& graph_name, const GraphOptions& options);

#endif
