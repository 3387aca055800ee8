/*
 * Wraps one Capstone handle and one instruction buffer that every decode reuses. If the handle
 * cannot be opened, the buffer stays null, which makes ready() false and decode() fail without
 * calling the library. The text pointers in insn_ lead into that buffer, so they are valid only
 * until the next decode or the destructor.
 */
#include "cfg/disassembler.h"

#include <capstone/capstone.h>

#include "base/memory.h"
#include "cfg/arch_rules.h"

// The operand text and instruction id are all the graph needs, so the
// library's instruction details stay off: they cost time on every decode.
Disassembler::Disassembler(Arch arch) : arch_(arch), rules_(&arch_rules(arch)) {
  csh handle;
  if (cs_open(static_cast<cs_arch>(rules_->library_arch), static_cast<cs_mode>(rules_->library_mode),
              &handle) != CS_ERR_OK) {
    return;
  }
  handle_ = handle;
  cs_option(handle, CS_OPT_SYNTAX, CS_OPT_SYNTAX_INTEL);
  cs_option(handle, CS_OPT_DETAIL, CS_OPT_OFF);
  cs_insn* insn = cs_malloc(handle);
  if (insn == nullptr) fatal_error();
  raw_ = insn;
}

Disassembler::~Disassembler() {
  if (raw_ != nullptr) cs_free(static_cast<cs_insn*>(raw_), 1);
  if (handle_ != 0) {
    csh handle = handle_;
    cs_close(&handle);
  }
}

bool Disassembler::decode(const uint8_t* bytes, uint64_t size, uint64_t address) {
  if (raw_ == nullptr) return false;
  cs_insn* insn = static_cast<cs_insn*>(raw_);
  // cs_disasm_iter advances the pointer, the remaining size and the address it is given, so it
  // works on local copies.
  const uint8_t* code = bytes;
  size_t left = static_cast<size_t>(size);
  uint64_t addr = address;
  if (!cs_disasm_iter(handle_, &code, &left, &addr, insn)) return false;
  insn_.address = insn->address;
  insn_.size = insn->size;
  insn_.id = insn->id;
  insn_.mnemonic = insn->mnemonic;
  insn_.op_str = insn->op_str;
  return true;
}
