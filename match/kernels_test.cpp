// SPDX-License-Identifier: MIT
// Every chunk kernel by name, with Levenshtein's distance and with the
// optimal string alignment distance, against the full-matrix model: the
// portable row, the batch kernels of 16 and 32 lanes, those that read words
// through a key's map, the kernels over a laid-out chunk, and the wrappers
// that choose among them. The chunks are random, over small alphabets so
// that crossed bytes are common, with keys and words of 0 to 40 units,
// words made from the key by a few edits (swaps among them, at the ends as
// anywhere), and chunks of up to 1,024 words whose lengths fill buckets or
// leave batches part full.
#include <gtest/gtest.h>
#include <wordmatch/match.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "full_matrix_distance.h"
#include "kernel.h"
#include "rounds.h"
#include "test_words.h"
#include "text.h"
#include "text_model.h"

namespace {

using testing_support::show;
using wordmatch::Reading;
namespace detail = wordmatch::detail;

constexpr int kMiss = -1;
constexpr std::uint8_t kUnwritten = 0xEE;
constexpr int kChunk = detail::CHUNK_WORDS;

// A chunk, its words as the kernels read them and the model's answer for
// each word under each distance: its distance, or kMiss where it fails the
// length test or the limit.
struct Chunk {
  std::string key;
  int limit = 0;
  Reading reading;  // for the kernels through a map; bytes for the others
  std::vector<std::string> words;
  std::vector<int> expected[2];  // [transpositions]
  std::string what;              // for a failure's message
};

// What the kernels owe a word of the key: the model over the units the
// reading gives, each cut to 40.
int model(const Chunk& c, const std::string& word, bool transpositions) {
  const std::u32string s = testing_support::model_units(
      c.key, c.reading.characters, c.reading.fold_case, testing_support::folding());
  const std::u32string t = testing_support::model_units(
      word, c.reading.characters, c.reading.fold_case, testing_support::folding());
  const int gap = static_cast<int>(s.size()) - static_cast<int>(t.size());
  if (gap > c.limit || -gap > c.limit) return kMiss;
  const int d = testing_support::full_matrix_distance<char32_t>(s, t, transpositions);
  return d <= c.limit ? d : kMiss;
}

// The word made from units by a few random edits, a swap of neighbours as
// likely as an insertion, a deletion or a substitution, at any place, the
// first and last included.
std::vector<std::string> edited(std::mt19937& rng, std::vector<std::string> units,
                                const std::vector<std::string>& pool) {
  const int edits = std::uniform_int_distribution<int>(0, 4)(rng);
  std::uniform_int_distribution<std::size_t> pick(0, pool.size() - 1);
  for (int e = 0; e < edits; ++e) {
    const std::size_t size = units.size();
    // Swaps at the two ends come up often: a third of them.
    std::size_t at = std::uniform_int_distribution<std::size_t>(0, size)(rng);
    switch (std::uniform_int_distribution<int>(0, 5)(rng)) {
      case 0:
      case 1:
        if (size < 2) break;
        at = std::uniform_int_distribution<int>(0, 2)(rng) == 0   ? 0
             : std::uniform_int_distribution<int>(0, 1)(rng) == 0 ? size - 2
                                                                  : std::min(at, size - 2);
        std::swap(units[at], units[at + 1]);
        break;
      case 2:
        units.insert(units.begin() + static_cast<std::ptrdiff_t>(at), pool[pick(rng)]);
        break;
      case 3:
        if (at < size) units.erase(units.begin() + static_cast<std::ptrdiff_t>(at));
        break;
      default:
        if (at < size) units[at] = pool[pick(rng)];
        break;
    }
  }
  return units;
}

std::string joined(const std::vector<std::string>& units) {
  std::string s;
  for (const std::string& u : units) s += u;
  return s;
}

// A random chunk over units drawn from pool, read as reading says.
Chunk random_chunk(std::mt19937& rng, int round, const std::vector<std::string>& pool,
                   Reading reading) {
  std::uniform_int_distribution<std::size_t> pick(0, pool.size() - 1);
  const auto units_of = [&](int n) {
    std::vector<std::string> units(static_cast<std::size_t>(n));
    for (std::string& u : units) u = pool[pick(rng)];
    return units;
  };
  Chunk c;
  c.reading = reading;
  // Now and then a key or a word past the 40 units that the kernels take.
  const int longest = round % 7 == 3 ? 44 : 40;
  const int n = std::uniform_int_distribution<int>(0, longest)(rng);
  const std::vector<std::string> key = units_of(n);
  c.key = joined(key);
  c.limit = std::uniform_int_distribution<int>(0, round % 4 == 0 ? 40 : 8)(rng);
  // Now and then a whole chunk; now and then words of one length alone, so
  // that buckets fill; mostly words near the key's length.
  const int count = std::uniform_int_distribution<int>(0, round % 6 == 0 ? kChunk : 300)(rng);
  const bool one_length = round % 5 == 1;
  for (int i = 0; i < count; ++i) {
    std::vector<std::string> word;
    if (one_length) {
      // The key or a word of its length, with a swap or two, which keep it.
      word = i % 2 == 0 ? key : units_of(n);
      for (int s = std::uniform_int_distribution<int>(0, 2)(rng); s > 0 && n >= 2; --s) {
        const auto at = std::uniform_int_distribution<std::size_t>(0, key.size() - 2)(rng);
        std::swap(word[at], word[at + 1]);
      }
    } else if (std::uniform_int_distribution<int>(0, 3)(rng) == 0) {
      word = units_of(std::uniform_int_distribution<int>(0, longest)(rng));
    } else {
      word = edited(rng, key, pool);
    }
    c.words.push_back(joined(word));
  }
  for (const bool t : {false, true}) {
    for (const std::string& w : c.words) c.expected[t].push_back(model(c, w, t));
  }
  c.what = "round " + std::to_string(round) + " key " + show(c.key) + " limit " +
           std::to_string(c.limit) + " words " + std::to_string(count);
  return c;
}

std::vector<std::string> units_of_bytes(const std::string& bytes) {
  std::vector<std::string> units;
  for (const char b : bytes) units.emplace_back(1, b);
  return units;
}

// Cases by hand: swaps at the ends, a unit edited twice, swaps next to one
// another, and keys of no unit; each key against all its words at limit 40.
std::vector<Chunk> known_chunks() {
  const struct {
    const char* key;
    std::vector<std::string> words;
  } table[] = {
      {"ca", {"abc", "ac", "ca", "a", "", "cab", "acb", "bca"}},
      {"abcdef", {"bacdef", "abcdfe", "badcfe", "bcadef", "abdcef", "fedcba", "abcdef", "acbedf"}},
      {"ab", {"ba", "bba", "baa", "aba", "bab", "b", "a", ""}},
      {"", {"", "a", "ab", "ba", "abcdefghijklmnopqrstuvwxyzabcdefghijklmn"}},
      {"abababababababababababababababababababab",
       {"babababababababababababababababababababa", "abababababababababababababababababababba",
        "bababababababababababababababababababab", "aabbaabbaabbaabbaabbaabbaabbaabbaabbaabb"}},
  };
  std::vector<Chunk> chunks;
  for (const auto& row : table) {
    Chunk c;
    c.key = row.key;
    c.limit = 40;
    c.words = row.words;
    for (const bool t : {false, true}) {
      for (const std::string& w : c.words) c.expected[t].push_back(model(c, w, t));
    }
    c.what = "known key " + show(c.key);
    chunks.push_back(c);
  }
  return chunks;
}

// The chunks of bytes, made once for all the kernels.
const std::vector<Chunk>& byte_chunks() {
  static const std::vector<Chunk> chunks = [] {
    std::vector<Chunk> made = known_chunks();
    std::mt19937 rng(2607);
    std::string bytes;
    for (int b = 1; b < 256; ++b) bytes += static_cast<char>(b);
    const std::vector<std::string> alphabets[] = {units_of_bytes("ab"), units_of_bytes("abc"),
                                                  units_of_bytes("abcd"), units_of_bytes(bytes)};
    for (int round = 0; round < testing_support::rounds(160); ++round) {
      made.push_back(random_chunk(rng, round, alphabets[round % 4], Reading{}));
    }
    return made;
  }();
  return chunks;
}

// The chunks for the kernels through a map: bytes with A-Z folded, and
// characters, folded or not, of one to four bytes each.
const std::vector<Chunk>& mapped_chunks() {
  static const std::vector<Chunk> chunks = [] {
    std::vector<Chunk> made;
    made.reserve(static_cast<std::size_t>(testing_support::rounds(90)));
    std::mt19937 rng(3303);
    const std::vector<std::string> pools[] = {
        {"a", "b", "A", "B", "c"},
        {"a", "\xc3\xa9", "\xd0\x96", "\xf0\x9f\x98\x80", "b"},
        {"a", "A", "\xce\xa3", "\xcf\x83", "\xcf\x82", "\xd0\x96", "\xd0\xb6"},
    };
    const Reading readings[] = {{false, true}, {true, false}, {true, true}};
    for (int round = 0; round < testing_support::rounds(90); ++round) {
      made.push_back(random_chunk(rng, round, pools[round % 3], readings[round % 3]));
    }
    return made;
  }();
  return chunks;
}

// A kernel's answer for word i: its distance where its bit is set.
int reported(const std::vector<std::uint8_t>& distances, const std::uint64_t* hits, int i) {
  return (hits[i / 64] >> (i % 64) & 1) != 0 ? distances[static_cast<std::size_t>(i)] : kMiss;
}

// A chunk as the kernels take it.
struct Input {
  const Chunk& chunk;
  std::vector<char> key;  // exactly the key's bytes
  int n;
  testing_support::ExactList sized;
  std::vector<const char*> nul_ended;
  std::vector<std::vector<char>> strings;

