// SPDX-License-Identifier: MIT
// The list search for words given by pointer and length: the chunk kernels
// for words of at most 40 units, long_words.h past them, and the ranking of
// what it finds. Kept apart from the pair test and the ranked search, so that
// a program that uses only those links none of this, nor the C++ runtime
// library that the search of long keys needs for its room on the heap.
#include <wordmatch/match.h>

#include <algorithm>
#include <cassert>
#include <climits>
#include <cstdint>
#include <iterator>

#include "kernel.h"
#include "long_words.h"
#include "text.h"

namespace wordmatch {
namespace {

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

// A key's threshold over its n units, up to MAX_LIMIT.
int threshold_of(std::size_t n) {
  return n >= 4 * static_cast<std::size_t>(MAX_LIMIT) ? MAX_LIMIT
                                                      : static_cast<int>((n + 2) / 4 + 1);
}

// The limit of a search: limit, or the threshold of a key of n units; up to
// MAX_WORD_LEN where no word has more units.
int key_limit(std::int16_t limit, std::size_t n, std::size_t cut) {
  assert(limit == KEY_THRESHOLD || 0 <= limit);
  if (limit < 0) return threshold_of(n);
  return cut <= static_cast<std::size_t>(MAX_WORD_LEN) && limit > MAX_WORD_LEN ? MAX_WORD_LEN
                                                                               : limit;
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

  // The chunk kernel over words[0..count) with limit, 0..MAX_WORD_LEN.
  void distances(const std::string_view* words, int count, int limit, std::uint8_t* distances,
                 std::uint64_t* hits) const {
    if (mapped_) {
      detail::chunk_distances(data_, size_, limit, words, count, distances, hits, map_);
    } else {
      detail::chunk_distances(data_, size_, limit, words, count, distances, hits);
    }
  }

 private:
  bool mapped_;
  detail::MappedKey map_;
  const char* data_;
  int size_;
};

// Searches words[0..count) for key as reading says, a chunk at a time, and
// hands each chunk's words within the limit to take(start, distances, hits,
// limit), which may lower the limit for the chunks after; below 0, the
// search ends.
// Returns the limit in force at the end.
//
// Words cut to at most MAX_WORD_LEN units go through the chunk kernels
// alone: at MAX_WORD_LEN their own clamp is the cut, below it the words and
// the key are cut first. Past it, a key of at most MAX_WORD_LEN units takes
// the chunk kernels for every word of as many, and the long words, which
// have more bytes than that, are measured whole by its units; a longer key
// measures every word that way.
template <class Take>
int search_list(std::string_view key, std::int16_t limit, const std::string_view* words,
                std::size_t count, Reading reading, Take take) {
  constexpr auto kChunk = static_cast<std::size_t>(detail::CHUNK_WORDS);
  constexpr auto kMost = static_cast<std::size_t>(MAX_WORD_LEN);
  const std::size_t cut = reading.max_length;
  assert(cut >= 1);
  std::uint8_t short_distances[detail::CHUNK_WORDS];
  std::uint64_t hits[detail::CHUNK_WORDS / 64];
  if (cut == kMost) {
    const Key mapped(key, reading);
    int l = key_limit(limit, static_cast<std::size_t>(mapped.size()), cut);
    for (std::size_t start = 0; start < count && l >= 0; start += kChunk) {
      const int size = static_cast<int>(std::min(kChunk, count - start));
      mapped.distances(words + start, size, l, short_distances, hits);
      take(start, short_distances, hits, l);
    }
    return l;
  }
  if (cut < kMost) {
    const Key mapped(detail::cut_units(key, reading.characters, cut), reading);
    int l = key_limit(limit, static_cast<std::size_t>(mapped.size()), cut);
    std::string_view cut_words[detail::CHUNK_WORDS];
    for (std::size_t start = 0; start < count && l >= 0; start += kChunk) {
      const std::size_t size = std::min(kChunk, count - start);
      for (std::size_t i = 0; i < size; ++i) {
        cut_words[i] = detail::cut_units(words[start + i], reading.characters, cut);
      }
      mapped.distances(cut_words, static_cast<int>(size), l, short_distances, hits);
      take(start, short_distances, hits, l);
    }
    return l;
  }
  const detail::UnitKey whole(key, reading);
  const std::size_t n = whole.size();
  int l = key_limit(limit, n, cut);
  std::int16_t distances[detail::CHUNK_WORDS];
  // Measures word i of the chunk at start whole, where it may be within the
  // limit by its length.
  const auto measure = [&](std::size_t start, std::size_t i) {
    const std::string_view word = words[start + i];
    std::uint64_t& bits = hits[i / 64];
    bits &= ~(std::uint64_t{1} << (i % 64));
    // A word has no more units than bytes.
    if (word.size() + static_cast<std::size_t>(l) < n) return;
    const std::size_t m = whole.length(word);
    if ((m > n ? m - n : n - m) > static_cast<std::size_t>(l)) return;
    const int d = whole.distance(word, m, l);
    if (d > l) return;
    bits |= std::uint64_t{1} << (i % 64);
    distances[i] = static_cast<std::int16_t>(d);
  };
  if (n <= kMost) {
    const Key mapped(key, reading);
    for (std::size_t start = 0; start < count && l >= 0; start += kChunk) {
      const std::size_t size = std::min(kChunk, count - start);
      mapped.distances(words + start, static_cast<int>(size), std::min(l, int{MAX_WORD_LEN}),
                       short_distances, hits);
      detail::for_each_hit(hits, [&](int i) { distances[i] = short_distances[i]; });
      // A word of more units passes the length test only when n + l > 40;
      // short of that the kernels, which see its first 40 units, say no
      // too.
      if (n + static_cast<std::size_t>(l) >= kMost) {
        for (std::size_t i = 0; i < size; ++i) {
          if (words[start + i].size() > kMost && whole.length(words[start + i]) > kMost) {
            measure(start, i);
          }
        }
      }
      take(start, distances, hits, l);
    }
    return l;
  }
  for (std::size_t start = 0; start < count && l >= 0; start += kChunk) {
    const std::size_t size = std::min(kChunk, count - start);
    std::fill(std::begin(hits), std::end(hits), 0);
    for (std::size_t i = 0; i < size; ++i) measure(start, i);
    take(start, distances, hits, l);
  }
  return l;
}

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

std::size_t unit_length(std::string_view word, Reading reading) {
  return detail::count_units(word, reading.characters, reading.max_length);
}

std::int16_t search_limit(std::string_view key, std::int16_t limit, Reading reading) {
  return static_cast<std::int16_t>(key_limit(limit, unit_length(key, reading), reading.max_length));
}

std::size_t word_distance(std::string_view a, std::string_view b, Reading reading) {
  const std::size_t na = unit_length(a, reading);
  const std::size_t nb = unit_length(b, reading);
  // The shorter is the key, whose row the table keeps; the distance is at
  // most the longer's length.
  const bool a_key = na <= nb;
  const detail::UnitKey key(a_key ? a : b, reading);
  const std::size_t most = std::max(na, nb);
  const int limit =
      most > static_cast<std::size_t>(INT32_MAX / 2) ? INT32_MAX / 2 : static_cast<int>(most);
  return static_cast<std::size_t>(key.distance(a_key ? b : a, a_key ? nb : na, limit));
}

std::size_t nearest_words(std::string_view key, std::int16_t limit, const std::string_view* words,
                          std::size_t count, std::size_t first, Nearest* result, std::size_t held,
                          std::size_t k, Reading reading) {
  assert(held <= k);
  search_list(key, limit, words, count, reading,
              [&](std::size_t start, const auto* distances, const std::uint64_t* hits, int&) {
                detail::for_each_hit(hits, [&](int i) {
                  held = insert_nearest({first + start + static_cast<std::size_t>(i),
                                         static_cast<std::int16_t>(distances[i])},
                                        result, held, k);
                });
              });
  return held;
}

std::int16_t nearest_each(std::string_view key, std::int16_t limit, const std::string_view* words,
                          std::size_t count, std::size_t first, Reading reading, NearestSink sink,
                          void* context) {
  return static_cast<std::int16_t>(
      search_list(key, limit, words, count, reading,
                  [&](std::size_t start, const auto* distances, const std::uint64_t* hits, int& l) {
                    Nearest found[detail::CHUNK_WORDS];
                    std::size_t n = 0;
                    detail::for_each_hit(hits, [&](int i) {
                      found[n++] = {first + start + static_cast<std::size_t>(i),
                                    static_cast<std::int16_t>(distances[i])};
                    });
                    if (n == 0) return;
                    auto lowered = static_cast<std::int16_t>(l);
                    sink(context, found, n, lowered);
                    if (lowered < l) l = lowered;
                  }));
}

std::size_t keep_nearest(Nearest* hits, std::size_t count, std::size_t k, std::int16_t& limit) {
  if (count < k) return count;
  if (k == 0) {
    limit = -1;
    return 0;
  }
  // The distance of the k-th by rank, last, found a distance a pass, and
  // how many more at it are kept.
  int d = MAX_LIMIT;
  for (std::size_t i = 0; i < count; ++i) d = std::min<int>(d, hits[i].distance);
  std::size_t nearer = 0;
  int last = d;
  for (;;) {
    std::size_t at = 0;
    int next = MAX_LIMIT + 1;
    for (std::size_t i = 0; i < count; ++i) {
      if (hits[i].distance == d) {
        ++at;
      } else if (hits[i].distance > d && hits[i].distance < next) {
        next = hits[i].distance;
      }
    }
    if (nearer + at >= k) {
      last = d;
      break;
    }
    nearer += at;
    d = next;
  }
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
