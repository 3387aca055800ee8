// The functions of a discovered program and the names of the places its
// code refers to.
//
// Function starts, best name first where several fall on one address:
// the image's named functions (symbols, exports, the entry point); stubs
// that only jump through a named slot (an ELF PLT entry "free@plt", a PE
// import thunk "KERNEL32.dll!CreateFileW"), with the endbr64 before the
// jump; the targets of direct calls, named "sub_<hex address>"; and, where
// a section's first instruction has no function before it, that
// instruction, also as "sub_<hex address>". An instruction belongs to the
// last start at or before it in its section.
//
// Built once, then only read: any number of threads may query it.
#ifndef VORL_CFG_PROGRAM_NAMES_H
#define VORL_CFG_PROGRAM_NAMES_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cfg/binary_image.h"
#include "cfg/instructions.h"

class ProgramNames {
 public:
  // `insns` sorted by address (as discovered), read here only; `image`
  // must outlive this.
  ProgramNames(const BinaryImage& image, const std::vector<Instruction>& insns);

  // The function holding the instruction at `address` of region `region`,
  // and the instruction's offset in it; false when none does.
  bool function_of(uint64_t address, uint32_t region, std::string_view* name, uint64_t* offset) const;

  // Appends " <name>" or " <name+0x10>" for a direct target inside the
  // code, " <slot name>" for a named slot; false (nothing appended) when
  // the place has no name.
  bool append_target(uint64_t target, std::string* text) const;
  bool append_slot(uint64_t slot, std::string* text) const;

  // The slot a call or jump goes through, when it goes through one at a
  // known address.
  bool slot_of(const Instruction& in, uint64_t* slot) const;

 private:
  struct Start {
    uint64_t address;
    uint32_t region;
    std::string name;
  };
  const Start* covering(uint64_t address, uint32_t region) const;
  const BinaryImage& image_;
  std::vector<Start> starts_;  // sorted by address, addresses unique
};

#endif
