#include "cfg/discovery.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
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

size_t pieces_in_flight(unsigned threads) { return threads <= 1 ? 1 : static_cast<size_t>(threads) + 2; }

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
  // Only the consumer waits for a piece, and a piece consumed makes room
  // for one worker: waking every thread at every change cost more in the
  // scheduler than short pieces take to describe.
  std::condition_variable piece_done;  // the consumer waits on it
  std::condition_variable room;        // workers wait on it
  size_t next_piece = 0;  // guarded by lock
  size_t consumed = 0;    // guarded by lock
  auto work = [&]() {
    Disassembler own(arch);
    while (true) {
      size_t i;
      {
        std::unique_lock<std::mutex> guard(lock);
        room.wait(guard, [&] { return next_piece >= count || next_piece < consumed + window; });
        if (next_piece >= count) return;
        i = next_piece++;
        // The last piece is taken: the workers still waiting for room end.
        if (next_piece == count) room.notify_all();
      }
      produce(i, own);
      {
        std::lock_guard<std::mutex> guard(lock);
        done[i] = 1;
      }
      piece_done.notify_one();
    }
  };
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) pool.emplace_back(work);
  for (size_t i = 0; i < count; ++i) {
    {
      std::unique_lock<std::mutex> guard(lock);
      piece_done.wait(guard, [&] { return done[i] != 0; });
    }
    consume(i, dis);
    {
      std::lock_guard<std::mutex> guard(lock);
      consumed = i + 1;
    }
    room.notify_one();
  }
  for (std::thread& th : pool) th.join();
}

