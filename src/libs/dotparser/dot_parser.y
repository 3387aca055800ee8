%{
// The grammar of the DOT dialect. Pure: the scanner and the parse result are
// passed in, nothing is global, so several threads parse at once.
//
// Semantic values are plain pointers so that the parser can move its stacks
// when it grows them. Identifier tokens are views into the text (dot_scan.h).
#include <algorithm>
#include <cstdint>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

#include "base/diag.h"
#include "dotparser/internal/dot_scan.h"
#include "dotparser/expression.h"
#include "dotparser/graph.h"
#include "dotparser/internal/graph_build.h"

// The right-recursive edge list keeps one stack entry per edge until the
// closing brace, so the stacks must hold a whole program's control flow.
#define YYINITDEPTH 200000
#define YYMAXDEPTH 100000000
%}

%code requires {
#include <cstddef>
#include <cstring>
#include <deque>
#include <memory>
#include <string_view>
#include <vector>

#include "dotparser/graph.h"

typedef void* yyscan_t;
struct DotScanInput;

// Copies of texts in blocks, alive until the store is cleared.
class DotTextStore {
 public:
  std::string_view keep(std::string_view text) {
    if (text.size() > kBlock / 4) {
      // A long text gets a block of its own; the current block keeps filling.
      big_.emplace_back(new char[text.size()]);
      std::memcpy(big_.back().get(), text.data(), text.size());
      return std::string_view(big_.back().get(), text.size());
    }
    if (blocks_.empty() || kBlock - used_ < text.size()) {
      blocks_.emplace_back(new char[kBlock]);
      used_ = 0;
    }
    char* at = blocks_.back().get() + used_;
    if (!text.empty()) std::memcpy(at, text.data(), text.size());
    used_ += text.size();
    return std::string_view(at, text.size());
  }
  void clear() {
    blocks_.clear();
    big_.clear();
    used_ = 0;
  }

 private:
  static constexpr std::size_t kBlock = 1 << 16;
  std::vector<std::unique_ptr<char[]>> blocks_;
  std::vector<std::unique_ptr<char[]>> big_;
  std::size_t used_ = 0;
};

// The edges of the digraph being read, last-written first; the records are
// the parse's (DotParseResult::edge_pool), not the list's.
struct DotEdgeRefs {
  std::vector<const DotEdge*> edges;
};

struct DotParseResult {
  GraphList* graphs = nullptr;
  // Node statements the first graph may hold, from the size of the text: the
  // node map is sized once instead of growing through every doubling.
  std::size_t node_hint = 0;
  // Attribute lists live only until their statement is reduced; their
  // records are reused for the next statement instead of being freed.
  std::vector<DotOptionList*> spare_lists;
  std::vector<DotOption*> spare_options;
  // Edge records, one per edge statement of the digraph being read, kept in
  // blocks rather than one allocation each; emptied when a digraph is done.
  std::deque<DotEdge> edge_pool;
  // The end identifiers of those edges: the text they came from is given
  // back to the system before the digraph is finished.
  DotTextStore edge_ids;
  // When set, the one default condition leaf every node without "cond"
  // shares (one reference here, one per node).
  ConditionNode* shared_prefix = nullptr;
  // The reader's text, whose pages the parser gives back to the system once
  // every token on them has been turned into records (null: keep them).
  char* text = nullptr;
  const DotScanInput* input = nullptr;
  std::size_t released = 0;  // text before this offset has been given back
  // The identifier of the node statement being read.
  const char* node_start = nullptr;
  // The graph whose node list is being read: node statements are made in
  // it. A node statement is reduced only inside a node list, above it on the
  // parser's stack, so a node never outlives this graph.
  Graph* building = nullptr;
  ~DotParseResult() {
    for (DotOptionList* l : spare_lists) free_option_list(l);
    for (DotOption* o : spare_options) delete o;
    release(shared_prefix);
  }
};
}

