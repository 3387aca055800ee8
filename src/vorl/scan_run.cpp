#include "vorl/scan_run.h"

#include <pthread.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/big_stack.h"
#include "base/diag.h"
#include "base/format_number.h"
#include "vorl/scan_target.h"

namespace {

using Clock = std::chrono::steady_clock;

// What the writer needs of a finished target.
struct Slot {
  bool done = false;
  std::vector<std::string> texts;  // the formatted record, in pieces
  std::string diag;  // the line for standard error, or empty
  ScanRecord totals; // result without matches, for the summary
  // Filled only when the settings name a report, as matches and pictures can be large.
  std::unique_ptr<ScanRecord> full;  // with matches and pictures, for the report
};

// The pointers, `order` and match_threads are set before the first worker starts and only read
// afterwards. The slots are guarded by `lock`; the counters are atomic and need no lock.
struct Shared {
  const std::vector<Target>* targets;
  const PatternSet* patterns;
  const RunSettings* settings;
  std::vector<Slot>* slots;
  // The order the workers take the targets in: largest file first, so that a
  // big program met late does not leave the other workers idle at the end.
  // Records are still written in list order.
  std::vector<size_t> order;
  unsigned match_threads = 1;
  std::atomic<size_t> next{0};
  std::atomic<uint64_t> instructions_done{0};
  std::atomic<size_t> finished{0};
  std::mutex lock;
  std::condition_variable ready;
};

void format_record(const ScanRecord& record, const Shared& s, Slot* slot) {
  const RunSettings& st = *s.settings;
  switch (st.format) {
    case OutputFormat::kText:
      text_record_parts(&slot->texts, record, st.style, s.match_threads);
      break;
    case OutputFormat::kJson:
      json_record_parts(&slot->texts, record, *s.patterns, st.style, s.match_threads);
      break;
    case OutputFormat::kNdjson:
      json_record_parts(&slot->texts, record, *s.patterns, st.style, s.match_threads);
      slot->texts.back() += '\n';
      break;
  }
  if (record.status == RecordStatus::kFailed)
    slot->diag = "vorl scan: " + record.result.path + ": " + record.error;
  else if (record.status == RecordStatus::kSkipped && !st.quiet)
    slot->diag = "vorl scan: warning: " + record.result.path + ": " + record.error;
}

void work(Shared* s) {
  TargetLimits limits;
  limits.timeout_seconds = s->settings->timeout_seconds;
  limits.max_filesize = s->settings->max_filesize;
  limits.count_only = s->settings->style.count_only;
  limits.match_threads = s->match_threads;
  limits.pictures = s->settings->pictures;
  for (;;) {
    const size_t k = s->next.fetch_add(1);
    if (k >= s->order.size()) return;
    const size_t i = s->order[k];
    limits.last_of_run = k + 1 == s->order.size();
    ScanRecord record = scan_target((*s->targets)[i], *s->patterns, limits, i);
    Slot slot;
    format_record(record, *s, &slot);
    if (s->settings->report != nullptr) slot.full.reset(new ScanRecord(record));
    record.pictures.clear();
    // Freed once the writer has the record: a program's matches can be
    // millions of small blocks.
    std::vector<MatchResult> matches;
    matches.swap(record.result.matches);
    slot.totals = std::move(record);
    s->instructions_done += slot.totals.result.instructions;
    ++s->finished;
    {
      std::lock_guard<std::mutex> hold(s->lock);
      slot.done = true;
      (*s->slots)[i] = std::move(slot);
    }
    s->ready.notify_one();
    std::vector<MatchResult>().swap(matches);
  }
}

void* worker_main(void* arg) {
  work(static_cast<Shared*>(arg));
  return nullptr;
}

// The matchers recurse as deep as a pattern nests: workers get the large
// stack when the system grants it.
bool start_worker(Shared* s, pthread_t* thread) {
  // If the attributes or the large stack are refused, the thread is started again with the default
  // stack. *thread is meaningful only after true.
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) == 0) {
    const bool started = pthread_attr_setstacksize(&attr, kThreadStackBytes) == 0 &&
                         pthread_create(thread, &attr, worker_main, s) == 0;
    pthread_attr_destroy(&attr);
    if (started) return true;
  }
  return pthread_create(thread, nullptr, worker_main, s) == 0;
}

