// What the extractor must know of a machine's instructions: the
// disassembler mode, which instructions jump, call or stop, and how the
// operand text splits into arguments. A new machine is one new rules unit
// (like arch_x86.cpp) and one row in arch_rules().
#ifndef VORL_CFG_ARCH_RULES_H
#define VORL_CFG_ARCH_RULES_H

#include <string>

#include "cfg/arch.h"
#include "cfg/disassembler.h"
#include "cfg/instruction_text.h"

enum InsnKind : uint8_t {
  INSN_PLAIN,        // falls through
  INSN_CONDITIONAL,  // falls through, or goes to its target
  INSN_JUMP,         // goes to its target when it has a direct one
  INSN_CALL,         // falls through (the callee returns here)
  INSN_STOP,         // no successor: returns, halts, traps
};

struct ArchRules {
  Arch arch;
  // The disassembler library's architecture and mode numbers.
  int library_arch;
  int library_mode;
  // Kind and direct target of a decoded instruction.
  void (*classify)(const DecodedInsn& insn, uint8_t* kind, bool* has_target, uint64_t* target);
  // True for a word of the mnemonic that prefixes the opcode ("rep", "lock").
  bool (*is_prefix_word)(const char* word, size_t length);
  // Splits the operand text into at most `max` arguments, calling `arg`
  // with each one's bounds (blanks around it already trimmed).
  void (*split_operands)(const char* ops, size_t length, int max,
                         void (*arg)(void* context, size_t begin, size_t end), void* context);
  // For a call or jump whose operand is a memory word at a fixed address
  // (x86-64 "qword ptr [rip + 0x2fe2]", i386 "dword ptr [0x4071d4]"): that
  // address, the slot the target is loaded from.
  bool (*memory_slot)(const DecodedInsn& insn, uint64_t* slot);
  // For a call or jump through the memory word at a fixed offset from the
  // register that position-independent code keeps the GOT's address in
  // (i386 "dword ptr [ebx + 0xc]"): that offset.
  bool (*got_slot)(const DecodedInsn& insn, int64_t* offset);
  // True for an instruction that only marks a valid branch target
  // (endbr64), which may stand before a stub's jump.
  bool (*is_landing_pad)(const DecodedInsn& insn);
  // True for an instruction that only fills space between functions (nop).
  bool (*is_padding)(const DecodedInsn& insn);
};

const ArchRules& arch_rules(Arch arch);

// The x86 family's rules (arch_x86.cpp).
const ArchRules& x86_32_rules();
const ArchRules& x86_64_rules();

#endif
