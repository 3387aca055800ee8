/*
 * Writes a pattern graph as DOT text, and its conditions as readable text. For each node,
 * pattern_dot makes a box out of the lines from pattern_node_lines, which in turn gets the
 * condition from condition_text and its recursive worker put_condition. A depth-first walk from
 * the root then finds the edges that close a loop, and the last pass writes all edges, using what
 * the walk recorded. Boxes are named by position in pattern.nodes and edge ends by
 * GraphNode::index, so the two must agree.
 */
#include "render/pattern_dot.h"

#include <array>
#include <utility>

#include "dotparser/graph.h"
#include "node_info/condition.h"
#include "node_info/condition_language.h"
#include "render/match_dot.h"
#include "render/text_escape.h"

namespace {

// Node identifiers keep their quotes in the model.
std::string plain_id(const std::string& id) {
  // The length test keeps a lone quote character from counting as both the opening and the closing
  // one.
  if (id.size() >= 2 && id.front() == '"' && id.back() == '"') return id.substr(1, id.size() - 2);
  return id;
}

// Writes "2..4", or "2..*" when there is no upper bound; hi is ignored in that case.
std::string bounds(uint64_t lo, bool has_hi, uint64_t hi) {
  return std::to_string(lo) + ".." + (has_hi ? std::to_string(hi) : std::string("*"));
}

std::string safe_id(const std::string& prefix) {
  std::string out;
  for (char c : prefix) {
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    out += keep ? c : '_';
  }
  return out;
}

// NONE and values past the end of kFields give "?" instead of an out-of-range read.
const char* field_name(Field f) {
  const auto i = static_cast<std::size_t>(f);
  return f != Field::NONE && i < std::size(kFields) ? kFields[i].name : "?";
}

// The operator a condition text writes for `fun` (the trees keep "field <
// value" as the comparison the language's table names for "<"); null for the
// comparisons without one.
const char* operator_text(int32_t fun) { return known_comparison(fun) ? kComparisons[fun].written : nullptr; }

// Deeper trees than anyone reads in a box are cut short.
constexpr int kMaxDepth = 64;

// Appends the text of cn to out. The number of children decides the form: none is a single test,
// one is a negation, two or more are joined by the node's operator.
void put_condition(const ConditionNode* cn, const NodeInfo* info, int depth, std::string* out) {
  // The root has depth 0 and each level adds one, so depth 64 is still written and a subtree at
  // depth 65 becomes "...". This also bounds the recursion.
  if (depth > kMaxDepth) {
    *out += "...";
    return;
  }
  if (cn->children.empty()) {
    // Checked before comparison_fun, so for a block end test the comparison stored in the node
    // does not matter.
    if (cn->bb_end_test) {
      *out += "endbasicblock";
      return;
    }
    if (cn->comparison_fun == CMP_TRUE) {
      *out += "true";
      return;
    }
    if (cn->comparison_fun == CMP_FALSE) {
      *out += "false";
      return;
    }
    // Comparisons that have no written operator are left to condition_to_string.
    const char* op = operator_text(cn->comparison_fun);
    if (op == nullptr) {
      *out += condition_to_string(cn, info);
      return;
    }
    *out += field_name(cn->test_field);
    *out += ' ';
    *out += op;
    *out += ' ';
    // The kind of value follows from where comparison_fun lies in its enumeration: up to STR_REGEX
    // a quoted text, from UINT8T_EQUALS on a byte, and between them a number. The order of those
    // constants therefore matters here. A number of 9 or less reads the same in both bases and
    // goes without a prefix: 9 stays "9", 10 becomes "0xa".
    if (cn->value_from_test) {
      *out += '_';
      *out += field_name(cn->value_field);
    } else if (cn->comparison_fun <= STR_REGEX) {
      *out += "'" + cn->literal_text + "'";
    } else if (cn->comparison_fun >= UINT8T_EQUALS) {
      *out += std::to_string(cn->literal_byte);
    } else {
      // Numbers in conditions are read as hexadecimal.
      *out += cn->literal_number <= 9 ? std::to_string(cn->literal_number) : hex_address(cn->literal_number);
    }
    return;
  }
  if (cn->children.size() == 1) {
    *out += "not ";
    const ConditionNode* c = cn->children[0];
    // Brackets go around a compound child or a comparison with an operator, as in "not ( arg1 is
    // _arg2 )". A child that is a bare word needs none.
    bool wrap = !c->children.empty() || operator_text(c->comparison_fun) != nullptr;
    if (wrap) *out += "( ";
    put_condition(cn->children[0], info, depth + 1, out);
    if (wrap) *out += " )";
    return;
  }
  const char* join = cn->binary_fun == BINARY_AND ? " and " : " or ";
  for (size_t i = 0; i < cn->children.size(); ++i) {
    const ConditionNode* c = cn->children[i];
    if (i != 0) *out += join;
    // Brackets are needed just where the operator changes: "a and ( b or c )". A child with the
    // same operator runs on as "a and b and c", which means the same. A negation has one child and
    // brackets its own operand.
    bool wrap = c->children.size() >= 2 && c->binary_fun != cn->binary_fun;
    if (wrap) *out += "( ";
    put_condition(c, info, depth + 1, out);
    if (wrap) *out += " )";
  }
}

// Splits at blanks into lines of about `width` characters.
std::vector<std::string> wrap_text(const std::string& text, size_t width) {
  std::vector<std::string> lines;
  std::string line;
  size_t at = 0;
  while (at < text.size()) {
    // Two blanks in a row yield an empty word, which still adds its blank within a line, so the
    // spacing inside quoted values survives except at a line break.
    size_t space = text.find(' ', at);
    std::string word = text.substr(at, space == std::string::npos ? std::string::npos : space - at);
    at = space == std::string::npos ? text.size() : space + 1;
    // The 1 is the joining blank. At width 60, a line of 55 takes a word of 4 to reach exactly 60,
    // while a word of 5 starts a new line. A word longer than the width is not cut; it gets a line
    // to itself.
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      lines.push_back(line);
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
  }
  // An empty text gives one empty line, so the result has at least one element.
  if (!line.empty() || lines.empty()) lines.push_back(line);
  return lines;
}

}  // namespace

