// One disassembler handle for one machine, in Intel syntax. The header keeps
// the disassembler library's types to itself, so users of the extractor do
// not need its headers.
//
// A Disassembler belongs to one thread at a time; make one per worker.
#ifndef VORL_CFG_DISASSEMBLER_H
#define VORL_CFG_DISASSEMBLER_H

#include <cstddef>
#include <cstdint>

#include "cfg/arch.h"

struct ArchRules;

// The instruction last decoded. The texts belong to the Disassembler and
// change with the next decode.
struct DecodedInsn {
  uint64_t address = 0;
  unsigned size = 0;
  unsigned id = 0;  // the disassembler's instruction id, read by the arch rules
  const char* mnemonic = "";
  const char* op_str = "";
};

class Disassembler {
 public:
  explicit Disassembler(Arch arch);
  ~Disassembler();
  Disassembler(const Disassembler&) = delete;
  Disassembler& operator=(const Disassembler&) = delete;

  bool ready() const { return raw_ != nullptr; }
  Arch arch() const { return arch_; }
  const ArchRules& rules() const { return *rules_; }

  // Decodes one instruction from at most `size` bytes; false when they do
  // not start a valid instruction.
  bool decode(const uint8_t* bytes, uint64_t size, uint64_t address);
  const DecodedInsn& insn() const { return insn_; }

 private:
  Arch arch_;
  const ArchRules* rules_;
  size_t handle_ = 0;
  void* raw_ = nullptr;  // the library's instruction buffer
  DecodedInsn insn_;
};

#endif
