// SPDX-License-Identifier: MIT
// The list searches on lists long enough to cross every chunk and length
// bucket of the batch kernel: the chunk kernels themselves, nearest_words fed
// whole and in pieces, and best_matches, each against a slow model.
#include <gtest/gtest.h>
#include <wordmatch/match.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "full_matrix_distance.h"
#include "kernel.h"
#include "ranking_model.h"
#include "rounds.h"
#include "test_words.h"

namespace {

using testing_support::all_bytes;
using testing_support::Hit;
using testing_support::random_word;
using testing_support::show;
using wordmatch::Nearest;

// Words whose lengths cluster around the key's, so that length buckets fill,
// with now and then one of any length up to 45, beyond the 40-byte clamp.
std::vector<std::string> random_words(std::mt19937& rng, const std::string& alphabet,
                                      std::size_t count, int around) {
  std::uniform_int_distribution<int> percent(0, 99);
  std::uniform_int_distribution<int> spread(-3, 3);
  std::vector<std::string> words;
  words.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    // One draw in about seven (percent below 15) takes any length from 0 to 45. The others stay
    // within 3 of around, so a key of 10 gets words of 7 to 13 units. The clamp matters near 0:
    // around 1 with a spread of -3 would ask for a length of -2.
    const int m = percent(rng) < 15 ? std::uniform_int_distribution<int>(0, 45)(rng)
                                    : std::clamp(around + spread(rng), 0, 45);
    words.push_back(random_word(rng, alphabet, m, m));
  }
  return words;
}

// Goes into SCOPED_TRACE, so a failure names its case. The tests seed their generator once, before
// the first round, so a failing round is reached again only by running the rounds before it too. A
// test whose call has no k or no limit passes 0 or -1 in its place.
std::string describe(std::uint32_t seed, int round, const std::string& key, int limit,
                     std::size_t k, std::size_t size) {
  return "seed " + std::to_string(seed) + " round " + std::to_string(round) + " key " + show(key) +
         " limit " + std::to_string(limit) + " k " + std::to_string(k) + " words " +
         std::to_string(size);
}

// ---------------------------------------------------------------- the chunk kernels

struct ChunkKernel {
  // Becomes the last part of the test's name, so it has to be unique in the table and hold only
  // letters, digits and underscores, as GoogleTest demands.
  const char* name;
  // Takes key, key length, limit, word pointers and word count, and fills a distance a word and a
  // hit bit a word. It returns how many words come before the first empty one, or the whole count
  // when none is empty.
  int (*nul_ended)(const char*, int, int, const char* const*, int, std::uint8_t*, std::uint64_t*,
                   bool);
  // The same for words given by pointer and length. An empty word is a word like the others here,
  // so the return value is the full count.
  int (*sized)(const char*, int, int, const std::string_view*, int, std::uint8_t*, std::uint64_t*,
               bool);
  bool (*runs_here)() = nullptr;  // whether this CPU can run it, when that depends
};

