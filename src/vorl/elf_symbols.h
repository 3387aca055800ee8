// The function symbols of an ELF file (.symtab, else .dynsym), for the
// function context of matches when the extractor gives none.
#ifndef VORL_VORL_ELF_SYMBOLS_H
#define VORL_VORL_ELF_SYMBOLS_H

#include <cstdint>

#include "vorl/function_index.h"

// Adds every defined function symbol of the little-endian ELF image `data`
// with its size. Reads nothing outside [data, data + size); a file that is
// not such an ELF, or has no symbols, adds nothing. Returns how many were
// added.
uint64_t add_elf_function_symbols(const uint8_t* data, uint64_t size, FunctionIndex* index);

#endif
