# SPDX-License-Identifier: MIT
# Fails unless each AVX2 kernel's object, among OBJECTS, defines no symbol
# but its own entry points. Any other, such as an inline function's copy,
# could be the one the linker keeps for every caller, and so run AVX2 code on
# a CPU without it.
set(checked 0)
foreach(object IN LISTS OBJECTS)
  if(NOT object MATCHES "(batch|lanes|recode)_avx2")
    continue()
  endif()
  execute_process(COMMAND ${NM} --defined-only --extern-only ${object}
    OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX REPLACE "[^\n]* T _ZN9wordmatch6detail[0-9]+avx2_(chunk_distances|lay_out|key_distances|lane_distances|recode_words)[^\n]*\n" ""
    others "${symbols}")
  # The pointer to the C++ personality routine that an object with unwind
  # tables may define (a sanitizer's build does) is data, the same in every
  # object, and holds no AVX2 code.
  string(REGEX REPLACE "[^\n]* V DW\\.ref\\.__gxx_personality_v0\n" "" others "${others}")
  if(NOT others STREQUAL "")
    message(FATAL_ERROR "${object} defines more than its kernels:\n${others}")
  endif()
  if(symbols STREQUAL "")
    message(FATAL_ERROR "${object} defines no kernels")
  endif()
  math(EXPR checked "${checked} + 1")
endforeach()
if(NOT checked EQUAL 3)
  message(FATAL_ERROR "not all three AVX2 objects among ${OBJECTS}")
endif()
