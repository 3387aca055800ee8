/*
 * Turns matches into DOT text in two stages: gather, then write. The gathering stage maps bound
 * instructions to their labels and lists them as seeds, from which function_blocks picks the
 * region to draw. The writing stage walks the resulting blocks and exits by index, and those
 * indexes become the names b0, x0 and so on, so the boxes and the edges must use the same order.
 * Whether an instruction or edge is highlighted is decided by one lookup in the label map.
 * draw_matches passes the finished text to Graphviz.
 */
#include "render/match_dot.h"

#include <map>
#include <set>

#include "dotparser/graph.h"
#include "render/text_escape.h"

// The extern declarations in the included header give these constants external linkage. Without
// them a const at namespace scope would be local to this file, and pattern_dot.cpp could not link
// to them.
const char* const kMatchFill = "#ffd27a";
const char* const kMatchEdge = "#d62d20";
const char* const kPictureFont = "DejaVu Sans Mono,monospace";

namespace {

// A node without a known address is shown by its identifier, so the address column is filled from
// the graph either way.
std::string address_text(const GraphNode* n) {
  if (n->info != nullptr && n->info->has_address) return hex_address(n->info->address);
  return n->id;
}

// Replaces every other byte by '_', so "m-1" becomes "m_1" and the result can stand inside a
// quoted DOT string without escaping. Prefixes that must stay distinct have to differ in the
// characters that are kept.
std::string safe_id(const std::string& prefix) {
  std::string out;
  for (char c : prefix) {
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    out += keep ? c : '_';
  }
  return out;
}

}  // namespace

