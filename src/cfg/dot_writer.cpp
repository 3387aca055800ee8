#include "cfg/dot_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace {

bool is_bare_char(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '.' || c == '*' || c == '+' || c == '?';
}

// Collects the text and hands it to stdio in large pieces.
class Sink {
 public:
  explicit Sink(std::FILE* out) : out_(out) { buf_.reserve(kChunk + 4096); }
  std::string& text() { return buf_; }
  void maybe_flush() {
    if (buf_.size() >= kChunk) flush();
  }
  bool flush() {
    if (!buf_.empty() && std::fwrite(buf_.data(), 1, buf_.size(), out_) != buf_.size()) ok_ = false;
    buf_.clear();
    return ok_;
  }
  bool ok() const { return ok_; }

 private:
  static constexpr size_t kChunk = 1 << 20;
  std::FILE* out_;
  std::string buf_;
  bool ok_ = true;
};

void put_hex(std::string* s, uint64_t v) {
  char buf[16];
  int n = 0;
  do {
    buf[n++] = "0123456789abcdef"[v & 15];
    v >>= 4;
  } while (v != 0);
  *s += "0x";
  while (n > 0) *s += buf[--n];
}

void put_id(std::string* s, uint64_t address) {
  *s += '"';
  put_hex(s, address);
  *s += '"';
}

// Bare when the lexer reads the text as one identifier, quoted otherwise.
void put_value(std::string* s, const std::string& v) {
  bool bare = !v.empty() && v != "digraph" && v != "Digraph";
  for (size_t i = 0; bare && i < v.size(); ++i) bare = is_bare_char(static_cast<unsigned char>(v[i]));
  if (bare) {
    *s += v;
  } else {
    *s += '"';
    *s += v;
    *s += '"';
  }
}

// Comment lines end at the line feed, so any other character could stand
// there; keep them printable anyway.
std::string printable(const std::string& text) {
  std::string out;
  for (unsigned char c : text) out += (c >= 0x20 && c <= 0x7e) ? static_cast<char>(c) : '?';
  return out;
}

}  // namespace

bool find_instruction(const std::vector<Instruction>& insns, uint64_t address, size_t* index) {
  auto it = std::lower_bound(insns.begin(), insns.end(), address,
                             [](const Instruction& in, uint64_t a) { return in.address < a; });
  if (it == insns.end() || it->address != address) return false;
  *index = static_cast<size_t>(it - insns.begin());
  return true;
}

std::string graph_name_for(const std::string& file_name) {
  std::string name;
  for (unsigned char c : file_name) {
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    name += keep ? static_cast<char>(c) : '_';
  }
  if (name.empty()) return "cfg";
  if (name == "digraph" || name == "Digraph") return "g_" + name;
  return name;
}

namespace {

void append_node(std::string* s, const Instruction& in, const cs_insn& insn, InstructionText* text) {
  describe_instruction(insn, text);
  put_id(s, in.address);
  *s += " [inst=\"";
  *s += text->inst;
  *s += "\", address=";
  put_hex(s, in.address);
  *s += ", opcode=";
  put_value(s, text->opcode);
  for (int k = 0; k < text->nargs; ++k) {
    *s += ", arg";
    *s += static_cast<char>('1' + k);
    *s += '=';
    put_value(s, text->args[k]);
  }
  *s += "]\n";
}

struct Chunk {
  size_t region;
  uint64_t begin, end;  // offsets into the region
};

// A piece swept on its own: its instructions and their node statements, and
// the first instruction the sweep met past the piece, with the sweep's
// state after it.
struct ChunkResult {
  std::vector<Instruction> insns;
  std::string text;
  std::vector<size_t> starts;  // where each instruction's statement begins in text
  bool has_overhang = false;
  Instruction overhang{};
  std::optional<Sweeper> after;
};

void sweep_chunk(const BinaryImage& image, const CodeMarks& marks, const Chunk& c,
                 Disassembler& dis, ChunkResult* out) {
  Sweeper sweep(image, marks, c.region, c.begin);
  const uint64_t base = image.regions[c.region].address;
  InstructionText text;
  Instruction rec;
  while (sweep.next(dis, &rec)) {
    if (rec.address - base >= c.end) {
      out->has_overhang = true;
      out->overhang = rec;
      out->after.emplace(sweep);
      return;
    }
    out->starts.push_back(out->text.size());
    out->insns.push_back(rec);
    append_node(&out->text, rec, dis.insn(), &text);
  }
}

}  // namespace

