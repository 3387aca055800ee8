// The search stage around the workers: files that vanish before their turn,
// and a report that cannot be written.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <stdio_ext.h>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "capture.h"

#include "driver/command_line.h"
#include "driver/search.h"

namespace {

const std::string kData = VORL_TEST_DATA;

// A test file that could be opened while the arguments were read but is gone
// when its worker takes it gets the per-file line, and the run goes on.
TEST(Search, TestFileGoneBeforeItsTurn) {
  for (bool threads : {false, true}) {
    SCOPED_TRACE(threads ? "four workers" : "no threads");
    RunOptions options;
    options.quiet = true;
    options.use_threads = threads;
    std::vector<PatternFile> patterns{{"frame.vorlp", std::fopen((kData + "/frame.vorlp").c_str(), "rb")}};
    ASSERT_NE(patterns[0].handle, nullptr);
    std::vector<TestFile> tests{{kData + "/no-longer-here.vorlcfg", nullptr}};
    int status = 0;
    const Captured c = capture([&] { status = run_search(options, patterns, tests, false); });
    const std::string& err = c.err;
    const std::string& out = c.out;
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "Test graph " + kData + "/no-longer-here.vorlcfg could not be opened, aborting.\n");
    EXPECT_TRUE(patterns.empty());
    EXPECT_TRUE(tests.empty());
  }
}

struct Outcome {
  int status;
  std::string err;
};

// Runs the whole program with standard output on a full disk.
Outcome run_into_full_disk(std::vector<std::string> args) {
  args.insert(args.begin(), "vorl-match");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  std::fflush(stdout);
  const int saved = dup(1);
  const int full = open("/dev/full", O_WRONLY);
  if (saved < 0 || full < 0) return {-1, "no /dev/full"};
  dup2(full, 1);
  close(full);
  // Standard output stays on the full disk: only standard error is captured.
  testing::internal::CaptureStderr();
  Outcome o;
  o.status = run_command_line(static_cast<int>(args.size()), argv.data());
  o.err = testing::internal::GetCapturedStderr();
  // Drop what the failed writes left behind before the real output returns.
  __fpurge(stdout);
  clearerr(stdout);
  dup2(saved, 1);
  close(saved);
  return o;
}

TEST(Search, UnwritableReportFailsTheRun) {
  const std::string pattern = kData + "/frame.vorlp";
  const std::string test = kData + "/two_frames.vorlcfg";
  const struct {
    std::vector<std::string> args;
  } rows[] = {
      {{"-nt", pattern, test}},
      {{pattern, test, test}},
      {{"-st", "-q", pattern, test}},
  };
  for (const auto& row : rows) {
    Outcome o = run_into_full_disk(row.args);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "ERROR: Could not write the output.\n");
  }
}

}  // namespace
