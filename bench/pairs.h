// SPDX-License-Identifier: MIT
// pairs.h: the word pairs the benchmarks measure, the same on every run.
#ifndef BENCH_PAIRS_H_
#define BENCH_PAIRS_H_

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

struct Pair {
  std::string s;
  std::string t;
};

struct Shape {
  const char* name;
  int ls;
  int lt;
  int min_edits;  // substitutions into a copy of s; -1: t is drawn on its own
  int max_edits;
};

inline constexpr Shape kShapes[] = {
    {"6x6", 6, 6, 1, 2},
    {"10x10", 10, 10, 1, 2},
    {"40x40", 40, 40, 1, 4},
    {"3x10", 3, 10, -1, -1},
};

inline constexpr std::size_t kPairCount = 64;  // a power of two: cycled with a mask

// kPairCount pairs of capital-letter words of the shape, from a fixed seed.
inline std::vector<Pair> make_pairs(const Shape& shape) {
  std::mt19937 rng(20261222u + static_cast<std::uint32_t>(shape.ls * 41 + shape.lt));
  std::uniform_int_distribution<int> letter('A', 'Z');
  const auto word = [&](int n) {
    std::string w(static_cast<std::size_t>(n), 'A');
    for (char& c : w) c = static_cast<char>(letter(rng));
    return w;
  };
  std::vector<Pair> pairs;
  pairs.reserve(kPairCount);
  for (std::size_t k = 0; k < kPairCount; ++k) {
    Pair p{word(shape.ls), {}};
    if (shape.min_edits < 0) {
      p.t = word(shape.lt);
    } else {
      p.t = p.s;
      std::uniform_int_distribution<int> edits(shape.min_edits, shape.max_edits);
      std::uniform_int_distribution<std::size_t> at(0, p.t.size() - 1);
      for (int e = edits(rng); e > 0; --e) {
        char& c = p.t[at(rng)];
        const char was = c;
        while (c == was) c = static_cast<char>(letter(rng));
      }
    }
    pairs.push_back(std::move(p));
  }
  return pairs;
}

// Pairs of random words of n bytes each, for cost against length.
inline std::vector<Pair> make_length_pairs(int n) {
  return make_pairs(Shape{"length", n, n, -1, -1});
}

}  // namespace bench

#endif  // BENCH_PAIRS_H_
