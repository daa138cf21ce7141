// SPDX-License-Identifier: MIT
#include <wordmatch/match.h>

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <cstring>

#include "kernel.h"
#include "text.h"

namespace wordmatch {
namespace {

constexpr std::int16_t clamp_length(std::int16_t n) {
  return n < 0 ? std::int16_t{0} : (n > MAX_WORD_LEN ? MAX_WORD_LEN : n);
}

// The ranking step of best_matches for a passing entry at distance d: sorted
// insertion behind equal distances, with the max - 1 append rule.
void rank_entry(const char* word, std::int16_t d, const char** out_words,
                std::int16_t* out_distances, std::int16_t max, std::int16_t& count) {
  std::int16_t p = 0;
  while (p < count && out_distances[p] <= d) {
    ++p;
  }
  if (p == count && p >= max - 1) {
    return;
  }
  const int last = count < max - 1 ? count : max - 1;
  for (int j = last - 1; j >= p; --j) {
    out_words[j + 1] = out_words[j];
    out_distances[j + 1] = out_distances[j];
  }
  out_words[p] = word;
  out_distances[p] = d;
  if (count < max) {
    ++count;
  }
}

// Puts a word within the limit into the result of k slots, of which held are
// filled; returns the new count.
std::size_t insert_nearest(Nearest word, Nearest* result, std::size_t held, std::size_t k) {
  if (held == k && (k == 0 || !ranks_before(word, result[k - 1]))) {
    return held;
  }
  std::size_t p = held < k ? held : k - 1;
  while (p > 0 && ranks_before(word, result[p - 1])) {
    result[p] = result[p - 1];
    --p;
  }
  result[p] = word;
  return held < k ? held + 1 : held;
}

}  // namespace

std::int16_t edit_distance(const char* s, const char* t, std::int16_t ls, std::int16_t lt) {
  assert(0 <= ls && ls <= MAX_WORD_LEN);
  assert(0 <= lt && lt <= MAX_WORD_LEN);
  return detail::kernel_distance(s, t, clamp_length(ls), clamp_length(lt));
}

std::int16_t words_alike(const char* first, const char* second, std::int16_t& threshold,
                         std::int16_t& distance) {
  const auto la = static_cast<std::int16_t>(std::strlen(first));
  const auto lb = static_cast<std::int16_t>(std::strlen(second));
  assert(la <= MAX_PAIR_WORD_LEN && lb <= MAX_PAIR_WORD_LEN);

  threshold = match_threshold(la);
  distance = NO_DISTANCE;
  if (std::abs(la - lb) > threshold) {
    return 0;
  }
  const std::int16_t d = detail::kernel_distance(first, second, clamp_length(la), clamp_length(lb));
  distance = d;
  return d <= threshold ? 1 : 0;
}

// Both searches go a chunk at a time: the chunk kernel measures and
// length-tests the words and works out the distances of those that pass, and
// these then go through the ranking step in list order, so that the result is
// that of one word after another.
std::int16_t best_matches(const char* key, const char* const* list, const char** out_words,
                          std::int16_t* out_distances, std::int16_t max, std::int16_t& threshold) {
  const auto n = static_cast<std::int16_t>(detail::clamped_bytes(key));
  const std::int16_t t = match_threshold(n);
  threshold = t;

  std::int16_t count = 0;
  std::uint8_t distances[detail::CHUNK_WORDS];
  std::uint64_t hits[detail::CHUNK_WORDS / 64];
  for (const char* const* chunk = list;; chunk += detail::CHUNK_WORDS) {
    const int size =
        detail::chunk_distances(key, n, t, chunk, detail::CHUNK_WORDS, distances, hits);
    detail::for_each_hit(hits, [&](int i) {
      rank_entry(chunk[i], distances[i], out_words, out_distances, max, count);
    });
    if (size < detail::CHUNK_WORDS) {
      return count;
    }
  }
}

namespace {

// Runs the chunk kernel over words[0..count), a chunk at a time, the words
// read through map when there is one, and hands each chunk's words within
// the limit to take(start, distances, hits), which may lower the limit for
// the chunks after; below 0, the search ends.
template <class Take>
void search_chunks(const char* key, int n, int& limit, const std::string_view* words,
                   std::size_t count, const detail::MappedKey* map, Take take) {
  std::uint8_t distances[detail::CHUNK_WORDS];
  std::uint64_t hits[detail::CHUNK_WORDS / 64];
  for (std::size_t start = 0; start < count && limit >= 0; start += detail::CHUNK_WORDS) {
    const std::size_t left = count - start;
    const int size = left < detail::CHUNK_WORDS ? static_cast<int>(left) : detail::CHUNK_WORDS;
    if (map != nullptr) {
      detail::chunk_distances(key, n, limit, words + start, size, distances, hits, *map);
    } else {
      detail::chunk_distances(key, n, limit, words + start, size, distances, hits);
    }
    take(start, distances, hits);
  }
}

// The limit of a key of clamped length n.
int key_limit(std::int16_t limit, int n) {
  assert(limit == KEY_THRESHOLD || (0 <= limit && limit <= MAX_WORD_LEN));
  return limit < 0 ? match_threshold(static_cast<std::int16_t>(n))
                   : (limit > MAX_WORD_LEN ? MAX_WORD_LEN : limit);
}

// The key in the kernels' bytes: as it is when read as bytes, else through
// its map.
class Key {
 public:
  Key(std::string_view key, Reading reading)
      : mapped_(reading.characters || reading.fold_case),
        map_(mapped_ ? key : std::string_view(), reading),
        data_(mapped_ ? map_.data() : key.data()),
        size_(mapped_ ? map_.size() : detail::clamped_bytes(key)) {}

