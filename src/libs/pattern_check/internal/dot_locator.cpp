/*
 * Turns DOT text into tokens with line and column, then into digraphs, nodes, edges and attributes
 * that keep their positions, while collecting problems. Scanner makes one pass over the bytes and
 * ends its list with an END token, which Walker needs as its stop mark. Walker reads that list
 * with a single index, and its methods call each other in the shape of the grammar: digraph, then
 * statement, then attributes. Both carry on after a mistake, so one pass can report several, and
 * all results go into one LocatedFile.
 */
#include "pattern_check/internal/dot_locator.h"

#include <cstring>

namespace {

bool is_bare(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
         c == '*' || c == '+' || c == '?';
}

// strchr also finds the terminating zero of its string, so without the c != 0 test a zero byte
// would count as allowed.
bool is_qid(unsigned char c) { return is_bare(c) || (c != 0 && std::strchr("()[]:;@\\,-", c) != nullptr); }

bool is_qval(unsigned char c) { return is_qid(c) || (c != 0 && std::strchr(" !$'<^|=>{}", c) != nullptr); }

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Control bytes and those from 0x7f up are written in hexadecimal, so that a message does not
// contain raw unprintable text.
std::string shown(unsigned char c) {
  if (c == '\t') return "a tab";
  if (c < 0x20 || c >= 0x7f) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "byte 0x%02x", c);
    return buf;
  }
  return std::string("`") + static_cast<char>(c) + "`";
}

class Scanner {
 public:
  // Scanning stops at the first zero byte; without one, find gives npos and substr keeps the whole
  // text.
  explicit Scanner(std::string_view text) : t_(text.substr(0, text.find('\0'))) {}

