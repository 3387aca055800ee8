#include "base/big_stack.h"

#include <pthread.h>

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
    pthread_attr_destroy(&attr);
  }
  if (!started && pthread_create(&thread, nullptr, trampoline, &call) == 0) {
    started = true;
  }
  if (!started) return body();
  pthread_join(thread, nullptr);
  return call.result;
}
