// The parts of a PE file that the reader and the export and import readers
// share. Private to vorl-cfg's PE reading.
#ifndef VORL_CFG_PE_FILE_H
#define VORL_CFG_PE_FILE_H

#include <cstdint>
#include <string>
#include <vector>

#include "cfg/binary_image.h"

struct PeSection {
  std::string name;
  uint32_t virtual_size = 0;
  uint32_t virtual_address = 0;
  uint32_t raw_size = 0;
  uint32_t raw_offset = 0;
  uint32_t characteristics = 0;
};

// The file offset of `length` bytes at `rva`, when one section holds them
// all in the file.
inline bool rva_to_offset(const std::vector<PeSection>& sections, const ByteView& f, uint64_t rva,
                   uint64_t length, uint64_t* offset) {
  for (const PeSection& s : sections) {
    if (rva < s.virtual_address) continue;
    uint64_t delta = rva - s.virtual_address;
    if (delta > s.raw_size || length > s.raw_size - delta) continue;
    uint64_t off = static_cast<uint64_t>(s.raw_offset) + delta;
    if (!f.contains(off, length)) continue;
    *offset = off;
    return true;
  }
  return false;
}

// Exported functions: code starts, and function names where the export
// has one. Parts of the directory that cannot be read are skipped.
void add_exports(const ByteView& f, const std::vector<PeSection>& sections, uint64_t image_base,
                 uint32_t dir_rva, uint32_t dir_size, BinaryImage* image);

// Import address table slots, named "DLL!Function" or "DLL!ordinal_N" (the lexer keeps "#" out of texts).
// Faults of the directory become warnings; what is readable is kept.
void add_imports(const ByteView& f, const std::vector<PeSection>& sections, uint64_t image_base,
                 bool plus, uint32_t dir_rva, BinaryImage* image);

#endif