  std::vector<LocatedToken> run(std::vector<LexProblem>* problems) {
    std::vector<LocatedToken> out;
    // These remember the line last reported, so that one bad quote or comment does not produce a
    // string of follow-up problems on its line.
    int quote_problem_line = 0;
    int slash_problem_line = 0;
    const std::size_t n = t_.size();
    while (i_ < n) {
      const SourcePos at = pos_;
      const char c = t_[i_];
      // Must be tested before the word branch, which would split it into a word, `=` and another
      // word.
      if (t_.compare(i_, 11, "labeljust=r") == 0) {
        take(11);
        continue;
      }
      // Indentation before `//` is accepted only at the very start of the text. Further on, the
      // blank branch takes a newline together with the spaces after it, which leaves bol_ false,
      // so an indented `//` there is reported below.
      if (bol_) {
        std::size_t j = i_;
        while (j < n && t_[j] == ' ') ++j;
        if (t_.compare(j, 2, "//") == 0) {
          // The newline itself is left for the blank branch, and taking it is what sets bol_
          // again.
          const std::size_t end = t_.find('\n', j);
          take((end == std::string_view::npos ? n : end) - i_);
          continue;
        }
      }
      if (is_blank(c)) {
        std::size_t j = i_;
        while (j < n && is_blank(t_[j])) ++j;
        take(j - i_);
        continue;
      }
      if (is_bare(static_cast<unsigned char>(c))) {
        std::size_t j = i_;
        while (j < n && is_bare(static_cast<unsigned char>(t_[j]))) ++j;
        const std::string word(t_.substr(i_, j - i_));
        take(j - i_);
        // Only the whole word counts as the keyword: `digraphs` is an ID, and a quoted "digraph"
        // never gets to this branch.
        out.push_back({word == "digraph" || word == "Digraph" ? DotTokenKind::HEADER : DotTokenKind::ID, word, at});
        continue;
      }
      if (c == '"') {
        std::size_t j = i_ + 1;
        // Decides the kind of a quoted text. "a,b" holds only identifier characters and becomes an
        // ID, while the blank in "a b" makes it an IDV. The quotes stay part of the token's text.
        bool id_only = true;
        while (j < n && is_qval(static_cast<unsigned char>(t_[j]))) {
          if (!is_qid(static_cast<unsigned char>(t_[j]))) id_only = false;
          ++j;
        }
        if (j < n && t_[j] == '"') {
          const std::string text(t_.substr(i_, j + 1 - i_));
          take(j + 1 - i_);
          out.push_back({id_only ? DotTokenKind::ID : DotTokenKind::IDV, text, at});
          continue;
        }
        // Only the quote is dropped, so a closing quote later on the line starts a failed quote
        // again. In "50%" the first fails at % and the last at the line's end; the line check
        // keeps just the first report.
        if (problems != nullptr && quote_problem_line != at.line) {
          quote_problem_line = at.line;
          LexProblem p;
          p.pos = at;
          if (j >= n || t_[j] == '\n') {
            p.message = "quoted text is not closed on this line";
            p.hint = "the reader drops the quote and reads what follows as separate words";
          } else {
            p.message = "quoted text holds " + shown(static_cast<unsigned char>(t_[j])) +
                        ", which cannot stand inside quotes";
            p.hint = "the reader drops the quote and reads the text as separate words; quotes may not hold "
                     "\" # % & / ` ~, tabs or bytes above 0x7e";
          }
          problems->push_back(p);
        }
        take(1);
        continue;
      }
      // END serves here as the mark for `no token`; a `-` without `>` keeps it and is dropped like
      // other unknown characters.
      DotTokenKind kind = DotTokenKind::END;
      std::size_t len = 1;
      switch (c) {
        case '{': kind = DotTokenKind::LENS; break;
        case '}': kind = DotTokenKind::RENS; break;
        case '[': kind = DotTokenKind::LCRO; break;
        case ']': kind = DotTokenKind::RCRO; break;
        case '=': kind = DotTokenKind::EQ; break;
        case ',': kind = DotTokenKind::VIRG; break;
        case '-':
          if (i_ + 1 < n && t_[i_ + 1] == '>') {
            kind = DotTokenKind::ARROW;
            len = 2;
          }
          break;
        default: break;
      }
      if (kind != DotTokenKind::END) {
        out.push_back({kind, std::string(t_.substr(i_, len)), at});
        take(len);
        continue;
      }
      // Most dropped characters pass without a report. Only `//` outside the first column and `-`
      // before a digit are reported, because dropping them changes what the text means.
      if (problems != nullptr) {
        const char next = i_ + 1 < n ? t_[i_ + 1] : '\0';
        if (c == '/' && next == '/' && slash_problem_line != at.line) {
          slash_problem_line = at.line;
          problems->push_back({at, true, "`//` starts a comment only in the first column",
                               "the reader drops the slashes and reads the words after them"});
        } else if (c == '-' && next >= '0' && next <= '9') {
          problems->push_back({at, false, "the reader drops this `-`, so the number after it is positive",
                               "write the number in quotes, e.g. \"-1\""});
        }
      }
      take(1);
    }
    // Always the last token, even for empty text, so the list is never empty.
    out.push_back({DotTokenKind::END, "", pos_});
    return out;
  }

 private:
  // The one place that moves i_, pos_ and bol_, which keeps them in step. len must be at least 1,
  // as bol_ looks at the last byte taken. Columns count bytes, and a tab counts as one.
  void take(std::size_t len) {
    for (std::size_t k = 0; k < len; ++k) {
      if (t_[i_ + k] == '\n') {
        ++pos_.line;
        pos_.column = 1;
      } else {
        ++pos_.column;
      }
    }
    i_ += len;
    bol_ = t_[i_ - 1] == '\n';
  }

  std::string_view t_;
  std::size_t i_ = 0;
  SourcePos pos_;
  bool bol_ = true;
};

