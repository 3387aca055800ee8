// Diagnostic lines.
//
// Every diagnostic is one line on standard error, written and flushed as one
// piece so that lines of concurrent workers never mix inside a line. Standard
// output is flushed first: standard error behaves as if tied to it, and the
// order seen on a terminal follows the order of the calls.
//
// All output of the program goes through C stdio (stdout, stderr); nothing
// uses iostreams, so the two never race for one descriptor.
#ifndef VORL_BASE_DIAG_H
#define VORL_BASE_DIAG_H

#include <cstdint>
#include <string>

// Writes `line` followed by a line feed to standard error.
void diag_line(const std::string& line);

// Writes `text` as it is (no line feed added) to standard error.
void diag_text(const std::string& text);

// Writes `text` as it is to standard output and flushes it.
void out_text(const std::string& text);

// While on, out_text on the calling thread writes to standard error instead:
// for programs whose standard output is a machine-read stream, around library
// code that reports on standard output (the graph reader's edge warning).
void set_output_to_stderr_on_this_thread(bool on);

// While `into` is not null, diag_line and diag_text on the calling thread
// append to *into instead of writing: for a step that may be tried ahead
// and, when it had something to say, undone and done again the plain way.
void hold_diagnostics_on_this_thread(std::string* into);

// How many times the calling thread has called the three functions above:
// a caller that must know whether a step warned (a reader that recovered
// from a malformed file) compares the counts before and after it.
uint64_t messages_written_by_this_thread();

#endif
