// Running code on a thread with a very large stack.
//
// The parsers and matchers recurse as deep as their input nests, so every
// thread of the program runs with a 1,000,000,000-byte stack reservation. The
// pages are only reserved, not committed, until they are touched.
#ifndef VORL_BASE_BIG_STACK_H
#define VORL_BASE_BIG_STACK_H

#include <cstddef>
#include <functional>

constexpr std::size_t kThreadStackBytes = 1000000000;

// Runs `body` on a new thread with a kThreadStackBytes stack and returns its
// result. Falls back to the platform's default stack size when the system
// refuses so large a reservation (e.g. under a tight ulimit -v).
int run_with_big_stack(const std::function<int()>& body);

// Runs body(0) .. body(count - 1) at the same time, each on a thread of its
// own with the large stack (or the default one when it is refused), body(0)
// on the calling thread, and returns when all have returned. A body whose
// thread cannot be started at all runs on the calling thread afterwards, so
// bodies that share out work through a common counter still finish it.
void run_together_with_big_stacks(unsigned count, const std::function<void(unsigned)>& body);

#endif
