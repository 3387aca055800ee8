#include "base/big_stack.h"
#include "driver/command_line.h"
#include "base/memory.h"

int main(int argc, char** argv) {
  install_fatal_new_handler();
  keep_freed_memory();
  // The readers and matchers recurse as deep as their input nests; the main
  // thread's stack is the environment's, so the whole run gets its own.
  return run_with_big_stack([argc, argv] { return run_command_line(argc, argv); });
}
