#include "cfg/instructions.h"

#include <algorithm>
#include <cstring>

#include "base/memory.h"

namespace {

constexpr uint8_t kInside = kMarkInside;
constexpr uint64_t kMinZeroRun = 8;

bool is_text_char(unsigned char c) {
  return c >= 0x20 && c <= 0x7e && c != '"' && c != '#' && c != '%' && c != '&' && c != '/' &&
         c != '`' && c != '~';
}

void append_clean(std::string* out, const char* text, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    *out += is_text_char(c) ? static_cast<char>(c) : '?';
  }
}

bool is_prefix_word(const char* word, size_t length) {
  static const char* const prefixes[] = {"rep",     "repe",     "repz",     "repne",
                                         "repnz",   "lock",     "bnd",      "notrack",
                                         "xacquire", "xrelease", "data16",  "addr32"};
  for (const char* p : prefixes) {
    if (std::strlen(p) == length && std::memcmp(p, word, length) == 0) return true;
  }
  return false;
}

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
      if (v >> 60) return false;
      v = v * 16 + static_cast<uint64_t>(d);
    }
  } else {
    if (*p == '\0') return false;
    for (; *p != '\0'; ++p) {
      if (*p < '0' || *p > '9') return false;
      if (v > (UINT64_MAX - 9) / 10) return false;
      v = v * 10 + static_cast<uint64_t>(*p - '0');
    }
  }
  *value = v;
  return true;
}

size_t region_of(const std::vector<CodeRegion>& regions, uint64_t address) {
  auto it = std::upper_bound(regions.begin(), regions.end(), address,
                             [](uint64_t a, const CodeRegion& r) { return a < r.address; });
  if (it == regions.begin()) return regions.size();
  --it;
  if (address - it->address >= it->size) return regions.size();
  return static_cast<size_t>(it - regions.begin());
}

Instruction make_record(const cs_insn& insn, uint32_t region) {
  Instruction r;
  r.address = insn.address;
  r.region = region;
  r.size = static_cast<uint8_t>(insn.size);
  classify(insn, &r.kind, &r.has_target, &r.target);
  return r;
}

}  // namespace

Disassembler::Disassembler(bool is_64bit) {
  if (cs_open(CS_ARCH_X86, is_64bit ? CS_MODE_64 : CS_MODE_32, &handle_) != CS_ERR_OK) return;
  cs_option(handle_, CS_OPT_SYNTAX, CS_OPT_SYNTAX_INTEL);
  cs_option(handle_, CS_OPT_DETAIL, CS_OPT_OFF);
  insn_ = cs_malloc(handle_);
  if (insn_ == nullptr) fatal_error();
}

Disassembler::~Disassembler() {
  if (insn_ != nullptr) cs_free(insn_, 1);
  if (handle_ != 0) cs_close(&handle_);
}

bool Disassembler::decode(const uint8_t* bytes, uint64_t size, uint64_t address) {
  if (insn_ == nullptr) return false;
  const uint8_t* code = bytes;
  size_t left = static_cast<size_t>(size);
  uint64_t addr = address;
  return cs_disasm_iter(handle_, &code, &left, &addr, insn_);
}

void classify(const cs_insn& insn, uint8_t* kind, bool* has_target, uint64_t* target) {
  switch (insn.id) {
    case X86_INS_JAE: case X86_INS_JA: case X86_INS_JBE: case X86_INS_JB:
    case X86_INS_JCXZ: case X86_INS_JECXZ: case X86_INS_JE: case X86_INS_JGE:
    case X86_INS_JG: case X86_INS_JLE: case X86_INS_JL: case X86_INS_JNE:
    case X86_INS_JNO: case X86_INS_JNP: case X86_INS_JNS: case X86_INS_JO:
    case X86_INS_JP: case X86_INS_JRCXZ: case X86_INS_JS: case X86_INS_LOOP:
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
    default:
      *kind = INSN_PLAIN;
      break;
  }
  *has_target = false;
  *target = 0;
  if (*kind != INSN_PLAIN && *kind != INSN_STOP) *has_target = parse_number(insn.op_str, target);
}

