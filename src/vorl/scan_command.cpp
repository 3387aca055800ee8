/*
 * Runs one scan from options to exit status. Patterns are settled first, then the target list is
 * built and narrowed, then the output is opened, run_scan does the scanning, and a closing part in
 * the chosen format follows. Two values carry the outcome: status turns 1 when something was left
 * out or failed though the scan goes on, and ok turns false when writing the output fails. The
 * result is 0 for success, 1 for such trouble or a scan that cannot start, and 2 for a bad command
 * line.
 */
#include "vorl/scan_command.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "base/diag.h"
#include "vorl/pattern_set.h"
#include "vorl/record_format.h"
#include "vorl/scan_options.h"
#include "vorl/scan_patterns_gate.h"
#include "vorl/scan_pictures.h"
#include "vorl/scan_report.h"
#include "vorl/scan_run.h"
#include "vorl/shard_resume.h"
#include "vorl/targets.h"
#include "vorl/version.h"

namespace {

int usage_error(const std::string& message) {
  diag_line("vorl scan: " + message);
  diag_line("Try 'vorl scan --help' for the options.");
  return 2;
}

bool write_all(std::FILE* out, const std::string& text) {
  return std::fwrite(text.data(), 1, text.size(), out) == text.size();
}

}  // namespace

int scan_command(int argc, char** argv) {
  ScanOptions o;
  std::string error;
  switch (parse_scan_options(argc, argv, &o, &error)) {
    case ParseOutcome::kHelp:
      out_text(kScanUsage);
      return 0;
    case ParseOutcome::kVersion:
      out_text(std::string(kVorlVersion) + "\n");
      return 0;
    case ParseOutcome::kBad:
      return usage_error(error);
    case ParseOutcome::kRun:
      break;
  }
  int status = 0;

  // Before any target is read: a broken pattern would give wrong answers.
  PatternChoice choice;
  choice.keep_going = o.keep_going;
  choice.quiet = o.quiet;
  choice.tags = o.tags;
  choice.exclude_tags = o.exclude_tags;
  const ScanPatternGate gate(o.pattern_paths, choice);
  if (!gate.message().empty()) diag_text(gate.message());
  if (gate.refuses()) return 1;
  if (gate.left_out_any()) status = 1;

  PatternSet patterns;
  // The set keeps just this pointer, so the gate has to live for as long as paths are being added.
  patterns.set_selection(&gate);
  for (const std::string& p : o.pattern_paths) patterns.add_path(p, o.quiet);
  if (patterns.failures() != 0) status = 1;
  if (patterns.empty()) {
    diag_line(o.tags.empty() && o.exclude_tags.empty()
                  ? "vorl scan: no usable pattern, nothing scanned"
                  : "vorl scan: no usable pattern has the tags asked for, nothing scanned");
    return 1;
  }

  std::vector<Target> targets;
  for (const std::string& t : o.targets) expand_target(t, &targets);
  if (!o.scan_list.empty()) {
    std::vector<std::string> lines;
    // A scan list that fails to read costs status 1 but does not stop the scan; whatever lines it
    // gave are still expanded.
    if (!read_scan_list(o.scan_list, &lines, &error)) {
      diag_line("vorl scan: scan list " + o.scan_list + ": " + error);
      status = 1;
    }
    for (const std::string& t : lines) expand_target(t, &targets);
  }
  // Done before the resume filter, so that a shard is chosen from the full list and does not
  // depend on which targets are already done.
  if (o.shard_count != 0) keep_shard(&targets, o.shard_index, o.shard_count);

  std::FILE* out = stdout;
  ScanSummary summary;
  if (!o.resume.empty()) {
    std::unordered_set<std::string> done;
    if (!load_resume_file(o.resume, &done, &summary, &error)) {
      diag_line("vorl scan: resume file " + o.resume + ": " + error);
      return 1;
    }
    std::vector<Target> left;
    for (Target& t : targets)
      if (done.count(t.path) == 0) left.push_back(std::move(t));
    targets.swap(left);
    // Appends, so the records just loaded stay in the file; a plain output file is emptied
    // instead.
    out = std::fopen(o.resume.c_str(), "ab");
  } else if (!o.output.empty()) {
    out = std::fopen(o.output.c_str(), "wb");
  }
  if (out == nullptr) {
    diag_line("vorl scan: " + (o.resume.empty() ? o.output : o.resume) + ": " + std::strerror(errno));
    return 1;
  }

  // Pictures are drawn only when something shows them.
  std::unique_ptr<ScanReport> report;
  std::unique_ptr<ScanPictures> pictures;
  if (!o.html.empty() || !o.show_dir.empty()) {
    report.reset(new ScanReport());
    if (!report->open(o.html, o.show_dir, o.pictures, patterns, &error)) {
      diag_line("vorl scan: " + error);
      if (out != stdout) std::fclose(out);
      return 1;
    }
    if (o.pictures != 0 && !o.count_only) pictures.reset(new ScanPictures(o.pictures));
  }

  RunSettings settings;
  // Borrowed pointers: the unique_ptrs above keep ownership and outlive run_scan. Null means no
  // pictures or no report.
  settings.pictures = pictures.get();
  settings.report = report.get();
  settings.format = o.format;
  settings.style.count_only = o.count_only;
  settings.style.quiet = o.quiet;
  // hardware_concurrency may return 0 when the count is unknown, so at least one thread is set.
  settings.threads = o.threads != 0 ? o.threads : std::max(1u, std::thread::hardware_concurrency());
  settings.timeout_seconds = o.timeout_seconds;
  settings.max_filesize = o.max_filesize;
  settings.quiet = o.quiet;
  settings.progress = o.progress == ProgressMode::kOn ||
                      (o.progress == ProgressMode::kAuto && !o.quiet && ::isatty(STDERR_FILENO) == 1);

  bool ok = true;
  if (o.format == OutputFormat::kJson) {
    std::string head;
    append_json_document_head(head, patterns);
    ok = write_all(out, head);
  }
  // A resumed run answers for the targets it scans; the failures the file
  // already held were reported by the run that wrote them.
  const uint64_t failed_before = summary.failed;
  // The call stands before && so that the scan runs even if the head could not be written; the
  // tail and fclose below are ordered the same way.
  ok = run_scan(targets, patterns, settings, out, &summary) && ok;
  std::string tail;
  switch (o.format) {
    case OutputFormat::kJson:
      // Ends the line of the last record. The head already ends with a line feed, so a scan
      // without targets needs none.
      if (summary.targets != 0) tail += '\n';
      append_json_document_tail(tail, summary);
      break;
    case OutputFormat::kNdjson:
      append_json_summary(tail, summary, &patterns);
      tail += '\n';
      break;
    case OutputFormat::kText:
      if (!o.quiet) append_text_summary(tail, summary);
      break;
  }
  ok = write_all(out, tail) && ok;
  if (pictures != nullptr && !pictures->first_error().empty() && !o.quiet)
    diag_line("vorl scan: warning: pictures of matches could not be drawn: " + pictures->first_error());
  if (report != nullptr && !report->finish(&error)) {
    diag_line("vorl scan: " + error);
    status = 1;
  }
  // Buffered data may fail to reach the file as late as here. The error flag has to be read before
  // fclose, after which the stream is gone.
  ok = std::fflush(out) == 0 && !std::ferror(out) && ok;
  if (out != stdout) ok = std::fclose(out) == 0 && ok;
  if (!ok) {
    diag_line("vorl scan: could not write the output");
    return 1;
  }
  // With 2 failures loaded from the resume file, a final count of 2 leaves status alone and 3
  // makes it 1.
  if (summary.failed != failed_before) status = 1;
  return status;
}