  explicit Input(const Chunk& c)
      : chunk(c),
        key(testing_support::exact_bytes(c.key)),
        n(std::min(static_cast<int>(c.key.size()), 40)),
        sized(c.words) {
    for (const std::string& w : c.words) {
      strings.emplace_back(w.begin(), w.end());
      strings.back().push_back('\0');
    }
    for (const std::vector<char>& s : strings) nul_ended.push_back(s.data());
  }
  int count() const { return static_cast<int>(chunk.words.size()); }
};

struct alignas(detail::LAYOUT_ALIGN) LayoutRoom {
  unsigned char bytes[detail::LAYOUT_BYTES];
};

using Run = int (*)(const Input&, bool, std::uint8_t*, std::uint64_t*);

struct Kernel {
  const char* name;
  Run run;
  bool nul_ended = false;         // whether the list ends at its first empty word
  bool (*runs_here)() = nullptr;  // whether this CPU can run it, when that depends
};

void PrintTo(const Kernel& kernel, std::ostream* os) { *os << kernel.name; }

// Runs kernel's run over lay_out's layout of the chunk's words.
template <void (*kLayOut)(const std::string_view*, int, void*),
          void (*kKey)(const void*, const char*, int, int, std::uint8_t*, std::uint64_t*, bool,
                       int)>
int laid_out(const Input& in, bool t, std::uint8_t* distances, std::uint64_t* hits) {
  const auto room = std::make_unique<LayoutRoom>();
  kLayOut(in.sized.views.data(), in.count(), room.get());
  kKey(room.get(), in.key.data(), in.n, in.chunk.limit, distances, hits, t, in.chunk.limit);
  return in.count();
}

#define WORDMATCH_SIZED(kernel)                                                                 \
  [](const Input& in, bool t, std::uint8_t* d, std::uint64_t* h) {                              \
    return kernel(in.key.data(), in.n, in.chunk.limit, in.sized.views.data(), in.count(), d, h, \
                  t);                                                                           \
  }
#define WORDMATCH_NUL_ENDED(kernel)                                                               \
  [](const Input& in, bool t, std::uint8_t* d, std::uint64_t* h) {                                \
    return kernel(in.key.data(), in.n, in.chunk.limit, in.nul_ended.data(), in.count(), d, h, t); \
  }
#define WORDMATCH_MAPPED(kernel)                                                                   \
  [](const Input& in, bool t, std::uint8_t* d, std::uint64_t* h) {                                 \
    const detail::MappedKey map(in.chunk.key, in.chunk.reading);                                   \
    return kernel(map.data(), map.size(), in.chunk.limit, in.sized.views.data(), in.count(), d, h, \
                  map, t);                                                                         \
  }

// The chosen kernels through kernel.h's wrappers.
int chosen_sized(const char* key, int n, int limit, const std::string_view* words, int count,
                 std::uint8_t* d, std::uint64_t* h, bool t) {
  return detail::chunk_distances(key, n, limit, words, count, d, h, t);
}
int chosen_nul_ended(const char* key, int n, int limit, const char* const* words, int count,
                     std::uint8_t* d, std::uint64_t* h, bool t) {
  return detail::chunk_distances(key, n, limit, words, count, d, h, t);
}
int chosen_mapped(const char* key, int n, int limit, const std::string_view* words, int count,
                  std::uint8_t* d, std::uint64_t* h, const detail::MappedKey& map, bool t) {
  return detail::chunk_distances(key, n, limit, words, count, d, h, map, t);
}

const Kernel kByteKernels[] = {
    {"scalar", WORDMATCH_SIZED(detail::scalar_chunk_distances)},
    {"scalar_nul_ended", WORDMATCH_NUL_ENDED(detail::scalar_chunk_distances), true},
#if WORDMATCH_BATCH
    {"batch", WORDMATCH_SIZED(detail::batch_chunk_distances)},
    {"batch_nul_ended", WORDMATCH_NUL_ENDED(detail::batch_chunk_distances), true},
    {"batch_laid_out", &laid_out<&detail::batch_lay_out, &detail::batch_key_distances>},
    {"chosen_laid_out", &laid_out<&detail::lay_out, &detail::key_distances>},
#endif
#if WORDMATCH_AVX2
    {"avx2", WORDMATCH_SIZED(detail::avx2_chunk_distances), false, &detail::cpu_has_avx2},
    {"avx2_nul_ended", WORDMATCH_NUL_ENDED(detail::avx2_chunk_distances), true,
     &detail::cpu_has_avx2},
    {"avx2_laid_out", &laid_out<&detail::avx2_lay_out, &detail::avx2_key_distances>, false,
     &detail::cpu_has_avx2},
#endif
    {"chosen", WORDMATCH_SIZED(chosen_sized)},
    {"chosen_nul_ended", WORDMATCH_NUL_ENDED(chosen_nul_ended), true},
};

const Kernel kMappedKernels[] = {
    {"scalar", WORDMATCH_MAPPED(detail::scalar_chunk_distances)},
#if WORDMATCH_BATCH
    {"batch", WORDMATCH_MAPPED(detail::batch_chunk_distances)},
#endif
#if WORDMATCH_AVX2
    {"avx2", WORDMATCH_MAPPED(detail::avx2_chunk_distances), false, &detail::cpu_has_avx2},
#endif
    {"chosen", WORDMATCH_MAPPED(chosen_mapped)},
};

// Runs kernel over chunk under each distance and compares every word's
// answer with the model's.
void expect_model(const Kernel& kernel, const Chunk& chunk) {
  SCOPED_TRACE(chunk.what);
  const Input in(chunk);
  // A nul-ended list ends at its first empty word.
  int end = in.count();
  if (kernel.nul_ended) {
    end = static_cast<int>(std::find(chunk.words.begin(), chunk.words.end(), std::string()) -
                           chunk.words.begin());
  }
  for (const bool t : {false, true}) {
    SCOPED_TRACE(t ? "with transpositions" : "Levenshtein");
    std::vector<std::uint8_t> distances(static_cast<std::size_t>(in.count()) + 1, kUnwritten);
    std::uint64_t hits[kChunk / 64];
    std::fill(std::begin(hits), std::end(hits), ~std::uint64_t{0});
    ASSERT_EQ(kernel.run(in, t, distances.data(), hits), end);
    for (int i = 0; i < kChunk; ++i) {
      const int want = i < end ? chunk.expected[t][static_cast<std::size_t>(i)] : kMiss;
      ASSERT_EQ(reported(distances, hits, i), want)
          << "word " << i << " "
          << (i < in.count() ? show(chunk.words[static_cast<std::size_t>(i)]) : "");
      if (want == kMiss && i <= in.count()) {
        ASSERT_EQ(distances[static_cast<std::size_t>(i)], kUnwritten) << "word " << i;
      }
    }
  }
}

class ByteKernelTest : public ::testing::TestWithParam<Kernel> {
 protected:
  void SetUp() override {
    if (GetParam().runs_here != nullptr && !GetParam().runs_here()) {
      GTEST_SKIP() << "this CPU cannot run the " << GetParam().name << " kernel";
    }
  }
};
class MappedKernelTest : public ByteKernelTest {};

const auto kName = [](const ::testing::TestParamInfo<Kernel>& k) {
  return std::string(k.param.name);
};
INSTANTIATE_TEST_SUITE_P(Kernels, ByteKernelTest, ::testing::ValuesIn(kByteKernels), kName);
INSTANTIATE_TEST_SUITE_P(Kernels, MappedKernelTest, ::testing::ValuesIn(kMappedKernels), kName);

TEST_P(ByteKernelTest, AgreesWithTheModelWithAndWithoutTranspositions) {
  for (const Chunk& chunk : byte_chunks()) {
    expect_model(GetParam(), chunk);
    if (HasFatalFailure()) return;
  }
}

TEST_P(MappedKernelTest, AgreesWithTheModelWithAndWithoutTranspositions) {
  for (const Chunk& chunk : mapped_chunks()) {
    expect_model(GetParam(), chunk);
    if (HasFatalFailure()) return;
  }
}

// The model itself, on the cases that tell the distances apart.
TEST(TranspositionModel, KnownDistances) {
  const struct {
    const char* s;
    const char* t;
    int levenshtein;
    int osa;
  } table[] = {
      {"ca", "abc", 3, 3},  {"ab", "ba", 2, 1},           {"abcd", "badc", 3, 2},
      {"abc", "acb", 2, 1}, {"receive", "recieve", 2, 1}, {"", "ab", 2, 2},
  };
  for (const auto& row : table) {
    EXPECT_EQ(testing_support::full_matrix_distance(row.s, row.t, false), row.levenshtein)
        << row.s << " " << row.t;
    EXPECT_EQ(testing_support::full_matrix_distance(row.s, row.t, true), row.osa)
        << row.s << " " << row.t;
  }
}

}  // namespace
