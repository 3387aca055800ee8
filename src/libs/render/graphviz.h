// Laying out DOT text with Graphviz's dot program.
//
// The program is started as a subprocess with an argument vector (no shell),
// the DOT text written to its standard input while its standard output and
// standard error are read back, so neither side can block the other. A
// program that runs longer than the time limit is killed. The pipes are
// close-on-exec, so programs started by other threads at the same time
// inherit none of them; SIGPIPE from a program that quits early is kept
// away from the process. Safe to call from several threads at once.
#ifndef VORL_RENDER_GRAPHVIZ_H
#define VORL_RENDER_GRAPHVIZ_H

#include <string>

enum class PictureFormat { SVG, PNG, DOT };

// "svg", "png" or "dot"; false for anything else.
bool parse_picture_format(const std::string& text, PictureFormat* format);

struct GraphvizOptions {
  std::string program = "dot";  // searched in PATH when it holds no '/'
  unsigned timeout_seconds = 120;
};

struct GraphvizResult {
  bool ok = false;        // the program ran and exited with status 0
  std::string output;     // what it wrote on standard output
  std::string messages;   // what it wrote on standard error (warnings)
  std::string error;      // why it failed, one line, when !ok
};

// Renders `dot_text` as `format`; for PictureFormat::DOT the text itself is
// the output and no program runs.
GraphvizResult run_graphviz(const std::string& dot_text, PictureFormat format, const GraphvizOptions& options = {});

// The <svg> element of an SVG document, without the XML declaration,
// doctype and comments in front of it, for embedding in HTML. Empty when
// there is no <svg element.
std::string svg_element(const std::string& svg_document);

#endif