// Each row names the same function twice. The kernels are overloaded, and the type of the member
// being set picks the overload, so the two mentions give two different addresses. Rows that leave
// runs_here null are run on any CPU the build runs on.
const ChunkKernel kChunkKernels[] = {
    {"scalar", &wordmatch::detail::scalar_chunk_distances,
     &wordmatch::detail::scalar_chunk_distances},
#if WORDMATCH_BATCH
    {"batch", &wordmatch::detail::batch_chunk_distances, &wordmatch::detail::batch_chunk_distances},
#endif
#if WORDMATCH_AVX2
    {"avx2", &wordmatch::detail::avx2_chunk_distances, &wordmatch::detail::avx2_chunk_distances,
     &wordmatch::detail::cpu_has_avx2},
#endif
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter. Without it, a
// failure would show the struct's raw bytes in place of the kernel's name.
void PrintTo(const ChunkKernel& kernel, std::ostream* os) { *os << kernel.name; }

class ChunkKernelTest : public ::testing::TestWithParam<ChunkKernel> {
 protected:
  void SetUp() override {
    // The null test has to come first, as most rows have no check to call. A skip in SetUp keeps
    // the test body from running, so a kernel whose instructions the CPU lacks is never entered.
    if (GetParam().runs_here != nullptr && !GetParam().runs_here()) {
      GTEST_SKIP() << "this CPU cannot run the " << GetParam().name << " kernel";
    }
  }
};

INSTANTIATE_TEST_SUITE_P(ChunkKernels, ChunkKernelTest, ::testing::ValuesIn(kChunkKernels),
                         [](const ::testing::TestParamInfo<ChunkKernel>& k) {
                           return std::string(k.param.name);
                         });

#if WORDMATCH_AVX2
// The list searches take the AVX2 kernels where the CPU has AVX2, unless the
// environment asks for SSE2; a test run may also say which it must be.
TEST(KernelChoice, FollowsTheCpuAndTheEnvironment) {
  const char* asked = std::getenv("WORDMATCH_VECTORS");
  // The null test guards the string_view, which may not be built from a null pointer. Only the
  // exact text sse2 counts: with any other value the choice is still expected to follow the CPU.
  const bool sse2_asked = asked != nullptr && std::string_view(asked) == "sse2";
  const bool avx2 = wordmatch::detail::avx2_chosen();
  EXPECT_EQ(avx2, wordmatch::detail::cpu_has_avx2() && !sse2_asked);
  EXPECT_STREQ(wordmatch::search_kernels(), avx2 ? "avx2" : "sse2");
  if (const char* expected = std::getenv("WORDMATCH_TEST_EXPECT_VECTORS")) {
    // The std::string on one side makes this a comparison of text. Two plain char pointers under
    // EXPECT_EQ would be compared by address.
    EXPECT_EQ(avx2 ? "avx2" : "sse2", std::string(expected));
  }
}
#endif

// No distance is negative, so -1 cannot be mistaken for a hit, not even for an exact match at 0.
constexpr int kMiss = -1;

// What the chunk kernels owe word w: its full-matrix distance over the
// clamped lengths when it passes the length test and is within the limit,
// else kMiss.
int expected_hit(const std::string& key, const std::string& w, int limit) {
  const std::string_view k = std::string_view(key).substr(0, 40);
  const std::string_view v = std::string_view(w).substr(0, 40);
  // Both sizes are made signed before the subtraction, which would otherwise wrap when the word is
  // the longer. With a key of 6, a word of 9 and a limit of 2, gap is -3, and -gap > limit makes
  // it a miss.
  const int gap = static_cast<int>(k.size()) - static_cast<int>(v.size());
  if (gap > limit || -gap > limit) return kMiss;
  const int d = testing_support::full_matrix_distance(k, v);
  return d <= limit ? d : kMiss;
}

// The kernel's answer for word i: its distance when its bit is set.
int reported(const std::vector<std::uint8_t>& distances, const std::uint64_t* hits, std::size_t i) {
  // Word 70 is bit 6 of hits[1]. The shift binds tighter than the &, so the bit is brought down
  // first and then masked. A distance whose bit is clear is not looked at, so a kernel may leave
  // anything in that slot.
  return (hits[i / 64] >> (i % 64) & 1) != 0 ? distances[i] : kMiss;
}

TEST_P(ChunkKernelTest, AgreesWithFullMatrixOnRandomChunks) {
  const std::uint32_t seed = 1313;
  std::mt19937 rng(seed);
  const std::string alphabets[] = {all_bytes(), "ab"};
  for (int round = 0; round < testing_support::rounds(400); ++round) {
    const std::string& alphabet = alphabets[round % 2];
    const std::string key = random_word(rng, alphabet, 45);
    // Keys run up to 45 bytes but the kernels are told of at most 40, the same cut that
    // expected_hit makes on its side.
    const int n = std::min(static_cast<int>(key.size()), 40);
    // Every fifth round draws limits up to 40, where even an empty word can be a hit for the
    // longest key. The other rounds stay at 11 or below, so that the length test has words to turn
    // away.
    const int limit = std::uniform_int_distribution<int>(0, round % 5 == 0 ? 40 : 11)(rng);
    // Now and then a whole chunk, so that the buckets of every length fill.
    const auto count = std::uniform_int_distribution<std::size_t>(
        0, round % 8 == 0 ? wordmatch::detail::CHUNK_WORDS : 256)(rng);
    std::vector<std::string> words = random_words(rng, alphabet, count, n);
    SCOPED_TRACE(describe(seed, round, key, limit, 0, count));
    const std::vector<char> key_bytes = testing_support::exact_bytes(key);

    // Words by pointer and length: every byte is a byte, NUL included.
    const testing_support::ExactList sized(words);
    // The one slot more than the chunk has words holds 0xEE, which must still be there after the
    // call. It also keeps the buffer from being empty when count is 0.
    std::vector<std::uint8_t> distances(count + 1, 0xEE);
    std::uint64_t hits[wordmatch::detail::CHUNK_WORDS / 64];
    // All bits start set, so a kernel that sets the bits of hits but forgets to clear those of
    // misses is caught.
    std::fill(std::begin(hits), std::end(hits), ~std::uint64_t{0});
    ASSERT_EQ(GetParam().sized(key_bytes.data(), n, limit, sized.views.data(),
                               static_cast<int>(count), distances.data(), hits, false),
              static_cast<int>(count));
    for (std::size_t i = 0; i < count; ++i) {
      ASSERT_EQ(reported(distances, hits, i), expected_hit(key, words[i], limit))
          << "word " << i << " " << show(words[i]);
    }
    ASSERT_EQ(distances[count], 0xEE) << "wrote past the chunk";

    // NUL-terminated words, each in a buffer of its length plus one: the
    // list ends at its first empty word.
    std::vector<std::vector<char>> strings;
    std::vector<const char*> pointers;
    for (std::string& w : words) {
      // A NUL inside a word would end it early for this overload, while the model would go on
      // reading past it. The erasure is done in words itself, so expected_hit below sees the
      // shortened words. A word of nothing but NULs becomes empty and so ends the list.
      w.erase(std::remove(w.begin(), w.end(), '\0'), w.end());
      strings.emplace_back(w.begin(), w.end());
      strings.back().push_back('\0');
    }
    pointers.reserve(strings.size());
    // The pointers are taken once each buffer has its closing NUL, as the push_back that adds it
    // may move the bytes.
    for (const std::vector<char>& s : strings) pointers.push_back(s.data());
    // With no empty word, find_if gives words.end() and end is the full count. For the words ab,
    // empty, b it is 1, and the b is not to be searched.
    const auto end = static_cast<std::size_t>(
        std::find_if(words.begin(), words.end(), [](const std::string& w) { return w.empty(); }) -
        words.begin());
    // The distances get their marker back, but hits keeps the bits of the run before, so stale
    // hits past the list's end show up if the kernel does not clear them.
    std::fill(distances.begin(), distances.end(), 0xEE);
    ASSERT_EQ(GetParam().nul_ended(key_bytes.data(), n, limit, pointers.data(),
                                   static_cast<int>(count), distances.data(), hits, false),
              static_cast<int>(end));
    // Goes over the whole chunk's bits and not just the first count: those past the list's end
    // have to be clear. The conditional reads words[i] only below end, which keeps the index in
    // range.
    for (std::size_t i = 0; i < wordmatch::detail::CHUNK_WORDS; ++i) {
      ASSERT_EQ(reported(distances, hits, i), i < end ? expected_hit(key, words[i], limit) : kMiss)
          << "word " << i;
    }
    ASSERT_EQ(distances[end], 0xEE) << "wrote past the list's end";
  }
}

// ---------------------------------------------------------------- nearest_words

constexpr Nearest kUnwritten = {999999, -5};

// GoogleTest's own comparison templates look for operators in the namespace of Nearest and would
// not find this one. That is why the tests write EXPECT_TRUE(a == b) and not EXPECT_EQ(a, b).
bool operator==(const Nearest& a, const Nearest& b) {
  return a.position == b.position && a.distance == b.distance;
}

void expect_nearest(const std::vector<Nearest>& result, std::size_t count,
                    const std::vector<Hit>& model) {
  // Checked first because the loop below indexes model by count. A failed ASSERT leaves only this
  // helper and not the test that called it, so the callers in round loops ask HasFailure()
  // afterwards.
  ASSERT_EQ(count, model.size());
  for (std::size_t i = 0; i < count; ++i) {
    EXPECT_EQ(result[i].position, static_cast<std::size_t>(model[i].index)) << "slot " << i;
    EXPECT_EQ(result[i].distance, model[i].distance) << "slot " << i;
  }
  // Slots past the count must still hold the marker the caller filled them with. Callers make the
  // result two slots longer than k, so a write just past the k-th slot is seen as well.
  for (std::size_t i = count; i < result.size(); ++i) {
    EXPECT_TRUE(result[i] == kUnwritten) << "slot " << i << " was written";
  }
}

TEST(NearestWords, KnownSearches) {
  // The last word needs its length given, as a constructor from the bare literal would stop at the
  // NUL and make it CAN. With all six bytes it differs from CANDLE in one, so it is at distance 1.
  const testing_support::ExactList list({"HANDLE", "CANDLE", "CANDY", "BUNDLE", "PICKLE",
                                         "CANDLESTICK", "CANOE", "", std::string("CAN\0LE", 6)});
  struct Case {
    const char* what;
    std::int16_t limit;
    std::size_t k;
    std::vector<Hit> hits;
  };
  // Hits are pairs of position and distance, nearest first, equal distances in list order. HANDLE
  // at 0 and the word with the NUL at 8 are both at 1, so 0 precedes 8, and both precede CANDY at
  // 2 although CANDY stands earlier than 8.
  const Case cases[] = {
      {"the key's threshold: the true top four",
       wordmatch::KEY_THRESHOLD,
       4,
       {{1, 0}, {0, 1}, {8, 1}, {2, 2}}},
      {"all within the threshold",
       wordmatch::KEY_THRESHOLD,
       20,
       {{1, 0}, {0, 1}, {8, 1}, {2, 2}, {3, 2}, {6, 2}}},
      {"a limit of 0", 0, 20, {{1, 0}}},
      {"a limit of 1, with its own length test", 1, 20, {{1, 0}, {0, 1}, {8, 1}}},
      {"a limit of 6 reaches the empty word",
       6,
       20,
       {{1, 0}, {0, 1}, {8, 1}, {2, 2}, {3, 2}, {6, 2}, {4, 4}, {5, 5}, {7, 6}}},
      {"k of 1", wordmatch::KEY_THRESHOLD, 1, {{1, 0}}},
      {"k of 0 writes nothing", wordmatch::KEY_THRESHOLD, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Nearest> result(c.k + 2, kUnwritten);
    // The 0 after the list's size is the position of its first word, and the 0 after the result is
    // how many hits the result already holds.
    const std::size_t count = wordmatch::nearest_words("CANDLE", c.limit, list.views.data(),
                                                       list.views.size(), 0, result.data(), 0, c.k);
    expect_nearest(result, count, c.hits);
  }
}

// Random lists against the model, whole; then the same list in random pieces
// fed one after another into one result, and in pieces searched into results
// of their own and merged in a random order: all three give the same.
TEST(NearestWords, AgreesWithModelWholeAndInPieces) {
  const std::uint32_t seed = 2026;
  std::mt19937 rng(seed);
  const std::string alphabets[] = {all_bytes(), "ab", "abc"};
  for (int round = 0; round < testing_support::rounds(240); ++round) {
    const std::string& alphabet = alphabets[round % 3];
    const std::string key = random_word(rng, alphabet, 45);
    const int n = std::min(static_cast<int>(key.size()), 40);
    const std::size_t size = round % 8 == 7
                                 ? testing_support::chunk_edge(rng)
                                 : std::uniform_int_distribution<std::size_t>(0, 700)(rng);
    const std::vector<std::string> words = random_words(rng, alphabet, size, n);
    // A limit of -1 asks for the threshold that goes with the key's length. Others are explicit
    // and go up to the 40-byte clamp.
    const int limit = round % 3 == 0 ? -1 : std::uniform_int_distribution<int>(0, 40)(rng);
    // The four choices are no result, a single one, a few, and more than the list has words, where
    // k never cuts anything off.
    const std::size_t ks[] = {0, 1, std::uniform_int_distribution<std::size_t>(2, 30)(rng),
                              size + 3};
    const std::size_t k = ks[round % 4];
    SCOPED_TRACE(describe(seed, round, key, limit, k, size));

    const testing_support::ExactList list(words);
    const std::vector<char> key_bytes = testing_support::exact_bytes(key);
    const std::string_view key_view(key_bytes.data(), key.size());
    const auto limit16 = static_cast<std::int16_t>(limit);
    const std::vector<Hit> model = testing_support::model_nearest(key, words, limit, k);

    std::vector<Nearest> whole(k + 2, kUnwritten);
    const std::size_t whole_count =
        wordmatch::nearest_words(key_view, limit16, list.views.data(), size, 0, whole.data(), 0, k);
    expect_nearest(whole, whole_count, model);
    // Stops at the first bad round, so that its trace is not buried under those of later rounds.
    if (HasFailure()) return;

    // Random cut points make the pieces.
    std::vector<std::size_t> cuts = {0, size};
    // Up to six more cuts give one to seven pieces. Cuts may coincide: 0, 4, 4, 10 makes pieces of
    // 4, 0 and 6 words, so empty pieces are searched too.
    for (int c = std::uniform_int_distribution<int>(0, 6)(rng); c > 0; --c) {
      cuts.push_back(std::uniform_int_distribution<std::size_t>(0, size)(rng));
    }
    std::sort(cuts.begin(), cuts.end());

    std::vector<Nearest> fed(k + 2, kUnwritten);
    std::size_t fed_count = 0;
    for (std::size_t p = 0; p + 1 < cuts.size(); ++p) {
      // The piece's start goes in as the position of its first word, so hits are numbered by the
      // whole list, and the count so far goes in so that the new hits are ranked among the held
      // ones.
      fed_count =
          wordmatch::nearest_words(key_view, limit16, list.views.data() + cuts[p],
                                   cuts[p + 1] - cuts[p], cuts[p], fed.data(), fed_count, k);
    }
    expect_nearest(fed, fed_count, model);

    std::vector<std::size_t> order(cuts.size() - 1);
    for (std::size_t p = 0; p < order.size(); ++p) order[p] = p;
    // In a shuffled order a piece merged late may hold the earlier positions, so the merge has to
    // settle equal distances by position and not by which side came first.
    std::shuffle(order.begin(), order.end(), rng);
    std::vector<Nearest> merged(k + 2, kUnwritten);
    std::size_t merged_count = 0;
    for (const std::size_t p : order) {
      std::vector<Nearest> piece(k + 1);
      const std::size_t piece_count =
          wordmatch::nearest_words(key_view, limit16, list.views.data() + cuts[p],
                                   cuts[p + 1] - cuts[p], cuts[p], piece.data(), 0, k);
      // The merge writes to a third buffer, not over its inputs. Being filled with the marker anew
      // each time, it lets the final check see whether the last merge wrote past its count.
      std::vector<Nearest> both(k + 2, kUnwritten);
      merged_count = wordmatch::merge_nearest(merged.data(), merged_count, piece.data(),
                                              piece_count, both.data(), k);
      merged = both;
    }
    expect_nearest(merged, merged_count, model);
    if (HasFailure()) return;
  }
}

TEST(NearestWords, LimitOutOfRangeIsClampedOrAsserts) {
  const testing_support::ExactList list(
      {"AAAA", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"});
  std::vector<Nearest> result(2, kUnwritten);
  // 41 acts as 40, which reaches both, as no words of 40 bytes are further
  // apart.
  EXPECT_EQ(wordmatch::nearest_words("AA", 41, list.views.data(), 2, 0, result.data(), 0, 2), 2u);
#ifdef NDEBUG
  // -7 acts as the key's threshold, 2.
  EXPECT_EQ(wordmatch::nearest_words("AA", -7, list.views.data(), 2, 0, result.data(), 0, 2), 1u);
#else
  // The child process has to die at the negative limit; the empty pattern accepts whatever it
  // prints. The release branch above expects one hit because AAAA is 2 from AA, while the long
  // word, cut to 40, is 38 away.
  EXPECT_DEATH(wordmatch::nearest_words("AA", -7, list.views.data(), 2, 0, result.data(), 0, 2),
               "");
#endif
}

// Every word within the limit, handed over a chunk at a time and held by the
// caller: kept to the first k whenever twice as many are held, lowering the
// limit, then ranked, it is the model's first k; and what comes is in list
// order, within the limit in force.
TEST(NearestEach, KeptAndRankedIsTheModelsFirstK) {
  const std::uint32_t seed = 4711;
  std::mt19937 rng(seed);
  for (int round = 0; round < testing_support::rounds(100); ++round) {
    const std::string alphabet = round % 2 == 0 ? "ab" : "abc";
    const std::string key = random_word(rng, alphabet, 45);
    const int n = std::min(static_cast<int>(key.size()), 40);
    const std::size_t size = round % 4 == 3
                                 ? testing_support::chunk_edge(rng)
                                 : std::uniform_int_distribution<std::size_t>(0, 1500)(rng);
    const std::vector<std::string> words = random_words(rng, alphabet, size, n);
    const int limit = round % 3 == 0 ? -1 : std::uniform_int_distribution<int>(0, 40)(rng);
    const std::size_t ks[] = {0, 1, std::uniform_int_distribution<std::size_t>(2, 300)(rng),
                              SIZE_MAX};
    const std::size_t k = ks[round % 4];
    // The list's first word gets a position other than 0 in most rounds, so positions counted from
    // the list's start alone would be noticed.
    const std::size_t first = std::uniform_int_distribution<std::size_t>(0, 99)(rng);
    SCOPED_TRACE(describe(seed, round, key, limit, k, size));

    const testing_support::ExactList list(words);
    const auto limit16 = static_cast<std::int16_t>(limit);
    std::vector<Nearest> held;
    std::size_t next = first;  // hits come in list order, past the last
    bool in_order = true;
    bool within = true;
    const std::int16_t end = wordmatch::nearest_each(
        key, limit16, list.views.data(), size, first, {},
        [&](const Nearest* hits, std::size_t count, std::int16_t& l) {
          for (std::size_t i = 0; i < count; ++i) {
            // next is one past the last position seen, so positions must strictly rise, within a
            // batch and from one batch to the next. The flag stays false once a hit breaks the
            // order.
            in_order = in_order && hits[i].position >= next;
            // l is the limit in force for this batch, perhaps lowered by keep_nearest in an
            // earlier call, so hits are held to the lowered value and not to the one the search
            // began with.
            within = within && hits[i].distance <= l;
            next = hits[i].position + 1;
            held.push_back(hits[i]);
          }
          // Cutting at twice k keeps the work per hit small: with k at 100, at least 100 hits are
          // dropped at each cut. SIZE_MAX means keep all and is tested first, as 2 * k would wrap.
          // With k at 0 the first call drops everything and takes the limit to -1, which ends the
          // search.
          if (k != SIZE_MAX && held.size() >= 2 * k) {
            held.resize(wordmatch::keep_nearest(held.data(), held.size(), k, l));
          }
        });
    EXPECT_TRUE(in_order);
    EXPECT_TRUE(within);
    std::int16_t l = end;
    // After the last batch up to 2k - 1 hits may still be held, so one more cut is needed. It
    // works on the copy l, so that end keeps the limit the search itself finished with.
    held.resize(wordmatch::keep_nearest(held.data(), held.size(), k, l));
    std::vector<Nearest> ranked;
    // keep_nearest leaves its hits in list order, while the model is ordered by distance and then
    // position, so they are ranked before the comparison.
    wordmatch::for_each_ranked(held.data(), held.size(),
                               [&ranked](const Nearest& h) { ranked.push_back(h); });
    held = ranked;
    std::vector<Hit> model = testing_support::model_nearest(key, words, limit, k);
    for (Hit& h : model) h.index += static_cast<int>(first);
    expect_nearest(held, held.size(), model);
    // The sink can only have lowered the limit, so the final one is at most what the search
    // started from, with -1 first turned into the key's threshold.
    EXPECT_LE(end, wordmatch::search_limit(key, limit16));
    if (HasFailure()) return;
  }
}

TEST(NearestEach, ASinkEndsTheSearchWithANegativeLimit) {
  const std::vector<std::string> words(5000, "CANDLE");
  const testing_support::ExactList list(words);
  std::size_t calls = 0;
  std::size_t seen = 0;
  const std::int16_t end =
      wordmatch::nearest_each("CANDLE", wordmatch::KEY_THRESHOLD, list.views.data(), words.size(),
                              0, {}, [&](const Nearest*, std::size_t count, std::int16_t& l) {
                                ++calls;
                                seen += count;
                                // A negative limit admits no distance at all. Every word here is
                                // an exact match, so the first call hands over a full chunk, 1024
                                // of the 5000 words, and no second call may follow.
                                l = -1;
                              });
  EXPECT_EQ(calls, 1u);
  EXPECT_EQ(seen, 1024u);
  EXPECT_EQ(end, -1);
}

TEST(SearchLimit, IsTheLimitOrTheKeysThresholdInItsUnits) {
  struct Case {
    const char* key;
    std::int16_t limit;
    wordmatch::Reading reading;
    std::int16_t want;
  };
  // An explicit limit comes back as it is, even 40 for a key of 6. A negative one becomes the
  // threshold for the key's length: ten bytes give 4, and the same key read as five characters
  // gives 2.
  const Case cases[] = {
      {"", wordmatch::KEY_THRESHOLD, {}, 1},
      {"CANDLE", wordmatch::KEY_THRESHOLD, {}, 3},
      {"CANDLE", 0, {}, 0},
      {"CANDLE", 40, {}, 40},
      // 40 a and more: the length counts up to 40.
      {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", -1, {}, 11},
      // Five characters, ten bytes.
      {"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", -1, {}, 4},
      {"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", -1, {true, false}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(show(c.key));
    EXPECT_EQ(wordmatch::search_limit(c.key, c.limit, c.reading), c.want);
  }
}

TEST(KeepNearest, KeepsTheFirstKInListOrderAndLowersTheLimit) {
  struct Case {
    std::vector<Nearest> hits;
    std::size_t k;
    std::vector<Nearest> kept;
    std::int16_t limit;  // from 5
  };
  // A full set lowers the limit to one below its worst distance, as a later word at an equal
  // distance would rank behind. In the first case positions 1 and 3 are kept, the worst is 2, and
  // the limit becomes 1. With k at 5 the four hits leave room, so it stays at 5. A full set at
  // distance 0 gives -1: nothing can better it.
  const Case cases[] = {
      {{{0, 3}, {1, 1}, {2, 3}, {3, 2}}, 2, {{1, 1}, {3, 2}}, 1},
      {{{0, 3}, {1, 1}, {2, 3}, {3, 2}}, 3, {{0, 3}, {1, 1}, {3, 2}}, 2},
      {{{0, 3}, {1, 1}, {2, 3}, {3, 2}}, 4, {{0, 3}, {1, 1}, {2, 3}, {3, 2}}, 2},
      {{{0, 3}, {1, 1}, {2, 3}, {3, 2}}, 5, {{0, 3}, {1, 1}, {2, 3}, {3, 2}}, 5},
      {{{4, 0}, {7, 0}}, 1, {{4, 0}}, -1},
      {{{4, 0}}, 0, {}, -1},
      {{}, 0, {}, -1},
      {{}, 3, {}, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("k " + std::to_string(c.k) + " of " + std::to_string(c.hits.size()));
    std::vector<Nearest> hits = c.hits;
    std::int16_t limit = 5;
    // The hits are compacted in place and the new count returned, so the vector must be cut to it.
    // The work is on a copy, as the cases are const.
    hits.resize(wordmatch::keep_nearest(hits.data(), hits.size(), c.k, limit));
    ASSERT_EQ(hits.size(), c.kept.size());
    for (std::size_t i = 0; i < hits.size(); ++i) EXPECT_TRUE(hits[i] == c.kept[i]) << "slot " << i;
    EXPECT_EQ(limit, c.limit);
  }
}

// ---------------------------------------------------------------- best_matches

TEST(BestMatches, AgreesWithModelOnListsAcrossChunks) {
  const std::uint32_t seed = 85;
  std::mt19937 rng(seed);
  for (int round = 0; round < testing_support::rounds(300); ++round) {
    const std::string alphabet = round % 2 == 0 ? "ab" : "abcd";
    const std::string key = random_word(rng, alphabet, 45);
    const std::size_t size = round % 10 == 9
                                 ? testing_support::chunk_edge(rng)
                                 : std::uniform_int_distribution<std::size_t>(0, 800)(rng);
    const int n = std::min(static_cast<int>(key.size()), 40);
    std::vector<std::string> words = random_words(rng, alphabet, size, n);
    // No empty word inside, but for one in some rounds, which ends the list early.
    for (std::string& w : words) {
      // random_words can give a length of 0, and an empty word ends a NUL-terminated list, so
      // without this most lists would stop after a few words and seldom reach a second chunk.
      if (w.empty()) w = "a";
    }
    if (size > 0 && round % 5 == 0) {
      // The size test above keeps size - 1 from wrapping on an empty list. The words after the
      // cleared one stay in the list and must not be returned.
      words[std::uniform_int_distribution<std::size_t>(0, size - 1)(rng)].clear();
    }
    // At most 7 for arrays of 8, so that at least one slot is left over to show a write past max.
    const int max = std::uniform_int_distribution<int>(0, 7)(rng);
    SCOPED_TRACE(describe(seed, round, key, -1, static_cast<std::size_t>(max), size));

    std::vector<std::vector<char>> strings;
    std::vector<const char*> list;
    strings.reserve(size);
    list.reserve(size + 1);
    for (const std::string& w : words) {
      strings.emplace_back(w.begin(), w.end());
      strings.back().push_back('\0');
      list.push_back(strings.back().data());
    }
    // The list carries no count, so this empty string is what ends it when no earlier word is
    // empty.
    list.push_back("");

    const char* out_words[8];
    std::int16_t out_distances[8];
    std::fill(std::begin(out_words), std::end(out_words), nullptr);
    std::int16_t threshold = -1;
    const int count = wordmatch::best_matches(key.c_str(), list.data(), out_words, out_distances,
                                              static_cast<std::int16_t>(max), threshold);
    const std::vector<Hit> model = testing_support::model_search(key, words, max);
    ASSERT_EQ(count, static_cast<int>(model.size()));
    for (int i = 0; i < count; ++i) {
      const auto at = static_cast<std::size_t>(model[static_cast<std::size_t>(i)].index);
      // Compares pointers, not text: the results must be the list's own pointers. With so few
      // letters equal words are common, and this tells which of them was chosen.
      ASSERT_EQ(out_words[i], list[at]) << "slot " << i;
      ASSERT_EQ(out_distances[i], model[static_cast<std::size_t>(i)].distance) << "slot " << i;
    }
    for (int i = count; i < 8; ++i) ASSERT_EQ(out_words[i], nullptr) << "slot " << i;
  }
}

}  // namespace
