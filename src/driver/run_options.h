// The switches of one run, as the command line sets them.
#ifndef VORL_DRIVER_RUN_OPTIONS_H
#define VORL_DRIVER_RUN_OPTIONS_H

struct RunOptions {
  bool verbose = false;
  bool quiet = false;
  bool debug = false;
  bool check_labels = true;
  bool use_threads = true;
  bool single_traversal = false;
  bool show_all = false;
  bool print_all_matches = false;
  bool print_no_matches = false;
  bool recursive = false;
};

#endif
