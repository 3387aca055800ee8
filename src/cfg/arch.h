// The machines vorl-cfg can disassemble. A format reader says which machine
// a binary is for; arch_rules() (arch_rules.h) is the one place that turns
// the machine into a disassembler mode and the rules for its instructions.
#ifndef VORL_CFG_ARCH_H
#define VORL_CFG_ARCH_H

#include <cstdint>

enum class Arch : uint8_t {
  X86_32,  // i386
  X86_64,  // x86-64
};

// "x86" or "x86-64", as the pattern metadata names them.
const char* arch_name(Arch arch);

// Width of an address on the machine, in bits (32 or 64): addresses of the
// image must fit it.
unsigned address_bits(Arch arch);

#endif
