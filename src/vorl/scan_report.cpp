/*
 * Writes a scan's HTML report and picture files, one record at a time. open() prepares the outputs
 * asked for, add() takes the records in target order, and finish() ends the report and tells of
 * failures. A picture that cannot be written does not stop the rest; the first such reason is kept
 * until finish().
 */
#include "vorl/scan_report.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "render/report_from_results.h"

namespace {

// Works on bytes, so a two-byte UTF-8 letter becomes two underscores. A '/' is replaced too, so a
// pattern's name cannot add a directory level.
void append_safe(std::string& out, const std::string& text) {
  for (unsigned char c : text) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                      c == '_' || c == '-';
    out += keep ? static_cast<char>(c) : '_';
  }
}

bool write_file(const std::string& path, const std::string& text) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // fclose is called first so that the file is closed even after a short write. It also flushes
  // the buffer, so its failure counts.
  return std::fclose(f) == 0 && ok;
}

}  // namespace

// Index 0, "bin/my tool", pattern "loop" and ordinal 2 give "0001-my_tool-loop-2.svg". The leading
// number keeps apart targets with the same base name.
std::string picture_file_name(uint64_t target_index, const std::string& target_path, const std::string& pattern,
                              uint64_t ordinal) {
  char place[24];
  std::snprintf(place, sizeof place, "%04llu-", static_cast<unsigned long long>(target_index + 1));
  std::string name = place;
  const size_t slash = target_path.find_last_of('/');
  append_safe(name, slash == std::string::npos ? target_path : target_path.substr(slash + 1));
  name += '-';
  append_safe(name, pattern);
  name += '-' + std::to_string(ordinal) + ".svg";
  return name;
}

ScanReport::~ScanReport() {
  if (html_ != nullptr) std::fclose(html_);
}

bool ScanReport::open(const std::string& html, const std::string& show_dir, uint64_t per_pattern,
                      const PatternSet& patterns, std::string* error) {
  per_pattern_ = per_pattern;
  if (!show_dir.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(show_dir, ec);
    // create_directories returns false for a directory that already exists, so success is judged
    // by what is there afterwards.
    if (!std::filesystem::is_directory(show_dir, ec)) {
      *error = show_dir + ": cannot make the picture directory" + (ec ? ": " + ec.message() : std::string());
      return false;
    }
    show_dir_ = show_dir;
  }
  if (html.empty()) return true;
  html_ = std::fopen(html.c_str(), "wb");
  if (html_ == nullptr) {
    *error = html + ": " + std::strerror(errno);
    return false;
  }
  ReportOptions options;
  options.pictures_per_pattern = per_pattern;
  writer_.reset(new HtmlReportWriter(html_, options));
  std::vector<ReportPattern> listed;
  for (const PatternInfo& p : patterns.patterns())
    listed.push_back({p.name, p.file, p.metadata.description, p.metadata.tags});
  writer_->begin(listed);
  return true;
}

void ScanReport::add(const ScanRecord& record, uint64_t target_index) {
  if (writer_ != nullptr) {
    const std::string error = record.status == RecordStatus::kScanned ? std::string() : record.error;
    writer_->add_target(report_target(record.result, record.format, error, record.seconds, record.pictures));
  }
  if (show_dir_.empty()) return;
  for (size_t i = 0; i < record.pictures.size() && i < record.result.matches.size(); ++i) {
    if (record.pictures[i].empty()) continue;
    const MatchResult& m = record.result.matches[i];
    uint64_t& shown = shown_[m.pattern];
    if (shown >= per_pattern_) continue;
    const std::string path =
        show_dir_ + "/" + picture_file_name(target_index, record.result.path, m.pattern, m.ordinal);
    if (!write_file(path, record.pictures[i])) {
      if (show_error_.empty()) show_error_ = path + ": " + std::strerror(errno);
      continue;
    }
    // Only written files count, so after a failed write a later picture of the pattern can take
    // the place.
    ++shown;
    ++files_written_;
  }
}

bool ScanReport::finish(std::string* error) {
  bool ok = show_error_.empty();
  if (!ok) *error = show_error_;
  if (writer_ != nullptr) {
    const bool written = writer_->finish();
    const bool closed = std::fclose(html_) == 0;
    // Keeps the destructor from closing the file a second time.
    html_ = nullptr;
    if ((!written || !closed) && ok) *error = "could not write the HTML report";
    ok = ok && written && closed;
  }
  return ok;
}
