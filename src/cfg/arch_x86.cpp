// i386 and x86-64: which instructions branch, call or stop, the prefix
// words of the mnemonic, and operands separated by commas outside brackets.
#include <capstone/capstone.h>

#include <cstring>

#include "cfg/arch_rules.h"

namespace {

// The whole text must be one number: "0x401000" passes, while "rax" or "0x10:0x20" fails at the
// first character that is no digit. On failure *value is left as it was.
bool parse_number(const char* text, uint64_t* value) {
  uint64_t v = 0;
  const char* p = text;
  if (p[0] == '0' && p[1] == 'x') {
    p += 2;
    if (*p == '\0') return false;
    for (; *p != '\0'; ++p) {
      int d;
      if (*p >= '0' && *p <= '9') d = *p - '0';
      else if (*p >= 'a' && *p <= 'f') d = *p - 'a' + 10;
      else return false;
      // With any of the top four bits set, the multiplication by 16 would lose them. Testing the
      // value and not the digit count lets leading zeros through.
      if (v >> 60) return false;
      v = v * 16 + static_cast<uint64_t>(d);
    }
  } else {
    if (*p == '\0') return false;
    for (; *p != '\0'; ++p) {
      if (*p < '0' || *p > '9') return false;
      // Keeps v * 10 + 9 within 64 bits, whatever digit comes next.
      if (v > (UINT64_MAX - 9) / 10) return false;
      v = v * 10 + static_cast<uint64_t>(*p - '0');
    }
  }
  *value = v;
  return true;
}

// The kind comes from the instruction id alone, the target from the operand text. So "jne
// 0x401000" is conditional with a target, while "jmp rax" is a jump with has_target false and
// target 0. All three outputs are written on every path.
void classify_x86(const DecodedInsn& insn, uint8_t* kind, bool* has_target, uint64_t* target) {
  switch (insn.id) {
    case X86_INS_JAE: case X86_INS_JA: case X86_INS_JBE: case X86_INS_JB:
    case X86_INS_JCXZ: case X86_INS_JECXZ: case X86_INS_JE: case X86_INS_JGE:
    case X86_INS_JG: case X86_INS_JLE: case X86_INS_JL: case X86_INS_JNE:
    case X86_INS_JNO: case X86_INS_JNP: case X86_INS_JNS: case X86_INS_JO:
    case X86_INS_JP: case X86_INS_JRCXZ: case X86_INS_JS: case X86_INS_LOOP:
    // xbegin belongs here because it either continues or goes to its abort handler, whose address
    // is the operand.
    case X86_INS_LOOPE: case X86_INS_LOOPNE: case X86_INS_XBEGIN:
      *kind = INSN_CONDITIONAL;
      break;
    case X86_INS_JMP: case X86_INS_LJMP:
      *kind = INSN_JUMP;
      break;
    case X86_INS_CALL: case X86_INS_LCALL:
      *kind = INSN_CALL;
      break;
    case X86_INS_RET: case X86_INS_RETF: case X86_INS_RETFQ: case X86_INS_IRET:
    case X86_INS_IRETD: case X86_INS_IRETQ: case X86_INS_SYSRET: case X86_INS_SYSEXIT:
    case X86_INS_HLT: case X86_INS_UD0: case X86_INS_UD2: case X86_INS_UD2B:
    case X86_INS_INT3:
      *kind = INSN_STOP;
      break;
    // An id not listed above counts as falling through, so an instruction that ends a path must be
    // listed.
    default:
      *kind = INSN_PLAIN;
      break;
  }
  *has_target = false;
  *target = 0;
  // A direct target is the whole operand text, a bare number.
  if (*kind != INSN_PLAIN && *kind != INSN_STOP) *has_target = parse_number(insn.op_str, target);
}

bool is_prefix_word_x86(const char* word, size_t length) {
  static const char* const prefixes[] = {"rep",     "repe",     "repz",     "repne",
                                         "repnz",   "lock",     "bnd",      "notrack",
                                         "xacquire", "xrelease", "data16",  "addr32"};
  for (const char* p : prefixes) {
    // The word need not end in a null byte, so its length is compared first; this also keeps "re"
    // from matching "rep".
    if (std::strlen(p) == length && std::memcmp(p, word, length) == 0) return true;
  }
  return false;
}

// Operands are separated by the commas outside brackets and braces
// ("qword ptr [rax + rbx*8]", "zmm0 {k1} {z}").
void split_operands_x86(const char* ops, size_t olen, int max,
                        void (*arg)(void* context, size_t begin, size_t end), void* context) {
  int depth = 0;
  int n = 0;
  size_t from = 0;
  // Runs one step past the text, where an imagined comma closes the last argument. Empty text
  // therefore yields one empty argument, and operands beyond max are dropped.
  for (size_t i = 0; i <= olen && n < max; ++i) {
    char c = i < olen ? ops[i] : ',';
    if (c == '[' || c == '{' || c == '(') ++depth;
    if ((c == ']' || c == '}' || c == ')') && depth > 0) --depth;
    // In "eax, dword ptr [rbp - 0x14], 0x10" the arguments are 0 to 3, 5 to 27 and 29 to 33, ends
    // excluded. At the end of the text depth is ignored, so an unclosed bracket still gives its
    // argument.
    if (c == ',' && (depth == 0 || i == olen)) {
      size_t b = from, e = i;
      while (b < e && ops[b] == ' ') ++b;
      while (e > b && ops[e - 1] == ' ') --e;
      arg(context, b, e);
      ++n;
      from = i + 1;
    }
  }
}

// A number in the operand text: "0x" hex or decimal, ending at a
// character that is neither.
bool scan_number(const char** p, uint64_t* value) {
  // Works on a copy, so a failure leaves the caller's position unmoved. After success on "0x2fe2]"
  // the caller stands at the bracket.
  const char* s = *p;
  uint64_t v = 0;
  int digits = 0;
  if (s[0] == '0' && s[1] == 'x') {
    s += 2;
    for (;; ++s, ++digits) {
      int d;
      if (*s >= '0' && *s <= '9') d = *s - '0';
      else if (*s >= 'a' && *s <= 'f') d = *s - 'a' + 10;
      else break;
      if (v >> 60) return false;
      v = v * 16 + static_cast<uint64_t>(d);
    }
  } else {
    for (; *s >= '0' && *s <= '9'; ++s, ++digits) {
      if (v > (UINT64_MAX - 9) / 10) return false;
      v = v * 10 + static_cast<uint64_t>(*s - '0');
    }
  }
  // Refuses a register name, and also "0x" with nothing after it.
  if (digits == 0) return false;
  *p = s;
  *value = v;
  return true;
}

bool memory_slot_x86(const DecodedInsn& insn, uint64_t* slot, bool is64) {
  const char* p = insn.op_str;
  const char* word = is64 ? "qword ptr " : "dword ptr ";
  // Both size words are 10 characters long, which the fixed lengths here rely on.
  if (std::strncmp(p, word, 10) != 0) return false;
  p += 10;
  if (std::strncmp(p, "ds:", 3) == 0) p += 3;
  // Another segment prefix, such as "fs:", ends here, since its address is relative to that
  // segment's base.
  if (*p++ != '[') return false;
  uint64_t v;
  if (is64) {
    // Relative to the next instruction.
    if (std::strncmp(p, "rip", 3) != 0) return false;
    p += 3;
    // An instruction of 6 bytes at 0x401000 with "[rip + 0x2fe2]" has next 0x401006 and slot
    // 0x403fe8.
    uint64_t next = insn.address + insn.size;
    if (*p == ']') {
      v = next;
    } else {
      bool minus = std::strncmp(p, " - ", 3) == 0;
      if (!minus && std::strncmp(p, " + ", 3) != 0) return false;
      p += 3;
      uint64_t d;
      if (!scan_number(&p, &d)) return false;
      v = minus ? next - d : next + d;
    }
  } else if (!scan_number(&p, &v)) {
    // An indexed operand such as "[eax*4 + 0x4071d4]" has no fixed address and fails at its first
    // letter.
    return false;
  }
  // The bracket must end the text, so a further term after the number is refused.
  if (p[0] != ']' || p[1] != '\0') return false;
  *slot = v;
  return true;
}

// Accepts ebx alone (offset 0) or with one constant: "[ebx - 0x10]" gives -16. Only the text is
// tested, not what ebx holds at that point.
bool got_slot_32(const DecodedInsn& insn, int64_t* offset) {
  const char* p = insn.op_str;
  if (std::strncmp(p, "dword ptr [ebx", 14) != 0) return false;
  p += 14;
  uint64_t d = 0;
  bool minus = false;
  if (*p != ']') {
    minus = std::strncmp(p, " - ", 3) == 0;
    if (!minus && std::strncmp(p, " + ", 3) != 0) return false;
    p += 3;
    // Bounds the magnitude to 31 bits, so the offset fits a signed 32-bit displacement with either
    // sign.
    if (!scan_number(&p, &d) || d > 0x7fffffff) return false;
  }
  if (p[0] != ']' || p[1] != '\0') return false;
  *offset = minus ? -static_cast<int64_t>(d) : static_cast<int64_t>(d);
  return true;
}

// x86-64 code reaches the GOT relative to rip, which memory_slot_64 handles.
bool no_got_slot(const DecodedInsn&, int64_t*) { return false; }

// The table's function pointers take no mode, so these two wrappers fix it.
bool memory_slot_32(const DecodedInsn& insn, uint64_t* slot) { return memory_slot_x86(insn, slot, false); }
bool memory_slot_64(const DecodedInsn& insn, uint64_t* slot) { return memory_slot_x86(insn, slot, true); }

bool is_landing_pad_x86(const DecodedInsn& insn) {
  return std::strcmp(insn.mnemonic, "endbr64") == 0 || std::strcmp(insn.mnemonic, "endbr32") == 0;
}

// The id also covers the longer nops that carry an operand. int3 is not padding here; classify_x86
// makes it a stop.
bool is_padding_x86(const DecodedInsn& insn) { return insn.id == X86_INS_NOP; }

// Filled by position, so the order must follow the fields of ArchRules. The last two functions
// have the same type, and swapping them would still compile.
const ArchRules kX86_32 = {Arch::X86_32,       CS_ARCH_X86,    CS_MODE_32,
                           classify_x86,       is_prefix_word_x86, split_operands_x86,
                           memory_slot_32,     got_slot_32,        is_landing_pad_x86,
                           is_padding_x86};
const ArchRules kX86_64 = {Arch::X86_64,       CS_ARCH_X86,    CS_MODE_64,
                           classify_x86,       is_prefix_word_x86, split_operands_x86,
                           memory_slot_64,     no_got_slot,        is_landing_pad_x86,
                           is_padding_x86};

}  // namespace

const ArchRules& x86_32_rules() { return kX86_32; }
const ArchRules& x86_64_rules() { return kX86_64; }
