// What the extractor needs to know about an executable, whatever its file
// format: the machine, the bytes of its code and the addresses where
// code is known to start.
#ifndef VORL_CFG_BINARY_IMAGE_H
#define VORL_CFG_BINARY_IMAGE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cfg/arch.h"

// One stretch of executable bytes, mapped at `address`. `bytes` points into
// the file image, which outlives the region.
struct CodeRegion {
  std::string name;
  uint64_t address = 0;
  const uint8_t* bytes = nullptr;
  uint64_t size = 0;
};

// A name for an address of the image.
struct NamedAddress {
  uint64_t address = 0;
  std::string name;
};

// A pointer slot that the loader fills with a function's address (an ELF
// GOT entry with a JUMP_SLOT or GLOB_DAT relocation, a PE import address
// table entry). A call through it is written with `name` ("free@GOT",
// "KERNEL32.dll!CreateFileW"); a stub that only jumps through it is a
// function called `stub_name` ("free@plt", "KERNEL32.dll!CreateFileW").
struct NamedSlot {
  uint64_t address = 0;
  std::string name;
  std::string stub_name;
};

struct BinaryImage {
  std::string format;  // "ELF32", "ELF64", "PE32" or "PE32+"
  Arch arch = Arch::X86_64;
  // Sorted by address, non-overlapping, none empty.
  std::vector<CodeRegion> regions;
  // Entry point, function symbols and exports: places where an instruction
  // certainly starts. May hold addresses outside every region; the
  // disassembler ignores those.
  std::vector<uint64_t> code_starts;
  // Named function starts: symbols, exports, the entry point. Where several
  // name one address, the first listed is kept (the readers list the
  // better names first). Sorted by address after normalise_image.
  std::vector<NamedAddress> functions;
  // Named slots, sorted by address after normalise_image, addresses unique.
  std::vector<NamedSlot> slots;
  // The address position-independent i386 code keeps in ebx (the ELF
  // .got.plt, else .got), for calls through [ebx + offset].
  bool has_got_base = false;
  uint64_t got_base = 0;
  // Faults of the file that did not stop the conversion (parts of it that
  // were skipped or read once), one line each, without the file name.
  std::vector<std::string> warnings;
};

// Little-endian reads that never look outside [data, data + size).
class ByteView {
 public:
  ByteView(const uint8_t* data, uint64_t size) : data_(data), size_(size) {}
  uint64_t size() const { return size_; }
  const uint8_t* data() const { return data_; }
  bool contains(uint64_t offset, uint64_t length) const {
    return offset <= size_ && length <= size_ - offset;
  }
  bool u8(uint64_t offset, uint8_t* out) const;
  bool u16(uint64_t offset, uint16_t* out) const;
  bool u32(uint64_t offset, uint32_t* out) const;
  bool u64(uint64_t offset, uint64_t* out) const;

 private:
  bool le(uint64_t offset, unsigned width, uint64_t* out) const;
  const uint8_t* data_;
  uint64_t size_;
};

// Fills `image` from the file contents, or returns false with a one-line
// reason in `error` (without the file name).
bool load_binary_image(const uint8_t* data, uint64_t size, BinaryImage* image,
                       std::string* error);

// Format readers behind load_binary_image; they assume the magic matched.
bool load_elf_image(const ByteView& file, BinaryImage* image, std::string* error);
bool load_pe_image(const ByteView& file, BinaryImage* image, std::string* error);

// Sorts the regions, trims overlaps (the earlier region keeps the bytes),
// drops empty ones, and sorts and de-duplicates the code starts, the
// function names and the slots.
void normalise_image(BinaryImage* image);

// "0x" and lower-case hex digits.
std::string hex_text(uint64_t value);

// A name from a file's string table, starting at `begin`, as the graph
// writes it: characters a quoted DOT text cannot hold become '?', at most
// 1024 of them kept. False when it is empty or not ended by a NUL within
// 4 KB and before `end` (or the file's end).
bool read_name(const ByteView& file, uint64_t begin, uint64_t end, std::string* name);

#endif
