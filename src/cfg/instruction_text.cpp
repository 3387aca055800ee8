/*
 * Turns the instruction last decoded into the strings of an InstructionText, and hands its
 * classification to the machine's ArchRules. The mnemonic and operand text pass through
 * append_clean on their way into inst, opcode and args, so none of these holds a character that
 * is_text_char refuses. The rules decide which words are prefixes and where operands split; the
 * operands come back through a callback.
 */
#include "cfg/instruction_text.h"

#include <cstring>

#include "cfg/arch_rules.h"

bool is_text_char(unsigned char c) {
  return c >= 0x20 && c <= 0x7e && c != '"' && c != '#' && c != '%' && c != '&' && c != '/' &&
         c != '`' && c != '~';
}

void append_clean(std::string* out, const char* text, size_t length) {
  size_t clean = 0;
  while (clean < length && is_text_char(static_cast<unsigned char>(text[clean]))) ++clean;
  out->append(text, clean);  // the whole text, nearly always
  for (size_t i = clean; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    *out += is_text_char(c) ? static_cast<char>(c) : '?';
  }
}

void classify(const Disassembler& dis, uint8_t* kind, bool* has_target, uint64_t* target) {
  dis.rules().classify(dis.insn(), kind, has_target, target);
}

namespace {

struct ArgCollector {
  InstructionText* text;
  const char* ops;
};

// Does not check nargs itself: the limit of 3 passed to split_operands keeps it within args.
void collect_arg(void* context, size_t begin, size_t end) {
  ArgCollector* c = static_cast<ArgCollector*>(context);
  std::string& arg = c->text->args[c->text->nargs++];
  arg.clear();
  append_clean(&arg, c->ops + begin, end - begin);
}

}  // namespace

void describe_instruction(const Disassembler& dis, InstructionText* text) {
  const ArchRules& rules = dis.rules();
  const DecodedInsn& insn = dis.insn();
  const char* mnemonic = insn.mnemonic;
  size_t mlen = std::strlen(mnemonic);
  text->inst.clear();
  append_clean(&text->inst, mnemonic, mlen);
  size_t olen = std::strlen(insn.op_str);
  if (olen != 0) {
    text->inst += ' ';
    append_clean(&text->inst, insn.op_str, olen);
  }
  // The opcode is what follows the prefix words.
  size_t start = 0;
  // If the rules take "lock" as a prefix, "lock add" moves start to 5 and leaves "add".
  while (true) {
    const char* space = static_cast<const char*>(std::memchr(mnemonic + start, ' ', mlen - start));
    if (space == nullptr) break;
    size_t wlen = static_cast<size_t>(space - (mnemonic + start));
    if (!rules.is_prefix_word(mnemonic + start, wlen)) break;
    start += wlen + 1;
  }
  text->opcode.clear();
  append_clean(&text->opcode, mnemonic + start, mlen - start);
  text->nargs = 0;
  // Old strings stay in args, so readers must go by nargs.
  if (olen == 0) return;
  ArgCollector collector{text, insn.op_str};
  rules.split_operands(insn.op_str, olen, 3, collect_arg, &collector);
}
