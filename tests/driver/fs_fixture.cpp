/*
 * Gives each test its own directory under /tmp and works inside it, so the helpers can take
 * relative paths. SetUp remembers the old working directory before entering the new one, and
 * TearDown returns there before deleting the tree. A failed assertion in a helper marks the test
 * as failed but leaves only that helper.
 */
#include "fs_fixture.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/filesystem/operations.hpp>

void ScratchDir::SetUp() {
  // mkdtemp replaces the X characters in place, so this must be a writable array.
  char tmpl[] = "/tmp/vorl-driver-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr) << std::strerror(errno);
  root_ = tmpl;
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  previous_ = cwd;
  ASSERT_EQ(chdir(root_.c_str()), 0);
}

void ScratchDir::TearDown() {
  ASSERT_EQ(chdir(previous_.c_str()), 0);
  // With an error code remove_all does not throw on a file system error, so a failed clean-up does
  // not fail the test.
  boost::system::error_code ec;
  boost::filesystem::remove_all(root_, ec);
}

void ScratchDir::write_file(const std::string& path, const std::string& text) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

void ScratchDir::make_dir(const std::string& path) { ASSERT_EQ(mkdir(path.c_str(), 0755), 0) << path; }

// The target is stored unchecked and resolved from the link's own directory: "sub" at
// "top/dirlink" leads to top/sub, and a missing target is allowed.
void ScratchDir::make_link(const std::string& target, const std::string& path) {
  ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0) << path;
}

void ScratchDir::make_fifo(const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0) << path; }

// Left unsorted on purpose; a directory that cannot be opened gives an empty list.
std::vector<std::string> ScratchDir::listing(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return names;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(d);
  return names;
}

int ScratchDir::open_descriptors() { return static_cast<int>(listing("/proc/self/fd").size()); }
