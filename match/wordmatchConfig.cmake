# SPDX-License-Identifier: MIT
# The wordmatch CMake package: find_package(wordmatch 1.0 CONFIG) gives the
# static library target wordmatch::match, with <wordmatch/match.h>.
include("${CMAKE_CURRENT_LIST_DIR}/wordmatchTargets.cmake")
