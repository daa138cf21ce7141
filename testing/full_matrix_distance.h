// SPDX-License-Identifier: MIT
// full_matrix_distance.h: the textbook Levenshtein distance, the whole
// (ls + 1) x (lt + 1) table, as a model to check the one-row kernel against;
// and, with transpositions, the optimal string alignment distance, in which
// the swap of two adjacent units is one edit too and no unit is edited twice.
#ifndef TESTING_FULL_MATRIX_DISTANCE_H_
#define TESTING_FULL_MATRIX_DISTANCE_H_

#include <algorithm>
#include <string_view>
#include <vector>

namespace testing_support {

template <class Char>
int full_matrix_distance(std::basic_string_view<Char> s, std::basic_string_view<Char> t,
                         bool transpositions = false) {
  const std::size_t rows = s.size() + 1;
  const std::size_t cols = t.size() + 1;
  std::vector<int> d(rows * cols);
  auto at = [&](std::size_t i, std::size_t j) -> int& { return d[i * cols + j]; };
  for (std::size_t i = 0; i < rows; ++i) at(i, 0) = static_cast<int>(i);
  for (std::size_t j = 0; j < cols; ++j) at(0, j) = static_cast<int>(j);
  for (std::size_t i = 1; i < rows; ++i) {
    for (std::size_t j = 1; j < cols; ++j) {
      const int cost = s[i - 1] == t[j - 1] ? 0 : 1;
      at(i, j) = std::min({at(i - 1, j) + 1, at(i, j - 1) + 1, at(i - 1, j - 1) + cost});
      if (transpositions && i > 1 && j > 1 && s[i - 1] == t[j - 2] && s[i - 2] == t[j - 1]) {
        at(i, j) = std::min(at(i, j), at(i - 2, j - 2) + 1);
      }
    }
  }
  return at(rows - 1, cols - 1);
}

inline int full_matrix_distance(std::string_view s, std::string_view t,
                                bool transpositions = false) {
  return full_matrix_distance<char>(s, t, transpositions);
}

}  // namespace testing_support

#endif  // TESTING_FULL_MATRIX_DISTANCE_H_
