# VORL_FUZZ builds the fuzz targets under fuzz/ with libFuzzer. Every
# library is then compiled with coverage instrumentation and with
# AddressSanitizer and UndefinedBehaviorSanitizer (as VORL_SANITIZE=address),
# so this is included before the sanitizer options are applied.
option(VORL_FUZZ "Build the libFuzzer targets under fuzz/ (clang only)" OFF)
if(VORL_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "VORL_FUZZ needs clang's libFuzzer: configure with -DCMAKE_CXX_COMPILER=clang++")
  endif()
  if(VORL_SANITIZE STREQUAL "thread")
    message(FATAL_ERROR "VORL_FUZZ builds with AddressSanitizer; it cannot be combined with VORL_SANITIZE=thread")
  endif()
  set(VORL_SANITIZE address)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
