#include "vorl/scan_target.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "base/diag.h"
#include "base/format_number.h"
#include "base/memory.h"
#include "cfg/binary_file.h"
#include "cfg/convert.h"
#include "dotparser/graph.h"
#include "dotparser/reader.h"
#include "results/match_results.h"
#include "vorl/binary_graph.h"
#include "vorl/graph_functions.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The text for a deadline passed at any stage; %g drops trailing zeros, so 30 gives "timed out
// after 30 s" and 0.5 gives "timed out after 0.5 s".
std::string timeout_text(double seconds) {
  std::string s = "timed out after ";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", seconds);
  s += buf;
  s += " s";
  return s;
}

// Reads and parses the graph file; null with a reason.
Graph* read_graph_file(const std::string& path, std::string* error, uint64_t* warnings) {
  std::FILE* f = open_regular_file(path);
  // The opener reports a path that is not a regular file as EINVAL, for which strerror's "Invalid
  // argument" would tell the user little.
  if (f == nullptr) {
    *error = errno == EINVAL ? std::string("not a regular file") : std::string("cannot open: ") + std::strerror(errno);
    return nullptr;
  }
  // The reader's edge warning goes to standard output, which holds the
  // records: it goes to standard error with the reader's other warnings.
  const uint64_t before = messages_written_by_this_thread();
  // The count taken just before makes the difference below cover this graph alone, as one worker
  // thread scans many targets.
  set_output_to_stderr_on_this_thread(true);
  Graph* g = read_first_graph(f);
  set_output_to_stderr_on_this_thread(false);
  *warnings = messages_written_by_this_thread() - before;
  std::fclose(f);
  if (g == nullptr) *error = "not a readable test graph";
  return g;
}

// Graphs left to the end of the process; still reachable, so not leaks.
std::mutex left_lock;
std::vector<Graph*>* left_graphs = new std::vector<Graph*>();

void leave_to_exit(Graph* graph) {
  std::lock_guard<std::mutex> hold(left_lock);
  left_graphs->push_back(graph);
}

}  // namespace

ScanRecord scan_target(const Target& target, const PatternSet& patterns, const TargetLimits& limits,
                       uint64_t target_index) {
  const Clock::time_point start = Clock::now();
  ScanRecord r;
  r.result.path = target.path;
  auto finish = [&](RecordStatus status, std::string error) {
    r.status = status;
    r.error = std::move(error);
    if (status != RecordStatus::kScanned) {
      r.result.count = 0;
      r.result.counts.clear();
      r.result.matches.clear();
    }
    r.seconds = seconds_since(start);
    return std::move(r);
  };
  if (target.kind == TargetKind::kError) return finish(RecordStatus::kFailed, target.error);

  const bool timed = limits.timeout_seconds > 0;
  const Clock::time_point deadline =
      start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(limits.timeout_seconds));
  auto late = [&]() { return timed && Clock::now() >= deadline; };

  struct stat st;
  if (::stat(target.path.c_str(), &st) != 0)
    return finish(RecordStatus::kFailed, std::string("cannot open: ") + std::strerror(errno));
  if (S_ISDIR(st.st_mode)) return finish(RecordStatus::kFailed, "is a directory");
  if (limits.max_filesize != 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) > limits.max_filesize)
    return finish(RecordStatus::kSkipped, "larger than --max-filesize (" + decimal_text(static_cast<uint64_t>(st.st_size)) +
                                              " > " + decimal_text(limits.max_filesize) + " bytes)");

  TargetKind kind = target.kind;
  if (kind == TargetKind::kUnknown) {
    if (!S_ISREG(st.st_mode)) return finish(RecordStatus::kFailed, "not a regular file");
    kind = kind_of_file(target.path);
    if (kind == TargetKind::kUnknown) {
      if (::access(target.path.c_str(), R_OK) != 0)
        return finish(RecordStatus::kFailed, std::string("cannot open: ") + std::strerror(errno));
      return finish(RecordStatus::kFailed, "neither an ELF or PE binary nor a .vorlcfg graph");
    }
  }

  Graph* graph = nullptr;
  FunctionIndex functions;
  std::string error;
  if (kind == TargetKind::kGraph) {
    r.format = "vorlcfg";
    graph = read_graph_file(target.path, &error, &r.reader_warnings);
    if (graph == nullptr) return finish(RecordStatus::kFailed, error);
  } else {
    BinaryFile file;
    if (!file.open(target.path, &error)) return finish(RecordStatus::kFailed, error);
    if (late()) return finish(RecordStatus::kFailed, timeout_text(limits.timeout_seconds));
    const BuildOutcome built = build_binary_graph(file.data(), file.size(), base_name(target.path),
                                                  limits.match_threads, late, &graph, &r.format, &functions,
                                                  &error);
    if (built == BuildOutcome::kFailed) return finish(RecordStatus::kFailed, "not a valid binary: " + error);
    if (built == BuildOutcome::kAbandoned) return finish(RecordStatus::kFailed, timeout_text(limits.timeout_seconds));
    // The building threads' temporaries are free now; the matching threads
    // would otherwise add their tables to what the process holds. Small
    // programs leave too little to be worth the walk over every heap.
    if (graph->node_count >= (uint64_t{1} << 16)) give_back_freed_memory();
  }

  const KeptMatches kept = limits.count_only ? KeptMatches::kNone : KeptMatches::kAll;
  const bool complete = match_tree_located(patterns.tree(), *graph, patterns.max_nodes(), true,
                                           !limits.count_only, kept, late, &r.result, limits.match_threads);
  r.result.instructions = graph->node_count;
  if (!complete) {
    free_graph(graph);
    return finish(RecordStatus::kFailed, timeout_text(limits.timeout_seconds));
  }

  if (!r.result.matches.empty()) {
    if (kind == TargetKind::kGraph) {
      // Graph files say what function a node is in; only the matched
      // addresses are looked up, so the table stays small.
      std::unordered_set<uint64_t> wanted;
      for (const MatchResult& m : r.result.matches) {
        if (m.start_has_address) wanted.insert(m.start_address);
        for (const BoundNode& b : m.nodes)
          if (b.has_address) wanted.insert(b.address);
      }
      read_graph_functions(target.path, wanted, &functions);
    }
    if (!functions.empty()) {
      const Graph& g = *graph;
      add_function_context(&r.result, [&](uint64_t node_index, FunctionPlace* place) {
        const NodeInfo* info = g.nodes[node_index]->info;
        return info->has_address && functions.place_of(info->address, place);
      });
    }
  }
  // The last moment the graph lives; the pictures need it, the records do not.
  if (limits.pictures != nullptr && !r.result.matches.empty())
    r.pictures = limits.pictures->draw(*graph, r.result, target_index, limits.match_threads);
  if (limits.last_of_run)
    leave_to_exit(graph);
  else
    free_graph(graph);
  return finish(RecordStatus::kScanned, std::string());
}
