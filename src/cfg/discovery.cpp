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

size_t pieces_in_flight(unsigned threads) { return threads <= 1 ? 1 : 4 * static_cast<size_t>(threads); }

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
  const size_t window = pieces_in_flight(threads);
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

// A piece swept on its own, from its first byte until the sweep reaches
// the piece's end: its instructions, and the sweep's state there.
struct ChunkResult {
  std::vector<Instruction> insns;
  std::optional<Sweeper> after;
};

void sweep_chunk(const BinaryImage& image, const CodeMarks& marks, const Chunk& c,
                 Disassembler& dis, ChunkResult* out) {
  Sweeper sweep(image, marks, c.region, c.begin);
  Instruction rec;
  while (sweep.next(dis, &rec, c.end)) out->insns.push_back(rec);
  out->after.emplace(sweep);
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
  for (size_t r = 0; r < image.regions.size(); ++r) {
    uint64_t size = image.regions[r].size;
    for (uint64_t b = 0; b < size; b += std::min(step, size - b)) {
      chunks.push_back(Chunk{r, b, b + std::min(step, size - b)});
    }
  }
  std::vector<Instruction> insns;

  // The sweep as it runs from the start of the current region, stopped at
  // the end of the pieces joined so far. Each piece's own sweep is taken
  // over from the first instruction both find: from there on they agree.
  // Until then the joining thread sweeps on its own, which costs at most
  // the piece.
  std::optional<Sweeper> carry;
  std::vector<ChunkResult> results(chunks.size());
  auto join = [&](size_t i, Disassembler& dis) {
    const Chunk& c = chunks[i];
    ChunkResult& res = results[i];
    size_t from = res.insns.size() + 1;  // none taken
    if (c.begin == 0 || carry->position() == c.begin) {
      from = 0;
    } else {
      size_t k = 0;
      Instruction rec;
      while (carry->next(dis, &rec, c.end)) {
        while (k < res.insns.size() && res.insns[k].address < rec.address) ++k;
        if (k < res.insns.size() && res.insns[k].address == rec.address) {
          from = k;
          break;
        }
        insns.push_back(rec);
      }
    }
    if (from <= res.insns.size()) {
      insns.insert(insns.end(), res.insns.begin() + static_cast<std::ptrdiff_t>(from), res.insns.end());
      carry = std::move(res.after);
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