// Null stands for the kinds whose own text is shown instead, which describe() puts between
// backquotes.
const char* token_name(const LocatedToken& t) {
  switch (t.kind) {
    case DotTokenKind::HEADER: return "`digraph`";
    case DotTokenKind::LENS: return "`{`";
    case DotTokenKind::RENS: return "`}`";
    case DotTokenKind::LCRO: return "`[`";
    case DotTokenKind::RCRO: return "`]`";
    case DotTokenKind::EQ: return "`=`";
    case DotTokenKind::VIRG: return "`,`";
    case DotTokenKind::ARROW: return "`->`";
    case DotTokenKind::END: return "the end of the file";
    default: return nullptr;
  }
}

std::string describe(const LocatedToken& t) {
  const char* name = token_name(t);
  return name != nullptr ? name : "`" + t.text + "`";
}

// Walks the tokens in the shape of the reader's grammar: digraphs made of
// node statements, then edge statements. Each mistake is reported where it
// stands, then the walk skips to where the statement surely ends.
class Walker {
 public:
  // Needs a list that ends with END. Findings are written straight into the caller's LocatedFile,
  // which must outlive the walker.
  Walker(std::vector<LocatedToken> tokens, LocatedFile& out) : tok_(std::move(tokens)), out_(out) {}

  void run() {
    while (cur().kind != DotTokenKind::END) {
      if (cur().kind == DotTokenKind::HEADER) {
        digraph();
        continue;
      }
      // The whole stretch up to the next `digraph` gives one problem, reported at its first token.
      const LocatedToken& t = cur();
      if (t.kind == DotTokenKind::ID && (t.text == "strict" || t.text == "graph") &&
          peek(1).kind == DotTokenKind::HEADER) {
        problem(t.pos, "`" + t.text + " digraph` is not part of the pattern language", "write `digraph` alone");
      } else {
        problem(t.pos, "unexpected " + describe(t) + " outside a digraph",
                "a pattern file holds `digraph NAME { ... }` blocks and first-column `//` comments only");
      }
      while (cur().kind != DotTokenKind::END && cur().kind != DotTokenKind::HEADER) ++k_;
    }
  }

 private:
  const LocatedToken& cur() const { return tok_[k_]; }
  // Clamped to the last token, so looking past the end yields END.
  const LocatedToken& peek(std::size_t d) const { return tok_[std::min(k_ + d, tok_.size() - 1)]; }
  // Stays on END, which is why cur() can index without a bounds check.
  void next() {
    if (cur().kind != DotTokenKind::END) ++k_;
  }

  // Keeps only the first problem of each line, since later ones there are often consequences of
  // it. Each is tagged with the index of the digraph being read, or -1 outside of one.
  void problem(SourcePos pos, std::string message, std::string hint) {
    for (const SyntaxProblem& p : out_.syntax_problems)
      if (p.pos.line == pos.line) return;
    out_.syntax_problems.push_back({pos, std::move(message), std::move(hint), digraph_index_});
  }

  bool at_statement_end() const {
    const DotTokenKind k = cur().kind;
    return k == DotTokenKind::END || k == DotTokenKind::HEADER || k == DotTokenKind::RENS;
  }

