// The directory walk: what is collected, in which order, and how a failing
// entry is reported without losing the rest of the tree.
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "capture.h"

#include "driver/collect.h"
#include "fs_fixture.h"

namespace {

class Walk : public ScratchDir {
 protected:
  // The expected walk: the system's listing order, pre-order, entering the
  // directories in `enter` and keeping the names in `keep`.
  static void expect_walk(const std::string& dir, const std::set<std::string>& keep,
                          const std::set<std::string>& enter, std::vector<std::string>& out) {
    for (const std::string& name : listing(dir)) {
      const std::string path = dir + "/" + name;
      if (keep.count(path)) out.push_back(path);
      if (enter.count(path)) expect_walk(path, keep, enter, out);
    }
  }

  static std::vector<std::string> collect(const std::string& dir, std::string& err) {
    std::vector<std::string> found;
    err = stderr_of([&] { found = collect_test_files(dir, ".vorlcfg"); });
    return found;
  }
};

TEST_F(Walk, KindsNamesLinksAndNestedOrder) {
  make_dir("top");
  write_file("top/a.vorlcfg");
  write_file("top/two.dots.vorlcfg");
  write_file("top/.vorlcfg");
  write_file("top/CAPS.VORLCFG");
  write_file("top/a.vorlcfg.bak");
  write_file("top/vorlcfg");
  write_file("top/pattern.vorlp");
  make_dir("top/sub");
  write_file("top/sub/b.vorlcfg");
  make_dir("top/sub/deeper");
  write_file("top/sub/deeper/c.vorlcfg");
  write_file("top/sub/deeper/d.vorlcfg");
  make_dir("top/sub/empty");
  make_dir("top/named.vorlcfg");
  write_file("top/named.vorlcfg/e.vorlcfg");
  make_link("sub", "top/dirlink");
  make_link("sub", "top/dirlink.vorlcfg");
  make_link("a.vorlcfg", "top/filelink.vorlcfg");
  make_link("a.vorlcfg", "top/filelink.txt");
  make_link("nowhere", "top/dangling.vorlcfg");
  make_fifo("top/pipe.vorlcfg");
  make_fifo("top/sub/pipe.vorlcfg");

  const std::set<std::string> keep = {
      "top/a.vorlcfg",        "top/two.dots.vorlcfg",  "top/.vorlcfg",
      "top/sub/b.vorlcfg",    "top/sub/deeper/c.vorlcfg", "top/sub/deeper/d.vorlcfg",
      "top/named.vorlcfg/e.vorlcfg", "top/filelink.vorlcfg", "top/dangling.vorlcfg"};
  const std::set<std::string> enter = {"top/sub", "top/sub/deeper", "top/sub/empty", "top/named.vorlcfg"};
  std::vector<std::string> expected;
  expect_walk("top", keep, enter, expected);
  ASSERT_EQ(expected.size(), keep.size());

  std::string err;
  EXPECT_EQ(collect("top", err), expected);
  EXPECT_EQ(err, "");

  // The directory as typed leads every path.
  std::vector<std::string> slashed;
  for (const std::string& p : expected) slashed.push_back("top/" + p.substr(4));
  EXPECT_EQ(collect("top/", err), slashed);
}

// A link that points to itself cannot have its kind told even for root, who
// may read every directory: the walk reports it and goes on with the rest.
TEST_F(Walk, FailingEntriesAreReportedAndSkipped) {
  make_dir("top");
  make_dir("top/x");
  write_file("top/x/before.vorlcfg");
  make_link("loop.vorlcfg", "top/x/loop.vorlcfg");
  write_file("top/x/after.vorlcfg");
  make_link("self", "top/self");
  make_dir("top/y");
  write_file("top/y/later.vorlcfg");

  const std::set<std::string> keep = {"top/x/before.vorlcfg", "top/x/after.vorlcfg", "top/y/later.vorlcfg"};
  std::vector<std::string> expected;
  expect_walk("top", keep, {"top/x", "top/y"}, expected);
  std::string err;
  EXPECT_EQ(collect("top", err), expected);
  EXPECT_EQ(err,
            "WARNING: an error occurred while listing directory top\n"
            "WARNING: an error occurred while listing directory top\n");
}

TEST_F(Walk, TopThatCannotBeListed) {
  make_dir("empty");
  make_link("loop", "loop");
  const std::vector<std::string> none;
  const struct {
    const char* dir;
    const char* err;
  } rows[] = {
      {"empty", ""},
      {"loop", "WARNING: an error occurred while listing directory loop\n"},
      {"missing", "WARNING: an error occurred while listing directory missing\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.dir);
    std::string err;
    EXPECT_EQ(collect(row.dir, err), none);
    EXPECT_EQ(err, row.err);
  }
}

}  // namespace
