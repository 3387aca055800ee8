// The search stage: compiles the patterns and matches every test file.
#ifndef VORL_DRIVER_SEARCH_H
#define VORL_DRIVER_SEARCH_H

#include <vector>

#include "driver/run_options.h"
#include "driver/test_files.h"

// Reads and closes every pattern file, matches every test file and reports
// per file; closes the test handles still held. Returns the exit status.
int run_search(const RunOptions& options, std::vector<PatternFile>& pattern_files,
               std::vector<TestFile>& test_files, bool multiple_test_files);

#endif