std::string condition_text(const ConditionNode* cn, const NodeInfo* pattern) {
  if (cn == nullptr) return "true";
  std::string out;
  put_condition(cn, pattern, 0, &out);
  return out;
}

// node_index must be below pattern.nodes.size(); it is not checked here.
std::vector<std::string> pattern_node_lines(const Graph& pattern, size_t node_index) {
  std::vector<std::string> lines;
  const GraphNode* n = pattern.nodes[node_index];
  const NodeInfo* info = n->info;
  // Comes before the test of info, so a node without NodeInfo still shows its condition.
  if (n->condition != nullptr) {
    std::vector<std::string> cond = wrap_text("cond: " + condition_text(n->condition, info), 60);
    lines.insert(lines.end(), cond.begin(), cond.end());
  }
  if (info == nullptr) return lines;
  // Exactly once is the plain case and gets no line. A missing maximum does, so a node repeated at
  // least once reads "repeat: 1..*".
  if (info->minrepeat != 1 || !info->has_maxrepeat || info->maxrepeat != 1 || info->lazyrepeat) {
    lines.push_back("repeat: " + bounds(info->minrepeat, info->has_maxrepeat, info->maxrepeat) +
                    (info->lazyrepeat ? " lazy" : ""));
  }
  // For children and fathers the plain case is "0..*", so a line appears once either end is
  // restricted.
  if (info->minchildren != 0 || info->has_maxchildren)
    lines.push_back("children: " + bounds(info->minchildren, info->has_maxchildren, info->maxchildren));
  if (info->minfathers != 0 || info->has_maxfathers)
    lines.push_back("fathers: " + bounds(info->minfathers, info->has_maxfathers, info->maxfathers));
  if (info->has_address) lines.push_back("address: " + hex_address(info->address));
  if (info->has_getid) lines.push_back("getid: " + info->getid);
  return lines;
}