CodeMarks mark_known_code(const BinaryImage& image, Disassembler& dis) {
  CodeMarks marks(image.regions.size());
  for (size_t r = 0; r < image.regions.size(); ++r) marks[r].assign(image.regions[r].size, 0);
  // Each known start is followed to its end before the next (higher) one,
  // so where two starts disagree the lower one wins, as in a listing.
  std::vector<uint64_t> work;
  for (size_t next = 0; next < image.code_starts.size() || !work.empty();) {
    if (work.empty()) work.push_back(image.code_starts[next++]);
    uint64_t address = work.back();
    work.pop_back();
    size_t r = region_of(image.regions, address);
    if (r == image.regions.size()) continue;
    const CodeRegion& region = image.regions[r];
    std::vector<uint8_t>& mark = marks[r];
    uint64_t off = address - region.address;
    while (off < region.size && mark[off] == 0) {
      if (!dis.decode(region.bytes + off, region.size - off, region.address + off)) break;
      const cs_insn& insn = dis.insn();
      uint64_t size = insn.size;
      bool clash = false;
      for (uint64_t k = 1; k < size; ++k) clash = clash || mark[off + k] != 0;
      if (clash) break;
      mark[off] = static_cast<uint8_t>(size);
      std::memset(mark.data() + off + 1, kInside, size - 1);
      Instruction rec = make_record(insn, static_cast<uint32_t>(r));
      if (rec.has_target) work.push_back(rec.target);
      if (rec.kind == INSN_JUMP || rec.kind == INSN_STOP) break;
      off += size;
    }
  }
  return marks;
}

Sweeper::Sweeper(const BinaryImage& image, const CodeMarks& marks, size_t region, uint64_t offset)
    : region_(&image.regions[region]),
      mark_(&marks[region]),
      index_(static_cast<uint32_t>(region)),
      pos_(offset),
      next_mark_(offset) {}

bool Sweeper::next(Disassembler& dis, Instruction* record) {
  const CodeRegion& region = *region_;
  const std::vector<uint8_t>& mark = *mark_;
  while (pos_ < region.size) {
    uint8_t m = mark[pos_];
    if (m == kInside) {  // only when started inside a reached instruction
      ++pos_;
      continue;
    }
    uint64_t limit = m;
    if (m == 0) {
      if (next_mark_ < pos_) next_mark_ = pos_;
      while (next_mark_ < region.size && mark[next_mark_] == 0) ++next_mark_;
      limit = next_mark_ - pos_;
      uint64_t zeros = 0;
      while (zeros < limit && region.bytes[pos_ + zeros] == 0) ++zeros;
      if (zeros >= kMinZeroRun) {
        // Skip whole words only, unless the run reaches known code or the
        // end, so an instruction starting with a zero byte survives.
        pos_ += zeros == limit ? zeros : zeros & ~uint64_t(3);
        continue;
      }
    }
    if (!dis.decode(region.bytes + pos_, limit, region.address + pos_)) {
      ++pos_;
      continue;
    }
    *record = make_record(dis.insn(), index_);
    pos_ += dis.insn().size;
    return true;
  }
  return false;
}

std::vector<Instruction> find_instructions(const BinaryImage& image, Disassembler& dis,
                                           const InstructionVisitor& visit) {
  CodeMarks marks = mark_known_code(image, dis);
  uint64_t total = 0;
  for (const CodeRegion& region : image.regions) total += region.size;
  std::vector<Instruction> out;
  out.reserve(total / 4 + 16);
  for (size_t r = 0; r < image.regions.size(); ++r) {
    Sweeper sweep(image, marks, r, 0);
    Instruction rec;
    while (sweep.next(dis, &rec)) {
      out.push_back(rec);
      if (visit) visit(rec, dis.insn());
    }
  }
  return out;
}

void describe_instruction(const cs_insn& insn, InstructionText* text) {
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
  while (true) {
    const char* space = static_cast<const char*>(std::memchr(mnemonic + start, ' ', mlen - start));
    if (space == nullptr) break;
    size_t wlen = static_cast<size_t>(space - (mnemonic + start));
    if (!is_prefix_word(mnemonic + start, wlen)) break;
    start += wlen + 1;
  }
  text->opcode.clear();
  append_clean(&text->opcode, mnemonic + start, mlen - start);
  // Operands are separated by the commas outside brackets and braces.
  text->nargs = 0;
  if (olen == 0) return;
  const char* ops = insn.op_str;
  int depth = 0;
  size_t from = 0;
  for (size_t i = 0; i <= olen && text->nargs < 3; ++i) {
    char c = i < olen ? ops[i] : ',';
    if (c == '[' || c == '{' || c == '(') ++depth;
    if ((c == ']' || c == '}' || c == ')') && depth > 0) --depth;
    if (c == ',' && (depth == 0 || i == olen)) {
      size_t b = from, e = i;
      while (b < e && ops[b] == ' ') ++b;
      while (e > b && ops[e - 1] == ' ') --e;
      std::string& arg = text->args[text->nargs++];
      arg.clear();
      append_clean(&arg, ops + b, e - b);
      from = i + 1;
    }
  }
}
