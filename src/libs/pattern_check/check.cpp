#include "pattern_check/check.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "dotparser/graph.h"
#include "dotparser/reader.h"
#include "base/read_long.h"
#include "node_info/condition_parser.h"
#include "pattern_check/internal/condition_check.h"
#include "pattern_check/internal/dot_locator.h"
#include "pattern_check/internal/file_text.h"
#include "pattern_check/internal/hints.h"

namespace fs = std::filesystem;

namespace {

// A node's identity as the reader gives it: its text without '"' bytes.
std::string identity(std::string_view id) {
  std::string out;
  for (char c : id)
    if (c != '"') out += c;
  return out;
}

// The reader's attribute table (its order does not matter here).
const std::vector<std::string> kNodeAttributes = {
    "label",    "cond",       "condition", "root",        "fillcolor",   "inst",        "instruction", "op",
    "opcode",   "repeat",     "minrepeat", "maxrepeat",   "lazyrepeat",  "minchildren", "maxchildren", "minfathers",
    "maxfathers", "getid",    "color",     "addr",        "address",     "arg1",        "arg2",        "arg3"};
// Drawing attributes of DOT that the reader ignores: kept for rendering a
// pattern with graphviz, not a mistake.
const std::vector<std::string> kDrawingAttributes = {
    "shape", "style", "fontname", "fontsize", "fontcolor", "penwidth", "xlabel", "tooltip", "width",
    "height", "fixedsize", "peripheries", "URL", "comment", "labeljust", "arrowhead", "arrowtail", "weight"};

bool contains(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

std::string strip_quotes(const std::string& v) {
  std::string out;
  for (char c : v)
    if (c != '"') out += c;
  return out;
}

// Where the first byte of an attribute's value (quotes removed) stands.
SourcePos value_start(const LocatedAttribute& a) {
  SourcePos p = a.value_pos;
  if (!a.value.empty() && a.value[0] == '"') ++p.column;
  return p;
}

std::string same_name(const std::string& n) {
  if (n == "condition") return "cond";
  if (n == "instruction") return "inst";
  if (n == "opcode") return "op";
  if (n == "address") return "addr";
  return n;
}

constexpr std::size_t kMaxUnreachableListed = 10;

struct SeenPattern {
  std::string file;
  std::string name;
  int line;
  std::string key;  // canonical form; empty when not comparable
};

class PatternChecker {
 public:
  explicit PatternChecker(const CheckOptions& options) : options_(options) {}

  void add_file(const std::string& path) {
    std::string text, reason;
    result_.files.push_back(path);
    if (!read_text_file(path, text, reason)) {
      Diagnostic d;
      d.file = path;
      d.message = "cannot read the pattern file: " + reason;
      result_.diagnostics.push_back(d);
      result_.broken_files.push_back(path);
      return;
    }
    check_text(path, text);
  }

  void add_text(const std::string& file, const std::string& text) {
    result_.files.push_back(file);
    check_text(file, text);
  }

  void add_diagnostics(const std::vector<Diagnostic>& ds) {
    result_.diagnostics.insert(result_.diagnostics.end(), ds.begin(), ds.end());
  }

  CheckResult finish() {
    sort_diagnostics(result_.diagnostics);
    // A pattern has an error when one is reported inside its lines, or for
    // its whole file.
    for (CheckedPattern& p : result_.patterns) {
      const auto span = spans_[&p - result_.patterns.data()];
      for (const Diagnostic& d : result_.diagnostics) {
        if (d.severity != Severity::ERROR || d.file != p.file) continue;
        if (d.line == 0 || (d.line >= span.first && d.line <= span.second)) p.has_error = true;
      }
    }
    return std::move(result_);
  }

 private:
  void add(Severity s, const std::string& file, SourcePos pos, std::string message, std::string hint,
           const std::string& pattern = "", const std::string& node = "") {
    Diagnostic d;
    d.file = file;
    d.line = pos.line;
    d.column = pos.column;
    d.severity = s;
    d.message = std::move(message);
    d.hint = std::move(hint);
    d.pattern = pattern;
    d.node = node;
    result_.diagnostics.push_back(std::move(d));
  }

  static GraphList* read_with_reader(const std::string& text, std::string& captured) {
    ScratchFile file(ScratchFile::kText);
    std::FILE* f = file.get();
    if (f == nullptr) return nullptr;
    std::fwrite(text.data(), 1, text.size(), f);
    std::rewind(f);
    StreamCapture capture;
    GraphList* list = read_graphs(f);
    captured = capture.take();
    return list;
  }

  void check_text(const std::string& file, const std::string& text) {
    file_ = file;
    const LocatedFile located = locate_dot(text);
    std::vector<Diagnostic> meta_diags;
    std::vector<PatternMetadata> metadata =
        parse_pattern_metadata(file, text, &meta_diags, options_.require_description);
    add_diagnostics(meta_diags);
    std::string captured;
    GraphList* graphs = read_with_reader(text, captured);

    std::set<int>& lines_with_errors = bad_lines_;
    lines_with_errors.clear();
    for (const LexProblem& p : located.lex_problems) {
      if (!p.error) continue;
      add(Severity::ERROR, file, p.pos, p.message, p.hint);
      lines_with_errors.insert(p.pos.line);
    }
    std::size_t syntax_reported = lines_with_errors.size();
    for (const SyntaxProblem& p : located.syntax_problems) {
      if (lines_with_errors.count(p.pos.line) != 0) continue;
      const std::string pattern = p.digraph >= 0 ? located.digraphs[static_cast<std::size_t>(p.digraph)].name : "";
      add(Severity::ERROR, file, p.pos, p.message, p.hint, pattern);
      bad_lines_.insert(p.pos.line);
      ++syntax_reported;
    }
    // A dropped character on a line the reader misreads anyway says nothing more.
    for (const LexProblem& p : located.lex_problems)
      if (!p.error && bad_lines_.count(p.pos.line) == 0) add(Severity::WARNING, file, p.pos, p.message, p.hint);
    if (syntax_reported == 0 && captured.find("An error occurred while parsing") != std::string::npos) {
      add(Severity::ERROR, file, SourcePos{1, 1}, "the reader met a syntax error that the checker cannot place",
          "the reader said: " + first_line(captured));
      ++syntax_reported;
    }
    if (graphs == nullptr) {
      if (syntax_reported == 0)
        add(Severity::ERROR, file, SourcePos{1, 1}, "the reader cannot read this file",
            captured.empty() ? "" : "the reader said: " + first_line(captured));
      result_.broken_files.push_back(file);
    }

    // The reader's graphs in file order, paired with the digraphs located.
    std::vector<const Graph*> paired(located.digraphs.size(), nullptr);
    if (graphs != nullptr) {
      std::size_t j = 0;
      for (const Graph* g : graphs->graphs) {
        for (std::size_t k = j; k < located.digraphs.size(); ++k) {
          const LocatedDigraph& d = located.digraphs[k];
          if (d.dropped || (d.has_name ? d.name : std::string()) != g->name) continue;
          paired[k] = g;
          j = k + 1;
          break;
        }
      }
    }
    if (located.digraphs.empty() && graphs != nullptr && syntax_reported == 0) {
      add(Severity::ERROR, file, SourcePos{1, 1}, "the file holds no pattern", "write `digraph NAME { ... }`");
    }
    for (std::size_t k = 0; k < located.digraphs.size(); ++k) {
      const LocatedDigraph& d = located.digraphs[k];
      CheckedPattern cp;
      cp.file = file;
      cp.name = d.name;
      cp.line = d.header_line;
      if (k < metadata.size()) cp.metadata = metadata[k];
      result_.patterns.push_back(cp);
      // A pattern's lines start with its metadata comments.
      auto block = [&](std::size_t i) {
        const int header = located.digraphs[i].header_line;
        return i < metadata.size() && metadata[i].line == header ? std::min(metadata[i].block_line, header) : header;
      };
      spans_.emplace_back(k == 0 ? 1 : block(k), k + 1 < located.digraphs.size() ? block(k + 1) - 1 : INT_MAX);
      const auto span = spans_.back();
      const bool error_inside =
          std::any_of(located.syntax_problems.begin(), located.syntax_problems.end(),
                      [&](const SyntaxProblem& p) { return p.digraph == static_cast<int>(k); }) ||
          std::any_of(bad_lines_.begin(), bad_lines_.end(),
                      [&](int l) { return l >= span.first && l <= span.second; });
      if (graphs != nullptr && paired[k] == nullptr && !d.dropped && !error_inside)
        add(Severity::ERROR, file, d.pos, "the reader loses this digraph after the syntax error above", "", d.name);
      check_digraph(d, paired[k], error_inside);
    }
    free_graph_list(graphs);
  }

  static std::string first_line(const std::string& s) {
    std::string l = s.substr(0, s.find('\n'));
    if (l.rfind("WARNING: ", 0) == 0) l = l.substr(9);
    if (l.rfind("ERROR: ", 0) == 0) l = l.substr(7);
    return l;
  }

  void check_digraph(const LocatedDigraph& d, const Graph* g, bool syntax_error) {
    const std::string& pname = d.name;
    if (!d.has_name && !d.dropped)
      add(Severity::WARNING, file_, d.pos, "the digraph has no name",
          "matches are counted under the pattern's name: write `digraph NAME {`");
    if (d.nodes.empty() && !d.dropped && !syntax_error) {
      add(Severity::ERROR, file_, d.pos, "the pattern has no node", "vorl-match refuses an empty pattern", pname);
    }
    // Node statements, by the identity the reader gives them.
    std::unordered_map<std::string, const LocatedNode*> by_hash;
    std::vector<std::string> ids;
    // The reader's node of each identity (the last of equal ones), looked up
    // once per statement: a pass over the graph for each would make a
    // pattern of many thousand nodes take minutes.
    std::unordered_map<std::string, const GraphNode*> read_nodes;
    if (g != nullptr)
      for (const GraphNode* x : g->nodes) read_nodes[identity(x->id)] = x;
    for (const LocatedNode& n : d.nodes) {
      const std::string h = identity(n.id);
      auto it = by_hash.find(h);
      if (it != by_hash.end()) {
        add(Severity::WARNING, file_, n.pos,
            "node `" + n.id + "` is declared again; the reader keeps the statement on line " +
                std::to_string(it->second->pos.line),
            "", pname, n.id);
        continue;
      }
      by_hash.emplace(h, &n);
      ids.push_back(n.id);
      const auto read = read_nodes.find(h);
      check_node(d, n, read != read_nodes.end() ? read->second : nullptr);
    }
    check_edges(d, by_hash, ids);
    // After a syntax error the reader's graph is not what was written: what
    // it lacks follows from the error already reported.
    if (g == nullptr || g->nodes.empty() || syntax_error) return;

    // The last node marked as root is the root; earlier marks do nothing.
    for (const GraphNode* n : g->nodes) {
      if (!n->info->is_root || n == g->root) continue;
      auto it = by_hash.find(identity(n->id));
      add(Severity::WARNING, file_, it != by_hash.end() ? it->second->pos : d.pos,
          "node `" + n->id + "` is marked as the root, but the root is `" + g->root->id + "`, marked later",
          "mark one node only (root, or fillcolor=orange)", pname, n->id);
    }
    // Reachability: the matchers walk child edges from the root only.
    std::unordered_set<const GraphNode*> seen{g->root};
    std::vector<const GraphNode*> todo{g->root};
    while (!todo.empty()) {
      const GraphNode* n = todo.back();
      todo.pop_back();
      for (const GraphNode* c : {n->has_child1 ? n->child1 : nullptr, n->has_child2 ? n->child2 : nullptr})
        if (c != nullptr && seen.insert(c).second) todo.push_back(c);
    }
    bool complete = true;
    std::size_t unreachable = 0;
    for (const GraphNode* n : g->nodes) {
      if (seen.count(n) != 0) continue;
      complete = false;
      // A graph that is not a pattern at all (a test graph given by mistake)
      // would list thousands.
      if (++unreachable > kMaxUnreachableListed) continue;
      auto it = by_hash.find(identity(n->id));
      const SourcePos pos = it != by_hash.end() ? it->second->pos : d.pos;
      add(Severity::ERROR, file_, pos, "node `" + n->id + "` cannot be reached from the root `" + g->root->id + "`",
          "vorl-match refuses the pattern as incomplete; add an edge into it, or make the right node the root "
          "(the first node statement, or root=true)",
          pname, n->id);
    }
    if (unreachable > kMaxUnreachableListed)
      add(Severity::ERROR, file_, d.pos,
          std::to_string(unreachable - kMaxUnreachableListed) + " more nodes cannot be reached from the root `" +
              g->root->id + "`",
          "", pname);
    SeenPattern sp{file_, pname, d.header_line, complete ? canonical(g) : ""};
    // Each compared with the first pattern of its form and of its name.
    if (!sp.key.empty()) {
      const auto first = first_of_key_.find(sp.key);
      if (first != first_of_key_.end()) {
        const SeenPattern& o = seen_[first->second];
        add(Severity::ERROR, file_, d.pos,
            "pattern `" + pname + "` duplicates pattern `" + o.name + "` (" + o.file + ":" + std::to_string(o.line) +
                ")",
            "remove one of them; their matches would be counted twice", pname);
      }
    }
    if (!pname.empty()) {
      const auto first = first_of_name_.find(pname);
      if (first != first_of_name_.end()) {
        const SeenPattern& o = seen_[first->second];
        add(Severity::WARNING, file_, d.has_name ? d.name_pos : d.pos,
            "another pattern is named `" + pname + "` (" + o.file + ":" + std::to_string(o.line) + ")",
            "vorl-match adds the counts of patterns of the same name together; give each its own name", pname);
      }
    }
    if (!sp.key.empty()) first_of_key_.emplace(sp.key, seen_.size());
    if (!pname.empty()) first_of_name_.emplace(pname, seen_.size());
    seen_.push_back(sp);
  }

  // The pattern as the matchers see it: the walk from the root, child 1
  // before child 2, with every new node's matching fields and condition.
  static std::string canonical(const Graph* g) {
    std::unordered_map<const GraphNode*, int> number;
    std::string key;
    struct Step {
      const GraphNode* node;
      int from;
      int slot;
    };
    std::vector<Step> stack{{g->root, 0, 0}};
    while (!stack.empty()) {
      const Step s = stack.back();
      stack.pop_back();
      key += std::to_string(s.from) + ":" + std::to_string(s.slot);
      auto it = number.find(s.node);
      if (it != number.end()) {
        key += "=" + std::to_string(it->second) + ";";
        continue;
      }
      const int n = static_cast<int>(number.size()) + 1;
      number.emplace(s.node, n);
      const NodeInfo* i = s.node->info;
      key += "+" + std::to_string(i->minrepeat) + "," + (i->has_maxrepeat ? std::to_string(i->maxrepeat) : "-") +
             "," + std::to_string(i->lazyrepeat) + "," + std::to_string(i->minchildren) + "," +
             (i->has_maxchildren ? std::to_string(i->maxchildren) : "-") + "," + std::to_string(i->minfathers) + "," +
             (i->has_maxfathers ? std::to_string(i->maxfathers) : "-") + "," + std::to_string(i->is_root) + "," +
             (i->has_getid ? "g" + std::to_string(i->getid.size()) + i->getid : "-") + "," +
             std::to_string(s.node->child_wildcard) + "," + condition_to_string(s.node->condition, i) + ";";
      if (s.node->has_child2) stack.push_back({s.node->child2, n, 2});
      if (s.node->has_child1) stack.push_back({s.node->child1, n, 1});
    }
    return key;
  }

  void number_value(const LocatedAttribute& a, const std::string& v, const std::string& pname,
                    const std::string& node) {
    const NumberText n = read_number_text(v, 0);
    const SourcePos at = value_start(a);
    if (!n.digits) {
      add(Severity::WARNING, file_, at, "`" + a.name + "=" + v + "`: `" + v + "` is not a number; it reads as 0", "",
          pname, node);
    } else if (n.end < v.size()) {
      SourcePos junk = at;
      junk.column += static_cast<int>(n.end);
      add(Severity::WARNING, file_, junk,
          "numeric value `" + v + "` has trailing text `" + v.substr(n.end) + "`; it reads as `" + v.substr(0, n.end) +
              "`",
          "", pname, node);
    } else if (n.negative) {
      add(Severity::WARNING, file_, at, "`" + a.name + "=" + v + "` is negative; it reads as the largest count",
          "", pname, node);
    } else if (n.base == 8 && v.find_first_not_of('0') != std::string::npos) {
      add(Severity::WARNING, file_, at, "`" + v + "` starts with 0, so it is read as an octal number",
          "write it without the leading 0", pname, node);
    }
  }

  // `gn` is the reader's node for the statement, null when it has none.
  void check_node(const LocatedDigraph& d, const LocatedNode& n, const GraphNode* gn) {
    const std::string& pname = d.name;
    if (n.id == "graph" || n.id == "node" || n.id == "edge") {
      add(Severity::WARNING, file_, n.pos,
          "`" + n.id + " [...]` declares a node named `" + n.id + "`, not attributes of the " +
              (n.id == "graph" ? "graph" : "digraph's " + n.id + "s"),
          n.id == "graph" ? "put a description in a `// description: ...` comment line above the digraph"
                          : "write the attributes on each " + n.id,
          pname, n.id);
    }
    std::map<std::string, const LocatedAttribute*> seen;
    bool cond_has_error = false;
    bool has_cond = false;
    for (const LocatedAttribute& a : n.attributes) {
      // On a line the reader misread, the attributes are not what was meant.
      if (!a.has_value || bad_lines_.count(a.name_pos.line) != 0) continue;
      const std::string v = strip_quotes(a.value);
      if (!a.name.empty() && a.name[0] == '"') {
        add(Severity::WARNING, file_, a.name_pos, "the quoted attribute name " + a.name + " matches no attribute",
            "remove the quotes", pname, n.id);
        continue;
      }
      if (!contains(kNodeAttributes, a.name)) {
        if (contains(kDrawingAttributes, a.name)) continue;
        if (n.id == "graph" || n.id == "node" || n.id == "edge") continue;  // said above
        std::string hint = did_you_mean(a.name, kNodeAttributes);
        if (hint.empty()) hint = "the node attributes are those of the README's table under \"Pattern graphs\"";
        add(Severity::WARNING, file_, a.name_pos, "unknown node attribute `" + a.name + "`; the reader ignores it",
            hint, pname, n.id);
        continue;
      }
      const std::string canon = same_name(a.name);
      auto it = seen.find(canon);
      if (it != seen.end()) {
        const bool last_wins = canon == "arg1" || canon == "arg2" || canon == "arg3";
        add(Severity::WARNING, file_, a.name_pos,
            "`" + a.name + "` is given again (first on column " + std::to_string(it->second->name_pos.column) +
                "); the reader keeps the " + (last_wins ? "last" : "first") + " one",
            "", pname, n.id);
        if (!last_wins) continue;
      }
      seen[canon] = &a;
      if (canon == "cond") {
        has_cond = true;
        cond_has_error = check_cond(a, v, pname, n.id) || cond_has_error;
      } else if (canon == "repeat") {
        if (v == "*" || v == "+" || v == "++" || v == "?") continue;
        const NumberText num = read_number_text(v, 0);
        const int32_t count = read_long(v, 0);
        if (!num.digits || num.end < v.size() || num.negative || (num.base == 8 && v.size() > 1))
          add(Severity::WARNING, file_, value_start(a),
              "repeat value `" + v + "` reads as " + (num.negative ? "a negative count, that is without bound"
                                                                    : "the count " + std::to_string(count)) +
                  (num.base == 8 && num.digits && num.end == v.size() ? " (a leading 0 makes it octal)" : ""),
              "repeat takes *, +, ++, ? or a count; minrepeat and maxrepeat give a range", pname, n.id);
      } else if (canon == "maxrepeat" && v == "none") {
        continue;
      } else if (canon == "minrepeat" || canon == "maxrepeat" || canon == "minchildren" || canon == "maxchildren" ||
                 canon == "minfathers" || canon == "maxfathers" || canon == "addr") {
        number_value(a, v, pname, n.id);
      } else if (canon == "lazyrepeat") {
        if (v != "true" && v != "false")
          add(Severity::WARNING, file_, value_start(a), "lazyrepeat=" + v + " reads as false",
              "write lazyrepeat=true or lazyrepeat=false", pname, n.id);
      } else if (canon == "root") {
        if (v == "false" || v == "0" || v == "no")
          add(Severity::WARNING, file_, a.name_pos, "root=" + v + " still makes this node the root",
              "any root attribute marks the root; remove it", pname, n.id);
      }
    }
    const bool keyword_node = n.id == "graph" || n.id == "node" || n.id == "edge";
    if (!has_cond && !keyword_node && seen.count("label") == 0 && seen.count("inst") == 0 &&
        bad_lines_.count(n.pos.line) == 0)
      add(Severity::WARNING, file_, n.pos,
          "node `" + n.id + "` has no `cond`: it accepts only instructions whose text begins with `" +
              strip_quotes(n.id) + "`",
          "write cond=true to accept any instruction", pname, n.id);
    if (gn == nullptr) return;
    const NodeInfo* i = gn->info;
    if (i->has_maxrepeat && i->minrepeat > i->maxrepeat)
      add(Severity::WARNING, file_, n.pos,
          "the node must repeat at least " + std::to_string(i->minrepeat) + " and at most " +
              std::to_string(i->maxrepeat) + " times, so it never matches",
          "", pname, n.id);
    if (i->has_maxchildren && i->minchildren > i->maxchildren)
      add(Severity::WARNING, file_, n.pos, "minchildren is above maxchildren, so the node never matches", "", pname,
          n.id);
    if (i->has_maxfathers && i->minfathers > i->maxfathers)
      add(Severity::WARNING, file_, n.pos, "minfathers is above maxfathers, so the node never matches", "", pname,
          n.id);
    if (i->minchildren > 2)
      add(Severity::WARNING, file_, n.pos, "an instruction has at most 2 children, so minchildren=" +
                                               std::to_string(i->minchildren) + " never matches",
          "", pname, n.id);
    if (has_cond && !cond_has_error) {
      const std::string why = never_true_reason(gn->condition);
      if (!why.empty()) {
        const LocatedAttribute* c = seen["cond"];
        add(Severity::WARNING, file_, value_start(*c), "the condition can never be true: " + why, "", pname, n.id);
      }
    }
  }

  // True when the condition has an error.
  bool check_cond(const LocatedAttribute& a, const std::string& v, const std::string& pname, const std::string& node) {
    const SourcePos start = value_start(a);
    bool error = false;
    for (const ConditionFinding& f : check_condition_text(v, start.column)) {
      SourcePos p = start;
      p.column += static_cast<int>(f.offset);
      add(f.severity, file_, p, f.message, f.hint, pname, node);
      error = error || f.severity == Severity::ERROR;
    }
    if (!error) {
      // Whatever the parser still objects to is reported as it says it.
      std::string said;
      {
        StreamCapture capture;
        release(parse_condition(v));
        said = capture.take();
      }
      if (!said.empty()) {
        add(Severity::ERROR, file_, start, "the condition parser objects: " + first_line(said), "", pname, node);
        error = true;
      }
    }
    return error;
  }

  void check_edges(const LocatedDigraph& d, const std::unordered_map<std::string, const LocatedNode*>& nodes,
                   const std::vector<std::string>& ids) {
    const std::string& pname = d.name;
    struct Slots {
      const LocatedEdge* child[3] = {nullptr, nullptr, nullptr};
    };
    std::unordered_map<std::string, Slots> slots;
    for (const LocatedEdge& e : d.edges) {
      if (bad_lines_.count(e.from_pos.line) != 0) continue;
      bool defined = true;
      for (int end = 0; end < 2; ++end) {
        const std::string& id = end == 0 ? e.from : e.to;
        if (nodes.count(identity(id)) != 0) continue;
        defined = false;
        std::string hint = did_you_mean(id, ids);
        if (hint.empty()) hint = "declare it with `" + id + " [...]` before the edges";
        add(Severity::ERROR, file_, end == 0 ? e.from_pos : e.to_pos,
            std::string("edge ") + (end == 0 ? "from" : "to") + " undefined node `" + id + "`",
            hint + "; the reader drops the edge", pname);
      }
      // The child number the reader takes: the first-written valid one.
      int slot = 0;
      for (const LocatedAttribute& a : e.attributes) {
        if (!a.has_value) continue;
        if (a.name != "childnumber" && a.name != "child_number") {
          if (contains(kDrawingAttributes, a.name) || a.name == "label" || a.name == "color") continue;
          std::string hint = did_you_mean(a.name, {"childnumber"});
          if (hint.empty()) hint = "an edge takes childnumber=1, 2, ? or *";
          add(Severity::WARNING, file_, a.name_pos, "unknown edge attribute `" + a.name + "`; the reader ignores it",
              hint, pname);
          continue;
        }
        const std::string v = strip_quotes(a.value);
        if (v == "?" || v == "*") continue;
        const NumberText n = read_number_text(v, 0);
        const long value = n.digits ? std::strtol(v.substr(0, n.end).c_str(), nullptr, 0) : 0;
        if (value != 1 && value != 2) {
          add(Severity::ERROR, file_, value_start(a), "childnumber `" + v + "` is not 1, 2, ? or *",
              "the reader drops the child number and takes the next free child slot", pname);
          continue;
        }
        if (n.end < v.size()) number_value(a, v, pname, "");
        if (slot == 0) slot = static_cast<int>(value);
      }
      if (!defined) continue;
      Slots& s = slots[identity(e.from)];
      if (slot == 0) slot = s.child[1] != nullptr ? 2 : 1;
      if (s.child[slot] != nullptr) {
        add(Severity::WARNING, file_, e.from_pos,
            "`" + e.from + "` already has a child " + std::to_string(slot) + " (`" + s.child[slot]->to + "`, line " +
                std::to_string(s.child[slot]->from_pos.line) + "); this edge replaces it",
            "a node has at most two children: give its edges childnumber=1 and childnumber=2", pname, e.from);
      }
      s.child[slot] = &e;
    }
  }

  const CheckOptions& options_;
  CheckResult result_;
  std::vector<std::pair<int, int>> spans_;  // lines of each pattern
  std::vector<SeenPattern> seen_;
  // Into seen_: the first pattern of each canonical form and of each name
  // (a pass over seen_ per pattern made a file of 40,000 patterns take 10 s).
  std::unordered_map<std::string, std::size_t> first_of_key_, first_of_name_;
  std::string file_;
  std::set<int> bad_lines_;  // lines of the current file with a syntax error
};

bool is_pattern_file(const fs::path& p) { return p.extension() == ".vorlp"; }

void walk(const fs::path& dir, std::vector<std::string>& out, std::vector<Diagnostic>& diags) {
  std::error_code ec;
  std::vector<fs::directory_entry> entries;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(*it);
  if (ec) {
    Diagnostic d;
    d.file = dir.string();
    d.message = "cannot read the directory: " + ec.message();
    diags.push_back(d);
    return;
  }
  std::sort(entries.begin(), entries.end(),
            [](const fs::directory_entry& a, const fs::directory_entry& b) { return a.path() < b.path(); });
  for (const fs::directory_entry& e : entries) {
    std::error_code ec2;
    if (e.is_symlink(ec2) && fs::is_directory(e.path(), ec2)) continue;
    if (e.is_directory(ec2)) {
      walk(e.path(), out, diags);
    } else if (is_pattern_file(e.path())) {
      out.push_back(e.path().string());
    }
  }
}

}  // namespace

std::size_t CheckResult::errors() const {
  return static_cast<std::size_t>(std::count_if(diagnostics.begin(), diagnostics.end(),
                                                [](const Diagnostic& d) { return d.severity == Severity::ERROR; }));
}

std::size_t CheckResult::warnings() const { return diagnostics.size() - errors(); }

std::vector<std::string> find_pattern_files(const std::vector<std::string>& paths, std::vector<Diagnostic>& diags) {
  std::vector<std::string> out;
  for (const std::string& p : paths) {
    std::error_code ec;
    const fs::file_status st = fs::status(p, ec);
    if (ec || !fs::exists(st)) {
      Diagnostic d;
      d.file = p;
      d.message = "no such file or directory";
      diags.push_back(d);
    } else if (fs::is_directory(st)) {
      const std::size_t before = out.size();
      walk(p, out, diags);
      if (out.size() == before) {
        Diagnostic d;
        d.file = p;
        d.message = "no pattern file (*.vorlp) in this directory";
        diags.push_back(d);
      }
    } else {
      out.push_back(p);
    }
  }
  return out;
}

CheckResult check_patterns(const std::vector<std::string>& paths, const CheckOptions& options) {
  PatternChecker checker(options);
  std::vector<Diagnostic> diags;
  const std::vector<std::string> files = find_pattern_files(paths, diags);
  checker.add_diagnostics(diags);
  for (const std::string& f : files) checker.add_file(f);
  return checker.finish();
}

std::string check_result_to_json(const CheckResult& r) {
  std::string s = diagnostics_to_json(r.diagnostics, r.files.size(), r.patterns.size());
  s.resize(s.size() - 2);  // the closing brace and line feed
  s += ", \"pattern_records\": [";
  for (std::size_t i = 0; i < r.patterns.size(); ++i) {
    const CheckedPattern& p = r.patterns[i];
    s += i == 0 ? "\n  " : ",\n  ";
    s += "{\"file\": " + json_string(p.file) + ", \"pattern\": " + (p.name.empty() ? "null" : json_string(p.name)) +
         ", \"line\": " + std::to_string(p.line) + ", \"has_error\": " + (p.has_error ? "true" : "false") +
         ", \"metadata\": " + metadata_to_json(p.metadata) + "}";
  }
  s += r.patterns.empty() ? "]}\n" : "\n]}\n";
  return s;
}

CheckResult check_pattern_texts(const std::vector<std::pair<std::string, std::string>>& files,
                                const CheckOptions& options) {
  PatternChecker checker(options);
  for (const auto& f : files) checker.add_text(f.first, f.second);
  return checker.finish();
}