%code provides {
int dot_yylex(DOT_YYSTYPE* yylval_param, yyscan_t yyscanner);
int dot_yylex_init_extra(DotScanInput* extra, yyscan_t* scanner);
int dot_yylex_destroy(yyscan_t yyscanner);
}

%code {
static void dot_yyerror(yyscan_t, DotParseResult*, const char*) {
  // The parser's own wording of the error is never shown.
  diag_line("WARNING: An error occurred while parsing a DOT file.");
}

static std::string text_of(const char* tok) { return std::string(dot_token_view(tok)); }

static DotOptionList* take_list(DotParseResult* r) {
  if (r->spare_lists.empty()) {
    auto* list = new DotOptionList();
    // Room for the attributes of a typical instruction node at once.
    list->options.reserve(8);
    return list;
  }
  DotOptionList* list = r->spare_lists.back();
  r->spare_lists.pop_back();
  return list;
}

static DotOption* take_option(DotParseResult* r) {
  if (r->spare_options.empty()) return new DotOption();
  DotOption* opt = r->spare_options.back();
  r->spare_options.pop_back();
  return opt;
}

// The text of a big file would otherwise stay resident beside the graph made
// from it. When a statement is reduced, the only tokens the parser still
// holds are the digraph names, each before its "{", and the lookahead, after
// the statement; so the pages between the last "{" scanned and the start of
// this statement are read by nobody any more (the scanner reads further on).
// They are given back a few megabytes at a time; reading them again would
// give zeros.
static void release_text_before(DotParseResult* r, const char* stmt) {
  if (r->text == nullptr) return;
  constexpr std::uintptr_t kStep = std::uintptr_t{4} << 20;
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto base = reinterpret_cast<std::uintptr_t>(r->text);
  const std::uintptr_t upto = reinterpret_cast<std::uintptr_t>(stmt) / page * page;
  const std::uintptr_t from = (base + std::max(r->released, r->input->body_start) + page - 1) / page * page;
  if (upto <= from || upto - from < kStep) return;
  if (madvise(reinterpret_cast<void*>(from), upto - from, MADV_DONTNEED) != 0) {
    r->text = nullptr;  // keep the pages rather than ask at every statement
    return;
  }
  r->released = upto - base;
}

// Gives a consumed list and its options back for reuse.
static void recycle(DotParseResult* r, DotOptionList* list) {
  r->spare_options.insert(r->spare_options.end(), list->options.begin(), list->options.end());
  list->options.clear();
  r->spare_lists.push_back(list);
}
}

// The grammar has 4 shift/reduce and 2 reduce/reduce conflicts, all in the
// two states entered by shifting `error` after a node list and inside an
// attribute list; shifts win, and between reductions the earlier production.
// A deterministic bison parser cannot declare expected reduce/reduce
// conflicts, so check_conflicts.cmake counts them on bison's report and fails
// the build on any other number.
%define api.pure full
%define api.prefix {dot_yy}
%param {yyscan_t scanner}
%parse-param {DotParseResult* result}




%union {
  const char* tok;
  GraphList* glist;
  Graph* graph;
  GraphNode* node;
  DotOptionList* olist;
  DotOption* opt;
  DotEdgeRefs* erefs;
  DotEdge* edge;
}

%token TOKEN_DIGRAPH_HEADER
%token <tok> TOKEN_ID TOKEN_IDV
%token TOKEN_LENS TOKEN_RENS TOKEN_LCRO TOKEN_RCRO TOKEN_EQ TOKEN_VIRG TOKEN_ARROW
%token OPTION_ID TOKEN_OPTION_STR TOKEN_NUMBER

%type <glist> graph_list
%type <graph> graph node_list
%type <node> node node_id
%type <olist> option_list
%type <tok> option_value
%type <opt> option
%type <erefs> edge_list
%type <edge> edge

%destructor { free_graph_list($$); } <glist>
%destructor { free_graph($$); } <graph>
%destructor { free_node($$); } <node>
%destructor { free_option_list($$); } <olist>
%destructor { delete $$; } <opt>
%destructor { delete $$; } <erefs>
%destructor { } <edge>

