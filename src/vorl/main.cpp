// vorl: the analyst's front end. Each subcommand is one entry of kCommands.
#include <cstring>
#include <string>

#include "base/big_stack.h"
#include "base/diag.h"
#include "base/memory.h"
#include "vorl/check_command.h"
#include "vorl/scan_command.h"
#include "vorl/show_command.h"
#include "vorl/version.h"

namespace {

struct Command {
  const char* name;
  int (*run)(int argc, char** argv);
  const char* summary;
};

// run compares a name in full against these entries and usage lists them in this order, so a new
// subcommand needs its function and one line here.
const Command kCommands[] = {
    {"scan", scan_command, "search binaries and graphs for patterns"},
    {"check", check_command, "check pattern files and their metadata"},
    {"show", show_command, "draw a function around an address, or a pattern"},
};

std::string usage() {
  std::string s = "Usage: vorl COMMAND [OPTIONS]...\n\nCommands:\n";
  for (const Command& c : kCommands) {
    std::string name = c.name;
    // Pads the name to a column of ten, so "scan" gets six spaces; a name of ten characters would
    // touch its summary and a longer one would be cut.
    name.resize(10, ' ');
    s += "  " + name + c.summary + "\n";
  }
  s += "\n'vorl COMMAND --help' describes a command.\n"
       "Exit status: 2 for a bad command line; each command documents the others.\n";
  return s;
}

int run(int argc, char** argv) {
  // A missing command is a bad command line: the usage goes out as a diagnostic with status 2,
  // whereas --help prints it as output with status 0.
  if (argc < 2) {
    diag_text(usage());
    return 2;
  }
  const std::string first = argv[1];
  if (first == "-h" || first == "--help") {
    out_text(usage());
    return 0;
  }
  if (first == "--version") {
    out_text(std::string(kVorlVersion) + "\n");
    return 0;
  }
  // The command sees its own name as argv[0]: `vorl scan a b` arrives with argc 4, and
  // scan_command gets argc 3.
  for (const Command& c : kCommands)
    if (first == c.name) return c.run(argc - 1, argv + 1);
  diag_line("vorl: unknown command '" + first + "'");
  diag_line("Try 'vorl --help' for the commands.");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  install_fatal_new_handler();
  return_large_blocks_when_freed();
  // The readers and matchers recurse as deep as their input nests.
  return run_with_big_stack([argc, argv] { return run(argc, argv); });
}
