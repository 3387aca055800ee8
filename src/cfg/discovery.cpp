#include "cfg/discovery.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

unsigned worker_threads(const GraphOptions& options) {
  if (options.threads != 0) return options.threads;
  return std::min(4u, std::max(1u, std::thread::hardware_concurrency()));
}

bool find_instruction(const std::vector<Instruction>& insns, uint64_t address, size_t* index) {
  auto it = std::lower_bound(insns.begin(), insns.end(), address,
                             [](const Instruction& in, uint64_t a) { return in.address < a; });
  if (it == insns.end() || it->address != address) return false;
  *index = static_cast<size_t>(it - insns.begin());
  return true;
}

void run_pieces_in_order(size_t count, unsigned threads, Arch arch,
                         const std::function<void(size_t, Disassembler&)>& produce,
                         const std::function<void(size_t, Disassembler&)>& consume) {
  Disassembler dis(arch);
  if (threads <= 1 || count <= 1) {
    for (size_t i = 0; i < count; ++i) {
      produce(i, dis);
      consume(i, dis);
    }
    return;
  }
  const size_t window = 4 * static_cast<size_t>(threads);
  std::vector<char> done(count, 0);
  std::mutex lock;
  std::condition_variable changed;
  size_t next_piece = 0;  // guarded by lock
  size_t consumed = 0;    // guarded by lock
  auto work = [&]() {
    Disassembler own(arch);
    while (true) {
      size_t i;
      {
        std::unique_lock<std::mutex> guard(lock);
        changed.wait(guard, [&] { return next_piece >= count || next_piece < consumed + window; });
        if (next_piece >= count) return;
        i = next_piece++;
      }
      produce(i, own);
      {
        std::lock_guard<std::mutex> guard(lock);
        done[i] = 1;
      }
      changed.notify_all();
    }
  };
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) pool.emplace_back(work);
  for (size_t i = 0; i < count; ++i) {
    {
      std::unique_lock<std::mutex> guard(lock);
      changed.wait(guard, [&] { return done[i] != 0; });
    }
    consume(i, dis);
    {
      std::lock_guard<std::mutex> guard(lock);
      consumed = i + 1;
    }
    changed.notify_all();
  }
  for (std::thread& th : pool) th.join();
}

namespace {

struct Chunk {
  size_t region;
  uint64_t begin, end;  // offsets into the region
};

// A piece swept on its own: its instructions, and the first instruction the
// sweep met past the piece, with the sweep's state after it.
struct ChunkResult {
  std::vector<Instruction> insns;
  bool has_overhang = false;
  Instruction overhang{};
  std::optional<Sweeper> after;
};

void sweep_chunk(const BinaryImage& image, const CodeMarks& marks, const Chunk& c,
                 Disassembler& dis, ChunkResult* out) {
  Sweeper sweep(image, marks, c.region, c.begin);
  const uint64_t base = image.regions[c.region].address;
  Instruction rec;
  while (sweep.next(dis, &rec)) {
    if (rec.address - base >= c.end) {
      out->has_overhang = true;
      out->overhang = rec;
      out->after.emplace(sweep);
      return;
    }
    out->insns.push_back(rec);
  }
}

}  // namespace

std::vector<Instruction> discover_instructions(const BinaryImage& image, const GraphOptions& options) {
  CodeMarks marks;
  {
    Disassembler dis(image.arch);
    marks = mark_known_code(image, dis);
  }
  std::vector<Chunk> chunks;
  const uint64_t step = options.chunk_bytes == 0 ? 1 : options.chunk_bytes;
  uint64_t total = 0;
  for (size_t r = 0; r < image.regions.size(); ++r) {
    uint64_t size = image.regions[r].size;
    total += size;
    for (uint64_t b = 0; b < size; b += std::min(step, size - b)) {
      chunks.push_back(Chunk{r, b, b + std::min(step, size - b)});
    }
  }
  std::vector<Instruction> insns;
  insns.reserve(total / 4 + 16);

  // The sweep as it runs from the start of the current region: the next
  // instruction it finds beyond the pieces joined so far.
  bool carry = false;
  Instruction carry_insn{};
  std::optional<Sweeper> carry_sweep;
  std::vector<ChunkResult> results(chunks.size());
  auto join = [&](size_t i, Disassembler& dis) {
    const Chunk& c = chunks[i];
    ChunkResult& res = results[i];
    const CodeRegion& region = image.regions[c.region];
    size_t from = 0;
    bool skip = false;
    if (c.begin != 0) {
      while (true) {
        if (!carry || carry_insn.address - region.address >= c.end) {  // nothing of it is swept
          skip = true;
          break;
        }
        auto it = std::lower_bound(res.insns.begin(), res.insns.end(), carry_insn.address,
                                   [](const Instruction& in, uint64_t a) { return in.address < a; });
        if (it != res.insns.end() && it->address == carry_insn.address) {
          from = static_cast<size_t>(it - res.insns.begin());
          break;
        }
        insns.push_back(carry_insn);
        carry = carry_sweep->next(dis, &carry_insn);
      }
    }
    if (!skip) {
      insns.insert(insns.end(), res.insns.begin() + static_cast<std::ptrdiff_t>(from), res.insns.end());
      carry = res.has_overhang;
      carry_insn = res.overhang;
      carry_sweep = std::move(res.after);
    }
    // Swapping, not assigning, gives the memory back.
    std::vector<Instruction>().swap(res.insns);
    res.after.reset();
  };
  run_pieces_in_order(
      chunks.size(), worker_threads(options), image.arch,
      [&](size_t i, Disassembler& dis) { sweep_chunk(image, marks, chunks[i], dis, &results[i]); },
      join);
  return insns;
}
