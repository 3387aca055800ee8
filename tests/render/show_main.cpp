// The show subcommand as a program of its own, for the tests: the vorl
// program's dispatcher is built elsewhere.
#include "base/memory.h"
#include "vorl/show_command.h"

int main(int argc, char** argv) {
  install_fatal_new_handler();
  return show_command(argc, argv);
}
