// `vorl check` on its own, for the command-line tests: argv[1...] are the
// check command's arguments.
#include "vorl/check_command.h"

int main(int argc, char** argv) {
  argv[0] = const_cast<char*>("check");
  return check_command(argc, argv);
}
