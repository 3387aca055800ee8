#include "dotparser/internal/fast_reader.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dotparser/expression.h"
#include "dotparser/internal/graph_build.h"
#include "dotparser/internal/graph_storage.h"
#include "node_info/condition.h"

using namespace std::string_view_literals;

namespace {

// Character classes of the scanner (dot_lexer.l): bare identifiers, quoted
// identifiers, quoted values.
enum : uint8_t { kBare = 1, kQid = 2, kQval = 4, kBlank = 8 };

struct Classes {
  uint8_t of[256] = {};
  Classes() {
    for (int c = 0; c < 256; ++c) {
      const bool bare = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '_' || c == '.' || c == '*' || c == '+' || c == '?';
      const bool qid = bare || std::strchr("()[]:;@\\,-", c) != nullptr;
      const bool qval = qid || std::strchr(" !$'<^|=>{}", c) != nullptr;
      of[c] = static_cast<uint8_t>((bare ? kBare : 0) | (qid && c != 0 ? kQid : 0) | (qval && c != 0 ? kQval : 0) |
                                   (c == ' ' || c == '\t' || c == '\r' || c == '\n' ? kBlank : 0));
    }
  }
};
const Classes kClasses;

inline uint8_t cls(char c) { return kClasses.of[static_cast<unsigned char>(c)]; }

enum class Tok { End, Id, Idv, Header, LBrace, RBrace, LBrack, RBrack, Eq, Comma, Arrow, Other };

// The scanner's rules for the tokens it meets in test files; `Other` for
// everything the general scanner would drop, skip or read otherwise.
class Scanner {
 public:
  Scanner(const char* text, std::size_t len) : p_(text), end_(text + len) {}

  // The text now lies `by` bytes further on and ends at `end`.
  void moved(std::ptrdiff_t by, const char* end) {
    p_ += by;
    if (start_ != nullptr) start_ += by;
    end_ = end;
  }
  // The text was copied, unchanged, from `from` to `to`. The last token's
  // start may lie before the text (it is not looked at after a move).
  void rebased(const char* from, const char* to) {
    const std::ptrdiff_t back = start_ != nullptr ? p_ - start_ : 0;
    p_ = to + (p_ - from);
    if (start_ != nullptr) start_ = p_ - back;
    end_ = to + (end_ - from);
  }
  const char* position() const { return p_; }

  Tok next() {
    if (!skip()) return Tok::Other;
    if (p_ == end_) return Tok::End;
    start_ = p_;
    const char c = *p_;
    const uint8_t k = cls(c);
    if (k & kBare) {
      const char* q = p_ + 1;
      while (q != end_ && (cls(*q) & kBare)) ++q;
      const std::string_view word(p_, static_cast<std::size_t>(q - p_));
      // "labeljust=r" is one dropped match, longer than the word before it.
      if (word == "labeljust"sv && end_ - q >= 2 && q[0] == '=' && q[1] == 'r') return Tok::Other;
      p_ = q;
      bol_ = false;
      if (word == "digraph"sv || word == "Digraph"sv) return Tok::Header;
      return Tok::Id;
    }
    bol_ = false;
    ++p_;
    switch (c) {
      case '"': {
        uint8_t all = kQid | kQval;
        const char* q = p_;
        while (q != end_ && *q != '"') all &= cls(*q++);
        if (q == end_ || all == 0) return Tok::Other;
        p_ = q + 1;
        return (all & kQid) ? Tok::Id : Tok::Idv;
      }
      case '{': return Tok::LBrace;
      case '}': return Tok::RBrace;
      case '[': return Tok::LBrack;
      case ']': return Tok::RBrack;
      case '=': return Tok::Eq;
      case ',': return Tok::Comma;
      case '-':
        if (p_ != end_ && *p_ == '>') {
          ++p_;
          return Tok::Arrow;
        }
        return Tok::Other;
      default: return Tok::Other;
    }
  }

  // The text of the last token.
  std::string_view text() const { return std::string_view(start_, static_cast<std::size_t>(p_ - start_)); }
  const char* token_start() const { return start_; }

 private:
  // Blanks and comments. A comment ("//" to the line's end) starts only at
  // the beginning of a line, which the blank run before it ends with a line
  // feed; at the very start of the text it may follow spaces. Any other '/'
  // is a byte the general scanner drops.
  bool skip() {
    while (p_ != end_) {
      const char c = *p_;
      if (cls(c) & kBlank) {
        if (bol_ && c == ' ') {
          const char* q = p_;
          while (q != end_ && *q == ' ') ++q;
          if (end_ - q >= 2 && q[0] == '/' && q[1] == '/') {
            p_ = q;
            continue;
          }
        }
        const char* q = p_;
        while (q != end_ && (cls(*q) & kBlank)) ++q;
        bol_ = q[-1] == '\n';
        p_ = q;
        continue;
      }
      if (c != '/') return true;
      if (!bol_ || end_ - p_ < 2 || p_[1] != '/') return false;
      const void* nl = std::memchr(p_, '\n', static_cast<std::size_t>(end_ - p_));
      p_ = nl != nullptr ? static_cast<const char*>(nl) : end_;
      bol_ = false;
    }
    return true;
  }