  const char* data() const { return data_; }
  int size() const { return size_; }
  const detail::MappedKey* map() const { return mapped_ ? &map_ : nullptr; }

 private:
  bool mapped_;
  detail::MappedKey map_;
  const char* data_;
  int size_;
};

}  // namespace

std::size_t nearest_words(std::string_view key, std::int16_t limit, const std::string_view* words,
                          std::size_t count, std::size_t first, Nearest* result, std::size_t held,
                          std::size_t k) {
  return nearest_words(key, limit, words, count, first, result, held, k, Reading{});
}

std::int16_t clamped_length(std::string_view word, Reading reading) {
  return static_cast<std::int16_t>(reading.characters ? detail::clamped_units(word)
                                                      : detail::clamped_bytes(word));
}

std::int16_t search_limit(std::string_view key, std::int16_t limit, Reading reading) {
  return static_cast<std::int16_t>(key_limit(limit, clamped_length(key, reading)));
}

std::size_t nearest_words(std::string_view key, std::int16_t limit, const std::string_view* words,
                          std::size_t count, std::size_t first, Nearest* result, std::size_t held,
                          std::size_t k, Reading reading) {
  assert(held <= k);
  const Key mapped(key, reading);
  int l = key_limit(limit, mapped.size());
  search_chunks(mapped.data(), mapped.size(), l, words, count, mapped.map(),
                [&](std::size_t start, const std::uint8_t* distances, const std::uint64_t* hits) {
                  detail::for_each_hit(hits, [&](int i) {
                    held =
                        insert_nearest({first + start + static_cast<std::size_t>(i), distances[i]},
                                       result, held, k);
                  });
                });
  return held;
}

std::int16_t nearest_each(std::string_view key, std::int16_t limit, const std::string_view* words,
                          std::size_t count, std::size_t first, Reading reading, NearestSink sink,
                          void* context) {
  const Key mapped(key, reading);
  int l = key_limit(limit, mapped.size());
  search_chunks(mapped.data(), mapped.size(), l, words, count, mapped.map(),
                [&](std::size_t start, const std::uint8_t* distances, const std::uint64_t* hits) {
                  Nearest found[detail::CHUNK_WORDS];
                  std::size_t n = 0;
                  detail::for_each_hit(hits, [&](int i) {
                    found[n++] = {first + start + static_cast<std::size_t>(i), distances[i]};
                  });
                  if (n == 0) return;
                  auto lowered = static_cast<std::int16_t>(l);
                  sink(context, found, n, lowered);
                  if (lowered < l) l = lowered;
                });
  return static_cast<std::int16_t>(l);
}

std::size_t keep_nearest(Nearest* hits, std::size_t count, std::size_t k, std::int16_t& limit) {
  if (count < k) return count;
  if (k == 0) {
    limit = -1;
    return 0;
  }
  // The words at each distance; the last kept is at distance last, with room
  // for that many more there.
  std::size_t at[MAX_WORD_LEN + 1] = {};
  for (std::size_t i = 0; i < count; ++i) ++at[hits[i].distance];
  int last = 0;
  std::size_t nearer = 0;
  while (nearer + at[last] < k) nearer += at[last++];
  std::size_t room = k - nearer;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const Nearest h = hits[i];
    if (h.distance > last || (h.distance == last && room == 0)) continue;
    if (h.distance == last) --room;
    hits[kept++] = h;
  }
  if (last - 1 < limit) limit = static_cast<std::int16_t>(last - 1);
  return kept;
}

void rank_nearest(Nearest* hits, std::size_t count) { std::sort(hits, hits + count, ranks_before); }

const char* search_kernels() {
#if WORDMATCH_AVX2
  return detail::avx2_chosen() ? "avx2" : "sse2";
#elif WORDMATCH_BATCH && defined(__ARM_NEON)
  return "neon";
#elif WORDMATCH_BATCH
  return "sse2";
#else
  return "portable";
#endif
}

std::size_t merge_nearest(const Nearest* a, std::size_t na, const Nearest* b, std::size_t nb,
                          Nearest* out, std::size_t k) {
  std::size_t i = 0;
  std::size_t j = 0;
  std::size_t count = 0;
  for (; count < k && (i < na || j < nb); ++count) {
    out[count] = j == nb || (i < na && ranks_before(a[i], b[j])) ? a[i++] : b[j++];
  }
  return count;
}

}  // namespace wordmatch

#if WORDMATCH_AVX2
namespace wordmatch::detail {

std::atomic<int> g_avx2_chosen{0};

bool cpu_has_avx2() {
  // The checks may run before the constructors that would set up what they
  // read, from another object's constructor.
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}

bool choose_avx2() {
  const char* vectors = std::getenv("WORDMATCH_VECTORS");
  return cpu_has_avx2() && (vectors == nullptr || std::strcmp(vectors, "sse2") != 0);
}

}  // namespace wordmatch::detail
#endif
