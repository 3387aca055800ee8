// Finding the instructions of an image and describing them.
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

#include <capstone/capstone.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cfg/binary_image.h"

enum InsnKind : uint8_t {
  INSN_PLAIN,        // falls through
  INSN_CONDITIONAL,  // falls through, or goes to its target
  INSN_JUMP,         // goes to its target when it has a direct one
  INSN_CALL,         // falls through (the callee returns here)
  INSN_STOP,         // no successor: returns, halts, traps
};

struct Instruction {
  uint64_t address;
  uint64_t target;  // valid when has_target
  uint32_t region;  // index into BinaryImage::regions
  uint8_t size;
  uint8_t kind;
  bool has_target;
};

// One Capstone handle in Intel syntax, no instruction details (the mnemonic,
// operand text and instruction id are all the graph needs).
class Disassembler {
 public:
  explicit Disassembler(bool is_64bit);
  ~Disassembler();
  Disassembler(const Disassembler&) = delete;
  Disassembler& operator=(const Disassembler&) = delete;

  bool ready() const { return insn_ != nullptr; }
  // Decodes one instruction from at most `size` bytes; false when they do
  // not start a valid instruction.
  bool decode(const uint8_t* bytes, uint64_t size, uint64_t address);
  const cs_insn& insn() const { return *insn_; }

 private:
  csh handle_ = 0;
  cs_insn* insn_ = nullptr;
};

// Kind and direct target of the instruction last decoded.
void classify(const cs_insn& insn, uint8_t* kind, bool* has_target, uint64_t* target);

// Marks of the recursive descent: per region one byte per code byte, 0 for
// bytes it did not reach, the length (1..15) at the start of an instruction
// it decoded, kMarkInside at the later bytes of one.
using CodeMarks = std::vector<std::vector<uint8_t>>;
constexpr uint8_t kMarkInside = 0xff;
CodeMarks mark_known_code(const BinaryImage& image, Disassembler& dis);

// The linear sweep over one region, one instruction at a time. Its state is
// its position alone, so two sweeps of a region that meet at the same
// instruction go on alike from there: a sweep started anywhere can be
// joined with the sweep from the region's start.
class Sweeper {
 public:
  Sweeper(const BinaryImage& image, const CodeMarks& marks, size_t region, uint64_t offset);
  // Decodes the next instruction (into dis.insn()) and steps past it; false
  // at the end of the region.
  bool next(Disassembler& dis, Instruction* record);

 private:
  const CodeRegion* region_;
  const std::vector<uint8_t>* mark_;
  uint32_t index_;
  uint64_t pos_;
  uint64_t next_mark_;  // the first marked byte at or after pos_, once pos_ reached it
};

// Every instruction found, in address order, addresses unique. `visit`, when
// given, sees each one in that order together with its decoded form, so a
// caller can write it out without decoding it again.
using InstructionVisitor = std::function<void(const Instruction&, const cs_insn&)>;
std::vector<Instruction> find_instructions(const BinaryImage& image, Disassembler& dis,
                                           const InstructionVisitor& visit = nullptr);

// The texts of a node: "mnemonic operands" with a single blank between,
// the mnemonic without prefix words, and up to three operands. Characters
// that a quoted DOT text of the matcher's dialect cannot hold are written
// as '?'.
struct InstructionText {
  std::string inst;
  std::string opcode;
  std::string args[3];
  int nargs = 0;
};
void describe_instruction(const cs_insn& insn, InstructionText* text);

#endif
