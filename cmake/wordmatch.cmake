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

# wordmatch_manual_page(NAME): NAME.1.in beside the code, filled in with the
# project's version, installed gzipped in section 1.
function(wordmatch_manual_page name)
  set(page ${CMAKE_CURRENT_BINARY_DIR}/${name}.1)
  configure_file(${name}.1.in ${page} @ONLY)
  add_custom_command(OUTPUT ${page}.gz
    COMMAND gzip -9nkf ${page}
    DEPENDS ${page}
    COMMENT "Compressing the manual page ${name}.1")
  add_custom_target(${name}_manual_page ALL DEPENDS ${page}.gz)
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()

# wordmatch_program(NAME): a program is its library NAME_core plus main.cpp,
# installed with its manual page.
function(wordmatch_program name)
  add_executable(${name} main.cpp)
  target_link_libraries(${name} PRIVATE ${name}_core wordmatch_options)
  install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  wordmatch_manual_page(${name})
endfunction()

# wordmatch_test(NAME LIBRARIES... [PROGRAM program]): the GoogleTest binary
# NAME from NAME.cpp. With PROGRAM, the test runs that program as a process
# and finds it through the macro PROGRAM_PATH (upper case).
function(wordmatch_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "PROGRAM" "LIBRARIES")
  add_executable(${name} ${name}.cpp)
  target_link_libraries(${name} PRIVATE ${arg_LIBRARIES} GTest::gtest_main wordmatch_options)
  if(arg_PROGRAM)
    string(TOUPPER ${arg_PROGRAM} program)
    target_compile_definitions(${name} PRIVATE ${program}_PATH="$<TARGET_FILE:${arg_PROGRAM}>")
    add_dependencies(${name} ${arg_PROGRAM})
  endif()
  gtest_discover_tests(${name})
endfunction()
