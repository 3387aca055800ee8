// `vorl check PATTERNS...`: the pattern checker's command line.
#ifndef VORL_VORL_CHECK_COMMAND_H
#define VORL_VORL_CHECK_COMMAND_H

// argv[0] is "check". Writes the diagnostics on standard output and returns
// the exit status: 0 when no pattern has an error (and, with --strict, no
// warning), 1 otherwise, 2 for a bad command line.
int check_command(int argc, char** argv);

#endif
