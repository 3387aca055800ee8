// Matching one test file and writing its report.
//
// The matches become a FileResult, which report_text.h writes into two
// private buffers; they are written while holding `output_lock`, standard
// output first, so the reports of files matched at the same time never
// interleave.
#ifndef VORL_DRIVER_REPORT_H
#define VORL_DRIVER_REPORT_H

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

class Parcours;
class ParcoursNode;

// `file` is the handle kept from the command line, or null: the file is then
// opened here by `path` and closed after reading.
void match_file_single(bool quiet, bool debug, bool show_all, bool check_labels, bool multiple_test_files,
                       const Parcours* parcours, const std::string& path, std::FILE* file,
                       bool print_no_matches, bool print_all_matches, uint64_t max_nodes,
                       std::mutex& output_lock);

void match_file_tree(bool quiet, bool debug, bool show_all, bool check_labels, bool multiple_test_files,
                     const ParcoursNode* pattern_tree, const std::string& path, std::FILE* file,
                     bool print_no_matches, bool print_all_matches, uint64_t max_nodes,
                     std::mutex& output_lock);

#endif
