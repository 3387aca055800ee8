/*
 * Builds one sorted table of function starts from a binary image and its instructions, then names
 * code addresses by binary search in it. The constructor adds candidates in order of preference,
 * so a stable sort followed by removal of duplicates leaves the preferred name at each address.
 * Code lookups go through covering(), which takes the last start at or before an address. Slots
 * take a separate path: slot_of() works out a slot's address and append_slot() looks it up in the
 * image's own list. The searches rely on the image's regions and slots being sorted by address.
 */
#include "cfg/program_names.h"

#include <algorithm>

#include "cfg/discovery.h"

namespace {

// Returns regions.size() when no region holds the address, so callers must compare against that
// before indexing.
size_t region_index(const std::vector<CodeRegion>& regions, uint64_t address) {
  auto it = std::upper_bound(regions.begin(), regions.end(), address,
                             [](uint64_t a, const CodeRegion& r) { return a < r.address; });
  if (it == regions.begin()) return regions.size();
  --it;
  // Comparing the distance avoids computing address + size, which could wrap. For a region at
  // 0x1000 of size 0x200, 0x11ff is inside and 0x1200 is not.
  if (address - it->address >= it->size) return regions.size();
  return static_cast<size_t>(it - regions.begin());
}

// Drops the "0x" prefix: 0x401000 gives "sub_401000".
std::string sub_name(uint64_t address) { return "sub_" + hex_text(address).substr(2); }

// Exact matches only; the pointer refers into `slots` and lives as long as that vector does.
const NamedSlot* find_slot(const std::vector<NamedSlot>& slots, uint64_t address) {
  auto it = std::lower_bound(slots.begin(), slots.end(), address,
                             [](const NamedSlot& s, uint64_t a) { return s.address < a; });
  return it != slots.end() && it->address == address ? &*it : nullptr;
}

bool adjacent(const Instruction& a, const Instruction& b) {
  return a.region == b.region && a.address + a.size == b.address;
}

}  // namespace

ProgramNames::ProgramNames(const BinaryImage& image, const std::vector<Instruction>& insns)
    : image_(image) {
  std::vector<Start> starts;
  const size_t nregions = image.regions.size();
  for (const NamedAddress& f : image.functions) {
    // A named address outside the image's regions gives no start.
    size_t r = region_index(image.regions, f.address);
    if (r != nregions) starts.push_back(Start{f.address, static_cast<uint32_t>(r), f.name});
  }
  // Places that direct calls and jumps go to.
  std::vector<uint64_t> targets, calls;
  for (const Instruction& in : insns) {
    if (!in.has_target) continue;
    // `targets` keeps duplicates because it serves only membership tests; `calls` is made unique
    // because each entry may become a start.
    targets.push_back(in.target);
    if (in.kind == INSN_CALL) calls.push_back(in.target);
  }
  std::sort(targets.begin(), targets.end());
  std::sort(calls.begin(), calls.end());
  calls.erase(std::unique(calls.begin(), calls.end()), calls.end());
  auto is_target = [&](uint64_t a) { return std::binary_search(targets.begin(), targets.end(), a); };
  // Stubs: a jump through a named slot, with the endbr64 right before it,
  // where a function may start: something branches there, or the code
  // before it does not run into it (a jump, a return, padding, a gap).
  for (size_t i = 0; i < insns.size(); ++i) {
    const Instruction& in = insns[i];
    uint64_t address;
    if (in.kind != INSN_JUMP || !slot_of(in, &address)) continue;
    const NamedSlot* slot = find_slot(image.slots, address);
    if (slot == nullptr) continue;
    size_t s = i;
    // Step back to the landing pad so that it belongs to the stub. With a 4-byte pad at 0x1020 and
    // the jump at 0x1024, the start is 0x1020.
    if (s > 0 && (insns[s - 1].flags & INSN_LANDING_PAD) != 0 && adjacent(insns[s - 1], in)) --s;
    bool starts_here = s == 0 || !adjacent(insns[s - 1], insns[s]) ||
                       insns[s - 1].kind == INSN_JUMP || insns[s - 1].kind == INSN_STOP ||
                       (insns[s - 1].flags & INSN_PADDING) != 0 || is_target(insns[s].address);
    if (starts_here) starts.push_back(Start{insns[s].address, insns[s].region, slot->stub_name});
  }
  for (uint64_t a : calls) {
    size_t k;
    // The call target takes its region from the instruction found there; without one it gives no
    // start.
    if (find_instruction(insns, a, &k)) starts.push_back(Start{a, insns[k].region, sub_name(a)});
  }
  // The first instruction of each section, for code before any start.
  for (size_t i = 0; i < insns.size(); ++i) {
    // Added even when a better name exists at this address; being pushed last, it then loses in
    // the removal of duplicates below.
    if (i == 0 || insns[i].region != insns[i - 1].region) {
      starts.push_back(Start{insns[i].address, insns[i].region, sub_name(insns[i].address)});
    }
  }
  // Stability matters: if "main" and "sub_1000" share 0x1000, "main" was pushed first, stays
  // first, and is the one std::unique keeps.
  std::stable_sort(starts.begin(), starts.end(),
                   [](const Start& a, const Start& b) { return a.address < b.address; });
  starts.erase(std::unique(starts.begin(), starts.end(),
                           [](const Start& a, const Start& b) { return a.address == b.address; }),
               starts.end());
  starts_.swap(starts);
}

const ProgramNames::Start* ProgramNames::covering(uint64_t address, uint32_t region) const {
  auto it = std::upper_bound(starts_.begin(), starts_.end(), address,
                             [](uint64_t a, const Start& s) { return a < s.address; });
  if (it == starts_.begin()) return nullptr;
  --it;
  // The nearest start below may lie in an earlier region; its function must not stretch across the
  // boundary.
  return it->region == region ? &*it : nullptr;
}

bool ProgramNames::function_of(uint64_t address, uint32_t region, std::string_view* name,
                               uint64_t* offset) const {
  const Start* s = covering(address, region);
  if (s == nullptr) return false;
  *name = s->name;
  *offset = address - s->address;
  return true;
}

bool ProgramNames::append_target(uint64_t target, std::string* text) const {
  size_t r = region_index(image_.regions, target);
  if (r == image_.regions.size()) return false;
  const Start* s = covering(target, static_cast<uint32_t>(r));
  if (s == nullptr) return false;
  *text += " <";
  *text += s->name;
  if (target != s->address) {
    *text += '+';
    *text += hex_text(target - s->address);
  }
  *text += '>';
  return true;
}

bool ProgramNames::slot_of(const Instruction& in, uint64_t* slot) const {
  if ((in.flags & INSN_SLOT) != 0) {
    *slot = in.target;
    return true;
  }
  // Here the target is an offset from the GOT base, and the mask makes the sum wrap at 32 bits:
  // 0x804c000 + 0xfffffff4 gives 0x804bff4.
  if ((in.flags & INSN_GOT_SLOT) != 0 && image_.has_got_base) {
    *slot = (image_.got_base + in.target) & 0xffffffff;  // i386 only
    return true;
  }
  return false;
}

bool ProgramNames::append_slot(uint64_t slot, std::string* text) const {
  const NamedSlot* s = find_slot(image_.slots, slot);
  if (s == nullptr) return false;
  *text += " <";
  *text += s->name;
  *text += '>';
  return true;
}