bool write_graph(std::FILE* out, const std::string& title, const std::string& graph_name,
                 const BinaryImage& image, Disassembler& dis, const GraphOptions& options,
                 GraphCounts* counts) {
  Sink sink(out);
  std::string& s = sink.text();
  s += "// instruction-level control-flow graph of " + printable(title) + " (" + image.format +
       ", disassembled by vorl-cfg)\n";
  s += "// edges: child 1 = fall-through (ordinary instructions, calls, conditional jumps) or the "
       "target of an unconditional direct jmp; child 2 = the target of a conditional jump";
  if (options.callee_edges) s += " or the callee of a direct call";
  s += "\ndigraph " + graph_name + " {\n";

  CodeMarks marks = mark_known_code(image, dis);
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
  unsigned threads = options.threads;
  if (threads == 0) threads = std::min(4u, std::max(1u, std::thread::hardware_concurrency()));
  std::vector<Instruction> insns;
  insns.reserve(total / 4 + 16);

  // The sweep as it runs from the start of the current region: the next
  // instruction it finds beyond the pieces joined so far.
  bool carry = false;
  Instruction carry_insn{};
  std::optional<Sweeper> carry_sweep;
  InstructionText text;
  auto join = [&](const Chunk& c, ChunkResult& res) {
    const CodeRegion& region = image.regions[c.region];
    size_t from = 0;
    if (c.begin != 0) {
      while (true) {
        if (!carry || carry_insn.address - region.address >= c.end) return;  // nothing of it is swept
        auto it = std::lower_bound(res.insns.begin(), res.insns.end(), carry_insn.address,
                                   [](const Instruction& in, uint64_t a) { return in.address < a; });
        if (it != res.insns.end() && it->address == carry_insn.address) {
          from = static_cast<size_t>(it - res.insns.begin());
          break;
        }
        dis.decode(region.bytes + (carry_insn.address - region.address), carry_insn.size,
                   carry_insn.address);
        append_node(&s, carry_insn, dis.insn(), &text);
        insns.push_back(carry_insn);
        sink.maybe_flush();
        carry = carry_sweep->next(dis, &carry_insn);
      }
    }
    if (from < res.insns.size()) {
      s.append(res.text, res.starts[from], std::string::npos);
      insns.insert(insns.end(), res.insns.begin() + static_cast<std::ptrdiff_t>(from), res.insns.end());
    }
    carry = res.has_overhang;
    carry_insn = res.overhang;
    carry_sweep = std::move(res.after);
    sink.maybe_flush();
  };

  if (threads == 1 || chunks.size() <= 1) {
    for (const Chunk& c : chunks) {
      ChunkResult res;
      sweep_chunk(image, marks, c, dis, &res);
      join(c, res);
    }
  } else {
    // The workers sweep pieces ahead of the joining thread, at most `window`
    // pieces ahead, so that the texts waiting to be joined stay few.
    const size_t window = 4 * static_cast<size_t>(threads);
    std::vector<ChunkResult> results(chunks.size());
    std::vector<char> done(chunks.size(), 0);
    std::mutex lock;
    std::condition_variable changed;
    size_t next_piece = 0;  // guarded by lock
    size_t joined = 0;      // guarded by lock
    auto work = [&]() {
      Disassembler own(image.is_64bit);
      while (true) {
        size_t i;
        {
          std::unique_lock<std::mutex> guard(lock);
          changed.wait(guard, [&] { return next_piece >= chunks.size() || next_piece < joined + window; });
          if (next_piece >= chunks.size()) return;
          i = next_piece++;
        }
        sweep_chunk(image, marks, chunks[i], own, &results[i]);
        {
          std::lock_guard<std::mutex> guard(lock);
          done[i] = 1;
        }
        changed.notify_all();
      }
    };
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) pool.emplace_back(work);
    for (size_t i = 0; i < chunks.size(); ++i) {
      {
        std::unique_lock<std::mutex> guard(lock);
        changed.wait(guard, [&] { return done[i] != 0; });
      }
      join(chunks[i], results[i]);
      // Swapping, not assigning, gives the memory back: a moved-in empty
      // string keeps the old buffer.
      std::string().swap(results[i].text);
      std::vector<Instruction>().swap(results[i].insns);
      std::vector<size_t>().swap(results[i].starts);
      {
        std::lock_guard<std::mutex> guard(lock);
        joined = i + 1;
      }
      changed.notify_all();
    }
    for (std::thread& th : pool) th.join();
  }
  CodeMarks().swap(marks);

  uint64_t edges = 0;
  for_each_edge(insns, options, [&](size_t from, size_t to, int child) {
    put_id(&s, insns[from].address);
    s += " -> ";
    put_id(&s, insns[to].address);
    s += " [childnumber=";
    s += static_cast<char>('0' + child);
    s += "]\n";
    ++edges;
    sink.maybe_flush();
  });
  counts->nodes = insns.size();
  counts->edges = edges;
  s += "}\n// " + std::to_string(insns.size()) + " nodes, " + std::to_string(edges) + " edges\n";
  if (!sink.flush()) return false;
  return std::fflush(out) == 0 && !std::ferror(out);
}