  void digraph() {
    LocatedDigraph g;
    g.pos = cur().pos;
    g.header_line = cur().pos.line;
    digraph_index_ = static_cast<int>(out_.digraphs.size());
    // Stored before it is read, so that even a dropped or unclosed digraph appears in the result
    // and problems can refer to its index.
    out_.digraphs.push_back(g);
    next();
    // This reference stays valid because no other digraph is added until this one has returned to
    // run().
    LocatedDigraph& d = out_.digraphs.back();
    if (cur().kind == DotTokenKind::ID) {
      d.has_name = true;
      d.name = cur().text;
      d.name_pos = cur().pos;
      next();
    } else if (cur().kind == DotTokenKind::IDV) {
      d.dropped = true;
      d.name = cur().text;
      d.name_pos = cur().pos;
      problem(cur().pos, "the digraph name " + cur().text + " holds characters a name cannot have",
              "use letters, digits, _ and . only; the reader drops this whole digraph");
      skip_to_next_digraph();
      return;
    }
    if (cur().kind != DotTokenKind::LENS) {
      out_.digraphs.back().dropped = true;
      problem(cur().pos, "expected `{` after the digraph's name, found " + describe(cur()),
              "the reader drops this whole digraph");
      skip_to_next_digraph();
      return;
    }
    next();
    bool edges_seen = false;
    // Each pass either returns or consumes at least one token, and any new case must do the same
    // or the loop would not end.
    for (;;) {
      const LocatedToken& t = cur();
      switch (t.kind) {
        case DotTokenKind::RENS:
          next();
          digraph_index_ = -1;
          return;
        case DotTokenKind::END:
          problem(t.pos, "the digraph" + name_suffix() + " is not closed: `}` is missing",
                  "the reader rejects the whole file");
          digraph_index_ = -1;
          return;
        case DotTokenKind::HEADER:
          // `digraph` is not consumed, so run() starts the next one from it. digraph_index_ is
          // reset only after the report, since name_suffix() and problem() both use it.
          problem(t.pos, "the digraph" + name_suffix() + " is not closed before the next `digraph`",
                  "add `}` at the end of the digraph");
          digraph_index_ = -1;
          return;
        case DotTokenKind::ID:
          statement(edges_seen);
          break;
        case DotTokenKind::IDV:
          problem(t.pos, t.text + " cannot be a node identifier",
                  "identifiers are words or quoted texts of letters, digits and _ . * + ? ( ) [ ] : ; @ \\ , -");
          next();
          if (cur().kind == DotTokenKind::LCRO) attributes(nullptr);
          break;
        case DotTokenKind::LCRO:
          problem(t.pos, "an attribute list without a node identifier", "write the node's identifier before `[`");
          attributes(nullptr);
          break;
        default:
          problem(t.pos, "unexpected " + describe(t) + " in the digraph" + name_suffix(), "");
          next();
          break;
      }
    }
  }

  // Needs digraph_index_ to be a valid index, so it may be called only while a digraph is being
  // read.
  std::string name_suffix() const {
    const LocatedDigraph& d = out_.digraphs[static_cast<std::size_t>(digraph_index_)];
    return d.has_name ? " `" + d.name + "`" : "";
  }

  void skip_to_next_digraph() {
    while (cur().kind != DotTokenKind::END && cur().kind != DotTokenKind::HEADER) next();
    digraph_index_ = -1;
  }

  // A statement that starts with an identifier.
  void statement(bool& edges_seen) {
    const LocatedToken id = cur();
    LocatedDigraph& d = out_.digraphs.back();
    // One token of lookahead picks the statement: `[` a node, `->` an edge, `=` a graph attribute,
    // and anything else a bare identifier.
    const DotTokenKind after = peek(1).kind;
    if (after == DotTokenKind::LCRO) {
      next();
      if (edges_seen) {
        problem(id.pos, "node statement `" + id.text + "` after an edge statement",
                "write every node statement before the first edge; the reader drops the rest of the digraph");
        // The list is read only to get past it; the node is not recorded.
        attributes(nullptr);
        return;
      }
      LocatedNode node;
      node.id = id.text;
      node.pos = id.pos;
      attributes(&node.attributes);
      d.nodes.push_back(std::move(node));
      return;
    }
    if (after == DotTokenKind::ARROW) {
      // Set before the target is checked, so even a broken edge ends the part where node
      // statements are allowed.
      edges_seen = true;
      next();
      next();
      if (cur().kind != DotTokenKind::ID) {
        problem(cur().pos, "the edge from `" + id.text + "` has no target node, found " + describe(cur()), "");
        // `}` must stay for digraph(), which would otherwise report the digraph as not closed.
        if (cur().kind != DotTokenKind::RENS && cur().kind != DotTokenKind::END) next();
        return;
      }
      LocatedEdge e;
      e.from = id.text;
      e.from_pos = id.pos;
      e.to = cur().text;
      e.to_pos = cur().pos;
      next();
      if (cur().kind == DotTokenKind::LCRO) attributes(&e.attributes);
      d.edges.push_back(std::move(e));
      // From `a -> b -> c` only the edge from a to b is kept, and the hint continues with `b ->
      // ...`. The loop then skips the remaining arrows and targets so that they are not taken for
      // new statements.
      if (cur().kind == DotTokenKind::ARROW) {
        problem(cur().pos, "edge chains are not read",
                "write one edge per statement: `" + d.edges.back().to + " -> ...`");
        while (cur().kind == DotTokenKind::ARROW) {
          next();
          if (cur().kind == DotTokenKind::ID) next();
          if (cur().kind == DotTokenKind::LCRO) attributes(nullptr);
        }
      }
      return;
    }
    if (after == DotTokenKind::EQ) {
      problem(id.pos, "`" + id.text + "=...` sets a graph attribute, which a pattern cannot have",
              "remove it; the reader drops the rest of the digraph after it");
      // Passes the name and the `=`. The value is skipped only if it is an identifier or quoted
      // text, so a `}` right after `=` still closes the digraph.
      next();
      next();
      if (cur().kind == DotTokenKind::ID || cur().kind == DotTokenKind::IDV) next();
      return;
    }
    problem(id.pos, "node statement `" + id.text + "` has no attribute list",
            "write `" + id.text + " []` even when the node has no attribute");
    next();
  }

