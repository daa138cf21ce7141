// SPDX-License-Identifier: MIT
// Every kind of search on a thread of a small stack: bytes, characters,
// folded, cut, whole, long keys, many keys, nearest_each, the pairs of a
// list and the plain distance give there what they give on an ordinary thread, and take no
// more of the stack than the header says.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wordmatch/match.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "test_words.h"

namespace {

using wordmatch::Nearest;
using wordmatch::Reading;

#if defined(__SANITIZE_ADDRESS__)
[[maybe_unused]] constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
[[maybe_unused]] constexpr bool kSanitized = true;
#else
[[maybe_unused]] constexpr bool kSanitized = false;
#endif
#else
[[maybe_unused]] constexpr bool kSanitized = false;
#endif

// The stack the searches must run on: 64 KiB, or the least a thread may
// have where that is more (128 KiB on AArch64).
std::size_t small_stack() {
  return std::max<std::size_t>(static_cast<std::size_t>(PTHREAD_STACK_MIN), std::size_t{64} * 1024);
}

constexpr unsigned char kPaint = 0xA5;

// Runs work on a thread whose stack is size bytes of painted memory above
// a guard page, so that running past it faults; returns how many bytes at
// the top of the stack were written (the thread's own start, and the
// C library's room for it, included).
std::size_t run_on_stack(std::size_t size, const std::function<void()>& work) {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  size = (size + page - 1) / page * page;
  void* const map =
      mmap(nullptr, size + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (map == MAP_FAILED) {
    ADD_FAILURE() << "mmap: " << std::strerror(errno);
    return 0;
  }
  auto* const base = static_cast<unsigned char*>(map);
  mprotect(base, page, PROT_NONE);
  unsigned char* const stack = base + page;
  std::memset(stack, kPaint, size);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  EXPECT_EQ(pthread_attr_setstack(&attr, stack, size), 0);
  pthread_t thread;
  const int made = pthread_create(
      &thread, &attr,
      [](void* w) -> void* {
        (*static_cast<const std::function<void()>*>(w))();
        return nullptr;
      },
      const_cast<void*>(static_cast<const void*>(&work)));
  EXPECT_EQ(made, 0) << std::strerror(made);
  if (made == 0) pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  std::size_t untouched = 0;
  while (untouched < size && stack[untouched] == kPaint) ++untouched;
  munmap(map, size + page);
  return size - untouched;
}

// A key of more than 256 units.
std::string longer_key() {
  std::string key;
  while (key.size() < 700)
    key +=
        "\xd0\xb4"
        "a"
        "\xce\xa3";
  return key;
}

// A list of about three chunks: ASCII in both cases, Cyrillic and Greek,
// words over 40 units and a few over 256, so that every path of the search
// has words to take.
std::vector<std::string> mixed_words(std::mt19937& rng) {
  const std::vector<std::string> pool = {"a",        "b",        "c",        "D",
                                         "E",        "\xd0\xb4", "\xd0\x94", "\xd1\x8f",
                                         "\xce\xb1", "\xce\x91", "\xce\xa3", "\xcf\x82"};
  std::vector<std::string> words;
  std::uniform_int_distribution<int> unit(0, static_cast<int>(pool.size()) - 1);
  std::uniform_int_distribution<int> length(1, 12);
  for (int i = 0; i < 3000; ++i) {
    int n = length(rng);
    if (i % 50 == 7) n = 45 + i % 30;
    if (i % 700 == 11) n = 300;
    std::string w;
    for (int j = 0; j < n; ++j) w += pool[static_cast<std::size_t>(unit(rng))];
    words.push_back(w);
  }
  // Many words alike, so that a part of the list has more hits than the
  // sink's room in the frame holds.
  for (int i = 0; i < 600; ++i) words[1100 + static_cast<std::size_t>(i)] = "abc";
  // Long words near the long keys below.
  words[2000] = std::string(30, 'a') + std::string(20, 'b');
  words[2500] = longer_key().substr(0, 690) + "xyz";
  return words;
}

struct Case {
  const char* name;
  std::function<std::vector<std::size_t>()> search;
};

// The results as one row of numbers: positions and distances.
void add(std::vector<std::size_t>& out, const Nearest* hits, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    out.push_back(hits[i].position);
    out.push_back(static_cast<std::size_t>(hits[i].distance));
  }
}

TEST(SmallStack, EverySearchGivesWhatItGivesOnAnOrdinaryThread) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "ThreadSanitizer's runtime needs far more stack for a thread than 64 KiB";
#endif
  std::mt19937 rng(6421);
  const std::vector<std::string> words = mixed_words(rng);
  const testing_support::ExactList list(words);
  const std::string_view* const views = list.views.data();
  const std::size_t count = words.size();
  const std::string long_key = words[7] + "a";  // over 40 units
  const std::string longer_key = ::longer_key();

