// `vorl scan`: the search of binaries and graphs for patterns.
#ifndef VORL_VORL_SCAN_COMMAND_H
#define VORL_VORL_SCAN_COMMAND_H

// argv[0] is "scan". Returns the exit status: 0 every target scanned, 1 a
// pattern or a target failed, 2 a bad command line.
int scan_command(int argc, char** argv);

#endif
