// Hostile binaries cost what their code costs: symbol tables that share
// their bytes are read once, a long run of zero bytes is swept in pieces
// without rescanning, and 32-bit code never passes the 32-bit line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cfg/binary_image.h"
#include "cfg/discovery.h"
#include "cfg/instructions.h"
#include "image_builder.h"

namespace {

// `file` with `copies` more section headers, each a copy of its .symtab
// header: as many tables over the same bytes.
Bytes with_symtab_copies(Bytes file, const ElfLayout& l, bool is64, size_t copies) {
  const uint64_t shentsize = is64 ? 64 : 40;
  const uint64_t old_shoff = l.symtab_header - 3 * shentsize;
  const uint64_t shoff = (file.size() + 7) / 8 * 8;
  Bytes headers(file.begin() + static_cast<std::ptrdiff_t>(old_shoff),
                file.begin() + static_cast<std::ptrdiff_t>(old_shoff + 5 * shentsize));
  const Bytes symtab(file.begin() + static_cast<std::ptrdiff_t>(l.symtab_header),
                     file.begin() + static_cast<std::ptrdiff_t>(l.symtab_header + shentsize));
  for (size_t i = 0; i < copies; ++i) headers.insert(headers.end(), symtab.begin(), symtab.end());
  file.resize(shoff, 0);
  file.insert(file.end(), headers.begin(), headers.end());
  if (is64) put64(&file, l.shoff_field, shoff); else put32(&file, l.shoff_field, static_cast<uint32_t>(shoff));
  put16(&file, l.shnum_field, static_cast<uint16_t>(5 + copies));
  return file;
}

TEST(CfgHostile, SymbolTablesOverTheSameBytesAreReadOnce) {
  for (bool is64 : {true, false}) {
    ElfPlan plan;
    plan.is64 = is64;
    plan.machine = is64 ? 62 : 3;
    plan.code = Bytes(4096, 0x90);
    for (uint64_t i = 0; i < 20000; ++i) plan.function_symbols.push_back(0x1000 + i % 4000);
    ElfLayout layout;
    const Bytes file = with_symtab_copies(build_elf(plan, &layout), layout, is64, 16000);
    BinaryImage image;
    std::string error;
    ASSERT_TRUE(load_binary_image(file.data(), file.size(), &image, &error)) << error;
    // The entry point (0x1000) is one of the symbols.
    EXPECT_EQ(image.code_starts.size(), 4000u);
    EXPECT_EQ(image.code_starts.front(), 0x1000u);
    EXPECT_EQ(image.code_starts.back(), 0x1000u + 3999);
    ASSERT_EQ(image.warnings.size(), 1u);
    EXPECT_EQ(image.warnings[0], "symbol or relocation tables share bytes of the file; their entries are read once");
  }
  // One table is no warning.
  ElfPlan plan;
  plan.code = Bytes(16, 0x90);
  plan.function_symbols = {0x1000, 0x1004};
  const Bytes file = build_elf(plan);
  BinaryImage image;
  std::string error;
  ASSERT_TRUE(load_binary_image(file.data(), file.size(), &image, &error)) << error;
  EXPECT_TRUE(image.warnings.empty());
}

TEST(CfgHostile, ZeroBytesAreSweptInPiecesWithoutRescanning) {
  // 64 MB of zero bytes and no known code start: an empty graph.
  ElfPlan plan;
  plan.entry = 0;
  plan.code = Bytes(64u << 20, 0);
  const Bytes file = build_elf(plan);
  BinaryImage image;
  std::string error;
  ASSERT_TRUE(load_binary_image(file.data(), file.size(), &image, &error)) << error;
  EXPECT_TRUE(discover_instructions(image, GraphOptions()).empty());

  // A sweep told where its piece ends stops there, however far the zeros go.
  Disassembler dis(Arch::X86_64);
  CodeMarks marks = mark_known_code(image, dis);
  Sweeper sweep(image, marks, 0, 65536);
  Instruction rec;
  EXPECT_FALSE(sweep.next(dis, &rec, 131072));
  EXPECT_GE(sweep.position(), 131072u);
  EXPECT_LE(sweep.position(), 131072u + 4096);
  EXPECT_FALSE(sweep.next(dis, &rec));
  EXPECT_EQ(sweep.position(), 64u << 20);
}

TEST(CfgHostile, ZeroRunsLongerThanTheLookAheadSkipAsOneRun) {
  // A nop, L zero bytes, a nop. A run of 8 or more is skipped in whole
  // words; of the 0 to 3 zeros left, two decode as "add byte ptr [rax],
  // al" and a last one does not decode (its operand would pass the end).
  for (uint64_t run : {8u, 11u, 4093u, 4094u, 4095u, 4096u, 4097u, 4098u, 4103u, 4104u, 8190u,
                       8191u, 8192u, 8193u, 12291u, 100001u}) {
    ElfPlan plan;
    plan.entry = 0;
    plan.code.assign(run + 2, 0);
    plan.code.front() = plan.code.back() = 0x90;
    const Bytes file = build_elf(plan);
    BinaryImage image;
    std::string error;
    ASSERT_TRUE(load_binary_image(file.data(), file.size(), &image, &error)) << error;
    const uint64_t p = 0x1001 + (run & ~uint64_t(3));
    std::vector<uint64_t> want = {0x1000};
    switch (run % 4) {
      case 0: want.push_back(p); break;                  // nop
      case 1: want.push_back(p + 1); break;                // 00, nop
      case 2: want.insert(want.end(), {p, p + 2}); break;  // 00 00, nop
      case 3: want.insert(want.end(), {p, p + 3}); break;  // 00 00, 00, nop
    }
    for (uint64_t chunk : {uint64_t(64) * 1024, uint64_t(1000), uint64_t(3)}) {
      GraphOptions options;
      options.chunk_bytes = chunk;
      std::vector<uint64_t> got;
      for (const Instruction& in : discover_instructions(image, options)) got.push_back(in.address);
      EXPECT_EQ(got, want) << run << " zeros, pieces of " << chunk;
    }
  }
}

TEST(CfgHostile, ThirtyTwoBitCodeStaysBelowTheThirtyTwoBitLine) {
  struct Case {
    const char* name;
    Bytes file;
    std::string error;
  };
  PePlan pe;
  pe.plus = false;
  pe.image_base = 0xfffff000;
  pe.code_rva = 0xffc;
  pe.entry_rva = 0xffc;
  pe.code = {0x90, 0x90, 0x31, 0xc0, 0x74, 0x02, 0x90, 0x90, 0xc3};
  ElfPlan elf;
  elf.is64 = false;
  elf.machine = 3;
  elf.code_address = elf.entry = 0xfffffff8;
  elf.code = pe.code;
  PePlan fits = pe;
  fits.code_rva = fits.entry_rva = 0x1000 - 9;
  ElfPlan elf_fits = elf;
  elf_fits.code_address = elf_fits.entry = 0xfffffff7;
  const Case cases[] = {
      {"PE32", build_pe(pe), "code of .text at 0xfffffffc extends past the 32-bit address space"},
      {"ELF32", build_elf(elf), "code of .text at 0xfffffff8 extends past the 32-bit address space"},
      {"PE32 up to the line", build_pe(fits), "(loaded)"},
      {"ELF32 up to the line", build_elf(elf_fits), "(loaded)"},
  };
  for (const Case& c : cases) {
    BinaryImage image;
    std::string error;
    if (load_binary_image(c.file.data(), c.file.size(), &image, &error)) error = "(loaded)";
    EXPECT_EQ(error, c.error) << c.name;
  }
}

}  // namespace