  const auto nearest = [&](const std::string& key, std::int16_t limit, Reading reading) {
    return [=]() {
      std::vector<Nearest> result(50);
      const std::size_t n = wordmatch::nearest_words(key, limit, views, count, 0, result.data(), 0,
                                                     result.size(), reading);
      std::vector<std::size_t> out;
      add(out, result.data(), n);
      return out;
    };
  };
  const auto each = [&](const std::string& key, std::int16_t limit, Reading reading) {
    return [=]() {
      std::vector<std::size_t> out;
      wordmatch::nearest_each(
          key, limit, views, count, 0, reading,
          [&](const Nearest* hits, std::size_t n, std::int16_t&) { add(out, hits, n); });
      return out;
    };
  };
  const auto many = [&](const std::vector<std::string>& keys, Reading reading) {
    return [=]() {
      std::vector<std::string_view> texts(keys.begin(), keys.end());
      std::vector<std::int16_t> limits;
      limits.reserve(texts.size());
      for (const std::string_view key : texts) {
        limits.push_back(wordmatch::search_limit(key, wordmatch::KEY_THRESHOLD, reading));
      }
      std::vector<std::size_t> out;
      wordmatch::nearest_each_many(
          texts.data(), texts.size(), limits.data(), views, count, 0, reading,
          [&](std::size_t key, const Nearest* hits, std::size_t n, std::int16_t&) {
            out.push_back(key);
            add(out, hits, n);
          });
      return out;
    };
  };
  const auto pairs = [&](std::int16_t limit, Reading reading, std::size_t split) {
    return [=]() {
      std::vector<std::size_t> out;
      const auto take = [&out](const wordmatch::Pair* p, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
          out.insert(out.end(), {p[i].first, p[i].second, static_cast<std::size_t>(p[i].distance)});
        }
      };
      if (split == 0) {
        wordmatch::pairs_within(views, count, 0, limit, reading, take);
      } else {
        wordmatch::pairs_between(views, split, 0, views + split, count - split, split, limit,
                                 reading, take);
      }
      return out;
    };
  };
  const auto distances = [&](Reading reading) {
    return [=]() {
      std::vector<std::size_t> out;
      for (std::size_t i = 0; i < 3000; i += 7) {
        out.push_back(wordmatch::word_distance(words[i], words[(i + 50) % 3000], reading));
      }
      out.push_back(wordmatch::word_distance(longer_key, words[11], reading));
      return out;
    };
  };

  Reading characters;
  characters.characters = true;
  Reading folded;
  folded.fold_case = true;
  Reading both = characters;
  both.fold_case = true;
  Reading cut = characters;
  cut.max_length = 6;
  Reading whole;
  whole.max_length = wordmatch::WHOLE_WORDS;
  Reading whole_characters = both;
  whole_characters.max_length = wordmatch::WHOLE_WORDS;
  const std::vector<std::string> keys = {"abc", std::string("\xd0\xb4") + "ab", "DEa",
                                         "\xce\xa3\xce\xb1", "abcabc"};

  // Indexes of the list, and of its back from 1500, and the searches
  // through them.
  const wordmatch::WordIndex by_length(views, count, 0, whole_characters, wordmatch::LENGTHS_ONLY);
  const wordmatch::WordIndex by_deletions(views, count, 0, both, 2);
  const wordmatch::WordIndex back(views + 1500, count - 1500, 1500, {}, 1);
  const auto indexed = [&](const wordmatch::WordIndex& index, const std::string& key,
                           std::int16_t limit, Reading reading) {
    return [=, &index]() {
      std::vector<Nearest> result(50);
      std::vector<std::size_t> out;
      add(out, result.data(),
          wordmatch::nearest_words(index, key, limit, reading, result.data(), result.size()));
      wordmatch::nearest_each(
          index, key, limit, reading,
          [](void* c, const Nearest* hits, std::size_t n, std::int16_t&) {
            add(*static_cast<std::vector<std::size_t>*>(c), hits, n);
          },
          &out);
      return out;
    };
  };
  const auto index_pairs = [&](const wordmatch::WordIndex& index, std::int16_t limit,
                               Reading reading) {
    return [=, &index]() {
      std::vector<std::size_t> out;
      const auto take = [](void* c, const wordmatch::Pair* p, std::size_t n) {
        auto& o = *static_cast<std::vector<std::size_t>*>(c);
        for (std::size_t i = 0; i < n; ++i) {
          o.insert(o.end(), {p[i].first, p[i].second, static_cast<std::size_t>(p[i].distance)});
        }
      };
      if (index.first() == 0) {
        wordmatch::pairs_within(index, 0, index.size(), limit, reading, take, &out);
      } else {
        wordmatch::pairs_between(views, index.first(), 0, index, limit, reading, take, &out);
      }
      return out;
    };
  };
  const auto build = [&](Reading reading, std::int16_t bound) {
    return [=]() {
      const wordmatch::WordIndex index(views, count, 0, reading, bound);
      return std::vector<std::size_t>{index.size(), index.memory()};
    };
  };

  const Case cases[] = {
      {"bytes", nearest("abcD", wordmatch::KEY_THRESHOLD, {})},
      {"bytes, each, many hits", each("abc", 2, {})},
      {"characters", nearest("\xd0\xb4\xd1\x8f"
                             "ab",
                             wordmatch::KEY_THRESHOLD, characters)},
      {"characters, ASCII key", each("abca", 3, characters)},
      {"folded bytes", nearest("ABCd", wordmatch::KEY_THRESHOLD, folded)},
      {"folded characters", each("\xd0\x94"
                                 "ABC",
                                 3, both)},
      {"cut", nearest("\xce\xa3\xce\xb1"
                      "abcde",
                      2, cut)},
      {"whole bytes", each(std::string(30, 'a') + "bbbbb", 20, whole)},
      {"long key, bytes", each(long_key, wordmatch::KEY_THRESHOLD, whole)},
      {"long key, characters", each(long_key, wordmatch::KEY_THRESHOLD, whole_characters)},
      {"key over 256 units", nearest(longer_key, 200, whole_characters)},
      {"two keys", many({keys[0], keys[1]}, both)},
      {"many keys laid out", many(keys, both)},
      {"many keys, bytes", many(keys, {})},
      {"many keys, long ones", many({keys[0], long_key, longer_key, keys[2]}, whole_characters)},
      {"pairs", pairs(wordmatch::KEY_THRESHOLD, whole_characters, 0)},
      {"pairs, bytes", pairs(2, {}, 0)},
      {"pairs between", pairs(wordmatch::KEY_THRESHOLD, both, 1500)},
      {"distances", distances(whole_characters)},
      {"index built", build(both, 2)},
      {"index by length", indexed(by_length, long_key, wordmatch::KEY_THRESHOLD, whole_characters)},
      {"index by deletions", indexed(by_deletions, "abcD", 2, both)},
      {"index, unfolded key", indexed(by_deletions,
                                      "\xd0\x94"
                                      "ab",
                                      1, characters)},
      {"index pairs", index_pairs(by_deletions, 2, both)},
      {"index pairs between", index_pairs(back, 1, {})},
  };
  const std::size_t stack = small_stack();
  // What the thread takes before any search: its start and its C library's
  // room, at the top of its stack.
  const std::size_t start = run_on_stack(stack, [] {});
  std::printf("%-24s %6zu bytes of stack\n", "a thread that does nothing", start);
  std::size_t deepest = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::size_t> want = c.search();
    std::vector<std::size_t> got;
    const std::size_t used = run_on_stack(stack, [&] { got = c.search(); });
    EXPECT_EQ(got, want);
    EXPECT_FALSE(want.empty());
    deepest = std::max(deepest, used);
    std::printf("%-24s %6zu bytes of stack\n", c.name, used);
  }
  // What the header promises holds for the frames of an optimised build;
  // those of a debug or sanitized build are larger.
#if defined(__OPTIMIZE__)
  if (!kSanitized) {
    EXPECT_LE(deepest - start, 32u * 1024);
  }
#endif
}

}  // namespace