%%

input
  : graph_list { result->graphs = $1; }
  ;

graph_list
  : %empty { $$ = new GraphList(); }
  | graph_list graph { $$ = $1; $$->graphs.push_back($2); }
  | graph_list error { $$ = $1; }
  ;

graph
  : TOKEN_DIGRAPH_HEADER TOKEN_LENS node_list edge_list TOKEN_RENS {
      $$ = finish_graph_links($3, nullptr, $4->edges.data(), $4->edges.size());
      delete $4;
      result->edge_pool.clear();
      result->edge_ids.clear();
    }
  | TOKEN_DIGRAPH_HEADER TOKEN_ID TOKEN_LENS node_list edge_list TOKEN_RENS {
      $$ = finish_graph_links($4, new std::string(text_of($2)), $5->edges.data(), $5->edges.size());
      delete $5;
      result->edge_pool.clear();
      result->edge_ids.clear();
    }
  ;

node_list
  : %empty {
      $$ = create_graph();
      $$->node_map.reserve(result->node_hint);
      $$->nodes.reserve(result->node_hint);
      result->node_hint = 0;
      result->building = $$;
    }
  | node_list node {
      $$ = $1;
      if ($2 != nullptr) add_node_statement($$, $2);
    }
  | node_list error {
      diag_line("WARNING: Error parsing a node_list.");
      $$ = $1;
    }
  ;

node
  : node_id TOKEN_LCRO option_list TOKEN_RCRO {
      $$ = $1;
      if ($$ != nullptr) apply_node_attributes(result->building, $3, $$, result->shared_prefix);
      recycle(result, $3);
      if (result->node_start != nullptr) release_text_before(result, result->node_start);
    }
  ;

node_id
  : TOKEN_ID {
      $$ = create_node(result->building, dot_token_view($1));
      result->node_start = $1;
    }
  | error {
      diag_line("WARNING: Error parsing a node_id.");
      $$ = nullptr;
    }
  ;

option_list
  : %empty { $$ = take_list(result); }
  | option option_list {
      $$ = $2;
      if ($1 != nullptr) $$->options.push_back($1);
    }
  | option TOKEN_VIRG option_list {
      $$ = $3;
      if ($1 != nullptr) $$->options.push_back($1);
    }
  | error option_list { $$ = $2; }
  ;

option_value
  : TOKEN_ID { $$ = $1; }
  | TOKEN_IDV { $$ = $1; }
  | error {
      diag_line("WARNING: Error parsing an option_value.");
      $$ = nullptr;
    }
  ;

option
  : TOKEN_ID TOKEN_EQ option_value {
      $$ = take_option(result);
      $$->name.assign(dot_token_view($1));
      if ($3 != nullptr)
        $$->value.assign(dot_token_view($3));
      else
        $$->value.clear();
    }
  | error {
      diag_line("WARNING: Error parsing an option.");
      $$ = nullptr;
    }
  ;

edge_list
  : %empty { $$ = new DotEdgeRefs(); }
  | edge edge_list {
      $$ = $2;
      $$->edges.push_back($1);
    }
  | error edge_list {
      diag_line("WARNING: Error parsing an edge_list.");
      $$ = $2;
    }
  ;

edge
  : TOKEN_ID TOKEN_ARROW TOKEN_ID TOKEN_LCRO option_list TOKEN_RCRO {
      $$ = &result->edge_pool.emplace_back();
      fill_edge($$, result->edge_ids.keep(dot_token_view($1)), result->edge_ids.keep(dot_token_view($3)), $5);
      recycle(result, $5);
      release_text_before(result, $1);
    }
  | TOKEN_ID TOKEN_ARROW TOKEN_ID {
      $$ = &result->edge_pool.emplace_back();
      fill_edge($$, result->edge_ids.keep(dot_token_view($1)), result->edge_ids.keep(dot_token_view($3)), nullptr);
      release_text_before(result, $1);
    }
  ;

%%
