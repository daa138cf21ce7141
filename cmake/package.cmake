# SPDX-License-Identifier: MIT
# The Debian packages, as CPack DEB components:
#   wordmatch         (programs)     the three programs and their manual pages
#   libwordmatch-dev  (development)  the header, the static library, the CMake
#                                    package and the pkg-config file
#   python3-wordmatch (python)       the Python module, where it is built
# Each carries /usr/share/doc/<package>/copyright and changelog.gz. The
# archives' timestamps come from the changelog's date, so that two builds of
# one commit give the same bytes.

set(components programs development)
set(packages wordmatch libwordmatch-dev)
# python3-wordmatch (python): the Python module, where it is built.
if(TARGET _wordmatch)
  list(APPEND components python)
  list(APPEND packages python3-wordmatch)
endif()

# The copyright file, in Debian's machine-readable format, from LICENSE.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)\n\n(.*)" _ "${license}")
set(WORDMATCH_COPYRIGHT "${CMAKE_MATCH_1}")
string(STRIP "${CMAKE_MATCH_2}" text)
string(REPLACE "\n\n" "\n.\n" text "${text}")
string(REPLACE "\n" "\n " WORDMATCH_LICENSE_TEXT " ${text}")
configure_file(packaging/copyright.in copyright @ONLY)

set(changelog ${CMAKE_CURRENT_BINARY_DIR}/changelog)
configure_file(packaging/changelog.in ${changelog} @ONLY)
wordmatch_gzip(${changelog})

foreach(component package IN ZIP_LISTS components packages)
  string(TOUPPER ${component} part)
  set(CPACK_DEBIAN_${part}_PACKAGE_NAME ${package})
  # Debian's files, in the packages only: an install from source does not
  # take them.
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/copyright ${changelog}.gz
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component}
    EXCLUDE_FROM_ALL)
endforeach()

# SOURCE_DATE_EPOCH: the date of the changelog's latest entry, in seconds.
configure_file(packaging/cpack_config.cmake.in cpack_config.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_BINARY_DIR}/cpack_config.cmake)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME wordmatch)
set(CPACK_PACKAGE_VENDOR "wordmatch")
set(CPACK_PACKAGE_CONTACT "${WORDMATCH_MAINTAINER}")
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${components})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# A cross build's packages are for its target, not for the build machine.
if(CMAKE_CROSSCOMPILING)
  execute_process(COMMAND dpkg-architecture -t ${CMAKE_LIBRARY_ARCHITECTURE} -qDEB_HOST_ARCH
    OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_QUIET COMMAND_ERROR_IS_FATAL ANY)
endif()
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SECTION utils)
string(JOIN "\n" CPACK_DEBIAN_PROGRAMS_DESCRIPTION
  "tell how alike words are by their Levenshtein distance"
  "wordfind prints the words of a word list nearest to a key, or to every key"
  "of a file, ranked by distance, reading lists of any size on every core;"
  "with -w it searches the words of any text, and with -k one field of each"
  "line, printing the whole line. It reads UTF-8 characters in a UTF-8"
  "locale, folds case with -i, and prints file names and line numbers as grep"
  "does. wordgap compares two words and prints whether they are alike, with"
  "their edit distance and the match threshold of the first word. namescan"
  "prints a report over its built-in list of names: for each name, the"
  "closest other names within its threshold. Distances count insertions,"
  "deletions and substitutions: of bytes over at most 40 of each word in"
  "wordgap and namescan, of characters or bytes over whole words in wordfind.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
string(JOIN "\n" CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
  "Levenshtein word matching for C++ (static library)"
  "wordmatch computes the Levenshtein distance of two words, over their first"
  "40 bytes or whole, in bytes or in UTF-8 characters, with case folded or"
  "not; tells whether two words are alike within a threshold that grows with"
  "the length of the first; and finds the nearest words of a list to one key"
  "or to many at once, 16 or 32 words at a time in vector registers, on their"
  "first N units or whole. It keeps no state, and allocates only for keys"
  "past 256 units."
  ""
  "This package holds the header <wordmatch/match.h>, the static library, the"
  "CMake package (find_package(wordmatch), target wordmatch::match) and the"
  "pkg-config file wordmatch.pc.")

if(TARGET _wordmatch)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
  # The module is built for one Python version, as Debian's own are.
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "${WORDMATCH_PYTHON_DEPENDS}")
  # wordmatch.dask, for a Dask cluster, imports only where Dask is.
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SUGGESTS "python3-distributed")
  string(JOIN "\n" CPACK_DEBIAN_PYTHON_DESCRIPTION
    "Levenshtein word matching for Python 3"
    "The module wordmatch finds the words of a list nearest to a key by"
    "Levenshtein distance, str measured in characters and bytes in bytes, with"
    "case folded or not, on all cores without the GIL; a WordList pickles, so"
    "that the same search runs on the workers of a Dask cluster, where"
    "wordmatch.dask spreads the keys and splits a large list into shards.")
endif()

include(CPack)