  const char* p_;
  const char* end_;
  const char* start_ = nullptr;
  bool bol_ = true;
};

// Attribute names whose meaning the fast reader leaves to the general one:
// a condition text is parsed and may be reported.
bool declined_name(std::string_view name) { return name == "cond"sv || name == "condition"sv; }

std::string unquoted(std::string_view v) {
  std::string out;
  for (char c : v)
    if (c != '"') out += c;
  return out;
}

// The text the scanner sees: all of it, or a window onto a file that is
// read piece by piece, so that no copy of a big file stays beside its graph.
// The window holds at least kAhead bytes after the scanner's position
// whenever a statement starts (unless the file ends first): a statement
// longer than that ends in the middle for the scanner, which is a syntax
// error, and the fast reader declines.
//
// A file smaller than the window gets a buffer of its own size: most test
// graphs are small, and a full window per file cost more than reading them.
// Should the file have grown since its size was taken, the buffer grows to
// the full window as soon as it is filled, so the text seen is the same.
class Window {
 public:
  static constexpr std::size_t kAhead = std::size_t{1} << 18;
  static constexpr std::size_t kCapacity = kAhead * 4;

  Window(const char* text, std::size_t len) : begin_(text), end_(text + len), at_end_(true) {}
  // One byte more than the file: the read that finds its end needs room.
  Window(std::FILE* file, std::size_t size_hint)
      : file_(file),
        capacity_(size_hint < kCapacity ? size_hint + 1 : kCapacity),
        buffer_(new char[capacity_]),
        begin_(buffer_.get()),
        end_(begin_) {}

  const char* begin() const { return begin_; }
  const char* end() const { return end_; }
  bool at_end() const { return at_end_; }
  bool failed() const { return failed_; }

  // Moves the text from `from` on to the front and reads more; the scanner
  // is told where its text went.
  void fill_from(const char* from, Scanner& scan) {
    if (at_end_ || static_cast<std::size_t>(end_ - from) >= kAhead) return;
    const std::size_t kept = static_cast<std::size_t>(end_ - from);
    std::memmove(buffer_.get(), from, kept);
    scan.moved(buffer_.get() - from, buffer_.get() + kept);
    std::size_t len = kept;
    while (!at_end_ && (len < capacity_ || grow(scan))) {
      const std::size_t n = std::fread(buffer_.get() + len, 1, capacity_ - len, file_);
      if (n == 0) {
        at_end_ = true;
        failed_ = std::ferror(file_) != 0;
        break;
      }
      // The text ends at its first NUL byte.
      if (const void* nul = std::memchr(buffer_.get() + len, '\0', n)) {
        len = static_cast<std::size_t>(static_cast<const char*>(nul) - buffer_.get());
        at_end_ = true;
        break;
      }
      len += n;
    }
    begin_ = buffer_.get();
    end_ = begin_ + len;
    scan.moved(0, end_);
  }

 private:
  // A full buffer smaller than the window becomes the window; false when it
  // is the window already.
  bool grow(Scanner& scan) {
    if (capacity_ >= kCapacity) return false;
    std::unique_ptr<char[]> bigger(new char[kCapacity]);
    std::memcpy(bigger.get(), buffer_.get(), capacity_);
    scan.rebased(buffer_.get(), bigger.get());
    buffer_ = std::move(bigger);
    capacity_ = kCapacity;
    return true;
  }

  std::FILE* file_ = nullptr;
  std::size_t capacity_ = 0;
  std::unique_ptr<char[]> buffer_;  // left unset: only what is read is looked at
  const char* begin_;
  const char* end_;
  bool at_end_ = false;
  bool failed_ = false;
};

class FastReader {
 public:
  FastReader(Window& window, std::size_t size_hint)
      : window_(window),
        size_hint_(size_hint),
        scan_(window.begin(), static_cast<std::size_t>(window.end() - window.begin())),
        shared_prefix_(make_inst_prefix_leaf()) {}
  ~FastReader() {
    free_graph(graph_);
    for (DotOption* o : pool_) delete o;
    release(shared_prefix_);
  }

  Graph* read() {
    Graph* g = read_graph();
    // A read error is the general reader's to report.
    if (window_.failed()) {
      free_graph(g);
      return nullptr;
    }
    return g;
  }

 private:
  void fill() { window_.fill_from(scan_.position(), scan_); }

