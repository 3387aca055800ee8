// The machine table: every Arch value has its name, address width and rules
// here and nowhere else.
#include "cfg/arch.h"

#include "cfg/arch_rules.h"

const char* arch_name(Arch arch) {
  switch (arch) {
    case Arch::X86_32: return "x86";
    case Arch::X86_64: return "x86-64";
  }
  return "?";
}

unsigned address_bits(Arch arch) {
  switch (arch) {
    case Arch::X86_32: return 32;
    case Arch::X86_64: return 64;
  }
  return 64;
}

const ArchRules& arch_rules(Arch arch) {
  switch (arch) {
    case Arch::X86_32: return x86_32_rules();
    case Arch::X86_64: return x86_64_rules();
  }
  return x86_64_rules();
}
