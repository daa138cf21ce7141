// SPDX-License-Identifier: MIT
// index_cost: a word list's searches through a WordIndex beside the scan of
// the list they replace, on one word a line.
//
//   index_cost names OUT
//       Writes a million names to OUT: Unicode's character names
//       (UnicodeData.txt's second field, less the <...> ones), over and over
//       with 1 to 3 edits each (A-Z, space and hyphen inserted, deleted or
//       put in place of one), from a fixed seed.
//   index_cost memory FILE
//       Builds the index at each bound and prints its seconds and bytes a
//       word.
//   index_cost pairs FILE LIMIT THREADS SAMPLE
//       The pairs within LIMIT: through the index of bound LIMIT (its build
//       included) on THREADS threads, and by the scan, pairs_within and
//       pairs_between with no index, over SAMPLE blocks of 1024 first
//       positions spread evenly over the list (0: all of them), its seconds
//       for the whole list estimated from theirs. Both count the sample's
//       pairs, which must agree.
//   index_cost nearest FILE LIMIT KEYS
//       nearest_words of KEYS keys of each length of 4 to 14 characters,
//       each a word of the list with one letter replaced, through the index
//       of bound LIMIT and by the scan, k = 10, one thread.
//   index_cost lengths FILE KEYS
//       nearest_words at the keys' thresholds, k = 5, of KEYS keys of 4, 7,
//       10, 14 and 20 characters (words of the list with one edit), through
//       the length order alone (LENGTHS_ONLY) and by the scan, one thread.
// Every run checks that the index and the scan agree, and exits 1 if not.
#include <wordmatch/match.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "word_list.h"

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

using bench::List;
using bench::load;

long number(const char* text) {
  char* end = nullptr;
  const long n = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || n < 0) {
    std::fprintf(stderr, "index_cost: %s is not a number\n", text);
    std::exit(2);
  }
  return n;
}

// Runs work(i) for i in 0..count - 1 on threads threads, each taking the next i.
template <class Work>
void on_threads(std::size_t count, unsigned threads, const Work& work) {
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      for (std::size_t i; (i = next.fetch_add(1)) < count;) work(i);
    });
  }
  for (std::thread& t : pool) t.join();
}

int names(const char* out_path) {
  std::ifstream in("/usr/share/unicode/UnicodeData.txt");
  std::vector<std::string> names;
  for (std::string line; std::getline(in, line);) {
    const std::size_t a = line.find(';');
    const std::size_t b = line.find(';', a + 1);
    if (a == std::string::npos || b == std::string::npos || line[a + 1] == '<') continue;
    names.push_back(line.substr(a + 1, b - a - 1));
  }
  if (names.empty()) {
    std::fprintf(stderr, "index_cost: no names in /usr/share/unicode/UnicodeData.txt\n");
    return 1;
  }
  std::mt19937 rng(20261225u);
  const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ -";
  std::uniform_int_distribution<std::size_t> letter(0, letters.size() - 1);
  std::FILE* out = std::fopen(out_path, "wb");
  if (out == nullptr) return 1;
  for (std::size_t i = 0; i < 1000000; ++i) {
    std::string name = names[i % names.size()];
    for (int e = std::uniform_int_distribution<int>(1, 3)(rng); e > 0; --e) {
      const std::size_t at = std::uniform_int_distribution<std::size_t>(0, name.size())(rng);
      const int kind = std::uniform_int_distribution<int>(0, 2)(rng);
      if (kind == 0 || at == name.size()) {
        name.insert(at, 1, letters[letter(rng)]);
      } else if (kind == 1 && name.size() > 1) {
        name.erase(at, 1);
      } else {
        name[at] = letters[letter(rng)];
      }
    }
    std::fprintf(out, "%s\n", name.c_str());
  }
  return std::fclose(out) == 0 ? 0 : 1;
}

int memory(const List& list) {
  std::printf("%zu words\n", list.views.size());
  for (const std::int16_t bound :
       {wordmatch::LENGTHS_ONLY, std::int16_t{0}, std::int16_t{1}, std::int16_t{2}}) {
    const auto start = Clock::now();
    const wordmatch::WordIndex index(list.views.data(), list.views.size(), 0, {}, bound);
    const double seconds = since(start);
    std::printf("bound %2d: built in %.2f s, %.1f bytes a word\n", bound, seconds,
                static_cast<double>(index.memory()) / static_cast<double>(list.views.size()));
  }
  return 0;
}

constexpr std::size_t kBlock = 1024;

// A count of pairs and a sum of what they are, the same in any order.
struct Tally {
  std::atomic<std::size_t> pairs{0};
  std::atomic<std::uint64_t> sum{0};
  void add(const wordmatch::Pair* p, std::size_t n) {
    std::uint64_t s = 0;
    for (std::size_t i = 0; i < n; ++i) {
      s += (p[i].first * 1000003u + p[i].second) * 31u + static_cast<std::uint64_t>(p[i].distance);
    }
    pairs += n;
    sum += s;
  }
};

