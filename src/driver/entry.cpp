#include "driver/command_line.h"

#include <cstdio>

#include "base/diag.h"
#include "driver/search.h"

namespace {

int run_arguments(int argc, char** argv) {
  if (argc - 1 < 2) {
    print_usage();
    return 0;
  }
  CommandLine cl;
  read_arguments(argc, argv, cl);
  if (cl.help) {
    close_files(cl);
    print_usage();
    return 0;
  }
  if (!cl.pattern_argument_seen || !cl.test_file_opened || cl.pattern_files.empty()) {
    close_files(cl);
    diag_line("ERROR: Missing pattern or test graph.");
    print_usage();
    return 1;
  }
  return run_search(cl.options, cl.pattern_files, cl.test_files, cl.multiple_test_files);
}

}  // namespace

int run_command_line(int argc, char** argv) {
  int status = run_arguments(argc, argv);
  // A report that could not be written (a full disk, a closed descriptor)
  // must not pass for a completed run.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    diag_line("ERROR: Could not write the output.");
    return 1;
  }
  return status;
}
