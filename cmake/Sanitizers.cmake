# Sanitizer and fuzzing builds (scripts/sanitize, scripts/fuzz), each in its own build
# folder; a normal build sets none of these.
#
#   TOBRINK_SANITIZE  sanitizers for every target, e.g. "address,undefined"
#   TOBRINK_FUZZ      libFuzzer coverage for every target and the fuzz targets of
#                     tests/fuzz/ (clang only)
#
# Every finding stops the program: undefined behaviour is not reported and passed over.

set(TOBRINK_SANITIZE "" CACHE STRING "Sanitizers for every target, e.g. address,undefined")
option(TOBRINK_FUZZ "Build the libFuzzer targets of tests/fuzz (clang only)" OFF)

if(TOBRINK_FUZZ AND NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "TOBRINK_FUZZ needs clang (libFuzzer): configure with CXX=clang++-19")
endif()

if(TOBRINK_SANITIZE)
  add_compile_options(-fsanitize=${TOBRINK_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${TOBRINK_SANITIZE})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND TOBRINK_SANITIZE MATCHES "undefined")
    # The overflow checks of 128-bit products (Money) call __muloti4, which libgcc lacks.
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} --print-libgcc-file-name --rtlib=compiler-rt
                    OUTPUT_VARIABLE TOBRINK_CLANG_BUILTINS OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT EXISTS "${TOBRINK_CLANG_BUILTINS}")
      message(FATAL_ERROR "clang's builtins library is missing (libclang-rt-19-dev): ${TOBRINK_CLANG_BUILTINS}")
    endif()
    link_libraries(${TOBRINK_CLANG_BUILTINS})
  endif()
endif()

# libFuzzer's coverage, for the code a fuzz target runs: the libraries (src/) and the
# targets themselves (tests/fuzz/), not the test program's own sources. Only the fuzz
# targets link libFuzzer's main.
set(TOBRINK_FUZZ_COVERAGE "")
if(TOBRINK_FUZZ)
  set(TOBRINK_FUZZ_COVERAGE -fsanitize=fuzzer-no-link)
endif()
