// The texts of an instruction node: "mnemonic operands" with a single blank
// between, the mnemonic without prefix words, and up to three operands.
// Characters that a quoted DOT text of the matcher's dialect cannot hold are
// written as '?'.
#ifndef VORL_CFG_INSTRUCTION_TEXT_H
#define VORL_CFG_INSTRUCTION_TEXT_H

#include <string>

#include "cfg/disassembler.h"

struct InstructionText {
  std::string inst;
  std::string opcode;
  std::string args[3];
  int nargs = 0;
};

// Describes the instruction last decoded by `dis`, by its machine's rules.
void describe_instruction(const Disassembler& dis, InstructionText* text);

// Kind (an InsnKind) and direct target of the instruction last decoded.
void classify(const Disassembler& dis, uint8_t* kind, bool* has_target, uint64_t* target);

// True for the characters a quoted text of the dialect may hold.
bool is_text_char(unsigned char c);
// Appends `text`, writing '?' for every character is_text_char refuses.
void append_clean(std::string* out, const char* text, size_t length);

#endif
