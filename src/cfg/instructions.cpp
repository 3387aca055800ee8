#include "cfg/instructions.h"

#include <algorithm>
#include <cstring>

#include "cfg/instruction_text.h"

namespace {

constexpr uint8_t kInside = kMarkInside;
constexpr uint64_t kMinZeroRun = 8;
// A multiple of 4 and far more than the longest instruction.
constexpr uint64_t kScanWindow = 4096;

size_t region_of(const std::vector<CodeRegion>& regions, uint64_t address) {
  auto it = std::upper_bound(regions.begin(), regions.end(), address,
                             [](uint64_t a, const CodeRegion& r) { return a < r.address; });
  if (it == regions.begin()) return regions.size();
  --it;
  if (address - it->address >= it->size) return regions.size();
  return static_cast<size_t>(it - regions.begin());
}

}  // namespace

Instruction make_record(const Disassembler& dis, uint32_t region) {
  Instruction r;
  r.address = dis.insn().address;
  r.region = region;
  r.size = static_cast<uint8_t>(dis.insn().size);
  classify(dis, &r.kind, &r.has_target, &r.target);
  r.flags = 0;
  const ArchRules& rules = dis.rules();
  if ((r.kind == INSN_CALL || r.kind == INSN_JUMP) && !r.has_target &&
      rules.memory_slot(dis.insn(), &r.target)) {
    r.flags |= INSN_SLOT;
  }
  int64_t got_offset;
  if ((r.kind == INSN_CALL || r.kind == INSN_JUMP) && !r.has_target && (r.flags & INSN_SLOT) == 0 &&
      rules.got_slot(dis.insn(), &got_offset)) {
    r.flags |= INSN_GOT_SLOT;
    r.target = static_cast<uint64_t>(got_offset);
  }
  if (r.kind == INSN_PLAIN && rules.is_landing_pad(dis.insn())) r.flags |= INSN_LANDING_PAD;
  if (r.kind == INSN_PLAIN && rules.is_padding(dis.insn())) r.flags |= INSN_PADDING;
  return r;
}

CodeMarks mark_known_code(const BinaryImage& image, Disassembler& dis, const DecodedAhead* ahead) {
  CodeMarks marks(image.regions.size());
  for (size_t r = 0; r < image.regions.size(); ++r) marks[r].assign(image.regions[r].size, 0);
  // Each known start is followed to its end before the next (higher) one,
  // so where two starts disagree the lower one wins, as in a listing.
  std::vector<uint64_t> work;
  DecodedAhead::Hint hint;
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
      Instruction rec;
      if (ahead == nullptr || !ahead->find(r, off, &rec, &hint)) {
        if (!dis.decode(region.bytes + off, region.size - off, region.address + off)) break;
        rec = make_record(dis, static_cast<uint32_t>(r));
      }
      uint64_t size = rec.size;
      bool clash = false;
      for (uint64_t k = 1; k < size; ++k) clash = clash || mark[off + k] != 0;
      if (clash) break;
      mark[off] = static_cast<uint8_t>(size);
      std::memset(mark.data() + off + 1, kInside, size - 1);
      if (rec.has_target) work.push_back(rec.target);
      if (rec.kind == INSN_JUMP || rec.kind == INSN_STOP) break;
      off += size;
    }
  }
  return marks;
}

Sweeper::Sweeper(const BinaryImage& image, const CodeMarks& marks, size_t region, uint64_t offset,
                 const DecodedAhead* ahead)
    : region_(&image.regions[region]),
      mark_(&marks[region]),
      index_(static_cast<uint32_t>(region)),
      pos_(offset),
      next_mark_(offset),
      ahead_(ahead) {}

bool Sweeper::next(Disassembler& dis, Instruction* record, uint64_t stop) {
  const CodeRegion& region = *region_;
  const std::vector<uint8_t>& mark = *mark_;
  const uint64_t end = std::min(stop, region.size);
  while (pos_ < end) {
    uint8_t m = mark[pos_];
    if (m == kInside) {  // only when started inside a reached instruction
      ++pos_;
      continue;
    }
    uint64_t limit = m;
    if (m == 0) {
      // The marks are looked at a window ahead only: a sweep started in a
      // piece of a long unmarked region must not scan to the region's end.
      if (next_mark_ < pos_) next_mark_ = pos_;
      const uint64_t window_end = std::min(region.size, pos_ + kScanWindow);
      while (next_mark_ < window_end && mark[next_mark_] == 0) ++next_mark_;
      const bool open = next_mark_ < region.size && mark[next_mark_] == 0;  // no mark seen yet
      limit = next_mark_ - pos_;
      uint64_t zeros = 0;
      while (zeros < limit && region.bytes[pos_ + zeros] == 0) ++zeros;
      if (zeros >= kMinZeroRun) {
        // Skip whole words only, unless the run reaches known code or the
        // end, so an instruction starting with a zero byte survives. A run
        // that fills the window is skipped but for its last words, which
        // stay a run: the steps add up to what one look at the whole run
        // would skip.
        if (zeros == limit && open) {
          pos_ += (zeros - kMinZeroRun) & ~uint64_t(3);
        } else {
          pos_ += zeros == limit ? zeros : zeros & ~uint64_t(3);
        }
        continue;
      }
    }
    // Decoding reads no byte past the instruction, so one decoded ahead
    // from the whole region that fits in `limit` is what decoding within
    // `limit` gives.
    if (ahead_ != nullptr && ahead_->find(index_, pos_, record, &hint_) && record->size <= limit) {
      pos_ += record->size;
      return true;
    }
    if (!dis.decode(region.bytes + pos_, limit, region.address + pos_)) {
      ++pos_;
      continue;
    }
    *record = make_record(dis, index_);
    pos_ += dis.insn().size;
    return true;
  }
  return false;
}

std::vector<Instruction> find_instructions(const BinaryImage& image, Disassembler& dis,
                                           const InstructionVisitor& visit) {
  CodeMarks marks = mark_known_code(image, dis);
  std::vector<Instruction> out;
  for (size_t r = 0; r < image.regions.size(); ++r) {
    Sweeper sweep(image, marks, r, 0);
    Instruction rec;
    while (sweep.next(dis, &rec)) {
      out.push_back(rec);
      if (visit) visit(rec, dis);
    }
  }
  return out;
}