std::vector<uint32_t> edge_targets(const std::vector<Instruction>& insns, const GraphOptions& options,
                                   unsigned threads) {
  std::vector<uint32_t> out;
  if (threads <= 1 || insns.size() < 4096 || insns.size() >= UINT32_MAX) return out;
  out.assign(insns.size(), 0);
  std::vector<std::thread> pool;
  for (unsigned k = 0; k < threads; ++k) {
    pool.emplace_back([&, k] {
      const size_t begin = insns.size() * k / threads, end = insns.size() * (k + 1) / threads;
      for (size_t i = begin; i < end; ++i) {
        const Instruction& in = insns[i];
        size_t t;
        if (has_edge_to_target(in, options) && find_instruction(insns, in.target, &t))
          out[i] = static_cast<uint32_t>(t + 1);
      }
    });
  }
  for (std::thread& t : pool) t.join();
  return out;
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

void sweep_chunk(const BinaryImage& image, const CodeMarks& marks, const DecodedAhead* ahead, const Chunk& c,
                 Disassembler& dis, ChunkResult* out) {
  Sweeper sweep(image, marks, c.region, c.begin, ahead);
  Instruction rec;
  while (sweep.next(dis, &rec, c.end)) out->insns.push_back(rec);
  out->after.emplace(sweep);
}

// The descent follows branches one at a time, in an order that decides
// between overlapping instructions, so it runs on one thread; most of its
// time went into decoding. Sweeping every piece ahead on the workers
// decodes nearly every offset the descent reaches (x86 code falls back into
// step within a few instructions), so it mostly looks up. Runs of zero bytes
// are not swept: they are padding the descent seldom reaches, and sweeping
// them would cost a record per two bytes.
class SweptAhead : public DecodedAhead {
 public:
  SweptAhead(const BinaryImage& image, const std::vector<Chunk>& chunks, const std::vector<size_t>& first_chunk,
             uint64_t step, unsigned threads)
      : image_(image), chunks_(chunks), first_chunk_(first_chunk), step_(step), swept_(chunks.size()) {
    run_pieces_in_order(
        chunks.size(), threads, image.arch,
        [&](size_t i, Disassembler& dis) { sweep(image, chunks[i], dis, &swept_[i]); },
        [](size_t, Disassembler&) {});
  }

  bool find(size_t region, uint64_t offset, Instruction* record, Hint* hint) const override {
    const size_t i = first_chunk_[region] + static_cast<size_t>(offset / step_);
    if (i >= chunks_.size() || chunks_[i].region != region || offset < chunks_[i].begin || offset >= chunks_[i].end)
      return false;
    const std::vector<Record>& list = swept_[i];
    const uint64_t at = offset - chunks_[i].begin;
    // The descent mostly asks for the instruction after the last one.
    size_t k = hint->piece == i && hint->index + 1 < list.size() && list[hint->index + 1].at == at ? hint->index + 1
                                                                                                : list.size();
    if (k == list.size()) {
      auto it = std::lower_bound(list.begin(), list.end(), at, [](const Record& r, uint64_t a) { return r.at < a; });
      if (it == list.end() || it->at != at) return false;
      k = static_cast<size_t>(it - list.begin());
    }
    hint->piece = i;
    hint->index = k;
    const Record& r = list[k];
    record->address = image_.regions[region].address + offset;
    record->target = r.target;
    record->region = static_cast<uint32_t>(region);
    record->size = r.size;
    record->kind = r.kind;
    record->has_target = r.has_target;
    record->flags = r.flags;
    return true;
  }

  // Piece `i` is not asked for again: its records go.
  void release(size_t i) { std::vector<Record>().swap(swept_[i]); }

 private:
  // An Instruction without what its place gives (address, region): half
  // the size, for a record of nearly every instruction of the program.
  struct Record {
    uint32_t at;  // offset in the piece
    uint8_t size;
    uint8_t kind;
    uint8_t flags;
    bool has_target;
    uint64_t target;
  };

  static void sweep(const BinaryImage& image, const Chunk& c, Disassembler& dis, std::vector<Record>* out) {
    const CodeRegion& region = image.regions[c.region];
    uint64_t off = c.begin;
    while (off < c.end) {
      uint64_t zeros = 0;
      while (off + zeros < region.size && zeros < kZeroRun && region.bytes[off + zeros] == 0) ++zeros;
      if (zeros == kZeroRun) {
        while (off < c.end && region.bytes[off] == 0) ++off;
        continue;
      }
      if (!dis.decode(region.bytes + off, region.size - off, region.address + off)) {
        ++off;
        continue;
      }
      const Instruction in = make_record(dis, static_cast<uint32_t>(c.region));
      out->push_back({static_cast<uint32_t>(off - c.begin), in.size, in.kind, in.flags, in.has_target, in.target});
      off += in.size;
    }
  }

  static constexpr uint64_t kZeroRun = 8;
  const BinaryImage& image_;
  const std::vector<Chunk>& chunks_;
  const std::vector<size_t>& first_chunk_;
  const uint64_t step_;
  std::vector<std::vector<Record>> swept_;
};

}  // namespace

std::vector<Instruction> discover_instructions(const BinaryImage& image, const GraphOptions& options) {
  std::vector<Chunk> chunks;
  std::vector<size_t> first_chunk;  // per region
  const uint64_t step = options.chunk_bytes == 0 ? 1 : options.chunk_bytes;
  for (size_t r = 0; r < image.regions.size(); ++r) {
    first_chunk.push_back(chunks.size());
    uint64_t size = image.regions[r].size;
    for (uint64_t b = 0; b < size; b += std::min(step, size - b)) {
      chunks.push_back(Chunk{r, b, b + std::min(step, size - b)});
    }
  }
  const unsigned threads = worker_threads(options);
  // The sweep below takes from it too; it goes with the sweep.
  std::unique_ptr<SweptAhead> ahead;
  if (threads > 1 && chunks.size() > 1 && step <= UINT32_MAX) ahead.reset(new SweptAhead(image, chunks, first_chunk, step, threads));
  CodeMarks marks;
  {
    Disassembler dis(image.arch);
    marks = mark_known_code(image, dis, ahead.get());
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
    // No sweep looks into this piece again: the one of the piece itself is
    // done, and the joining sweep has passed it.
    if (ahead) ahead->release(i);
    res.after.reset();
  };
  run_pieces_in_order(
      chunks.size(), threads, image.arch,
      [&](size_t i, Disassembler& dis) { sweep_chunk(image, marks, ahead.get(), chunks[i], dis, &results[i]); },
      join);
  return insns;
}
