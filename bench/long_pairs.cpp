// SPDX-License-Identifier: MIT
// long_pairs: word_distance on long pairs, whole, in bytes, beside edlib's
// global distance, and with transpositions beside without, on the same pairs.
//
//   long_pairs TEXT ROUNDS PAIR...
//
// PAIR is near:N, the first N bytes of the file TEXT against themselves with
// N / 20 random edits (substitutions, insertions and deletions, seeded), or
// far:N, two independent random strings of N letters a-z. Checks that edlib
// finds the distance word_distance finds, then times each in ROUNDS rounds,
// the three in turn within a round, and prints a line a pair: the pair, the
// median seconds of a call of word_distance, of edlib, and of word_distance
// with transpositions, then the two distances.
#include <edlib.h>
#include <wordmatch/match.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Pair {
  std::string a;
  std::string b;
};

// text's first n bytes, and a copy with n / 20 edits, each at a random place.
Pair near_pair(const std::string& text, std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> letter('a', 'z');
  Pair p{text.substr(0, n), {}};
  p.b = p.a;
  for (std::size_t e = 0; e < n / 20; ++e) {
    const std::size_t at = std::uniform_int_distribution<std::size_t>(0, p.b.size() - 1)(rng);
    switch (std::uniform_int_distribution<int>(0, 2)(rng)) {
      case 0:
        p.b[at] = static_cast<char>(letter(rng));
        break;
      case 1:
        p.b.insert(at, 1, static_cast<char>(letter(rng)));
        break;
      default:
        p.b.erase(at, 1);
        break;
    }
  }
  return p;
}

Pair far_pair(std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> letter('a', 'z');
  Pair p{std::string(n, 'a'), std::string(n, 'a')};
  for (char& c : p.a) c = static_cast<char>(letter(rng));
  for (char& c : p.b) c = static_cast<char>(letter(rng));
  return p;
}

wordmatch::Reading whole_bytes(bool transpositions) {
  wordmatch::Reading reading;
  reading.max_length = wordmatch::WHOLE_WORDS;
  reading.transpositions = transpositions;
  return reading;
}

std::size_t ours(const Pair& p) { return wordmatch::word_distance(p.a, p.b, whole_bytes(false)); }

std::size_t ours_transposing(const Pair& p) {
  return wordmatch::word_distance(p.a, p.b, whole_bytes(true));
}

std::size_t edlib(const Pair& p) {
  const EdlibAlignResult r =
      edlibAlign(p.a.data(), static_cast<int>(p.a.size()), p.b.data(), static_cast<int>(p.b.size()),
                 edlibNewAlignConfig(-1, EDLIB_MODE_NW, EDLIB_TASK_DISTANCE, nullptr, 0));
  const int d = r.editDistance;
  edlibFreeAlignResult(r);
  return static_cast<std::size_t>(d);
}

using Distance = std::size_t (*)(const Pair&);

// The seconds of calls calls of distance on p.
[[gnu::noinline]] double seconds_of(Distance distance, const Pair& p, long calls,
                                    std::size_t& sum) {
  const auto start = std::chrono::steady_clock::now();
  for (long c = 0; c < calls; ++c) sum += distance(p);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: long_pairs TEXT ROUNDS near:N|far:N...\n");
    return 2;
  }
  std::ifstream file(argv[1], std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const long rounds = std::strtol(argv[2], nullptr, 10);
  if (text.empty() || rounds < 1) {
    std::fprintf(stderr, "long_pairs: no text in %s, or ROUNDS not a positive number\n", argv[1]);
    return 2;
  }
  std::size_t sum = 0;
  for (int arg = 3; arg < argc; ++arg) {
    const std::string_view named = argv[arg];
    const bool near = named.substr(0, 5) == "near:";
    const long n = std::strtol(argv[arg] + (near ? 5 : 4), nullptr, 10);
    if ((!near && named.substr(0, 4) != "far:") || n < 1 ||
        (near && static_cast<std::size_t>(n) > text.size())) {
      std::fprintf(stderr, "long_pairs: no pair %s\n", argv[arg]);
      return 2;
    }
    const auto length = static_cast<std::size_t>(n);
    const Pair p = near ? near_pair(text, length, 20261225u + static_cast<std::uint32_t>(n))
                        : far_pair(length, 20261226u + static_cast<std::uint32_t>(n));
    const std::size_t d = ours(p);
    const std::size_t transposing = ours_transposing(p);
    if (edlib(p) != d || transposing > d) {
      std::fprintf(stderr,
                   "long_pairs: %s: word_distance %zu, edlib %zu, with transpositions %zu\n",
                   argv[arg], d, edlib(p), transposing);
      return 1;
    }
    // Calls enough for some 5 ms of the fastest a round; one in a single round.
    long calls = 1;
    if (rounds > 1) {
      std::size_t unused = 0;
      const double once = std::min({seconds_of(ours, p, 1, unused), seconds_of(edlib, p, 1, unused),
                                    seconds_of(ours_transposing, p, 1, unused)});
      calls = std::clamp(static_cast<long>(5e-3 / std::max(once, 1e-9)), 1L, 100000L);
    }
    constexpr Distance kPeers[] = {ours, edlib, ours_transposing};
    std::vector<double> times[3];
    for (long r = 0; r < rounds; ++r) {
      // Each peer first in turn, so that none always follows the same.
      for (int k = 0; k < 3; ++k) {
        const int peer = static_cast<int>((r + k) % 3);
        times[peer].push_back(seconds_of(kPeers[peer], p, calls, sum) / static_cast<double>(calls));
      }
    }
    std::printf("%s %.4g %.4g %.4g %zu %zu\n", argv[arg], median(times[0]), median(times[1]),
                median(times[2]), d, transposing);
  }
  return sum == 0 ? 1 : 0;
}
