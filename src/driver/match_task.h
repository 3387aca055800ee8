// Match tasks and the workers that drain them.
#ifndef VORL_DRIVER_MATCH_TASK_H
#define VORL_DRIVER_MATCH_TASK_H

#include <pthread.h>

#include <cstdint>
#include <deque>
#include <mutex>

#include "driver/test_files.h"

class ParcoursNode;
class Parcours;

// One test file's work: the run's switches, the compiled pattern (not owned)
// and the file.
struct MatchTask {
  bool verbose = false;
  bool quiet = false;
  bool debug = false;
  bool show_all = false;
  bool check_labels = true;
  bool multiple_test_files = false;
  const ParcoursNode* pattern_tree = nullptr;  // tree algorithm only
  const Parcours* parcours = nullptr;          // single traversal only
  TestFile test_file;                          // the handle is borrowed
  bool print_no_matches = false;
  bool print_all_matches = false;
  uint64_t max_nodes = 0;
};

using TaskList = std::deque<MatchTask>;

// Takes tasks from the front of `tasks` until it is empty and reports each
// file. Every task is in the list before any worker starts, so a worker that
// finds it empty is done.
void match_worker(TaskList& tasks, std::mutex& task_list_lock, std::mutex& output_lock, bool use_tree);

constexpr int kWorkerCount = 4;

// The thread-creation call, replaceable so tests can make it fail.
using ThreadCreate = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

// Runs kWorkerCount workers over `tasks` and joins them in creation order.
// A worker that cannot have the large stack is retried with the system's
// default stack; when no worker can be started at all the calling thread
// drains the list itself. Either fallback writes one warning.
void run_workers(TaskList& tasks, std::mutex& task_list_lock, std::mutex& output_lock, bool use_tree,
                 ThreadCreate create = pthread_create);

#endif
