// Finding the instructions of an image.
//
// Discovery works in two passes over the executable regions. First a
// recursive descent from the known code starts (entry point, function
// symbols, exports) follows fall-through and direct branch and call
// targets, so that code reached that way is decoded at its true
// boundaries. Then a linear sweep fills every byte range the descent did not
// reach, as a listing of the whole section would, and resynchronises on the
// reached instructions: a swept instruction may not overlap one of them.
// Runs of 8 or more zero bytes are skipped as padding, and bytes that do not
// decode are skipped one at a time; neither becomes an instruction.
#ifndef VORL_CFG_INSTRUCTIONS_H
#define VORL_CFG_INSTRUCTIONS_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cfg/arch_rules.h"
#include "cfg/binary_image.h"
#include "cfg/disassembler.h"

// Flags of an Instruction.
enum InsnFlag : uint8_t {
  INSN_SLOT = 1,         // a call or jump through the memory word at `target`
  INSN_LANDING_PAD = 2,  // marks a branch target only (endbr64)
  INSN_PADDING = 4,      // fills space between functions (nop)
  INSN_GOT_SLOT = 8,     // a call or jump through the word at GOT + `target` (signed)
};

struct Instruction {
  uint64_t address;
  uint64_t target;  // valid when has_target, or the slot with INSN_SLOT
  uint32_t region;  // index into BinaryImage::regions
  uint8_t size;
  uint8_t kind;     // an InsnKind
  bool has_target;
  uint8_t flags;    // InsnFlag bits
};

// Marks of the recursive descent: per region one byte per code byte, 0 for
// bytes it did not reach, the length (1..15) at the start of an instruction
// it decoded, kMarkInside at the later bytes of one.
using CodeMarks = std::vector<std::vector<uint8_t>>;
constexpr uint8_t kMarkInside = 0xff;

// What the descent needs of an instruction decoded ahead (on other
// threads) at a region offset: the descent takes it instead of decoding
// there again. Null, or an answer equal to decoding at that offset.
class DecodedAhead {
 public:
  // Where the last answer was found: asked in address order, the next one
  // is found at once. One per thread.
  struct Hint {
    size_t piece = SIZE_MAX;
    size_t index = 0;
  };
  virtual ~DecodedAhead() = default;
  // False when nothing was decoded ahead at `offset` of region `region`.
  // Any number of threads may ask at once, each with its own hint.
  virtual bool find(size_t region, uint64_t offset, Instruction* record, Hint* hint) const = 0;
};

CodeMarks mark_known_code(const BinaryImage& image, Disassembler& dis, const DecodedAhead* ahead = nullptr);

// The linear sweep over one region, one instruction at a time. Its state is
// its position alone, so two sweeps of a region that meet at the same
// instruction go on alike from there: a sweep started anywhere can be
// joined with the sweep from the region's start.
class Sweeper {
 public:
  // With `ahead`, an instruction decoded ahead is taken instead of
  // decoding it again (dis then does not hold it).
  Sweeper(const BinaryImage& image, const CodeMarks& marks, size_t region, uint64_t offset,
          const DecodedAhead* ahead = nullptr);
  // Decodes the next instruction (into dis.insn()) and steps past it; false
  // at the end of the region, or when the sweep has reached the offset
  // `stop` (an instruction found starts before it). A stopped sweep goes on
  // from where it stopped at the next call.
  bool next(Disassembler& dis, Instruction* record, uint64_t stop = UINT64_MAX);
  // The region offset the sweep looks at next.
  uint64_t position() const { return pos_; }

 private:
  const CodeRegion* region_;
  const std::vector<uint8_t>* mark_;
  uint32_t index_;
  uint64_t pos_;
  uint64_t next_mark_;  // the first marked byte at or after pos_, once pos_ reached it
  const DecodedAhead* ahead_;
  DecodedAhead::Hint hint_;
};

// The record of the instruction `dis` decoded last, in region `region`.
Instruction make_record(const Disassembler& dis, uint32_t region);

// Every instruction found, in address order, addresses unique, on one
// thread. `visit`, when given, sees each one in that order while `dis`
// still holds its decoded form.
using InstructionVisitor = std::function<void(const Instruction&, const Disassembler&)>;
std::vector<Instruction> find_instructions(const BinaryImage& image, Disassembler& dis,
                                           const InstructionVisitor& visit = nullptr);

#endif
