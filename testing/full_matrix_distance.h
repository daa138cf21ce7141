// SPDX-License-Identifier: MIT
// full_matrix_distance.h: the textbook Levenshtein distance, the whole
// (ls + 1) x (lt + 1) table, as a model to check the one-row kernel against;
// and, with transpositions, the optimal string alignment distance, in which
// the swap of two adjacent units is one edit too and no unit is edited twice.
#ifndef TESTING_FULL_MATRIX_DISTANCE_H_
#define TESTING_FULL_MATRIX_DISTANCE_H_

#include <string_view>
#include <vector>

namespace testing_support {

template <class Char>
int full_matrix_distance(std::basic_string_view<Char> s, std::basic_string_view<Char> t,
                         bool transpositions = false) {
  const std::size_t rows = s.size() + 1;
  const std::size_t cols = t.size() + 1;
  // Plain indexing, with no call a cell, so that Debug builds of the tests
  // that run it on long words take seconds, not minutes.
  std::vector<int> table(rows * cols);
  int* const d = table.data();
  const Char* const a = s.data();
  const Char* const b = t.data();
  for (std::size_t i = 0; i < rows; ++i) d[i * cols] = static_cast<int>(i);
  for (std::size_t j = 0; j < cols; ++j) d[j] = static_cast<int>(j);
  for (std::size_t i = 1; i < rows; ++i) {
    int* const row = d + i * cols;
    const int* const up = row - cols;
    const int* const two_up = i > 1 ? up - cols : nullptr;
    for (std::size_t j = 1; j < cols; ++j) {
      int v = up[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
      if (up[j] + 1 < v) v = up[j] + 1;
      if (row[j - 1] + 1 < v) v = row[j - 1] + 1;
      if (transpositions && i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1] &&
          two_up[j - 2] + 1 < v) {
        v = two_up[j - 2] + 1;
      }
      row[j] = v;
    }
  }
  return d[rows * cols - 1];
}

inline int full_matrix_distance(std::string_view s, std::string_view t,
                                bool transpositions = false) {
  return full_matrix_distance<char>(s, t, transpositions);
}

}  // namespace testing_support

#endif  // TESTING_FULL_MATRIX_DISTANCE_H_
