#include "vorl/scan_run.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "base/big_stack.h"
#include "base/diag.h"
#include "base/format_number.h"
#include "vorl/scan_target.h"

namespace {

using Clock = std::chrono::steady_clock;

// What the writer needs of a finished target.
struct Slot {
  bool done = false;
  std::string text;  // the formatted record
  std::string diag;  // the line for standard error, or empty
  ScanRecord totals; // result without matches, for the summary
};

struct Shared {
  const std::vector<Target>* targets;
  const PatternSet* patterns;
  const RunSettings* settings;
  std::vector<Slot>* slots;
  unsigned match_threads = 1;
  std::atomic<size_t> next{0};
  std::atomic<uint64_t> instructions_done{0};
  std::mutex lock;
  std::condition_variable ready;
};

void format_record(const ScanRecord& record, const Shared& s, Slot* slot) {
  const RunSettings& st = *s.settings;
  switch (st.format) {
    case OutputFormat::kText:
      append_text_record(slot->text, record, st.style);
      break;
    case OutputFormat::kJson:
      append_json_record(slot->text, record, *s.patterns, st.style);
      break;
    case OutputFormat::kNdjson:
      append_json_record(slot->text, record, *s.patterns, st.style);
      slot->text += '\n';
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
  for (;;) {
    const size_t i = s->next.fetch_add(1);
    if (i >= s->targets->size()) return;
    ScanRecord record = scan_target((*s->targets)[i], *s->patterns, limits);
    Slot slot;
    format_record(record, *s, &slot);
    record.result.matches.clear();
    record.result.matches.shrink_to_fit();
    slot.totals = std::move(record);
    s->instructions_done += slot.totals.result.instructions;
    {
      std::lock_guard<std::mutex> hold(s->lock);
      slot.done = true;
      (*s->slots)[i] = std::move(slot);
    }
    s->ready.notify_one();
  }
}

void* worker_main(void* arg) {
  work(static_cast<Shared*>(arg));
  return nullptr;
}

// The matchers recurse as deep as a pattern nests: workers get the large
// stack when the system grants it.
bool start_worker(Shared* s, pthread_t* thread) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) == 0) {
    const bool started = pthread_attr_setstacksize(&attr, kThreadStackBytes) == 0 &&
                         pthread_create(thread, &attr, worker_main, s) == 0;
    pthread_attr_destroy(&attr);
    if (started) return true;
  }
  return pthread_create(thread, nullptr, worker_main, s) == 0;
}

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
  std::string batch, diags;
  while (written < targets.size()) {
    {
      std::unique_lock<std::mutex> hold(s.lock);
      s.ready.wait_for(hold, std::chrono::milliseconds(settings.progress ? 200 : 1000),
                       [&] { return slots[written].done; });
      while (written < targets.size() && slots[written].done) {
        Slot& slot = slots[written];
        if (settings.format == OutputFormat::kJson && !first) batch += ",\n";
        first = false;
        batch += slot.text;
        if (!slot.diag.empty()) {
          diags += slot.diag;
          diags += '\n';
        }
        summary->add(slot.totals);
        slot = Slot();
        slot.done = true;
        ++written;
      }
    }
    if (!batch.empty()) {
      if (std::fwrite(batch.data(), 1, batch.size(), out) != batch.size() || std::fflush(out) != 0) ok = false;
      batch.clear();
    }
    if (settings.progress) diag_text("\r\x1b[K");
    if (!diags.empty()) {
      diags.pop_back();
      diag_line(diags);
      diags.clear();
    }
    if (settings.progress && written < targets.size())
      draw_progress(written, targets.size(), s.instructions_done.load(), start);
  }
  for (pthread_t th : threads) pthread_join(th, nullptr);
  summary->seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return ok;
}