  // At "[": reads to the matching "]" (or where the list surely ended).
  void attributes(std::vector<LocatedAttribute>* out) {
    next();
    for (;;) {
      const LocatedToken& t = cur();
      switch (t.kind) {
        case DotTokenKind::RCRO:
          next();
          return;
        case DotTokenKind::ID: {
          LocatedAttribute a;
          a.name = t.text;
          a.name_pos = t.pos;
          next();
          if (cur().kind != DotTokenKind::EQ) {
            problem(a.name_pos, "attribute `" + a.name + "` has no value", "write `" + a.name + "=VALUE`");
          } else {
            const SourcePos eq = cur().pos;
            next();
            if (cur().kind == DotTokenKind::ID || cur().kind == DotTokenKind::IDV) {
              a.has_value = true;
              a.value = cur().text;
              a.value_pos = cur().pos;
              next();
            } else {
              // The token found instead of a value is not consumed. In `[a=,b=1]` the problem
              // points at the first `=`, a is stored without a value, the comma is skipped and b
              // is read normally.
              problem(eq, "attribute `" + a.name + "` has no value after `=`",
                      "values with blanks or punctuation go in double quotes");
            }
          }
          if (out != nullptr) out->push_back(std::move(a));
          if (cur().kind == DotTokenKind::VIRG) next();
          break;
        }
        case DotTokenKind::END:
        case DotTokenKind::HEADER:
        case DotTokenKind::RENS:
        case DotTokenKind::LENS:
          // The token is left for the caller, so a `}` here still closes the digraph and a
          // `digraph` still starts the next one.
          problem(t.pos, "the attribute list is not closed: `]` is missing before " + describe(t), "");
          return;
        default:
          problem(t.pos, "unexpected " + describe(t) + " in an attribute list",
                  t.kind == DotTokenKind::IDV ? "an attribute's name cannot be quoted text" : "");
          next();
          break;
      }
    }
  }

  std::vector<LocatedToken> tok_;
  std::size_t k_ = 0;
  LocatedFile& out_;
  int digraph_index_ = -1;
};

}  // namespace

// problems may be null, which gives the same tokens without any reports.
std::vector<LocatedToken> scan_dot(std::string_view text, std::vector<LexProblem>* problems) {
  return Scanner(text).run(problems);
}

LocatedFile locate_dot(std::string_view text) {
  LocatedFile out;
  // The scan finishes before the walk begins, so lex problems are already in out when syntax
  // problems are added; the two lists stay separate.
  Walker(scan_dot(text, &out.lex_problems), out).run();
  return out;
}
