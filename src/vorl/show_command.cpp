/*
 * Parses the command line, then draws either a pattern graph or the part of a target's graph
 * around an address. Both ways produce dot text and end in one function that has it turned into
 * the wanted format and writes it. A target is converted as a binary if its first bytes say so,
 * else parsed as a graph file; given patterns are matched against that graph, and only matches
 * that bind the node at the address are highlighted. Helpers report their own errors and return
 * the exit status, which callers pass on unchanged.
 */
#include "vorl/show_command.h"

#include <getopt.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Traversal/ParcoursNode.h"
#include "base/diag.h"
#include "dotparser/graph.h"
#include "dotparser/reader.h"
#include "render/graphviz.h"
#include "render/match_dot.h"
#include "render/pattern_dot.h"
#include "render/text_escape.h"
#include "vorl/binary_graph.h"
#include "vorl/function_index.h"
#include "vorl/graph_functions.h"
#include "vorl/targets.h"
#include "vorl/version.h"

namespace {

const char* const kUsage =
    "Usage: vorl show [OPTIONS] TARGET ADDRESS\n"
    "       vorl show [OPTIONS] PATTERN.vorlp\n"
    "\n"
    "Draws the basic blocks of the function that holds ADDRESS in TARGET (an ELF or\n"
    "PE binary, or a .vorlcfg test graph), the instruction at ADDRESS or the matches\n"
    "holding it highlighted;\n"
    "or draws a pattern graph with its conditions, repetitions and child numbers.\n"
    "Graphviz's dot program lays the pictures out.\n"
    "\n"
    "Options:\n"
    "  -p, --patterns PATH        highlight the matches that hold ADDRESS of the\n"
    "                             patterns in PATH, a file or a directory searched for\n"
    "                             .vorlp files (repeatable)\n"
    "  -F, --function-start ADDR  address of the function's first instruction (default:\n"
    "                             from the binary's symbols or the node's offset\n"
    "                             attribute, else found from the graph's shape)\n"
    "  -n, --max-instructions N   draw at most N instructions, the nearest (default 2000)\n"
    "  -N, --name NAME            with a pattern file: the pattern graph to draw\n"
    "                             (default: the first)\n"
    "  -f, --format svg|png|dot   output format (default svg)\n"
    "  -o, --output FILE          write to FILE (default: standard output)\n"
    "  -h, --help                 print this text and exit\n"
    "      --version              print the version and exit\n"
    "\n"
    "Exit status: 0 picture written; 1 a file could not be read, no instruction at\n"
    "ADDRESS, no match holds it, or Graphviz failed; 2 bad command line.\n";

// Returns the status for a bad command line, so that callers can report and leave in one
// statement; failure() does the same with status 1.
int usage_error(const std::string& message) {
  diag_line("vorl show: " + message);
  diag_line("Try 'vorl show --help' for more information.");
  return 2;
}

int failure(const std::string& message) {
  diag_line("vorl show: " + message);
  return 1;
}

bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// A whole number in decimal or with 0x; false for anything else.
bool parse_number(const std::string& text, uint64_t* value) {
  if (text.empty()) return false;
  // strtoull sets errno on overflow but does not clear it on success, so an old value would look
  // like a failure.
  errno = 0;
  char* end = nullptr;
  bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  // strtoull itself would accept leading blanks and a sign, and turn "-1" into a huge number;
  // demanding a digit first keeps those out.
  if (!hex && (text[0] < '0' || text[0] > '9')) return false;
  if (hex && !std::isxdigit(static_cast<unsigned char>(text[2]))) return false;
  // The base is given outright, so "010" is 10 and not octal. "0x1F" gives 31, while "1F" stops at
  // the F and is refused by the end test below.
  unsigned long long v = std::strtoull(text.c_str(), &end, hex ? 16 : 10);
  if (errno != 0 || *end != '\0') return false;
  *value = v;
  return true;
}

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f != nullptr) std::fclose(f);
  }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// The metadata comments of each digraph of a pattern file, by digraph name:
// first-column "// key: value" lines before the digraph line, with only
// blank lines or other comments between.
struct PatternMeta {
  std::string description;
  std::vector<std::string> tags;
};

