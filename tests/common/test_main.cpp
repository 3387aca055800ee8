// Test entry point: runs every test on a thread with the program's large
// stack, as the program runs its own work, so deep-nesting cases recurse as
// far as they would in production.
#include <gtest/gtest.h>

#include "base/big_stack.h"
#include "base/memory.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  install_fatal_new_handler();
  return run_with_big_stack([] { return RUN_ALL_TESTS(); });
}
