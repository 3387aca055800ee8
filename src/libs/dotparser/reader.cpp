#include "dotparser/reader.h"

#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "base/diag.h"
#include "dotparser/internal/dot_parser.hpp"
#include "dotparser/internal/dot_scan.h"
#include "dotparser/internal/fast_reader.h"
#include "dotparser/expression.h"
#include "base/memory.h"

namespace {

struct Text {
  char* data = nullptr;
  std::size_t len = 0;
};

// Reads the rest of `file` into one NUL-terminated buffer. The size of a
// regular file only sizes the first buffer: pipes and FIFOs have no size, and
// a file may change while it is read, so reading always goes on to the end of
// the stream. Memory that cannot be had ends the process; a read that fails
// (a directory, an I/O error) is the caller's to report.
bool read_all(std::FILE* file, Text& out) {
  std::size_t cap = 1 << 16;
  struct stat st;
  if (fstat(fileno(file), &st) == 0 && S_ISREG(st.st_mode)) {
    if (fseeko(file, 0, SEEK_SET) != 0) return false;
    if (st.st_size > 0) cap = static_cast<std::size_t>(st.st_size) + 2;
  }
  char* buf = static_cast<char*>(malloc_or_exit(cap));
  std::size_t len = 0;
  for (;;) {
    if (len + 1 >= cap) {
      cap *= 2;
      buf = static_cast<char*>(realloc_or_exit(buf, cap));
    }
    const std::size_t n = std::fread(buf + len, 1, cap - 1 - len, file);
    len += n;
    if (n == 0) break;
  }
  if (std::ferror(file)) {
    std::free(buf);
    return false;
  }
  buf[len] = '\0';
  out.data = buf;
  out.len = len;
  return true;
}

// The text of `file` up to its first NUL byte, or false (reported) when it
// cannot be read.
bool read_text(std::FILE* file, Text& text) {
  if (file == nullptr || !read_all(file, text)) {
    diag_line("ERROR: Reading failed.");
    return false;
  }
  // Everything after a NUL byte is ignored.
  const void* nul = std::memchr(text.data, '\0', text.len);
  if (nul != nullptr) text.len = static_cast<std::size_t>(static_cast<const char*>(nul) - text.data);
  return true;
}

bool is_regular(std::FILE* file) {
  struct stat st;
  return fstat(fileno(file), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

GraphList* read_text_general(char* text, std::size_t len, bool share_default, bool release_pages) {
  DotScanInput input;
  input.text = text;
  input.len = len;
  yyscan_t scanner = nullptr;
  if (dot_yylex_init_extra(&input, &scanner) != 0) {
    diag_line("ERROR: Couldn't initialize yylex.");
    return nullptr;
  }
  DotParseResult result;
  // Instruction graphs take a little over 100 bytes per node statement and
  // its edges.
  result.node_hint = input.len / 100;
  if (share_default) result.shared_prefix = make_inst_prefix_leaf();
  result.text = release_pages ? text : nullptr;
  result.input = &input;
  const int status = dot_yyparse(scanner, &result);
  dot_yylex_destroy(scanner);
  if (status != 0) {
    free_graph_list(result.graphs);
    diag_line("ERROR: Parsing failed.");
    return nullptr;
  }
  return result.graphs;
}

GraphList* read_graphs(std::FILE* file) {
  Text text;
  if (!read_text(file, text)) return nullptr;
  GraphList* list = read_text_general(text.data, text.len, false, true);
  std::free(text.data);
  return list;
}

// Test graphs: their nodes' conditions are never evaluated, printed or
// merged, only released with the graph, so one default leaf serves all
// their nodes. Pattern graphs keep a leaf per node, since the pattern tree's
// dump shows where each node's condition lives.
//
// The fast reader goes first; when it declines, the general reader reads the
// text from its start. A regular file is read by the fast reader a window at
// a time and read anew when it declines; a pipe is read whole first.
Graph* read_first_graph(std::FILE* file) {
  struct stat st;
  if (file != nullptr && fstat(fileno(file), &st) == 0 && S_ISREG(st.st_mode) && fseeko(file, 0, SEEK_SET) == 0) {
    if (Graph* g = read_test_file_fast(file, static_cast<std::size_t>(st.st_size))) return g;
    std::clearerr(file);
  }
  Text text;
  if (!read_text(file, text)) return nullptr;
  if (!is_regular(file)) {
    if (Graph* g = read_test_graph_fast(text.data, text.len)) {
      std::free(text.data);
      return g;
    }
  }
  GraphList* list = read_text_general(text.data, text.len, true, true);
  std::free(text.data);
  if (list == nullptr) return nullptr;
  Graph* first = nullptr;
  if (!list->graphs.empty()) {
    first = list->graphs.front();
    list->graphs.front() = nullptr;
  }
  free_graph_list(list);
  return first;
}

std::vector<DotTokenDump> dot_scan_all(const char* text, std::size_t len, std::size_t* refills) {
  static const char* const kNames[] = {"TOKEN_DIGRAPH_HEADER", "TOKEN_ID",   "TOKEN_IDV",
                                       "TOKEN_LENS",           "TOKEN_RENS", "TOKEN_LCRO",
                                       "TOKEN_RCRO",           "TOKEN_EQ",   "TOKEN_VIRG",
                                       "TOKEN_ARROW"};
  const void* nul = std::memchr(text, '\0', len);
  // The token views need a terminator after the last token.
  std::string copy(text, nul != nullptr ? static_cast<const char*>(nul) - text : len);
  DotScanInput input;
  input.text = copy.c_str();
  input.len = copy.size();
  yyscan_t scanner = nullptr;
  if (dot_yylex_init_extra(&input, &scanner) != 0) fatal_error();
  std::vector<DotTokenDump> out;
  DOT_YYSTYPE value;
  for (int kind; (kind = dot_yylex(&value, scanner)) != 0;) {
    DotTokenDump t;
    const int i = kind - TOKEN_DIGRAPH_HEADER;
    t.kind = i >= 0 && i < 10 ? kNames[i] : "?";
    if (kind == TOKEN_ID || kind == TOKEN_IDV) t.text = std::string(dot_token_view(value.tok));
    out.push_back(t);
  }
  dot_yylex_destroy(scanner);
  if (refills != nullptr) *refills = input.refills;
  return out;
}