int pairs(const List& list, std::int16_t limit, unsigned threads, std::size_t sample) {
  const std::size_t count = list.views.size();
  const std::string_view* words = list.views.data();
  const std::size_t blocks = (count + kBlock - 1) / kBlock;
  if (sample == 0 || sample > blocks) sample = blocks;
  // The sample's blocks, spread evenly.
  std::vector<std::size_t> chosen;
  for (std::size_t s = 0; s < sample; ++s) chosen.push_back(s * blocks / sample);

  // Through the index: pieces of 16 blocks as the threads take them.
  const auto start = Clock::now();
  const wordmatch::WordIndex index(words, count, 0, {}, limit);
  const double build = since(start);
  constexpr std::size_t kPiece = 16 * kBlock;
  Tally all;
  on_threads((count + kPiece - 1) / kPiece, threads, [&](std::size_t p) {
    wordmatch::pairs_within(
        index, p * kPiece, std::min(count, (p + 1) * kPiece), limit, {},
        [&](const wordmatch::Pair* found, std::size_t n) { all.add(found, n); });
  });
  const double through = since(start);
  Tally in_sample;
  on_threads(chosen.size(), threads, [&](std::size_t s) {
    const std::size_t b = chosen[s] * kBlock;
    wordmatch::pairs_within(
        index, b, std::min(count, b + kBlock), limit, {},
        [&](const wordmatch::Pair* found, std::size_t n) { in_sample.add(found, n); });
  });

  // By the scan, block by block.
  Tally scanned;
  const auto scan_start = Clock::now();
  on_threads(chosen.size(), threads, [&](std::size_t s) {
    const std::size_t b = chosen[s] * kBlock;
    const std::size_t size = std::min(kBlock, count - b);
    const auto take = [&](const wordmatch::Pair* found, std::size_t n) { scanned.add(found, n); };
    wordmatch::pairs_within(words + b, size, b, limit, {}, take);
    wordmatch::pairs_between(words + b, size, b, words + b + size, count - b - size, b + size,
                             limit, {}, take);
  });
  const double scan =
      since(scan_start) * static_cast<double>(blocks) / static_cast<double>(chosen.size());
  std::printf("%zu words, limit %d, %u threads\n", count, limit, threads);
  std::printf(
      "index: built in %.2f s, %.1f bytes a word; pairs in %.2f s with the build, %zu pairs\n",
      build, static_cast<double>(index.memory()) / static_cast<double>(count), through,
      all.pairs.load());
  std::printf("scan: %.1f s%s over %zu of %zu blocks, %zu pairs there, the index %zu\n", scan,
              chosen.size() < blocks ? " (estimated)" : "", chosen.size(), blocks,
              scanned.pairs.load(), in_sample.pairs.load());
  std::printf("index / scan: %.4f (1/%.0f)\n", through / scan, scan / through);
  const bool same = scanned.pairs == in_sample.pairs && scanned.sum == in_sample.sum;
  if (!same) std::printf("the index and the scan disagree\n");
  return same ? 0 : 1;
}

// A word of the list of length n with one edit (a letter put in place of
// one, or one inserted or deleted, keeping n), for keys.
std::vector<std::string> keys_of(const List& list, std::size_t n, std::size_t how_many,
                                 std::mt19937& rng, bool any_edit) {
  std::vector<std::string_view> fit;
  for (const std::string_view w : list.views) {
    if (w.size() == n) fit.push_back(w);
  }
  std::vector<std::string> keys;
  if (fit.empty()) return keys;
  std::uniform_int_distribution<std::size_t> pick(0, fit.size() - 1);
  std::uniform_int_distribution<int> letter('a', 'z');
  while (keys.size() < how_many) {
    std::string k(fit[pick(rng)]);
    const std::size_t at = std::uniform_int_distribution<std::size_t>(0, k.size() - 1)(rng);
    const int kind = any_edit ? std::uniform_int_distribution<int>(0, 1)(rng) : 0;
    if (kind == 0) {
      k[at] = static_cast<char>(letter(rng));
    } else {
      // A swap of two neighbours keeps the length.
      if (at + 1 < k.size()) std::swap(k[at], k[at + 1]);
    }
    keys.push_back(k);
  }
  return keys;
}

