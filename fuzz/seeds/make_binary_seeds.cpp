// Writes the smallest seeds of the binary target: ELF32, ELF64, PE32 and
// PE32+ files built in memory by the vorl-cfg tests' image builder, each with
// a few instructions of every kind, function symbols or exports. Run by
// fuzz/seeds/make-binary-seeds, which also compiles real programs.
#include <cstdio>
#include <string>

#include "image_builder.h"

namespace {

// A conditional jump, a call, a back jump, padding, an indirect jump, zero
// bytes and a return; decodes in both modes.
const Bytes kCode = {
    0x31, 0xc0, 0x85, 0xff, 0x74, 0x05, 0xe8, 0x05, 0x00, 0x00, 0x00, 0xeb, 0xf3,
    0x0f, 0x1f, 0x00, 0xf3, 0xab, 0xff, 0xe0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xc3,
};

bool write(const std::string& dir, const char* name, const Bytes& b) {
  std::string path = dir + "/" + name;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  ElfPlan elf64;
  elf64.code = kCode;
  elf64.function_symbols = {0x1000, 0x1010};
  ElfPlan elf32;
  elf32.is64 = false;
  elf32.machine = 3;
  elf32.code_address = elf32.entry = 0x401000;
  elf32.code = kCode;
  elf32.function_symbols = {0x401010};
  PePlan pe64;
  pe64.code = kCode;
  pe64.exports = {0x1010};
  PePlan pe32;
  pe32.plus = false;
  pe32.image_base = 0x400000;
  pe32.code = kCode;
  pe32.exports = {0x1000, 0x1010};
  bool ok = write(dir, "built_elf64", build_elf(elf64)) && write(dir, "built_elf32", build_elf(elf32)) &&
            write(dir, "built_pe64", build_pe(pe64)) && write(dir, "built_pe32", build_pe(pe32));
  if (!ok) std::perror(dir.c_str());
  return ok ? 0 : 1;
}
