#include "driver/match_task.h"

#include <vector>

#include "base/big_stack.h"
#include "base/diag.h"
#include "base/memory.h"
#include "driver/report.h"

void match_worker(TaskList& tasks, std::mutex& task_list_lock, std::mutex& output_lock, bool use_tree) {
  for (;;) {
    MatchTask task;
    {
      std::lock_guard<std::mutex> hold(task_list_lock);
      if (tasks.empty()) break;
      task = std::move(tasks.front());
      tasks.pop_front();
    }
    if (use_tree) {
      match_file_tree(task.quiet, task.debug, task.show_all, task.check_labels, task.multiple_test_files,
                      task.pattern_tree, task.test_file.path, task.test_file.handle, task.print_no_matches,
                      task.print_all_matches, task.max_nodes, output_lock);
    } else {
      match_file_single(task.quiet, task.debug, task.show_all, task.check_labels, task.multiple_test_files,
                        task.parcours, task.test_file.path, task.test_file.handle, task.print_no_matches,
                        task.print_all_matches, task.max_nodes, output_lock);
    }
  }
  // The memory of this worker's graphs is kept for a next graph that will
  // not come: given back now, while other workers still match, it does not
  // wait for the process's exit, which gives back all of it on one thread.
  give_back_freed_memory();
}

namespace {

// One instance serves all workers, who only read it.
struct WorkerArgs {
  TaskList* tasks;
  std::mutex* task_list_lock;
  std::mutex* output_lock;
  bool use_tree;
};

void* worker_main(void* arg) {
  const WorkerArgs* a = static_cast<const WorkerArgs*>(arg);
  match_worker(*a->tasks, *a->task_list_lock, *a->output_lock, a->use_tree);
  return nullptr;
}

// Starts one worker, with the large stack when the system grants it.
bool start_worker(ThreadCreate create, WorkerArgs* args, pthread_t* thread, int* small_stacks) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) == 0) {
    // If setting the size or creating the thread fails, control falls to the second attempt below
    // with default attributes.
    bool started = pthread_attr_setstacksize(&attr, kThreadStackBytes) == 0 &&
                   create(thread, &attr, worker_main, args) == 0;
    // The attributes can go at once; a thread already created does not depend on them.
    pthread_attr_destroy(&attr);
    if (started) return true;
  }
  if (create(thread, nullptr, worker_main, args) != 0) return false;
  ++*small_stacks;
  return true;
}

}  // namespace

void run_workers(TaskList& tasks, std::mutex& task_list_lock, std::mutex& output_lock, bool use_tree,
                 ThreadCreate create) {
  // Lives on this stack frame while the threads point to it, so no path may return before they are
  // joined.
  WorkerArgs args{&tasks, &task_list_lock, &output_lock, use_tree};
  std::vector<pthread_t> threads;
  int small_stacks = 0;
  for (int i = 0; i < kWorkerCount; ++i) {
    pthread_t t;
    if (start_worker(create, &args, &t, &small_stacks)) threads.push_back(t);
  }
  if (threads.empty()) {
    diag_line("WARNING: No worker thread could be started, matching on the main thread.");
    match_worker(tasks, task_list_lock, output_lock, use_tree);
    return;
  }
  for (pthread_t t : threads) pthread_join(t, nullptr);
  // Said after the join, so that the line does not land among the reports.
  if (threads.size() < static_cast<size_t>(kWorkerCount))
    diag_line("WARNING: Only " + std::to_string(threads.size()) + " worker threads could be started.");
  else if (small_stacks > 0)
    diag_line("WARNING: " + std::to_string(small_stacks) +
              " worker thread(s) ran with the system's default stack size.");
}
