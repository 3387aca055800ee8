// What every fuzz target shares: the entry points libFuzzer calls, quieting
// the library's diagnostics, and checks that end the run with a report.
//
// A target is one source file defining LLVMFuzzerInitialize and
// LLVMFuzzerTestOneInput. It is linked either with libFuzzer (the fuzzing
// build) or with replay_main.cpp, which feeds it the files of a corpus; the
// ordinary tests use the second form on the regression inputs.
#ifndef VORL_FUZZ_SUPPORT_H
#define VORL_FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

// Points the C streams stdout and stderr at /dev/null, so that the warnings
// the library writes for bad input cost no terminal time. The descriptors
// stay as they are: libFuzzer keeps writing its statistics to the original
// standard error stream, and sanitizer reports still reach descriptor 2.
// With VORL_FUZZ_VERBOSE set in the environment nothing is quieted.
void quiet_library_output();

// The original standard error, for reports of the targets themselves.
std::FILE* report_stream();

// Reports a broken expectation and aborts, so that libFuzzer saves the input.
[[noreturn]] void fuzz_check_failed(const char* file, int line, const char* expression);

#define FUZZ_CHECK(cond) \
  ((cond) ? static_cast<void>(0) : fuzz_check_failed(__FILE__, __LINE__, #cond))

// A read-only stream over the input (null for an empty one, which fmemopen
// refuses on some C libraries). The caller closes it.
std::FILE* open_input(const uint8_t* data, size_t size);

#endif
