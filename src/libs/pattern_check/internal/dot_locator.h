// Source positions of a pattern file's DOT text.
//
// The project's reader builds graphs without keeping where anything was
// written, so the checker scans the text a second time with the same token
// rules as the reader's lexer and walks the statements in the shape of its
// grammar. This gives the line and column of every digraph, node statement,
// attribute and edge, and a located description of each syntax error. What
// the statements mean still comes from the reader; this pass only says where
// they are. Pure functions over a text; no state.
#ifndef VORL_PATTERN_CHECK_DOT_LOCATOR_H
#define VORL_PATTERN_CHECK_DOT_LOCATOR_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

struct SourcePos {
  int line = 1;
  int column = 1;  // bytes from the start of the line, 1-based
};

enum class DotTokenKind { HEADER, ID, IDV, LENS, RENS, LCRO, RCRO, EQ, VIRG, ARROW, END };

struct LocatedToken {
  DotTokenKind kind = DotTokenKind::END;
  std::string text;  // as written, quotes kept
  SourcePos pos;
};

// A character the lexer skips where the writer surely meant something: a
// quote that opens no quoted text, "//" that is not in the first column, a
// "-" before a number.
struct LexProblem {
  SourcePos pos;
  bool error = true;
  std::string message;
  std::string hint;
};

struct LocatedAttribute {
  std::string name;  // as written
  SourcePos name_pos;
  bool has_value = false;
  std::string value;  // as written, quotes kept
  SourcePos value_pos;
};

struct LocatedNode {
  std::string id;  // as written, quotes kept
  SourcePos pos;
  std::vector<LocatedAttribute> attributes;  // in writing order
};

struct LocatedEdge {
  std::string from, to;
  SourcePos from_pos, to_pos;
  std::vector<LocatedAttribute> attributes;  // in writing order
};

struct LocatedDigraph {
  SourcePos pos;  // of the keyword
  int header_line = 1;
  bool has_name = false;
  std::string name;  // as written, quotes kept
  SourcePos name_pos;
  // The reader will not return this digraph (its header is broken).
  bool dropped = false;
  std::vector<LocatedNode> nodes;  // node statements in order, repeats kept
  std::vector<LocatedEdge> edges;
};

struct SyntaxProblem {
  SourcePos pos;
  std::string message;
  std::string hint;
  int digraph = -1;  // index into LocatedFile::digraphs, or -1
};

struct LocatedFile {
  std::vector<LocatedDigraph> digraphs;
  std::vector<LexProblem> lex_problems;
  std::vector<SyntaxProblem> syntax_problems;  // at most one per line
};

// The tokens of `text` (up to its first NUL byte) by the lexer's rules, the
// end of text last; skipped characters that look like mistakes go to
// `problems` when it is given.
std::vector<LocatedToken> scan_dot(std::string_view text, std::vector<LexProblem>* problems);

LocatedFile locate_dot(std::string_view text);

#endif