std::string match_dot(const Graph& graph, const std::vector<MatchView>& matches, const MatchDotOptions& options,
                      FunctionBlocks* blocks_out) {
  // Labels per instruction: "getid (pattern)", several when matches overlap.
  std::map<const GraphNode*, std::vector<std::string>> labels;
  std::vector<const GraphNode*> seeds;
  // A set, so the title names each pattern once and in sorted order, whatever the order of the
  // matches.
  std::set<std::string> pattern_names;
  for (const MatchView& m : matches) {
    pattern_names.insert(m.pattern);
    for (const auto& b : m.bound) {
      if (b.second == nullptr) continue;
      seeds.push_back(b.second);
      std::string label = b.first + " (" + m.pattern + ")";
      auto& list = labels[b.second];
      bool seen = false;
      for (const auto& l : list) seen |= l == label;
      // Two matches of one pattern can bind the same name to the same instruction; the label is
      // then written once. Another name or pattern adds a further label.
      if (!seen) list.push_back(label);
    }
  }
  if (options.extra_highlight != nullptr) {
    seeds.push_back(options.extra_highlight);
    auto& list = labels[options.extra_highlight];
    // An instruction that already carries match labels keeps just those. The lookup above has
    // created its map entry in any case, and that entry is what fills the row.
    if (list.empty()) list.push_back("address");
  }
  // Needs the complete seed list, so it comes after both the matches and the extra highlight. A
  // node may be in the list more than once when matches overlap.
  FunctionBlocks fb = function_blocks(graph, seeds, options.region);
  std::string id = safe_id(options.id_prefix);

  std::string title;
  for (const std::string& p : pattern_names) title += (title.empty() ? "" : ", ") + p;
  if (title.empty()) title = "instruction";
  std::string where = options.function_name;
  if (where.empty() && fb.entry != nullptr) where = address_text(fb.entry);
  // Two patterns in a named function give, for example, "copy, xor in sub_401000".
  if (!where.empty()) title += " in " + where;
  std::string subtitle = std::to_string(fb.blocks.size()) + " blocks, " + std::to_string(fb.instructions) +
                         " instructions" + (fb.truncated ? " (the nearest only)" : "") +
                         "; edge 1: fall-through or jump, edge 2: branch taken";

  std::string s;
  s += "digraph match {\n";
  s += "  graph [id=\"" + id + "\", fontname=\"" + kPictureFont + "\", fontsize=11, labelloc=t, labeljust=l, ";
  s += "label=<<B>" + dot_html_text(title) + "</B><BR ALIGN=\"LEFT\"/>" + dot_html_text(subtitle) +
       "<BR ALIGN=\"LEFT\"/>>];\n";
  s += "  node [shape=plain, fontname=\"" + std::string(kPictureFont) + "\", fontsize=10];\n";
  s += "  edge [fontname=\"" + std::string(kPictureFont) + "\", fontsize=9];\n";
  for (size_t b = 0; b < fb.blocks.size(); ++b) {
    const BasicBlock& block = fb.blocks[b];
    // The label column exists just in blocks that have a label to show. In such a block, rows
    // without one get a blank cell, so that all its rows have three columns.
    bool any_label = false;
    for (const GraphNode* n : block.nodes) any_label |= labels.count(n) != 0;
    s += "  b" + std::to_string(b) + " [id=\"" + id + "b" + std::to_string(b) + "\", label=<";
    s += "<TABLE BORDER=\"1\" CELLBORDER=\"0\" CELLSPACING=\"0\" CELLPADDING=\"2\"";
    if (b == 0 && fb.entry != nullptr) s += " COLOR=\"#1f5fbf\"";
    s += ">";
    for (const GraphNode* n : block.nodes) {
      auto it = labels.find(n);
      std::string fill = it != labels.end() ? std::string(" BGCOLOR=\"") + kMatchFill + "\"" : "";
      s += "<TR>";
      s += "<TD ALIGN=\"LEFT\"" + fill + ">" + dot_html_text(address_text(n)) + "</TD>";
      std::string_view inst = n->info != nullptr ? n->info->inst.view() : std::string_view();
      s += "<TD ALIGN=\"LEFT\"" + fill + ">" + dot_html_text(inst) + "</TD>";
      if (any_label) {
        std::string text;
        if (it != labels.end()) {
          for (const auto& l : it->second) text += (text.empty() ? "" : ", ") + l;
          s += "<TD ALIGN=\"LEFT\"" + fill + "><B>" + dot_html_text(text) + "</B></TD>";
        } else {
          s += "<TD> </TD>";
        }
      }
      s += "</TR>";
    }
    s += "</TABLE>>];\n";
  }
  // One node per exit edge, not per target: two edges leaving for the same address give two boxes.
  // The index x is used again for the dashed edges below.
  for (size_t x = 0; x < fb.exits.size(); ++x) {
    s += "  x" + std::to_string(x) + " [id=\"" + id + "x" + std::to_string(x) +
         "\", shape=plaintext, fontcolor=\"#666666\", label=<" + dot_html_text(address_text(fb.exits[x].target)) +
         ">];\n";
  }
  auto matched = [&](const GraphNode* n) { return labels.count(n) != 0; };
  for (const BlockEdge& e : fb.edges) {
    // Control leaves a block at its last instruction and enters the next at its first, so these
    // two decide the highlight. Both calls need blocks that hold at least one node.
    const GraphNode* from = fb.blocks[e.from].nodes.back();
    const GraphNode* to = fb.blocks[e.to].nodes.front();
    s += "  b" + std::to_string(e.from) + " -> b" + std::to_string(e.to) + " [label=\"" + std::to_string(e.slot) +
         "\"";
    // Tested before the slot, so a taken branch between two matched instructions gets the match
    // colour rather than green. The extra highlight counts as matched here too, because it is in
    // labels.
    if (matched(from) && matched(to)) {
      s += std::string(", color=\"") + kMatchEdge + "\", fontcolor=\"" + kMatchEdge + "\", penwidth=3";
    } else if (e.slot == 2) {
      s += ", color=\"#2a7f2a\", fontcolor=\"#2a7f2a\"";
    }
    s += "];\n";
  }
  for (size_t x = 0; x < fb.exits.size(); ++x) {
    const ExitEdge& e = fb.exits[x];
    s += "  b" + std::to_string(e.from) + " -> x" + std::to_string(x) + " [label=\"" + std::to_string(e.slot) +
         "\", style=dashed];\n";
  }
  s += "}\n";
  // Moved out last, since the text above is built from fb up to this point.
  if (blocks_out != nullptr) *blocks_out = std::move(fb);
  return s;
}

GraphvizResult draw_matches(const Graph& graph, const std::vector<MatchView>& matches,
                            const MatchDotOptions& options, PictureFormat format, const GraphvizOptions& graphviz) {
  return run_graphviz(match_dot(graph, matches, options), format, graphviz);
}