// The seconds a key of each search, and whether they agree.
bool compare(const List& list, const wordmatch::WordIndex& index,
             const std::vector<std::string>& keys, std::int16_t limit, std::size_t k,
             double& indexed, double& scanned) {
  std::vector<wordmatch::Nearest> a(k);
  std::vector<wordmatch::Nearest> b(k);
  bool same = true;
  indexed = 0;
  scanned = 0;
  for (const std::string& key : keys) {
    auto start = Clock::now();
    const std::size_t na = wordmatch::nearest_words(index, key, limit, {}, a.data(), k);
    indexed += since(start);
    start = Clock::now();
    const std::size_t nb = wordmatch::nearest_words(key, limit, list.views.data(),
                                                    list.views.size(), 0, b.data(), 0, k, {});
    scanned += since(start);
    same = same && na == nb;
    for (std::size_t i = 0; same && i < na; ++i) {
      same = a[i].position == b[i].position && a[i].distance == b[i].distance;
    }
  }
  indexed /= static_cast<double>(keys.size());
  scanned /= static_cast<double>(keys.size());
  return same;
}

int nearest(const List& list, std::int16_t limit, std::size_t how_many) {
  auto start = Clock::now();
  const wordmatch::WordIndex index(list.views.data(), list.views.size(), 0, {}, limit);
  std::printf("%zu words, limit %d: index of bound %d built in %.2f s, %.1f bytes a word\n",
              list.views.size(), limit, limit, since(start),
              static_cast<double>(index.memory()) / static_cast<double>(list.views.size()));
  std::mt19937 rng(1412);
  bool same = true;
  double all_indexed = 0;
  double all_scanned = 0;
  for (std::size_t n = 4; n <= 14; ++n) {
    const std::vector<std::string> keys = keys_of(list, n, how_many, rng, false);
    if (keys.empty()) continue;
    double indexed = 0;
    double scanned = 0;
    same = compare(list, index, keys, limit, 10, indexed, scanned) && same;
    all_indexed += indexed;
    all_scanned += scanned;
    std::printf("%2zu letters: index %8.1f us, scan %8.1f us, 1/%.0f\n", n, indexed * 1e6,
                scanned * 1e6, scanned / indexed);
  }
  std::printf("all: index / scan %.4f (1/%.0f)\n", all_indexed / all_scanned,
              all_scanned / all_indexed);
  if (!same) std::printf("the index and the scan disagree\n");
  return same ? 0 : 1;
}

int lengths(const List& list, std::size_t how_many) {
  const auto start = Clock::now();
  const wordmatch::WordIndex index(list.views.data(), list.views.size(), 0, {},
                                   wordmatch::LENGTHS_ONLY);
  std::printf("%zu words: length order built in %.2f s, %.1f bytes a word\n", list.views.size(),
              since(start),
              static_cast<double>(index.memory()) / static_cast<double>(list.views.size()));
  std::mt19937 rng(707);
  bool same = true;
  for (const std::size_t n :
       {std::size_t{4}, std::size_t{7}, std::size_t{10}, std::size_t{14}, std::size_t{20}}) {
    const std::vector<std::string> keys = keys_of(list, n, how_many, rng, true);
    if (keys.empty()) continue;
    double indexed = 0;
    double scanned = 0;
    same = compare(list, index, keys, wordmatch::KEY_THRESHOLD, 5, indexed, scanned) && same;
    // The share of the list that the keys' length test lets through.
    const auto l = static_cast<std::size_t>(wordmatch::search_limit(keys[0], -1));
    std::size_t band = 0;
    for (const std::string_view w : list.views) {
      const std::size_t m = std::min<std::size_t>(w.size(), 40);
      band += m + l >= n && m <= n + l ? 1 : 0;
    }
    std::printf("%2zu characters: length order %8.1f us, scan %8.1f us, %.3f; %.0f%% of the list\n",
                n, indexed * 1e6, scanned * 1e6, indexed / scanned,
                100.0 * static_cast<double>(band) / static_cast<double>(list.views.size()));
  }
  if (!same) std::printf("the index and the scan disagree\n");
  return same ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "names") == 0) return names(argv[2]);
  List list;
  if (argc < 3 || !load(argv[2], list)) {
    std::fprintf(stderr,
                 "usage: index_cost names OUT | memory FILE | pairs FILE LIMIT THREADS SAMPLE |"
                 " nearest FILE LIMIT KEYS | lengths FILE KEYS\n");
    return 2;
  }
  if (std::strcmp(argv[1], "memory") == 0) return memory(list);
  if (std::strcmp(argv[1], "pairs") == 0 && argc == 6) {
    return pairs(list, static_cast<std::int16_t>(number(argv[3])),
                 static_cast<unsigned>(number(argv[4])), static_cast<std::size_t>(number(argv[5])));
  }
  if (std::strcmp(argv[1], "nearest") == 0 && argc == 5) {
    return nearest(list, static_cast<std::int16_t>(number(argv[3])),
                   static_cast<std::size_t>(number(argv[4])));
  }
  if (std::strcmp(argv[1], "lengths") == 0 && argc == 4) {
    return lengths(list, static_cast<std::size_t>(number(argv[3])));
  }
  std::fprintf(stderr, "index_cost: unknown command\n");
  return 2;
}
