// The DOT text of the basic blocks around one or more matches.
//
// One box per basic block, a row per instruction (address, text); rows of
// matched instructions are filled and name their getid and pattern; edges
// carry their child number (1: fall-through or jump target, 2: branch
// taken) and an edge whose both ends are matched instructions is drawn
// thick in the highlight colour (the back edge of a matched loop). Blocks
// are named b0, b1, ... in FunctionBlocks order, exits x0, x1, ...
//
// Pure function; the text is valid input for Graphviz whatever bytes the
// instruction texts hold.
#ifndef VORL_RENDER_MATCH_DOT_H
#define VORL_RENDER_MATCH_DOT_H

#include <string>
#include <vector>

#include "render/basic_blocks.h"
#include "render/graphviz.h"
#include "render/match_view.h"

struct MatchDotOptions {
  RegionOptions region;
  // Shown in the title when not empty (a symbol, "sub_401000", ...).
  std::string function_name;
  // Prefix of the element ids Graphviz writes into SVG, so that several
  // pictures can share one HTML page; letters, digits and '_' only.
  std::string id_prefix = "m_";
  // Also highlighted (labelled "address"), e.g. the address asked for.
  const GraphNode* extra_highlight = nullptr;
};

// Fill colour of matched rows, colour of matched edges.
extern const char* const kMatchFill;
extern const char* const kMatchEdge;
// The pictures' font; the generic family behind it serves viewers of the
// SVG that lack it.
extern const char* const kPictureFont;

// The blocks around the bound nodes of `matches` in `graph` and their DOT
// text. `blocks` (may be null) receives the blocks drawn.
std::string match_dot(const Graph& graph, const std::vector<MatchView>& matches, const MatchDotOptions& options,
                      FunctionBlocks* blocks = nullptr);

// match_dot laid out by Graphviz: the picture itself (result.output), or
// why there is none (result.error). For pictures that share an HTML page,
// give each an id_prefix of its own ("m1_", "m2_", ...).
GraphvizResult draw_matches(const Graph& graph, const std::vector<MatchView>& matches,
                            const MatchDotOptions& options, PictureFormat format = PictureFormat::SVG,
                            const GraphvizOptions& graphviz = GraphvizOptions());

#endif
