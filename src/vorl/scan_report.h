// The HTML report (--html FILE) and the picture files (--show DIR) of a
// scan, written by the thread that writes the records, in target order.
//
// The pictures come with the records (ScanRecord::pictures, drawn by the
// workers); the report keeps the first `per_pattern` of each pattern in
// target order, and so does the picture directory. One thread; the report
// file is owned and closed by finish().
#ifndef VORL_VORL_SCAN_REPORT_H
#define VORL_VORL_SCAN_REPORT_H

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "render/html_report.h"
#include "vorl/pattern_set.h"
#include "vorl/scan_record.h"

class ScanReport {
 public:
  ScanReport() = default;
  ~ScanReport();
  ScanReport(const ScanReport&) = delete;
  ScanReport& operator=(const ScanReport&) = delete;

  // Opens the report file (`html` empty: none) and makes the picture
  // directory (`show_dir` empty: none; made when missing). False with a
  // reason when either cannot be.
  bool open(const std::string& html, const std::string& show_dir, uint64_t per_pattern, const PatternSet& patterns,
            std::string* error);
  // The record of the target at `target_index`, in list order.
  void add(const ScanRecord& record, uint64_t target_index);
  // Ends and closes the report. False with a reason when a write failed.
  bool finish(std::string* error);

  uint64_t pictures_written() const { return files_written_; }

 private:
  std::FILE* html_ = nullptr;
  std::unique_ptr<HtmlReportWriter> writer_;
  std::string show_dir_;
  uint64_t per_pattern_ = 0;
  std::map<std::string, uint64_t> shown_;  // picture files per pattern
  uint64_t files_written_ = 0;
  std::string show_error_;
};

// The file name of a picture in the --show directory:
// NNNN-TARGET-PATTERN-ORDINAL.svg (NNNN the target's 1-based place in the
// list, TARGET its base name; bytes other than letters, digits, '.', '_'
// and '-' become '_').
std::string picture_file_name(uint64_t target_index, const std::string& target_path, const std::string& pattern,
                              uint64_t ordinal);

#endif
