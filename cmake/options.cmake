# SPDX-License-Identifier: MIT
# wordmatch_options: what every target of this tree is built with. Targets
# link it PRIVATE, and the library takes only its compile options, so none of
# it reaches a consumer. CMAKE_COMPILE_WARNING_AS_ERROR turns the warnings into
# errors. -Wconversion stays on: the 16-bit arithmetic is where a silent
# narrowing would hide, so each narrowing is a visible cast.
add_library(wordmatch_options INTERFACE)
target_compile_options(wordmatch_options INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
  -Wold-style-cast -Wnon-virtual-dtor -Wcast-qual -Wformat=2 -Wundef)

# Debug builds check the standard library's preconditions, as some
# distributions' builds always do.
target_compile_definitions(wordmatch_options INTERFACE $<$<CONFIG:Debug>:_GLIBCXX_ASSERTIONS>)

if(WORDMATCH_HARDEN)
  # What dpkg-buildflags gives with DEB_BUILD_MAINT_OPTIONS=hardening=+all;
  # fortified functions need an optimised build.
  target_compile_definitions(wordmatch_options INTERFACE
    $<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
  target_compile_options(wordmatch_options INTERFACE
    -fstack-protector-strong -Wformat -Werror=format-security)
  target_link_options(wordmatch_options INTERFACE LINKER:-z,relro LINKER:-z,now)
  # Beyond Debian's set, where the compiler and target have them.
  include(CheckCXXCompilerFlag)
  foreach(flag -fstack-clash-protection -fcf-protection)
    string(MAKE_C_IDENTIFIER "WORDMATCH_HAS${flag}" has_flag)
    check_cxx_compiler_flag(${flag} ${has_flag})
    if(${has_flag})
      target_compile_options(wordmatch_options INTERFACE ${flag})
    endif()
  endforeach()
  # Position-independent code everywhere, so that the programs link as PIE.
  include(CheckPIESupported)
  check_pie_supported()
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
endif()

if(WORDMATCH_SANITIZE OR WORDMATCH_FUZZ)
  set(sanitizers -fsanitize=address,undefined -fno-sanitize-recover=all)
  target_compile_options(wordmatch_options INTERFACE ${sanitizers} -fno-omit-frame-pointer)
  target_link_options(wordmatch_options INTERFACE ${sanitizers})
endif()
if(WORDMATCH_TSAN)
  target_compile_options(wordmatch_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(wordmatch_options INTERFACE -fsanitize=thread)
endif()
if(WORDMATCH_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "WORDMATCH_FUZZ needs clang's libFuzzer")
  endif()
  # Coverage for the fuzzer in every object; the fuzz targets link its main.
  target_compile_options(wordmatch_options INTERFACE -fsanitize=fuzzer-no-link)
endif()