  Graph* read_graph() {
    fill();
    if (scan_.next() != Tok::Header) return nullptr;
    Tok t = scan_.next();
    std::string name;
    if (t == Tok::Id) {
      name = std::string(scan_.text());
      t = scan_.next();
    }
    if (t != Tok::LBrace) return nullptr;
    graph_ = create_graph();
    // Test files take a little over a hundred bytes per instruction.
    graph_->node_map.reserve(size_hint_ / 130);
    graph_->nodes.reserve(size_hint_ / 130);
    // Programs repeat most texts: fewer than one new one per node.
    graph_->storage->expect_texts(size_hint_ / 130 / 4);
    bool in_edges = false;
    for (;;) {
      fill();
      t = scan_.next();
      if (t == Tok::RBrace) break;
      if (t != Tok::Id) return nullptr;
      const std::string_view first = scan_.text();
      t = scan_.next();
      if (t == Tok::LBrack && !in_edges) {
        if (!node_statement(first)) return nullptr;
      } else if (t == Tok::Arrow) {
        // Edges bring no texts: the table of kept texts can go now.
        if (!in_edges) graph_->storage->finish_building();
        in_edges = true;
        if (!edge_statement(first)) return nullptr;
        continue;  // edge_statement read the token after it
      } else {
        return nullptr;
      }
    }
    // Nothing but blanks and comments may follow: another digraph is read
    // (and may be reported on) by the general reader.
    for (;;) {
      fill();
      if (scan_.next() != Tok::End) return nullptr;
      if (window_.at_end()) break;
    }
    auto* graph_name = new std::string(std::move(name));
    Graph* g = finish_graph_links(graph_, graph_name, nullptr, 0);
    graph_ = nullptr;
    return g;
  }

  // After "[": the attribute list up to "]", into options_ (last-written
  // first, as the grammar hands them over).
  bool attributes() {
    std::size_t n = 0;
    Tok t = scan_.next();
    while (t != Tok::RBrack) {
      if (t != Tok::Id) return false;
      const std::string_view name = scan_.text();
      if (scan_.next() != Tok::Eq) return false;
      t = scan_.next();
      if (t != Tok::Id && t != Tok::Idv) return false;
      if (n == pool_.size()) pool_.push_back(new DotOption());
      pool_[n]->name.assign(name);
      pool_[n]->value.assign(scan_.text());
      ++n;
      t = scan_.next();
      if (t == Tok::Comma) t = scan_.next();
    }
    options_.options.assign(pool_.rend() - static_cast<std::ptrdiff_t>(n), pool_.rend());
    return true;
  }

  bool node_statement(std::string_view id) {
    // The node's place in the map is a cache miss; it is fetched while the
    // attributes are read.
    const uint32_t id_hash = NodeMap::hash_of(id);
    graph_->node_map.prefetch(id_hash);
    if (!attributes()) return false;
    for (const DotOption* o : options_.options)
      if (declined_name(o->name)) return false;
    GraphNode* node = create_node(graph_, id);
    apply_node_attributes(graph_, &options_, node, shared_prefix_);
    if (try_add_node_statement(graph_, node, id_hash)) return true;
    free_node(node);  // a duplicate is reported
    return false;
  }

  // The node at position `i` when it is the one named `id`, else null.
  GraphNode* at(std::string_view id, uint64_t i) const {
    const std::vector<GraphNode*>& nodes = graph_->nodes;
    return i < nodes.size() && same_id(nodes[i]->id, id) ? nodes[i] : nullptr;
  }
  // The node named `id`: the one at `guess` (the next one, as test files
  // mostly list their edges) or the map's.
  GraphNode* find(std::string_view id, uint64_t guess) const {
    GraphNode* n = at(id, guess);
    return n != nullptr ? n : graph_->node_map.find(id);
  }

  // After "->": the head, the attributes if any, and the token after them
  // (left for the statement loop through the scanner's position).
  bool edge_statement(std::string_view from) {
    if (scan_.next() != Tok::Id) return false;
    const std::string_view to = scan_.text();
    // The father of the edge before, or the next node.
    GraphNode* father = at(from, father_at_);
    if (father == nullptr) father = find(from, father_at_ + 1);
    if (father == nullptr) return false;
    GraphNode* child = find(to, father->index + 1);
    if (child == nullptr) return false;
    father_at_ = father->index;
    // Peek: "[" opens the edge's attributes; anything else starts the next
    // statement, which the loop reads again from here.
    Scanner saved = scan_;
    int slot = 0;
    if (scan_.next() == Tok::LBrack) {
      if (!attributes()) return false;
      // The first-written child number counts; every one must be 1 or 2,
      // since others are reported.
      for (const DotOption* o : options_.options) {
        if (o->name != "childnumber"sv && o->name != "child_number"sv) continue;
        const std::string v = unquoted(o->value);
        if (v == "1")
          slot = 1;
        else if (v == "2")
          slot = 2;
        else
          return false;
      }
    } else {
      scan_ = saved;
    }
    if (slot == 0) slot = father->has_child1 ? 2 : 1;
    if (slot == 1 ? father->has_child1 : father->has_child2) return false;  // overwrites are reported
    link_child(graph_, father, child, false, slot);
    return true;
  }

  Window& window_;
  std::size_t size_hint_;
  Scanner scan_;
  ConditionNode* shared_prefix_;
  Graph* graph_ = nullptr;
  std::vector<DotOption*> pool_;  // attribute records, reused
  DotOptionList options_;         // views pool_ records; never owns them
  uint64_t father_at_ = 0;
};

}  // namespace

Graph* read_test_graph_fast(const char* text, std::size_t len) {
  Window window(text, len);
  FastReader r(window, len);
  return r.read();
}

Graph* read_test_file_fast(std::FILE* file, std::size_t size_hint) {
  Window window(file, size_hint);
  FastReader r(window, size_hint);
  return r.read();
}
