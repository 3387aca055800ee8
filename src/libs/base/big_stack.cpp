/*
 * Turns std::function bodies into pthread start routines. Each thread gets a pointer to a small
 * record that lives in the caller's frame or in a vector local to it, and the record stays valid
 * because the caller joins the threads it started before it returns. Creation is tried with the
 * large stack first, then with default attributes; if both fail, the body runs on the calling
 * thread.
 */
#include "base/big_stack.h"

#include <pthread.h>

#include <vector>

namespace {

struct Call {
  const std::function<int()>* body;
  int result;
};

void* trampoline(void* arg) {
  Call* call = static_cast<Call*>(arg);
  call->result = (*call->body)();
  return nullptr;
}

}  // namespace

int run_with_big_stack(const std::function<int()>& body) {
  Call call{&body, 0};
  pthread_attr_t attr;
  pthread_t thread;
  bool started = false;
  if (pthread_attr_init(&attr) == 0) {
    if (pthread_attr_setstacksize(&attr, kThreadStackBytes) == 0 &&
        pthread_create(&thread, &attr, trampoline, &call) == 0) {
      started = true;
    }
    // The attributes are read only while the thread is created, so they can go while it still
    // runs.
    pthread_attr_destroy(&attr);
  }
  if (!started && pthread_create(&thread, nullptr, trampoline, &call) == 0) {
    started = true;
  }
  if (!started) return body();
  pthread_join(thread, nullptr);
  return call.result;
}

namespace {

struct Part {
  const std::function<void(unsigned)>* body;
  unsigned index;
};

void* part_trampoline(void* arg) {
  const Part* part = static_cast<const Part*>(arg);
  (*part->body)(part->index);
  return nullptr;
}

bool start_thread(pthread_t* thread, Part* part) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) == 0) {
    const bool started = pthread_attr_setstacksize(&attr, kThreadStackBytes) == 0 &&
                         pthread_create(thread, &attr, part_trampoline, part) == 0;
    pthread_attr_destroy(&attr);
    if (started) return true;
  }
  return pthread_create(thread, nullptr, part_trampoline, part) == 0;
}

}  // namespace

void run_together_with_big_stacks(unsigned count, const std::function<void(unsigned)>& body) {
  if (count == 0) return;
  // Sized once, so the pointers given to running threads stay valid; slot 0 is unused.
  std::vector<Part> parts(count);
  std::vector<pthread_t> threads(count);
  std::vector<char> started(count, 0);
  for (unsigned i = 1; i < count; ++i) {
    parts[i] = Part{&body, i};
    started[i] = start_thread(&threads[i], &parts[i]) ? 1 : 0;
  }
  body(0);
  for (unsigned i = 1; i < count; ++i) {
    if (started[i])
      pthread_join(threads[i], nullptr);
    else
      body(i);
  }
}
