#include "search.h"

#include <cstdio>

int run_search(const RunOptions&, std::vector<PatternFile>& pattern_files,
               std::vector<TestFile>& test_files, bool) {
  for (PatternFile& p : pattern_files) std::fclose(p.handle);
  pattern_files.clear();
  for (TestFile& t : test_files)
    if (t.handle != nullptr) std::fclose(t.handle);
  test_files.clear();
  return 0;
}
