#include "cfg/dot_writer.h"

#include <cerrno>

namespace {

constexpr size_t kChunk = 1 << 20;

bool is_bare_char(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '.' || c == '*' || c == '+' || c == '?';
}

void put_hex(std::string* s, uint64_t v) {
  // Sixteen digits hold any 64-bit value. They are produced lowest first and copied out backwards:
  // 0x1f is stored as 'f', '1'. The do loop makes zero come out as "0x0".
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

// Bare when the lexer reads the text as one identifier, quoted otherwise
// (always, with `quote_all`).
void put_value(std::string* s, std::string_view v, bool quote_all = false) {
  // "rax" and "0x10" stay bare, while "[rax + 8]" is quoted for its brackets and spaces. Nothing
  // is escaped, so the value must not contain a quote character.
  bool bare = !quote_all && !v.empty() && v != "digraph" && v != "Digraph";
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

// Graphviz reads a name that starts with a digit as a number followed by a
// name, and its keywords in any case.
std::string graphviz_name(const std::string& name) {
  std::string lower;
  for (char c : name) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  const bool keyword = lower == "graph" || lower == "digraph" || lower == "subgraph" || lower == "node" ||
                       lower == "edge" || lower == "strict";
  // The || binds tighter than the ?:, so either condition adds the prefix: "Node" becomes "g_Node"
  // and "7z" becomes "g_7z".
  return keyword || (!name.empty() && name[0] >= '0' && name[0] <= '9') ? "g_" + name : name;
}

}  // namespace

std::string graph_name_for(const std::string& file_name) {
  std::string name;
  // Works byte by byte: "libc.so.6" gives "libc_so_6", and a multi-byte UTF-8 character gives one
  // underscore per byte.
  for (unsigned char c : file_name) {
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    name += keep ? static_cast<char>(c) : '_';
  }
  if (name.empty()) return "cfg";
  if (name == "digraph" || name == "Digraph") return "g_" + name;
  return name;
}

// The extra room is for the statement that carries the buffer past kChunk, since the size is
// tested only after appending.
DotWriter::DotWriter(std::FILE* out) : out_(out) { buf_.reserve(kChunk + 4096); }

void DotWriter::begin(const std::string& title, const std::string& graph_name,
                      const std::string& format, const GraphOptions& options) {
  buf_ += "// instruction-level control-flow graph of " + printable(title) + " (" + format +
          ", disassembled by vorl-cfg)\n";
  buf_ += "// edges: child 1 = fall-through (ordinary instructions, calls, conditional jumps) or the "
          "target of an unconditional direct jmp; child 2 = the target of a conditional jump";
  if (options.callee_edges) buf_ += " or the callee of a direct call";
  quote_all_ = options.graphviz;
  buf_ += "\ndigraph " + (quote_all_ ? graphviz_name(graph_name) : graph_name) + " {\n";
}

// The instruction text is always quoted; the other values only when the
// lexer would not read them as one identifier.
void DotWriter::prepare(ProgramNode* node) const {
  std::string& s = node->prepared;
  s.clear();
  // Nodes and edges both name an instruction through put_id, so an edge's ends match the node ids
  // exactly.
  put_id(&s, node->insn->address);
  s += " [inst=\"";
  s += node->text.inst;
  s += "\", address=";
  put_value(&s, node->address, quote_all_);
  s += ", opcode=";
  put_value(&s, node->text.opcode, quote_all_);
  // Yields arg1, arg2 and so on; the number is a single character, so this form works for at most
  // nine arguments.
  for (int k = 0; k < node->text.nargs; ++k) {
    s += ", arg";
    s += static_cast<char>('1' + k);
    s += '=';
    put_value(&s, node->text.args[k], quote_all_);
  }
  // Function and offset appear together or not at all.
  if (!node->function.empty()) {
    s += ", function=";
    put_value(&s, node->function, quote_all_);
    s += ", offset=";
    put_value(&s, node->offset, quote_all_);
  }
  s += "]\n";
}

void DotWriter::add_node(const ProgramNode& node) {
  addresses_.push_back(node.insn->address);
  buf_ += node.prepared;
  maybe_flush();
}

void DotWriter::add_edge(uint64_t from, uint64_t to, int childnumber) {
  std::string& s = buf_;
  put_id(&s, addresses_[from]);
  s += " -> ";
  put_id(&s, addresses_[to]);
  s += quote_all_ ? " [childnumber=\"" : " [childnumber=";
  s += static_cast<char>('0' + childnumber);
  s += quote_all_ ? "\"]\n" : "]\n";
  maybe_flush();
}

bool DotWriter::finish(const GraphCounts& counts) {
  buf_ += "}\n// " + std::to_string(counts.nodes) + " nodes, " + std::to_string(counts.edges) +
          " edges\n";
  if (!flush()) return false;
  // fwrite may leave data in the stream's own buffer; flushing it here brings a late error, such
  // as a full disk, into the result.
  return std::fflush(out_) == 0 && !std::ferror(out_);
}

void DotWriter::maybe_flush() {
  // The result can be ignored because ok_ keeps a failure for finish.
  if (buf_.size() >= kChunk) flush();
}

bool DotWriter::flush() {
  // After the first failure nothing more is written, but the buffer is still cleared, so memory
  // stays bounded while the remaining graph is emitted.
  if (!buf_.empty() && ok_ && std::fwrite(buf_.data(), 1, buf_.size(), out_) != buf_.size()) ok_ = false;
  buf_.clear();
  return ok_;
}

bool write_graph(std::FILE* out, const std::string& title, const std::string& graph_name,
                 const BinaryImage& image, const GraphOptions& options, GraphCounts* counts) {
  DotWriter writer(out);
  writer.begin(title, graph_name, image.format, options);
  emit_program(image, options, &writer, counts);
  // The counts go into the closing comment, so they are read only after emit_program has returned.
  return writer.finish(*counts);
}
