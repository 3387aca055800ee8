/*
 * Turns the opened pattern files into graphs, compiles these into one matcher and runs a match
 * task per test file against it. The tree matcher takes all graphs it accepts; the single
 * traversal uses just the first. Nothing is matched when no graph was read, or when the single
 * traversal's first graph has no root: the run then cleans up and returns 1. The tasks share the
 * compiled matcher through plain pointers, so it is built before them and released after they are
 * gone.
 */
#include "driver/search.h"

#include <cstdio>
#include <mutex>

#include "Traversal/Parcours.h"
#include "Traversal/ParcoursNode.h"
#include "base/diag.h"
#include "dotparser/graph.h"
#include "driver/match_task.h"
#include "dotparser/reader.h"

namespace {

// Regular test files arrive with a null handle and are skipped. Clearing the vector keeps a closed
// handle from being reached again.
void close_test_files(std::vector<TestFile>& test_files) {
  for (TestFile& t : test_files)
    if (t.handle != nullptr) std::fclose(t.handle);
  test_files.clear();
}

void free_graphs(std::vector<Graph*>& graphs) {
  for (Graph* g : graphs) free_graph(g);
  graphs.clear();
}

std::vector<Graph*> read_patterns(std::vector<PatternFile>& pattern_files) {
  std::vector<Graph*> graphs;
  for (PatternFile& p : pattern_files) {
    GraphList* list = read_graphs(p.handle);
    std::fclose(p.handle);
    p.handle = nullptr;
    if (list == nullptr) continue;
    graphs.insert(graphs.end(), list->graphs.begin(), list->graphs.end());
    // The graphs now belong to the returned vector, so the list is emptied before it is freed.
    list->graphs.clear();
    free_graph_list(list);
  }
  pattern_files.clear();
  return graphs;
}

}  // namespace

int run_search(const RunOptions& options, std::vector<PatternFile>& pattern_files,
               std::vector<TestFile>& test_files, bool multiple_test_files) {
  const bool use_tree = !options.single_traversal;
  if (options.verbose) out_text(use_tree ? "Using algorithm: tree\n" : "Using algorithm: single traversal\n");

  std::vector<Graph*> pattern_graphs = read_patterns(pattern_files);
  if (pattern_graphs.empty()) {
    diag_line("ERROR: No pattern graph could be imported, exiting.");
    close_test_files(test_files);
    return 1;
  }

  uint64_t max_nodes = 0;
  Parcours* parcours = nullptr;
  ParcoursNode* tree = nullptr;
  if (!use_tree) {
    if (pattern_graphs.size() >= 2)
      diag_line("WARNING: Only the first pattern will be processed with the single traversal algorithm.");
    Graph* pattern = pattern_graphs.front();
    if (pattern->root == nullptr) {
      // A graph without nodes has nothing to start a traversal from.
      diag_line("ERROR: No pattern found, exiting.");
      free_graphs(pattern_graphs);
      close_test_files(test_files);
      return 1;
    }
    if (pattern->has_edge_wildcard)
      diag_line("WARNING: Edge wildcards are not handled by the single traversal algorithm.");
    parcours = make_parcours(pattern, pattern->root->index, pattern->node_count);
    max_nodes = pattern->node_count;
    if (options.debug) {
      std::string text = "Pattern Parcours is:\n" + parcours->toString() + "\n";
      std::fwrite(text.data(), 1, text.size(), stdout);
    }
    if (!parcours->complete) diag_line("WARNING: Pattern graph is not connected.");
    if (options.debug) out_text("Pattern graph has " + std::to_string(pattern->node_count) + " nodes.\n");
  } else {
    tree = new ParcoursNode();
    uint64_t added = 0;
    for (Graph* g : pattern_graphs) {
      if (tree->add_pattern(g, g->root, g->node_counter, options.check_labels)) {
        ++added;
        // A refused pattern does not raise the maximum: with counters 4, 9 (refused) and 6,
        // max_nodes ends at 6.
        if (g->node_counter > max_nodes) max_nodes = g->node_counter;
      } else {
        diag_line("WARNING: One duplicate or incomplete pattern was not added.");
      }
    }
    if (options.verbose) out_text(std::to_string(added) + " unique pattern(s) found.\n\n");
    if (options.debug) out_text("Vorl tree:\n" + tree->dotString() + "\n");
  }

  {
    // This block ends before the clean-up below, so the tasks and both locks are destroyed while
    // the tree or parcours they were used with still exists.
    TaskList tasks;
    std::mutex task_list_lock;
    std::mutex output_lock;
    for (const TestFile& t : test_files) {
      MatchTask task;
      task.verbose = options.verbose;
      task.quiet = options.quiet;
      task.debug = options.debug;
      task.show_all = options.show_all;
      task.check_labels = options.check_labels;
      task.multiple_test_files = multiple_test_files;
      task.pattern_tree = tree;
      task.parcours = parcours;
      // The task gets a copy of the path and of the handle pointer; the entry in test_files keeps
      // the same handle, which close_test_files closes at the end.
      task.test_file = t;
      task.print_no_matches = options.print_no_matches;
      task.print_all_matches = options.print_all_matches;
      task.max_nodes = max_nodes;
      tasks.push_back(std::move(task));
    }
    // Both ways drain the same list with the same locks; without threads, one worker runs on the
    // calling thread.
    if (options.use_threads)
      run_workers(tasks, task_list_lock, output_lock, use_tree);
    else
      match_worker(tasks, task_list_lock, output_lock, use_tree);
  }

  if (use_tree) {
    free_graphs(pattern_graphs);
    tree->free();
  } else {
    parcours->free(true);
    free_graphs(pattern_graphs);
  }
  close_test_files(test_files);
  return 0;
}
