#include "dot_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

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

  InstructionText text;
  std::vector<Instruction> insns =
      find_instructions(image, dis, [&](const Instruction& in, const cs_insn& insn) {
        describe_instruction(insn, &text);
        put_id(&s, in.address);
        s += " [inst=\"";
        s += text.inst;
        s += "\", address=";
        put_hex(&s, in.address);
        s += ", opcode=";
        put_value(&s, text.opcode);
        for (int k = 0; k < text.nargs; ++k) {
          s += ", arg";
          s += static_cast<char>('1' + k);
          s += '=';
          put_value(&s, text.args[k]);
        }
        s += "]\n";
        sink.maybe_flush();
      });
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