std::string pattern_dot(const Graph& pattern, const PatternDotOptions& options) {
  std::string id = safe_id(options.id_prefix);
  std::string name = plain_id(pattern.name);
  std::string s = "digraph pattern {\n";
  s += "  graph [id=\"" + id + "\", fontname=\"" + kPictureFont +
       "\", fontsize=11, labelloc=t, labeljust=l, label=<<B>" +
       dot_html_text(name.empty() ? "pattern" : name) + "</B><BR ALIGN=\"LEFT\"/>";
  if (!options.description.empty()) s += dot_html_text(options.description) + "<BR ALIGN=\"LEFT\"/>";
  if (!options.tags.empty()) {
    std::string tags;
    for (const auto& t : options.tags) tags += (tags.empty() ? "" : ", ") + t;
    s += "tags: " + dot_html_text(tags) + "<BR ALIGN=\"LEFT\"/>";
  }
  s += "edge 1: fall-through or jump, edge 2: branch taken<BR ALIGN=\"LEFT\"/>>];\n";
  s += "  node [shape=plain, fontname=\"" + std::string(kPictureFont) + "\", fontsize=10];\n";
  s += "  edge [fontname=\"" + std::string(kPictureFont) + "\", fontsize=9];\n";
  for (size_t i = 0; i < pattern.nodes.size(); ++i) {
    const GraphNode* n = pattern.nodes[i];
    bool getid = n->info != nullptr && n->info->has_getid;
    bool root = n == pattern.root;
    // The fill goes on every row of the box, so a node with a getid stands out as a whole.
    std::string fill = getid ? std::string(" BGCOLOR=\"") + kMatchFill + "\"" : "";
    s += "  n" + std::to_string(i) + " [id=\"" + id + "n" + std::to_string(i) + "\", label=<";
    s += "<TABLE BORDER=\"" + std::string(root ? "2" : "1") +
         "\" CELLBORDER=\"0\" CELLSPACING=\"0\" CELLPADDING=\"2\">";
    s += "<TR><TD ALIGN=\"LEFT\"" + fill + "><B>" + dot_html_text(plain_id(n->id)) + "</B>" +
         (root ? " (root)" : "") + "</TD></TR>";
    for (const std::string& line : pattern_node_lines(pattern, i)) {
      s += "<TR><TD ALIGN=\"LEFT\"" + fill + ">" + dot_html_text(line) + "</TD></TR>";
    }
    s += "</TABLE>>];\n";
  }
  // Edges back to a node on the walk's path from the root do not rank their
  // ends, so the root stays on top as a reader of the pattern expects.
  std::vector<std::array<bool, 2>> back(pattern.nodes.size(), {false, false});
  // Without a root there is no walk, and all edges keep their normal ranking.
  if (pattern.root != nullptr) {
    std::vector<int> state(pattern.nodes.size(), 0);  // 0 new, 1 on path, 2 done
    // Each entry holds a node and how many of its two child slots have been tried. An explicit
    // stack keeps long patterns from using up the call stack.
    std::vector<std::pair<const GraphNode*, int>> stack = {{pattern.root, 0}};
    state[pattern.root->index] = 1;
    while (!stack.empty()) {
      auto& top = stack.back();
      if (top.second == 2) {
        state[top.first->index] = 2;
        stack.pop_back();
        continue;
      }
      // Advanced before the child is looked at, so every pass makes progress. top refers into the
      // vector and is invalid after the push below; nothing reads it from there on.
      int slot = ++top.second;
      const GraphNode* n = top.first;
      bool has = slot == 1 ? n->has_child1 : n->has_child2;
      const GraphNode* to = slot == 1 ? n->child1 : n->child2;
      if (!has || to == nullptr) continue;
      // State 1 means the child is still on the current path, so this edge closes a loop. With a
      // root a whose child is b, and b leading back to a, the edge from b is marked; an edge from
      // a node to itself is marked as well.
      if (state[to->index] == 1) {
        back[n->index][slot - 1] = true;
      } else if (state[to->index] == 0) {
        // Set when pushed, not when popped, so a node enters the stack at most once.
        state[to->index] = 1;
        stack.push_back({to, 0});
      }
    }
  }
  // Covers all nodes, including those the walk did not reach; their edges were not marked and so
  // do rank.
  for (size_t i = 0; i < pattern.nodes.size(); ++i) {
    const GraphNode* n = pattern.nodes[i];
    for (int slot = 1; slot <= 2; ++slot) {
      bool has = slot == 1 ? n->has_child1 : n->has_child2;
      const GraphNode* to = slot == 1 ? n->child1 : n->child2;
      if (!has || to == nullptr) continue;
      std::string label = std::to_string(slot) + (n->child_wildcard ? " *" : "");
      s += "  n" + std::to_string(i) + " -> n" + std::to_string(to->index) + " [label=\"" + label + "\"" +
           (slot == 2 ? ", color=\"#2a7f2a\", fontcolor=\"#2a7f2a\"" : "") +
           (back[i][slot - 1] ? ", constraint=false" : "") + "];\n";
    }
  }
  s += "}\n";
  return s;
}
