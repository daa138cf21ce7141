// SPDX-License-Identifier: MIT
// ranking_model.h: the list searches worked out the slow way, as models to
// check best_matches and nearest_words against: every passing word, sorted,
// then cut.
#ifndef TESTING_RANKING_MODEL_H_
#define TESTING_RANKING_MODEL_H_

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "full_matrix_distance.h"

namespace testing_support {

struct Hit {
  int index;  // position in the list
  int distance;
};

// The ranking (distance, then list position) of all entries before the first
// empty one that pass the length and distance tests, cut as the capacity rule
// allows: all of them when at most max - 1 pass; else max when a later
// passing entry is closer than the farthest of the first max - 1, and max - 1
// when none is; nothing when max < 2.
inline std::vector<Hit> model_search(std::string_view key, const std::vector<std::string>& list,
                                     int max) {
  const auto clamped = [](std::string_view w) { return w.substr(0, 40); };
  const int n = static_cast<int>(clamped(key).size());
  const int t = (n + 2) / 4 + 1;
  std::vector<Hit> passing;
  for (std::size_t i = 0; i < list.size() && !list[i].empty(); ++i) {
    const int m = static_cast<int>(clamped(list[i]).size());
    if (std::abs(n - m) > t) continue;
    const int d = full_matrix_distance(clamped(key), clamped(list[i]));
    if (d <= t) passing.push_back({static_cast<int>(i), d});
  }
  if (max < 2) return {};
  const auto keep = static_cast<std::size_t>(max - 1);
  std::size_t length = passing.size();
  if (passing.size() > keep) {
    int farthest = 0;
    for (std::size_t k = 0; k < keep; ++k) farthest = std::max(farthest, passing[k].distance);
    const bool closer_later =
        std::any_of(passing.begin() + static_cast<std::ptrdiff_t>(keep), passing.end(),
                    [&](const Hit& h) { return h.distance < farthest; });
    length = closer_later ? keep + 1 : keep;
  }
  std::stable_sort(passing.begin(), passing.end(),
                   [](const Hit& a, const Hit& b) { return a.distance < b.distance; });
  passing.resize(length);
  return passing;
}

// The true k nearest worked out the slow way: every word within the limit
// (limit < 0: the clamped key's threshold; the length test against the same
// limit), sorted by distance and then position, cut to k. Each word and the
// key are clamped to their first cut bytes; SIZE_MAX compares them whole.
inline std::vector<Hit> model_nearest(std::string_view key, const std::vector<std::string>& words,
                                      int limit, std::size_t k, std::size_t cut = 40) {
  const auto clamped = [cut](std::string_view w) { return w.substr(0, cut); };
  const int n = static_cast<int>(clamped(key).size());
  const int l = limit < 0 ? std::min((n + 2) / 4 + 1, 32767) : limit;
  std::vector<Hit> within;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const int m = static_cast<int>(clamped(words[i]).size());
    if (std::abs(n - m) > l) continue;
    const int d = full_matrix_distance(clamped(key), clamped(words[i]));
    if (d <= l) within.push_back({static_cast<int>(i), d});
  }
  std::stable_sort(within.begin(), within.end(),
                   [](const Hit& a, const Hit& b) { return a.distance < b.distance; });
  if (within.size() > k) within.resize(k);
  return within;
}

}  // namespace testing_support

#endif  // TESTING_RANKING_MODEL_H_