// The carriage return and erase sequence overwrite the previous line in place. 3000000
// instructions in 2 seconds show as 1500000 instructions/s; the test of elapsed avoids a division
// by zero.
void draw_progress(size_t done, size_t total, uint64_t instructions, Clock::time_point start) {
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  char line[160];
  std::snprintf(line, sizeof line, "\r\x1b[K%zu/%zu targets, %.0f instructions/s, %.1f s", done, total,
                elapsed > 0 ? static_cast<double>(instructions) / elapsed : 0.0, elapsed);
  diag_text(line);
}

}  // namespace

bool run_scan(const std::vector<Target>& targets, const PatternSet& patterns, const RunSettings& settings,
              std::FILE* out, ScanSummary* summary) {
  const Clock::time_point start = Clock::now();
  std::vector<Slot> slots(targets.size());
  Shared s;
  s.targets = &targets;
  s.patterns = &patterns;
  s.settings = &settings;
  s.slots = &slots;
  std::vector<uint64_t> sizes(targets.size(), 0);
  for (size_t i = 0; i < targets.size(); ++i) {
    struct stat st;
    if (::stat(targets[i].path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) sizes[i] = static_cast<uint64_t>(st.st_size);
    s.order.push_back(i);
  }
  std::stable_sort(s.order.begin(), s.order.end(), [&](size_t a, size_t b) { return sizes[a] > sizes[b]; });

  std::vector<pthread_t> threads;
  const unsigned wanted = settings.threads == 0 ? 1 : settings.threads;
  // Fewer targets than threads: the spare threads help match each target.
  const size_t workers = std::min<size_t>(wanted, std::max<size_t>(1, targets.size()));
  s.match_threads = std::max(1u, static_cast<unsigned>(wanted / workers));
  for (unsigned t = 0; t < wanted && t < targets.size(); ++t) {
    pthread_t th;
    if (start_worker(&s, &th)) threads.push_back(th);
  }
  // Without any worker the targets are scanned here, in order.
  if (threads.empty() && !targets.empty()) work(&s);

  bool ok = true;
  bool first = true;
  size_t written = 0;
  std::vector<std::string> batch;
  std::string diags;
  std::vector<std::pair<size_t, std::unique_ptr<ScanRecord>>> for_report;
  while (written < targets.size()) {
    {
      std::unique_lock<std::mutex> hold(s.lock);
      s.ready.wait_for(hold, std::chrono::milliseconds(settings.progress ? 200 : 1000),
                       [&] { return slots[written].done; });
      while (written < targets.size() && slots[written].done) {
        Slot& slot = slots[written];
        if (settings.format == OutputFormat::kJson && !first) batch.emplace_back(",\n");
        first = false;
        // Moved, not copied: one program's record can be hundreds of MB.
        for (std::string& t : slot.texts) batch.push_back(std::move(t));
        if (!slot.diag.empty()) {
          diags += slot.diag;
          diags += '\n';
        }
        summary->add(slot.totals);
        if (slot.full != nullptr) for_report.emplace_back(written, std::move(slot.full));
        slot = Slot();
        slot.done = true;
        ++written;
      }
    }
    // Outside the lock: the report may run long (large pictures).
    for (auto& entry : for_report) settings.report->add(*entry.second, entry.first);
    for_report.clear();
    if (!batch.empty()) {
      for (const std::string& text : batch)
        if (std::fwrite(text.data(), 1, text.size(), out) != text.size()) ok = false;
      if (std::fflush(out) != 0) ok = false;
      batch.clear();
    }
    if (!diags.empty()) {
      if (settings.progress) diag_text("\r\x1b[K");
      diags.pop_back();
      diag_line(diags);
      diags.clear();
    }
    if (settings.progress && written < targets.size())
      draw_progress(s.finished.load(), targets.size(), s.instructions_done.load(), start);
  }
  if (settings.progress) diag_text("\r\x1b[K");
  for (pthread_t th : threads) pthread_join(th, nullptr);
  summary->seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return ok;
}
