// The workers: every task is processed exactly once whatever the system
// grants when the threads are created.
#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "capture.h"

#include "Traversal/ParcoursNode.h"
#include "dotparser/graph.h"
#include "driver/match_task.h"
#include "dotparser/reader.h"

namespace {

const std::string kData = VORL_TEST_DATA;

// grant_two counts its calls here. The test sets it back to 0 before each row, so a run starts
// with the full quota of two.
std::atomic<int> created{0};

int refuse_all(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) { return EAGAIN; }

int refuse_large_stacks(pthread_t* t, const pthread_attr_t* attr, void* (*fn)(void*), void* arg) {
  // Only a request that carries attributes is refused, so a worker has to be asked for again with
  // a null attr and then runs on the default stack size.
  if (attr != nullptr) return EAGAIN;
  return pthread_create(t, nullptr, fn, arg);
}

int grant_two(pthread_t* t, const pthread_attr_t* attr, void* (*fn)(void*), void* arg) {
  // fetch_add returns the value before the increment: the first two calls see 0 and 1 and pass,
  // the third sees 2 and gets EAGAIN.
  if (created.fetch_add(1) >= 2) return EAGAIN;
  return pthread_create(t, attr, fn, arg);
}

class Workers : public testing::Test {
 protected:
  void SetUp() override {
    std::FILE* f = std::fopen((kData + "/frame.vorlp").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    pattern_ = read_first_graph(f);
    // Closed before the pattern is checked, because a failed ASSERT leaves SetUp at once.
    std::fclose(f);
    ASSERT_NE(pattern_, nullptr);
    tree_ = new ParcoursNode();
    ASSERT_TRUE(tree_->add_pattern(pattern_, pattern_->root, pattern_->node_counter, true));
  }
  void TearDown() override {
    free_graph(pattern_);
    tree_->free();
  }

  // The n tasks are identical and share the one tree_, so the workers also match against the same
  // tree at the same time.
  TaskList tasks(int n) const {
    TaskList list;
    for (int i = 0; i < n; ++i) {
      MatchTask t;
      t.quiet = true;
      t.multiple_test_files = true;
      t.pattern_tree = tree_;
      t.test_file.path = kData + "/two_frames.vorlcfg";
      t.max_nodes = pattern_->node_counter;
      list.push_back(t);
    }
    return list;
  }

  Graph* pattern_ = nullptr;
  ParcoursNode* tree_ = nullptr;
};

TEST_F(Workers, EveryTaskOnceWhateverTheThreadsGranted) {
  const std::string line = kData + "/two_frames.vorlcfg (5) - frame (2)\n";
  const struct {
    const char* name;
    ThreadCreate create;
    std::string err;
  } rows[] = {
      {"all granted", pthread_create, ""},
      {"no large stack", refuse_large_stacks, "WARNING: 4 worker thread(s) ran with the system's default stack size.\n"},
      {"two threads only", grant_two, "WARNING: Only 2 worker threads could be started.\n"},
      {"no thread at all", refuse_all, "WARNING: No worker thread could be started, matching on the main thread.\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    created = 0;
    // run_workers takes the tasks out of the list, so each row needs a new one.
    TaskList list = tasks(12);
    std::mutex task_list_lock, output_lock;
    const Captured c = capture([&] { run_workers(list, task_list_lock, output_lock, true, row.create); });
    const std::string& err = c.err;
    const std::string& out = c.out;
    EXPECT_TRUE(list.empty());
    // The twelve lines are equal, so the order in which workers finish does not matter, while a
    // lost, repeated or interleaved line changes the text.
    std::string expected;
    for (int i = 0; i < 12; ++i) expected += line;
    EXPECT_EQ(out, expected);
    EXPECT_EQ(err, row.err);
  }
}

}  // namespace
