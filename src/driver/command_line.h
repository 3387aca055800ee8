// The entry routine: reads the command line, opens the files it names and
// hands them to the search stage.
#ifndef VORL_DRIVER_COMMAND_LINE_H
#define VORL_DRIVER_COMMAND_LINE_H

#include <string>
#include <vector>

#include "driver/run_options.h"
#include "driver/test_files.h"

// Writes the usage text to standard output.
void print_usage();

// Everything the argument loop gathers.
struct CommandLine {
  RunOptions options;
  std::vector<PatternFile> pattern_files;  // opened, in argument order
  std::vector<TestFile> test_files;        // opened once, in the order found
  bool pattern_argument_seen = false;
  bool test_file_opened = false;
  bool multiple_test_files = false;
  bool help = false;  // "-h" was met; the loop stopped there
};

// Reads argv[1] .. argv[argc-1] from left to right into `cl`, writing the
// warnings about options and files as it meets them. Stops at "-h" (without
// printing the usage text).
void read_arguments(int argc, char** argv, CommandLine& cl);

// Closes the handles still held by `cl`.
void close_files(CommandLine& cl);

// The whole program: returns the exit status.
int run_command_line(int argc, char** argv);

#endif
