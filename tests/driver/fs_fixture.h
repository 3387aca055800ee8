// A scratch directory per test, and helpers to lay out files in it.
#ifndef VORL_TESTS_DRIVER_FS_FIXTURE_H
#define VORL_TESTS_DRIVER_FS_FIXTURE_H

#include <string>
#include <vector>

#include <gtest/gtest.h>

// Creates a fresh directory, makes it the working directory for the test and
// removes it afterwards, so that paths in the tables can be relative.
class ScratchDir : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  static void write_file(const std::string& path, const std::string& text = "");
  static void make_dir(const std::string& path);
  static void make_link(const std::string& target, const std::string& path);
  static void make_fifo(const std::string& path);
  // The names in `dir` in the order the system lists them.
  static std::vector<std::string> listing(const std::string& dir);
  static int open_descriptors();

 private:
  std::string root_;
  std::string previous_;
};

#endif
