# SPDX-License-Identifier: MIT
# How this tree builds its libraries, programs, manual pages and tests.

# wordmatch_library(NAME SOURCES...): a static library with its folder as the
# PUBLIC include directory, built with wordmatch_options.
function(wordmatch_library name)
  add_library(${name} STATIC ${ARGN})
  add_library(wordmatch::${name} ALIAS ${name})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_features(${name} PUBLIC cxx_std_20)
  target_link_libraries(${name} PRIVATE wordmatch_options)
endfunction()

# wordmatch_gzip(FILE): FILE.gz, compressed as Debian wants it (-9, with no
# name or time stamp in the header), built with the default target.
function(wordmatch_gzip file)
  get_filename_component(name ${file} NAME)
  add_custom_command(OUTPUT ${file}.gz
    COMMAND gzip -9nkf ${file}
    DEPENDS ${file}
    COMMENT "Compressing ${name}")
  file(RELATIVE_PATH target ${CMAKE_BINARY_DIR} ${file}.gz)
  string(MAKE_C_IDENTIFIER "${target}" target)
  add_custom_target(${target} ALL DEPENDS ${file}.gz)
endfunction()

# wordmatch_manual_page(NAME): NAME.1.in beside the code, filled in with the
# project's version, installed gzipped in section 1.
function(wordmatch_manual_page name)
  set(page ${CMAKE_CURRENT_BINARY_DIR}/${name}.1)
  configure_file(${name}.1.in ${page} @ONLY)
  wordmatch_gzip(${page})
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT programs)
endfunction()

# wordmatch_rfc2822_seconds(TEXT VAR DATE_VAR): sets VAR to the seconds since
# 1970 of the first date in TEXT of the form "22 Dec 2026 12:00:00 +0000", as
# the trailer of a Debian changelog entry has it, and DATE_VAR to its day as
# YYYY-MM-DD.
function(wordmatch_rfc2822_seconds text var date_var)
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  if(NOT text MATCHES
     "([0-9]+) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ([0-9][0-9]):([0-9][0-9]):([0-9][0-9]) ([-+])([0-9][0-9])([0-9][0-9])")
    message(FATAL_ERROR "no date in \"${text}\"")
  endif()
  set(day ${CMAKE_MATCH_1})
  list(FIND months ${CMAKE_MATCH_2} month)
  math(EXPR month "${month} + 1")
  set(year ${CMAKE_MATCH_3})
  string(LENGTH "${day}" digits)
  set(day_padded ${day})
  if(digits EQUAL 1)
    set(day_padded 0${day})
  endif()
  set(month_padded ${month})
  if(month LESS 10)
    set(month_padded 0${month})
  endif()
  set(${date_var} "${year}-${month_padded}-${day_padded}" PARENT_SCOPE)
  # Days from 1970-01-01 to the date, in the proleptic Gregorian calendar,
  # counted in years that start on 1 March so that leap days come last.
  if(month LESS_EQUAL 2)
    math(EXPR year "${year} - 1")
    math(EXPR march_month "${month} + 9")
  else()
    math(EXPR march_month "${month} - 3")
  endif()
  math(EXPR era "${year} / 400")
  math(EXPR year_of_era "${year} - ${era} * 400")
  math(EXPR day_of_year "(153 * ${march_month} + 2) / 5 + ${day} - 1")
  math(EXPR days "${era} * 146097 + ${year_of_era} * 365 + ${year_of_era} / 4 - ${year_of_era} / 100 + ${day_of_year} - 719468")
  math(EXPR offset "(${CMAKE_MATCH_8} * 60 + ${CMAKE_MATCH_9}) * 60")
  math(EXPR seconds "${days} * 86400 + (${CMAKE_MATCH_4} * 60 + ${CMAKE_MATCH_5}) * 60 + ${CMAKE_MATCH_6} ${CMAKE_MATCH_7} (-${offset})")
  set(${var} ${seconds} PARENT_SCOPE)
endfunction()

# wordmatch_program(NAME): a program is its library NAME_core plus main.cpp,
# installed with its manual page.
function(wordmatch_program name)
  add_executable(${name} main.cpp)
  target_link_libraries(${name} PRIVATE ${name}_core wordmatch_options)
  install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)
  wordmatch_manual_page(${name})
endfunction()

# wordmatch_test(NAME LIBRARIES... [PROGRAM program]): the GoogleTest binary
# NAME from NAME.cpp. With PROGRAM, the test runs that program as a process
# and finds it through the macro PROGRAM_PATH (upper case); in a cross build
# it runs it under the build's emulator, which the macro
# WORDMATCH_TEST_EMULATOR gives testing/run_process.h (its words joined by |).
function(wordmatch_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "PROGRAM" "LIBRARIES")
  add_executable(${name} ${name}.cpp)
  target_link_libraries(${name} PRIVATE ${arg_LIBRARIES} GTest::gtest_main wordmatch_options)
  if(arg_PROGRAM)
    string(TOUPPER ${arg_PROGRAM} program)
    target_compile_definitions(${name} PRIVATE ${program}_PATH="$<TARGET_FILE:${arg_PROGRAM}>")
    add_dependencies(${name} ${arg_PROGRAM})
    if(CMAKE_CROSSCOMPILING_EMULATOR)
      list(JOIN CMAKE_CROSSCOMPILING_EMULATOR "|" emulator)
      target_compile_definitions(${name} PRIVATE WORDMATCH_TEST_EMULATOR="${emulator}")
    endif()
  endif()
  gtest_discover_tests(${name})
endfunction()

# A test that program needs no C++ runtime library, in g++'s Release builds,
# those the packages ship: the sanitizers' runtimes bring the library with
# them, so do the checks of Debug builds (_GLIBCXX_ASSERTIONS), and clang
# lists the exception personality routine in every object it compiles.
function(wordmatch_test_no_cxx_runtime program)
  if(CMAKE_READELF AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug"
     AND NOT WORDMATCH_SANITIZE AND NOT WORDMATCH_TSAN)
    add_test(NAME ${program}_needs_no_cxx_runtime
      COMMAND ${CMAKE_COMMAND} -DREADELF=${CMAKE_READELF} -DPROGRAM=$<TARGET_FILE:${program}>
              -P ${PROJECT_SOURCE_DIR}/cmake/no_cxx_runtime.cmake)
  endif()
endfunction()