// Names are stored without their quotes, so look them up through plain_name(). A file that cannot
// be opened gives an empty map, and the picture then merely lacks description and tags.
std::map<std::string, PatternMeta> read_pattern_meta(const std::string& path) {
  std::map<std::string, PatternMeta> out;
  File f(std::fopen(path.c_str(), "rb"));
  if (!f) return out;
  PatternMeta pending;
  std::string line;
  int c;
  // Carriage returns are trimmed too, so files with CRLF line ends give the same keys and values.
  auto trim = [](std::string s) {
    size_t a = s.find_first_not_of(" \t\r");
    size_t b = s.find_last_not_of(" \t\r");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
  };
  // Handles one finished line: a comment adds to the pending metadata, a digraph line claims it,
  // and any other text discards it. Graph body lines therefore keep comments inside one graph from
  // reaching the next.
  auto take = [&]() {
    if (line.rfind("//", 0) == 0) {
      std::string body = line.substr(2);
      size_t colon = body.find(':');
      if (colon != std::string::npos) {
        std::string key = trim(body.substr(0, colon));
        std::string value = trim(body.substr(colon + 1));
        if (key == "description") {
          pending.description = value;
        } else if (key == "tags") {
          size_t at = 0;
          // For "a, b,,c" the commas at 1, 4 and 5 give "a", "b", an empty piece that is dropped,
          // and "c". An empty value passes once and adds nothing.
          while (at <= value.size()) {
            size_t comma = value.find(',', at);
            std::string tag = trim(value.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
            if (!tag.empty()) pending.tags.push_back(tag);
            if (comma == std::string::npos) break;
            at = comma + 1;
          }
        }
      }
    } else if (line.rfind("digraph", 0) == 0) {
      std::string rest = trim(line.substr(7));
      size_t end = rest.find_first_of(" \t{");
      std::string name = rest.substr(0, end);
      // For "ab" in quotes the closing quote is at index 3, so two characters are taken from index
      // 1.
      if (!name.empty() && name.front() == '"') name = name.substr(1, name.find('"', 1) - 1);
      // emplace keeps the first entry when two digraphs share a name.
      out.emplace(name, pending);
      pending = PatternMeta();
    } else if (!trim(line).empty()) {
      pending = PatternMeta();
    }
    line.clear();
  };
  while ((c = std::fgetc(f.get())) != EOF) {
    if (c == '\n') {
      take();
    } else if (line.size() < 65536) {
      // Characters beyond 65536 in a line are dropped, which bounds the memory; the line still
      // ends at its line feed.
      line += static_cast<char>(c);
    }
  }
  // The last line may have no line feed and would otherwise be lost.
  take();
  return out;
}

// Removes one pair of enclosing quotes, so that graph names compare equal to names typed by the
// user and to the metadata keys. The length test keeps a lone quote from counting as both ends.
std::string plain_name(const std::string& name) {
  if (name.size() >= 2 && name.front() == '"' && name.back() == '"') return name.substr(1, name.size() - 2);
  return name;
}

struct Options {
  std::vector<std::string> patterns;
  // A separate flag is needed because 0 is a valid address.
  bool has_function_start = false;
  uint64_t function_start = 0;
  uint64_t max_instructions = 2000;
  std::string name;
  PictureFormat format = PictureFormat::SVG;
  std::string output;
};

// Has the dot text turned into the chosen format and writes the result; returns the exit status.
// The output file is opened only once the picture exists, so a failed Graphviz run leaves an
// existing file untouched.
int write_picture(const std::string& dot_text, const Options& o) {
  if (o.format == PictureFormat::PNG && o.output.empty() && isatty(1))
    return failure("a PNG picture is not written to a terminal; use -o FILE");
  GraphvizResult r = run_graphviz(dot_text, o.format);
  if (!r.ok) return failure(r.error);
  // Graphviz may print warnings even when it succeeds; they are passed on as diagnostics, apart
  // from the picture.
  if (!r.messages.empty()) diag_text(r.messages);
  std::FILE* out = stdout;
  File file;
  if (!o.output.empty() && o.output != "-") {
    file.reset(std::fopen(o.output.c_str(), "wb"));
    if (!file) return failure("cannot write " + o.output + ": " + std::strerror(errno));
    out = file.get();
  }
  // The flush brings out errors of buffered data, which fwrite alone would not show.
  if (std::fwrite(r.output.data(), 1, r.output.size(), out) != r.output.size() || std::fflush(out) != 0)
    return failure("writing " + (o.output.empty() ? std::string("standard output") : o.output) +
                   " failed: " + std::strerror(errno));
  if (file) {
    // The owner's closer ignores the result of fclose, so the file is taken from it and closed
    // here, where a late write error can still be reported. Without the release it would be closed
    // twice.
    std::FILE* f = file.release();
    if (std::fclose(f) != 0) return failure("writing " + o.output + " failed: " + std::strerror(errno));
  }
  return 0;
}

int show_pattern(const std::string& path, const Options& o) {
  File f(std::fopen(path.c_str(), "rb"));
  if (!f) return failure("cannot open " + path + ": " + std::strerror(errno));
  GraphList* list = read_graphs(f.get());
  if (list == nullptr) return failure("cannot read the pattern file " + path);
  // The chosen graph points into this list, so the list has to live until the dot text has been
  // made.
  std::unique_ptr<GraphList, void (*)(GraphList*)> hold(list, free_graph_list);
  if (list->graphs.empty()) return failure(path + " holds no pattern graph");
  const Graph* chosen = nullptr;
  for (const Graph* g : list->graphs) {
    if (o.name.empty() || plain_name(g->name) == o.name) {
      chosen = g;
      break;
    }
  }
  if (chosen == nullptr) return failure(path + " holds no pattern graph named " + o.name);
  // The path is read a second time because description and tags stand in comments, outside the
  // graphs.
  auto meta = read_pattern_meta(path);
  PatternDotOptions po;
  auto it = meta.find(plain_name(chosen->name));
  if (it != meta.end()) {
    po.description = it->second.description;
    po.tags = it->second.tags;
  }
  return write_picture(pattern_dot(*chosen, po), o);
}

// The matches of the patterns in `o.patterns` that bind `at`.
int find_matches(const Graph& test, const GraphNode* at, const Options& o, std::vector<MatchView>* views) {
  std::vector<GraphList*> lists;
  // Cleans up on every return, freeing the tree before the pattern graphs it was built from. It is
  // declared after `lists`, so it is destroyed first, while its reference is still good.
  struct Free {
    std::vector<GraphList*>& l;
    ParcoursNode* tree = nullptr;
    ~Free() {
      if (tree != nullptr) tree->free();
      for (GraphList* g : l) free_graph_list(g);
    }
  } hold{lists};
  std::map<std::string, PatternMeta> meta;
  hold.tree = new ParcoursNode();
  uint64_t max_nodes = 0;
  std::vector<std::string> files;
  for (const std::string& path : o.patterns) {
    std::error_code ec;
    // A path that cannot be examined also counts as a file here; opening it later then reports the
    // reason.
    if (!std::filesystem::is_directory(path, ec)) {
      files.push_back(path);
      continue;
    }
    // A directory: its .vorlp files, in name order, links to directories
    // not followed.
    std::vector<std::string> found;
    std::filesystem::recursive_directory_iterator it(path, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
      if (it->is_regular_file(ec) && it->path().extension() == ".vorlp") found.push_back(it->path().string());
    }
    if (ec) return failure("cannot list " + path + ": " + ec.message());
    // Directory order is unspecified. Sorting makes runs repeatable and settles which file's
    // metadata is kept when pattern names repeat.
    std::sort(found.begin(), found.end());
    files.insert(files.end(), found.begin(), found.end());
  }
  for (const std::string& path : files) {
    File f(std::fopen(path.c_str(), "rb"));
    if (!f) return failure("cannot open " + path + ": " + std::strerror(errno));
    GraphList* list = read_graphs(f.get());
    if (list == nullptr) return failure("cannot read the pattern file " + path);
    lists.push_back(list);
    // insert leaves an existing name alone, so the metadata of the earlier file stays.
    for (auto& m : read_pattern_meta(path)) meta.insert(m);
    for (Graph* g : list->graphs) {
      if (g->root == nullptr) continue;
      // Tracks the largest pattern the tree accepted, which the matching needs: accepted patterns
      // of 3, 8 and 5 nodes give 8. A refused graph does not count, so 0 afterwards means that
      // nothing usable was loaded.
      if (hold.tree->add_pattern(g, g->root, g->node_counter, true) && g->node_counter > max_nodes)
        max_nodes = g->node_counter;
    }
  }
  if (max_nodes == 0) return failure("no usable pattern graph in the pattern files");
  TreeResult result = hold.tree->match_graph(&test, max_nodes, true, true, false);
  for (const auto& by : result.by_pattern) {
    for (const Match& m : by.second) {
      // One entry of a match can bind several nodes, so each node of each entry is compared with
      // the wanted one by identity.
      bool holds = false;
      for (const auto& entry : m) {
        for (const GraphNode* n : entry.second) holds |= n == at;
      }
      if (!holds) continue;
      MatchView v;
      v.pattern = plain_name(by.first);
      auto mi = meta.find(v.pattern);
      if (mi != meta.end()) {
        v.description = mi->second.description;
        v.tags = mi->second.tags;
      }
      for (const auto& entry : m) {
        // Flattens the match into one pair per bound node, repeating the entry's key where it
        // binds more than one.
        for (const GraphNode* n : entry.second) v.bound.emplace_back(entry.first, n);
      }
      views->push_back(std::move(v));
    }
  }
  return 0;
}

// False also for a file that cannot be opened; show_target() then takes the graph file path, whose
// own open reports the error.
bool looks_like_binary(const std::string& path) {
  File f(std::fopen(path.c_str(), "rb"));
  if (!f) return false;
  unsigned char magic[4] = {0, 0, 0, 0};
  size_t n = std::fread(magic, 1, sizeof magic, f.get());
  // The count goes along because a file may be shorter than four bytes.
  return has_binary_magic(magic, n);
}

// Appends to `data`, so the caller passes an empty vector.
bool read_whole_file(const std::string& path, std::vector<uint8_t>* data, std::string* error) {
  File f(std::fopen(path.c_str(), "rb"));
  if (!f) {
    *error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  uint8_t buf[1 << 16];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) data->insert(data->end(), buf, buf + n);
  // fread returns 0 at the end of the file and on an error alike; only ferror tells them apart.
  if (std::ferror(f.get())) {
    *error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

struct GraphFree {
  void operator()(Graph* g) const { free_graph(g); }
};

// Builds the graph, finds the node at the address, works out the function's start, and draws. The
// node and the views point into the graph, which is owned here until the picture is written.
int show_target(const std::string& path, uint64_t address, const Options& o) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return failure(path + " is a directory");
  std::unique_ptr<Graph, GraphFree> graph;
  FunctionIndex functions;
  if (looks_like_binary(path)) {
    std::vector<uint8_t> data;
    std::string error;
    if (!read_whole_file(path, &data, &error)) return failure(error);
    Graph* g = nullptr;
    std::string format;
    // The stop test always answers false, because this command has no time limit.
    BuildOutcome built = build_binary_graph(
        data.data(), data.size(), path, 0, [] { return false; }, &g, &format, &functions, &error);
    if (built != BuildOutcome::kOk) return failure(path + " is not a valid binary: " + error);
    graph.reset(g);
  } else {
    File f(std::fopen(path.c_str(), "rb"));
    if (!f) return failure("cannot open " + path + ": " + std::strerror(errno));
    graph.reset(read_first_graph(f.get()));
    f.reset();
    if (!graph) return failure("cannot read a test graph from " + path);
    // Just the one address is asked for, as only its function is drawn.
    read_graph_functions(path, {address}, &functions);
  }
  const Graph& g = *graph;
  const GraphNode* at = node_at_address(g, address);
  if (at == nullptr) return failure("no instruction at " + hex_address(address) + " in " + path);

  MatchDotOptions mo;
  mo.region.max_instructions = o.max_instructions;
  FunctionPlace place;
  bool placed = functions.place_of(address, &place);
  if (o.has_function_start) {
    mo.region.has_function_start = true;
    // An explicit start wins over one derived from the index. If neither is available the fields
    // stay unset, and the start has to be found from the graph's shape.
    mo.region.function_start = o.function_start;
  } else if (placed && place.has_offset && place.offset <= address) {
    mo.region.has_function_start = true;
    // At address 0x401010 with offset 0x10 the function starts at 0x401000. The test above keeps
    // the unsigned subtraction from wrapping below zero.
    mo.region.function_start = address - place.offset;
  }
  // The name is used even when the start was given by hand.
  if (placed) mo.function_name = place.name;

  std::vector<MatchView> views;
  if (!o.patterns.empty()) {
    int rc = find_matches(g, at, o, &views);
    if (rc != 0) return rc;
    if (views.empty()) return failure("no match of the given patterns holds " + hex_address(address));
  } else {
    // The single instruction is highlighted only without patterns; with them, the matches are what
    // is highlighted.
    mo.extra_highlight = at;
  }
  return write_picture(match_dot(g, views, mo), o);
}

}  // namespace

// Here argv[0] is the command word, which getopt skips. All options are read before the operands
// decide between the two kinds of picture.
int show_command(int argc, char** argv) {
  // Starts above any character value, so it cannot collide with a short option.
  enum { OPT_VERSION = 256 };
  static const struct option long_options[] = {
      {"patterns", required_argument, nullptr, 'p'},
      {"function-start", required_argument, nullptr, 'F'},
      {"max-instructions", required_argument, nullptr, 'n'},
      {"name", required_argument, nullptr, 'N'},
      {"format", required_argument, nullptr, 'f'},
      {"output", required_argument, nullptr, 'o'},
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, OPT_VERSION},
      {nullptr, 0, nullptr, 0},
  };
  Options o;
  // Zero makes GNU getopt start afresh, also if another argument list was scanned before. Its own
  // messages are switched off, and the leading colon in the option string makes a missing value
  // come back as ':' and not as '?'.
  optind = 0;
  opterr = 0;
  int c;
  while ((c = getopt_long(argc, argv, ":p:F:n:N:f:o:h", long_options, nullptr)) != -1) {
    // optarg is null for options without a value, and a string must not be built from a null
    // pointer.
    std::string arg = optarg != nullptr ? optarg : "";
    switch (c) {
      case 'p':
        o.patterns.push_back(arg);
        break;
      case 'F':
        if (!parse_number(arg, &o.function_start)) return usage_error("bad function start '" + arg + "'");
        o.has_function_start = true;
        break;
      case 'n':
        if (!parse_number(arg, &o.max_instructions) || o.max_instructions == 0)
          return usage_error("bad instruction count '" + arg + "'");
        break;
      case 'N':
        o.name = arg;
        break;
      case 'f':
        if (!parse_picture_format(arg, &o.format)) return usage_error("unknown format '" + arg + "' (svg, png, dot)");
        break;
      case 'o':
        o.output = arg;
        break;
      case 'h':
        out_text(kUsage);
        return 0;
      case OPT_VERSION:
        out_text(std::string(kVorlVersion) + "\n");
        return 0;
      case ':':
        return usage_error(std::string("option ") + argv[optind - 1] + " needs a value");
      default:
        // An unknown short option leaves its letter in optopt; an unknown long one leaves 0, so
        // the whole word is shown.
        if (optopt != 0 && optopt < 256)
          return usage_error(std::string("unknown option -") + static_cast<char>(optopt));
        return usage_error(std::string("unknown option ") + argv[optind - 1]);
    }
  }
  // GNU getopt moves operands behind the options, so the two may be mixed on the command line.
  std::vector<std::string> operands(argv + optind, argv + argc);
  // The suffix decides only when there is a single operand; with two, the first is a target
  // whatever its name.
  if (operands.size() == 1 && ends_with(operands[0], ".vorlp")) {
    if (!o.patterns.empty()) return usage_error("-p needs a TARGET and an ADDRESS");
    return show_pattern(operands[0], o);
  }
  if (operands.size() != 2) return usage_error("expected TARGET ADDRESS or PATTERN.vorlp");
  uint64_t address = 0;
  if (!parse_number(operands[1], &address)) return usage_error("bad address '" + operands[1] + "'");
  return show_target(operands[0], address, o);
}
