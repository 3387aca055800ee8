// `vorl show`: pictures of the code around an address and of patterns.
//
//   vorl show [OPTIONS] TARGET ADDRESS   the basic blocks of the function
//                                        holding ADDRESS in a binary or a
//                                        .vorlcfg graph
//   vorl show [OPTIONS] PATTERN.vorlp    the pattern graph itself
//
// Exit status: 0 picture written, 1 failure (unreadable file, no instruction
// at the address, no match holding it, Graphviz failed), 2 bad command line.
#ifndef VORL_VORL_SHOW_COMMAND_H
#define VORL_VORL_SHOW_COMMAND_H

// `argv[0]` is the subcommand's name ("show"); options and operands follow.
// Uses getopt_long, so it resets optind itself. Writes on standard output
// (or the -o file) and standard error only.
int show_command(int argc, char** argv);

#endif
