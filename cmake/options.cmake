# SPDX-License-Identifier: MIT
# wordmatch_options: what every target of this tree is built with. Targets
# link it PRIVATE (the library only in its build interface), so none of it
# reaches a consumer. CMAKE_COMPILE_WARNING_AS_ERROR turns the warnings into
# errors. -Wconversion stays on: the 16-bit arithmetic is where a silent
# narrowing would hide, so each narrowing is a visible cast.
add_library(wordmatch_options INTERFACE)
target_compile_options(wordmatch_options INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
  -Wold-style-cast -Wnon-virtual-dtor -Wcast-qual -Wformat=2 -Wundef)

if(WORDMATCH_SANITIZE OR WORDMATCH_FUZZ)
  set(sanitizers -fsanitize=address,undefined -fno-sanitize-recover=all)
  target_compile_options(wordmatch_options INTERFACE ${sanitizers} -fno-omit-frame-pointer)
  target_link_options(wordmatch_options INTERFACE ${sanitizers})
endif()
if(WORDMATCH_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "WORDMATCH_FUZZ needs clang's libFuzzer")
  endif()
  # Coverage for the fuzzer in every object; the fuzz targets link its main.
  target_compile_options(wordmatch_options INTERFACE -fsanitize=fuzzer-no-link)
endif()
