/*
 * Formats a FileResult as text, appending to the caller's string and doing no output itself. The
 * tree and single-traversal reports differ in their headings but share the node lines. In both, a
 * quiet style shortens the heading and drops it for a file without matches unless show_all is set.
 * Matches are printed in the order the result holds them.
 */
#include "driver/report_text.h"

#include "base/format_number.h"

namespace {

void append_node_lines(std::string& s, const MatchResult& match) {
  for (const BoundNode& b : match.nodes) {
    s += b.name;
    // The position is added only for a node in a run longer than one: "n" at position 2 of a run
    // of 3 prints as "n2: ", but alone as "n: ".
    if (b.run_length > 1) append_decimal(s, b.position);
    s += ": ";
    if (b.has_address) {
      append_hex(s, b.address);
      s += ", ";
    }
    s += b.inst;
    s += '\n';
  }
}

// "pat (2), other (1)".
void append_pattern_counts(std::string& s, const FileResult& result) {
  bool first = true;
  for (const PatternCount& c : result.counts) {
    if (!first) s += ", ";
    first = false;
    s += c.pattern;
    s += " (";
    append_decimal(s, c.count);
    s += ")";
  }
}

}  // namespace

// With counts of 2 and 1 the normal heading ends in "3 matches: pat (2), other (1)"; the quiet one
// puts the instruction count in brackets and leaves out the total.
void append_tree_report(std::string& out, const FileResult& result, const ReportStyle& style) {
  if (!style.quiet) {
    out += result.path + " - ";
    append_decimal(out, result.instructions);
    out += " instructions\n";
    if (result.count == 0) {
      out += "0 match";
    } else {
      append_decimal(out, result.count);
      out += " matches: ";
      append_pattern_counts(out, result);
    }
    out += '\n';
  } else if (result.count != 0 || style.show_all) {
    out += result.path + " (";
    append_decimal(out, result.instructions);
    out += ")";
    if (result.count != 0) {
      out += " - ";
      append_pattern_counts(out, result);
    }
    out += '\n';
  }
  if (style.list_nodes) {
    // One block per pattern; a match that lists nothing keeps its number, and
    // the blank line before each match after the first stays even when the
    // matches before it listed nothing.
    size_t i = 0;
    // The inner loop advances `i` past a run of equal pattern names, at least one match each time,
    // so this loop ends. Matches of one pattern must be next to each other to share a block.
    while (i < result.matches.size()) {
      const std::string& pattern = result.matches[i].pattern;
      std::string block;
      bool listed = false;
      for (; i < result.matches.size() && result.matches[i].pattern == pattern; ++i) {
        const MatchResult& match = result.matches[i];
        if (match.nodes.empty()) continue;
        listed = true;
        // Tests the ordinal, not whether something was already listed: if match 1 has no nodes and
        // match 2 has some, two newlines precede match 2, one from here and one from the block.
        if (match.ordinal > 1) block += '\n';
        block += pattern.empty() ? std::string("Match ") : pattern + " - match ";
        append_decimal(block, match.ordinal);
        block += '\n';
        append_node_lines(block, match);
      }
      // The leading blank line is withheld when the whole block is empty.
      if (listed) out += '\n';
      out += block;
    }
  }
  if (style.separator && !style.quiet) out += "---\n";
}

void append_single_report(std::string& out, const FileResult& result, const ReportStyle& style) {
  if (!style.quiet) {
    out += result.path + " - ";
    append_decimal(out, result.instructions);
    out += " instructions\n";
    append_decimal(out, result.count);
    out += " matche(s) in " + result.path + "\n";
  } else if (result.count != 0 || style.show_all) {
    out += result.path + " ";
    append_decimal(out, result.count);
    out += '\n';
  }
  // Neither quiet nor list_nodes is consulted here: what the result holds is printed, and a match
  // without nodes still gets its heading.
  for (const MatchResult& match : result.matches) {
    out += "\nMatch ";
    append_decimal(out, match.ordinal);
    out += '\n';
    append_node_lines(out, match);
  }
}
