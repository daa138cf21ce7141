// SPDX-License-Identifier: MIT
// The list search for words given by pointer and length: the chunk kernels
// for words of at most 40 units, past them the lane kernels (lanes.h) for
// keys of up to 64 units and long_words.h for longer ones, words read as text
// recoded a chunk at a time (recode.h), many keys over one chunk laid out
// once, and the ranking of what it finds. Kept apart from the pair test and
// the ranked search, so that a program that uses only those links none of
// this, nor the C++ runtime library that the search of long keys needs for
// its room on the heap.
#include <wordmatch/match.h>

#include <algorithm>
#include <bit>
#include <cassert>
#include <climits>
#include <cstdint>
#include <iterator>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "kernel.h"
#include "lanes.h"
#include "long_words.h"
#include "recode.h"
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

// A limit, a threshold or a distance within a limit, in the header's 16
// bits: saturated to the values they hold, so that none past MAX_LIMIT
// wraps to a negative one, which would end a search.
constexpr std::int16_t narrow_limit(long long l) {
  return static_cast<std::int16_t>(std::clamp<long long>(l, INT16_MIN, MAX_LIMIT));
}

// A key's threshold over its n units, up to MAX_LIMIT.
int threshold_of(std::size_t n) {
  return static_cast<int>(std::min<std::size_t>((n + 2) / 4 + 1, MAX_LIMIT));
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
        transpositions_(reading.transpositions),
        map_(mapped_ ? key : std::string_view(), reading),
        data_(mapped_ ? map_.data() : key.data()),
        size_(mapped_ ? map_.size() : detail::clamped_bytes(key)) {}

  int size() const { return size_; }

  // The chunk kernel over words[0..count) with limit, 0..MAX_WORD_LEN.
  void distances(const std::string_view* words, int count, int limit, std::uint8_t* distances,
                 std::uint64_t* hits) const {
    if (mapped_) {
      detail::chunk_distances(data_, size_, limit, words, count, distances, hits, map_,
                              transpositions_);
    } else {
      detail::chunk_distances(data_, size_, limit, words, count, distances, hits, transpositions_);
    }
  }

 private:
  bool mapped_;
  bool transpositions_;
  detail::MappedKey map_;
  const char* data_;
  int size_;
};

constexpr auto kChunk = static_cast<std::size_t>(detail::CHUNK_WORDS);
constexpr auto kMost = static_cast<std::size_t>(MAX_WORD_LEN);
static_assert(detail::ChunkAlphabet::kWords == kChunk);

// From this many keys on, a chunk's words are laid out once for all of them.
constexpr std::size_t kShareFrom = 3;

// One chunk of a list, words[0..size) at start, in the kernels' bytes: each
// word's first min(max_length, MAX_WORD_LEN) units one byte a unit, through
// the chunk's alphabet where the reading is not bytes as they are; laid out
// for many keys, or not. Or, where its words hold more distinct units than
// the alphabet has bytes, not recoded (views is null), to be read through
// each key's own map.
class Chunk {
 public:
  explicit Chunk(Reading reading)
      : reading_(reading), recodes_(reading.characters || reading.fold_case) {
    if (recodes_) alphabet_.emplace(reading);
  }
  Chunk(const Chunk&) = delete;
  Chunk& operator=(const Chunk&) = delete;

  // How a chunk is loaded: for keys measured whole alone, which read the
  // words as they are; for one key of ASCII read as characters, whose own
  // map reads the words as they are, as no unit past ASCII is one of its
  // own (but for those that fold to ASCII), and ASCII words, most of a list
  // of them, need no copy; for keys one by one; or laid out for many.
  enum Use { as_they_stand, own_map, one_by_one, laid_out };

  void load(const std::string_view* words, std::size_t start, std::size_t size, Use use) {
    words_ = words + start;
    start_ = start;
    size_ = size;
    views_ = room();
    laid_out_ = false;
    if (use == as_they_stand) return;
    if (use == own_map) {
      views_ = nullptr;
      return;
    }
    if (recodes_) {
      if (!alphabet_->recode(words_, size, room(), bytes_)) views_ = nullptr;
    } else if (reading_.max_length < kMost) {
      for (std::size_t i = 0; i < size; ++i) {
        room()[i] = words_[i].substr(0, std::min(words_[i].size(), reading_.max_length));
      }
    } else {
      views_ = words_;
    }
#if WORDMATCH_BATCH
    if (use == laid_out && views_ != nullptr) {
      detail::lay_out(views_, static_cast<int>(size), layout_);
      laid_out_ = true;
    }
#endif
  }

  const std::string_view* words() const { return words_; }
  std::size_t start() const { return start_; }
  std::size_t size() const { return size_; }

  // Sets hits and distances, as a chunk kernel does, to the words within
  // limit, 0..MAX_WORD_LEN, of key's first min(max_length, MAX_WORD_LEN)
  // units; words of fewer units than the key's less below may be passed
  // over. REQUIRES: the chunk was not taken for keys measured whole.
  void distances(std::string_view key, int limit, std::uint8_t* distances, std::uint64_t* hits,
                 [[maybe_unused]] int below = INT_MAX) const {
    const auto size = static_cast<int>(size_);
    if (views_ == nullptr) {
      // Each key through its own map, over its units cut as the reading says.
      const std::size_t cut = reading_.max_length;
      if (cut >= kMost) {
        Key(key, reading_).distances(words_, size, limit, distances, hits);
        return;
      }
      std::string_view* const cut_words = room();
      for (std::size_t i = 0; i < size_; ++i) {
        cut_words[i] = detail::cut_units(words_[i], reading_.characters, cut);
      }
      Key(detail::cut_units(key, reading_.characters, cut), reading_)
          .distances(cut_words, size, limit, distances, hits);
      return;
    }
    char bytes[MAX_WORD_LEN];
    const char* data = key.data();
    int n = static_cast<int>(std::min({key.size(), reading_.max_length, kMost}));
    if (recodes_) {
      n = alphabet_->recode_key(key, bytes);
      data = bytes;
    }
#if WORDMATCH_BATCH
    if (laid_out_) {
      detail::key_distances(layout_, data, n, limit, distances, hits, reading_.transpositions,
                            std::min(below, limit));
      return;
    }
#endif
    detail::chunk_distances(data, n, limit, views_, size, distances, hits, reading_.transpositions);
  }

 private:
  Reading reading_;
  bool recodes_;
  std::optional<detail::ChunkAlphabet> alphabet_;
  const std::string_view* words_ = nullptr;
  std::size_t start_ = 0;
  std::size_t size_ = 0;
  const std::string_view* views_ = nullptr;
  bool laid_out_ = false;
  // Room for the chunk's views, left as it is: an array of string_view
  // would be cleared at every search.
  // The words cut for each key take it where the chunk did not recode.
  std::string_view* room() const {
    return std::launder(reinterpret_cast<std::string_view*>(room_));
  }
  alignas(std::string_view) mutable unsigned char room_[kChunk * sizeof(std::string_view)];
  unsigned char bytes_[detail::ChunkAlphabet::kBytes];
#if WORDMATCH_BATCH
  alignas(detail::LAYOUT_ALIGN) unsigned char layout_[detail::LAYOUT_BYTES];
#endif
};

// Words that pass the length test, gathered for the lane kernels a batch at
// a time.
constexpr std::size_t kLaneBatch = 256;

// Measures the chunk's words whole, as a key of n units past the chunk
// kernels' reach does: those that the length test lets through, and with
// kOnlyLong alone those of more than MAX_WORD_LEN units. Sets their hits and
// distances; with kOnlyLong clears the hits of those it measures and leaves
// the others as they are. key_of() gives the key, made only where a word
// needs it. REQUIRES: without kOnlyLong, hits cleared.
template <bool kOnlyLong, class KeyOf>
void measure_whole(const std::string_view* words, std::size_t size, std::size_t n, int l,
                   Reading reading, KeyOf& key_of, std::int16_t* distances, std::uint64_t* hits) {
  const auto limit = static_cast<std::size_t>(l);
  std::uint16_t at[kLaneBatch];
  std::uint32_t lengths[kLaneBatch];
  for (std::size_t i = 0; i < size;) {
    // The next words that pass the length test, a batch of them.
    std::size_t waiting = 0;
    for (; i < size && waiting < kLaneBatch; ++i) {
      const std::string_view word = words[i];
      if constexpr (kOnlyLong) {
        // A word of at most MAX_WORD_LEN units keeps what the kernels found.
        if (word.size() <= kMost || (reading.characters && unit_length(word, reading) <= kMost)) {
          continue;
        }
        hits[i / 64] &= ~(std::uint64_t{1} << (i % 64));
      }
      // A word has no more units than bytes.
      if (word.size() + limit < n) continue;
      const std::size_t m = reading.characters ? unit_length(word, reading)
                                               : std::min(word.size(), reading.max_length);
      if ((m > n ? m - n : n - m) > limit) continue;
      at[waiting] = static_cast<std::uint16_t>(i);
      lengths[waiting] = static_cast<std::uint32_t>(m);
      ++waiting;
    }
    if (waiting == 0) break;
    detail::UnitKey& key = key_of();
    if (const detail::LaneKey* lanes = key.lane_key()) {
      detail::lane_distances(*lanes, words, at, lengths, waiting, limit, distances, hits);
      continue;
    }
    for (std::size_t k = 0; k < waiting; ++k) {
      const std::size_t d = key.distance(words[at[k]], lengths[k], limit);
      if (d > limit) continue;
      hits[at[k] / 64] |= std::uint64_t{1} << (at[k] % 64);
      distances[at[k]] = narrow_limit(static_cast<long long>(d));
    }
  }
}

// The key of one key's search, made in place where a word first needs it.
class OwnKey {
 public:
  OwnKey(std::string_view key, Reading reading) : text_(key), reading_(reading) {}
  detail::UnitKey& operator()() {
    if (!key_) key_.emplace(text_, reading_);
    return *key_;
  }

 private:
  std::string_view text_;
  Reading reading_;
  std::optional<detail::UnitKey> key_;
};

// Searches one chunk for a key, whose units as the reading cuts them are n,
// with limit l >= 0, and hands what is within it to deliver(start, distances,
// hits, l), which may lower l. key_of() gives the key as units for the
// words that the chunk kernels do not take. Words of fewer than n - below
// units may be passed over. Returns l.
template <class KeyOf, class Deliver>
int search_chunk(const Chunk& chunk, std::string_view key, std::size_t n, int l, KeyOf& key_of,
                 Reading reading, Deliver& deliver, int below = INT_MAX) {
  std::int16_t distances[kChunk];
  std::uint64_t hits[kChunk / 64];
  if (n > kMost) {
    std::fill(std::begin(hits), std::end(hits), 0);
    measure_whole<false>(chunk.words(), chunk.size(), n, l, reading, key_of, distances, hits);
  } else {
    std::uint8_t short_distances[kChunk];
    chunk.distances(key, std::min(l, int{MAX_WORD_LEN}), short_distances, hits, below);
    detail::for_each_hit(hits, [&](int i) { distances[i] = short_distances[i]; });
    // A word of more units passes the length test only when n + l > 40;
    // short of that the kernels, which see its first 40 units, say no too.
    if (reading.max_length > kMost && n + static_cast<std::size_t>(l) >= kMost) {
      measure_whole<true>(chunk.words(), chunk.size(), n, l, reading, key_of, distances, hits);
    }
  }
  deliver(chunk.start(), distances, hits, l);
  return l;
}

// Searches words[0..count) for key as reading says, a chunk at a time, and
// hands each chunk's words within the limit to deliver(start, distances, hits,
// limit), which may lower the limit for the chunks after; below 0, the
// search ends. Returns the limit in force at the end.
//
// Words cut to at most MAX_WORD_LEN units go through the chunk kernels
// alone: at MAX_WORD_LEN their own clamp is the cut, below it the words and
// the key are cut first. Past it, a key of at most MAX_WORD_LEN units takes
// the chunk kernels for every word of as many, and the long words, which
// have more bytes than that, are measured whole by its units; a longer key
// measures every word that way. Words read otherwise than as bytes go to the
// kernels through their chunk's alphabet.
template <class Deliver>
int search_chunks(std::string_view key, std::size_t n, int l, const std::string_view* words,
                  std::size_t count, Reading reading, Deliver deliver);
template <class Deliver>
int search_whole_bytes(std::string_view key, std::size_t n, int l, const std::string_view* words,
                       std::size_t count, Reading reading, Deliver deliver);

template <class Deliver>
int search_list(std::string_view key, std::int16_t limit, const std::string_view* words,
                std::size_t count, Reading reading, Deliver deliver) {
  assert(reading.max_length >= 1);
  if (reading.max_length == kMost && !reading.characters && !reading.fold_case) {
    // Bytes as they are: the words go to the kernels as they stand.
    std::uint8_t distances[kChunk];
    std::uint64_t hits[kChunk / 64];
    const int n = detail::clamped_bytes(key);
    int l = key_limit(limit, static_cast<std::size_t>(n), kMost);
    for (std::size_t start = 0; start < count && l >= 0; start += kChunk) {
      const int size = static_cast<int>(std::min(kChunk, count - start));
      detail::chunk_distances(key.data(), n, l, words + start, size, distances, hits,
                              reading.transpositions);
      deliver(start, distances, hits, l);
    }
    return l;
  }
  const std::size_t n = unit_length(key, reading);
  const int l = key_limit(limit, n, reading.max_length);
  if (!reading.characters && !reading.fold_case && reading.max_length > kMost && n <= kMost) {
    return search_whole_bytes(key, n, l, words, count, reading, deliver);
  }
  return search_chunks(key, n, l, words, count, reading, deliver);
}

// search_list of whole words of bytes, for a key of at most MAX_WORD_LEN,
// in a frame of its own.
template <class Deliver>
[[gnu::noinline]] int search_whole_bytes(std::string_view key, std::size_t n, int l,
                                         const std::string_view* words, std::size_t count,
                                         Reading reading, Deliver deliver) {
  // Whole words of bytes as they are: the words still go to the kernels as
  // they stand, and the long ones, when the key's length and limit let
  // them in, are measured whole.
  std::uint8_t short_distances[kChunk];
  std::int16_t distances[kChunk];
  std::uint64_t hits[kChunk / 64];
  OwnKey key_of(key, reading);
  for (std::size_t start = 0; start < count && l >= 0; start += kChunk) {
    const std::size_t size = std::min(kChunk, count - start);
    detail::chunk_distances(key.data(), static_cast<int>(n), std::min(l, int{MAX_WORD_LEN}),
                            words + start, static_cast<int>(size), short_distances, hits,
                            reading.transpositions);
    detail::for_each_hit(hits, [&](int i) { distances[i] = short_distances[i]; });
    if (n + static_cast<std::size_t>(l) >= kMost) {
      measure_whole<true>(words + start, size, n, l, reading, key_of, distances, hits);
    }
    deliver(start, distances, hits, l);
  }
  return l;
}

// Room on the heap that each thread keeps from one search to its next, for
// the chunk of a search: a thread that searches often, as a program's
// workers do, allocates it once, and gives it back when it ends. A search
// made while the room is in use, from a sink, takes room of its own.
class KeptRoom {
 public:
  KeptRoom() = default;
  KeptRoom(const KeptRoom&) = delete;
  KeptRoom& operator=(const KeptRoom&) = delete;
  ~KeptRoom() {
    if (data_ != nullptr) ::operator delete(data_, kAlign);
  }

  // size bytes aligned for any object here, or null when the room is in use.
  void* lend(std::size_t size) {
    if (busy_) return nullptr;
    if (size > size_) {
      if (data_ != nullptr) ::operator delete(data_, kAlign);
      data_ = nullptr;
      size_ = 0;
      data_ = ::operator new(size, kAlign);
      size_ = size;
    }
    busy_ = true;
    return data_;
  }
  void give_back() { busy_ = false; }

 private:
  static constexpr std::align_val_t kAlign{64};
  void* data_ = nullptr;
  std::size_t size_ = 0;
  bool busy_ = false;
};

thread_local KeptRoom t_kept_room;

// An object made in the thread's kept room, or, while that is in use, on
// the heap for itself; it goes when this does.
template <class T>
class InKeptRoom {
 public:
  static_assert(alignof(T) <= 64);
  template <class... Args>
  explicit InKeptRoom(Args&&... args) {
    if (void* room = t_kept_room.lend(sizeof(T))) {
      struct GiveBack {
        bool armed = true;
        ~GiveBack() {
          if (armed) t_kept_room.give_back();
        }
      } give_back;
      object_ = new (room) T(std::forward<Args>(args)...);
      give_back.armed = false;
      kept_ = true;
    } else {
      object_ = new T(std::forward<Args>(args)...);
    }
  }
  ~InKeptRoom() {
    if (kept_) {
      object_->~T();
      t_kept_room.give_back();
    } else {
      delete object_;
    }
  }
  InKeptRoom(const InKeptRoom&) = delete;
  InKeptRoom& operator=(const InKeptRoom&) = delete;
  T* operator->() const { return object_; }
  T& operator*() const { return *object_; }

 private:
  T* object_ = nullptr;
  bool kept_ = false;
};

// The room of one key's search of a chunk at a time, in the thread's kept
// room: the chunk's, and the key's as units.
struct OneKeyRoom {
  OneKeyRoom(std::string_view key, Reading reading) : chunk(reading), key_of(key, reading) {}
  Chunk chunk;
  OwnKey key_of;
};

// search_list for the readings that take a chunk's room, in a frame of
// their own.
template <class Deliver>
[[gnu::noinline]] int search_chunks(std::string_view key, std::size_t n, int l,
                                    const std::string_view* words, std::size_t count,
                                    Reading reading, Deliver deliver) {
  const InKeptRoom<OneKeyRoom> room(key, reading);
  Chunk* const chunk = &room->chunk;
  const bool ascii = std::all_of(key.begin(), key.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  const Chunk::Use use = n > kMost                     ? Chunk::as_they_stand
                         : reading.characters && ascii ? Chunk::own_map
                                                       : Chunk::one_by_one;
  for (std::size_t start = 0; start < count && l >= 0; start += kChunk) {
    chunk->load(words, start, std::min(kChunk, count - start), use);
    l = search_chunk(*chunk, key, n, l, room->key_of, reading, deliver);
  }
  return l;
}

// Searches words[0..count) for keys[0..key_count), a chunk at a time, each
// chunk recoded, and laid out for enough keys, once for all of them, as
// search_list does for each key, with limits[j] the limit in force for key
// j and deliver(j, start, distances, hits, limit) its deliver.
template <class Deliver>
void search_each_chunk(const std::string_view* keys, std::size_t key_count, std::int16_t* limits,
                       const std::string_view* words, std::size_t count, Reading reading,
                       Deliver deliver);

template <class Deliver>
void search_keys(const std::string_view* keys, std::size_t key_count, std::int16_t* limits,
                 const std::string_view* words, std::size_t count, Reading reading,
                 Deliver deliver) {
  assert(reading.max_length >= 1);
  if (key_count == 1) {
    // One key: the search of one.
    if (limits[0] < 0) return;
    limits[0] = narrow_limit(
        search_list(keys[0], limits[0], words, count, reading,
                    [&](std::size_t start, const auto* distances, const std::uint64_t* hits,
                        int& l) { deliver(0, start, distances, hits, l); }));
    return;
  }
  search_each_chunk(keys, key_count, limits, words, count, reading, deliver);
}

// search_keys of two keys and more, in a frame of its own. The chunk is
// made in the thread's kept room, and each key's length and each long key's
// units once for the call, on the heap.
template <class Deliver>
[[gnu::noinline]] void search_each_chunk(const std::string_view* keys, std::size_t key_count,
                                         std::int16_t* limits, const std::string_view* words,
                                         std::size_t count, Reading reading, Deliver deliver) {
  const InKeptRoom<Chunk> chunk(reading);
  const Chunk::Use use = key_count >= kShareFrom ? Chunk::laid_out : Chunk::one_by_one;
  std::vector<std::size_t> lengths(key_count);
  for (std::size_t j = 0; j < key_count; ++j) lengths[j] = unit_length(keys[j], reading);
  std::vector<std::unique_ptr<detail::UnitKey>> units(key_count);
  for (std::size_t start = 0; start < count; start += kChunk) {
    bool any = false;
    for (std::size_t j = 0; j < key_count && !any; ++j) any = limits[j] >= 0;
    if (!any) return;
    chunk->load(words, start, std::min(kChunk, count - start), use);
    for (std::size_t j = 0; j < key_count; ++j) {
      if (limits[j] < 0) continue;
      auto key_of = [&]() -> detail::UnitKey& {
        if (!units[j]) units[j] = std::make_unique<detail::UnitKey>(keys[j], reading);
        return *units[j];
      };
      const auto deliver_key = [&](std::size_t at, const std::int16_t* distances,
                                   const std::uint64_t* hits,
                                   int& l) { deliver(j, at, distances, hits, l); };
      limits[j] = narrow_limit(
          search_chunk(*chunk, keys[j], lengths[j], limits[j], key_of, reading, deliver_key));
    }
  }
}

// Room for a chunk's hits as a sink takes them: a few in the frame, and
// more on the heap, taken once for the call.
class HitRoom {
 public:
  Nearest* room(std::size_t n) {
    if (n <= kFew) return few_;
    if (!all_) all_ = std::make_unique_for_overwrite<Nearest[]>(kChunk);
    return all_.get();
  }

 private:
  static constexpr std::size_t kFew = 256;
  Nearest few_[kFew];
  std::unique_ptr<Nearest[]> all_;
};

// Hands a chunk's hits, the first of which stands at position first, to
// sink(found, count, limit), if there are any, and takes the limit it
// lowers.
template <class Distance, class Sink>
void hand_over(std::size_t first, const Distance* distances, const std::uint64_t* hits, int& l,
               HitRoom& room, Sink sink) {
  std::size_t count = 0;
  for (std::size_t w = 0; w < kChunk / 64; ++w)
    count += static_cast<std::size_t>(std::popcount(hits[w]));
  if (count == 0) return;
  Nearest* const found = room.room(count);
  std::size_t n = 0;
  detail::for_each_hit(hits, [&](int i) {
    found[n++] = {first + static_cast<std::size_t>(i), narrow_limit(distances[i])};
  });
  auto lowered = narrow_limit(l);
  sink(found, n, lowered);
  if (lowered < l) l = lowered;
}

// Whether interrupt says to stop.
bool stop_asked(const Interrupt& interrupt) {
  return interrupt.poll != nullptr && interrupt.poll(interrupt.context);
}

// One side of a search for pairs: words[0..count), word i at position
// first + i.
struct PairSide {
  const std::string_view* words;
  std::size_t count;
  std::size_t first;
};

// The longest word, in units, that a key of n units pairs with by the
// longer word's threshold: the largest m with m - threshold_of(m) <= n, as
// a word of m units lies at least m - n from the key. m - threshold_of(m)
// never falls as m grows, so the largest is found by halving.
std::size_t longest_partner(std::size_t n) {
  std::size_t low = n;
  std::size_t high = n + static_cast<std::size_t>(MAX_LIMIT) + 1;
  while (high - low > 1) {
    const std::size_t mid = low + (high - low) / 2;
    if (mid - static_cast<std::size_t>(threshold_of(mid)) <= n) {
      low = mid;
    } else {
      high = mid;
    }
  }
  return low;
}

// The pairs of a block of first positions, gathered part by part of the
// list after them, put in the order a sink takes them: by first position,
// then distance, then second. A count by first position and distance does
// most of it; the few pairs of one first position at one distance are then
// put in order by second.
class PairBlock {
 public:
  void add(Pair pair) {
    gathered_.push_back(pair);
    if (pair.distance > most_) most_ = pair.distance;
  }

  // Sorts what was gathered for first positions [from, from + size) and
  // hands it to sink; then starts the next block empty.
  void hand_over(std::size_t from, std::size_t size, PairSink sink, void* context) {
    if (gathered_.empty()) return;
    const std::size_t distances = static_cast<std::size_t>(most_) + 1;
    sorted_.resize(gathered_.size());
    if (distances <= kCountedDistances) {
      starts_.assign(size * distances + 1, 0);
      for (const Pair& p : gathered_) {
        ++starts_[(p.first - from) * distances + static_cast<std::size_t>(p.distance) + 1];
      }
      for (std::size_t b = 1; b < starts_.size(); ++b) starts_[b] += starts_[b - 1];
      for (const Pair& p : gathered_) {
        sorted_[starts_[(p.first - from) * distances + static_cast<std::size_t>(p.distance)]++] = p;
      }
      for (std::size_t b = 0, begin = 0; b + 1 < starts_.size(); ++b) {
        const std::size_t end = starts_[b];
        if (end - begin > 1) {
          std::sort(sorted_.begin() + static_cast<std::ptrdiff_t>(begin),
                    sorted_.begin() + static_cast<std::ptrdiff_t>(end),
                    [](const Pair& x, const Pair& y) { return x.second < y.second; });
        }
        begin = end;
      }
    } else {
      std::copy(gathered_.begin(), gathered_.end(), sorted_.begin());
      std::sort(sorted_.begin(), sorted_.end(), [](const Pair& a, const Pair& b) {
        if (a.first != b.first) return a.first < b.first;
        if (a.distance != b.distance) return a.distance < b.distance;
        return a.second < b.second;
      });
    }
    sink(context, sorted_.data(), sorted_.size());
    gathered_.clear();
    most_ = 0;
  }

 private:
  // Past this many distances a block's pairs are sorted by comparison.
  static constexpr std::size_t kCountedDistances = 64;
  std::vector<Pair> gathered_;
  std::vector<Pair> sorted_;
  std::vector<std::size_t> starts_;
  std::int16_t most_ = 0;
};

// The words of one side of a search for pairs in order by length in units,
// then by place, each with its place in the side and its length.
struct ByLength {
  std::vector<std::string_view> views;
  std::vector<std::size_t> places;
  std::vector<std::size_t> units;

  void clear() {
    views.clear();
    places.clear();
    units.clear();
  }
  void add(const std::string_view* words, std::size_t place, std::size_t n) {
    views.push_back(words[place]);
    places.push_back(place);
    units.push_back(n);
  }
};

// Every pair of a word of keys with a word of words within the pair's
// limit; with same, keys and words are one list and a word pairs only
// with those after it. Keys go a chunk at a time in list order, each block
// of them over the words from its own on (with same) or all of them, in
// order by length: a chunk of those words holds few lengths, and a key
// goes only over the chunks that hold a length its length test lets
// through, at the limit of the longest of them. Each chunk is recoded and
// laid out once for the block; a block's pairs are handed over when it is
// done. Returns false when interrupt stopped it.
bool search_pairs(PairSide keys, PairSide words, bool same, std::int16_t limit, Reading reading,
                  PairSink sink, void* context, const Interrupt& interrupt) {
  assert(reading.max_length >= 1);
  assert(limit == KEY_THRESHOLD || 0 <= limit);
  const bool own_limits = limit < 0;
  const auto units_of = [&](PairSide side) {
    std::vector<std::size_t> units(side.count);
    for (std::size_t i = 0; i < side.count; ++i) units[i] = unit_length(side.words[i], reading);
    return units;
  };
  const std::vector<std::size_t> key_units = units_of(keys);
  const std::vector<std::size_t> other_units = same ? std::vector<std::size_t>() : units_of(words);
  const std::vector<std::size_t>& word_units = same ? key_units : other_units;
  // The words' places in order by length, then place.
  std::vector<std::size_t> order(words.count);
  for (std::size_t j = 0; j < words.count; ++j) order[j] = j;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return word_units[a] < word_units[b]; });
  ByLength sorted;
  // The words from place from on, in order by length: those of order.
  const auto words_from = [&](std::size_t from) {
    sorted.clear();
    for (const std::size_t j : order) {
      if (j >= from) sorted.add(words.words, j, word_units[j]);
    }
  };
  if (!same) words_from(0);

  const InKeptRoom<Chunk> chunk(reading);
  PairBlock block;
  std::uint8_t found_distances[kChunk];
  std::uint64_t found[kChunk / 64];
  std::vector<std::unique_ptr<detail::UnitKey>> long_keys(std::min(kChunk, keys.count));
  std::vector<std::size_t> partners(long_keys.size());
  for (std::size_t from = 0; from < keys.count; from += kChunk) {
    const std::size_t size = std::min(kChunk, keys.count - from);
    if (stop_asked(interrupt)) return false;
    if (same) words_from(from);
    std::size_t block_least = SIZE_MAX;
    std::size_t block_most = 0;
    for (std::size_t k = 0; k < size; ++k) {
      long_keys[k].reset();
      const std::size_t n = key_units[from + k];
      const std::size_t l =
          own_limits ? static_cast<std::size_t>(threshold_of(n)) : static_cast<std::size_t>(limit);
      partners[k] = own_limits ? longest_partner(n) : n + l;
      block_least = std::min(block_least, n > l ? n - l : 0);
      block_most = std::max(block_most, partners[k]);
    }
    const std::size_t count = sorted.views.size();
    for (std::size_t start = 0; start < count; start += kChunk) {
      const std::size_t chunk_size = std::min(kChunk, count - start);
      // The least and the most units of the chunk's words.
      const std::size_t least = sorted.units[start];
      const std::size_t most = sorted.units[start + chunk_size - 1];
      if (most < block_least || least > block_most) continue;
      if (stop_asked(interrupt)) return false;
      chunk->load(sorted.views.data(), start, chunk_size, Chunk::laid_out);
      for (std::size_t k = 0; k < size; ++k) {
        const std::size_t i = from + k;
        const std::size_t n = key_units[i];
        const int own = threshold_of(n);
        const auto own_limit =
            static_cast<std::size_t>(own_limits ? own : key_limit(limit, n, reading.max_length));
        // No word shorter than the key pairs with it beyond the key's own
        // limit, nor any longer than its longest partner.
        if (most + own_limit < n || least > partners[k]) continue;
        // A long key's words take long to measure: the interrupt is asked
        // before each such key, else before each 64.
        if (k % 64 == 63 || n > kMost) {
          if (stop_asked(interrupt)) return false;
        }
        const int l = own_limits ? std::max(own, threshold_of(std::min(partners[k], most)))
                                 : static_cast<int>(own_limit);
        auto key_of = [&]() -> detail::UnitKey& {
          if (!long_keys[k])
            long_keys[k] = std::make_unique<detail::UnitKey>(keys.words[i], reading);
          return *long_keys[k];
        };
        auto deliver = [&](std::size_t at, const auto* distances, const std::uint64_t* hits, int&) {
          detail::for_each_hit(hits, [&](int w) {
            const std::size_t j = sorted.places[at + static_cast<std::size_t>(w)];
            if (same && j <= i) return;
            const auto d = static_cast<std::int16_t>(distances[w]);
            if (own_limits && d > own && d > threshold_of(word_units[j])) return;
            block.add({keys.first + i, words.first + j, d});
          });
        };
        const int below = own_limits ? own : l;
        if (reading.max_length <= kMost) {
          // Words cut to at most MAX_WORD_LEN: the chunk kernels alone, their
          // distances taken as they give them.
          chunk->distances(keys.words[i], l, found_distances, found, below);
          int unused = l;
          deliver(start, found_distances, found, unused);
        } else {
          search_chunk(*chunk, keys.words[i], n, l, key_of, reading, deliver, below);
        }
      }
    }
    block.hand_over(keys.first + from, size, sink, context);
  }
  return true;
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

std::size_t read_units(std::string_view word, Reading reading, char32_t* out, std::size_t room) {
  return detail::read_units(word, reading.characters, reading.fold_case, reading.max_length, out,
                            room);
}

std::int16_t search_limit(std::string_view key, std::int16_t limit, Reading reading) {
  return narrow_limit(key_limit(limit, unit_length(key, reading), reading.max_length));
}

std::size_t word_distance(std::string_view a, std::string_view b, Reading reading) {
  return word_distance(a, b, reading, Interrupt{});
}

std::size_t word_distance(std::string_view a, std::string_view b, Reading reading,
                          const Interrupt& interrupt) {
  return detail::pair_distance(a, b, reading, SIZE_MAX, &interrupt);
}

std::size_t distance_within(std::string_view a, std::string_view b, Reading reading,
                            std::size_t limit, const Interrupt& interrupt) {
  assert(limit < SIZE_MAX - 1);
  return detail::pair_distance(a, b, reading, limit, &interrupt);
}

std::size_t nearest_words(std::string_view key, std::int16_t limit, const std::string_view* words,
                          std::size_t count, std::size_t first, Nearest* result, std::size_t held,
                          std::size_t k, Reading reading) {
  assert(held <= k);
  search_list(key, limit, words, count, reading,
              [&](std::size_t start, const auto* distances, const std::uint64_t* hits, int&) {
                detail::for_each_hit(hits, [&](int i) {
                  held = insert_nearest(
                      {first + start + static_cast<std::size_t>(i), narrow_limit(distances[i])},
                      result, held, k);
                });
              });
  return held;
}

std::int16_t nearest_each(std::string_view key, std::int16_t limit, const std::string_view* words,
                          std::size_t count, std::size_t first, Reading reading, NearestSink sink,
                          void* context) {
  HitRoom room;
  return narrow_limit(
      search_list(key, limit, words, count, reading,
                  [&](std::size_t start, const auto* distances, const std::uint64_t* hits, int& l) {
                    hand_over(first + start, distances, hits, l, room,
                              [&](const Nearest* found, std::size_t n, std::int16_t& lowered) {
                                sink(context, found, n, lowered);
                              });
                  }));
}

void nearest_each_many(const std::string_view* keys, std::size_t key_count, std::int16_t* limits,
                       const std::string_view* words, std::size_t count, std::size_t first,
                       Reading reading, NearestKeysSink sink, void* context) {
  HitRoom room;
  search_keys(keys, key_count, limits, words, count, reading,
              [&](std::size_t key, std::size_t start, const auto* distances,
                  const std::uint64_t* hits, int& l) {
                hand_over(first + start, distances, hits, l, room,
                          [&](const Nearest* found, std::size_t n, std::int16_t& lowered) {
                            sink(context, key, found, n, lowered);
                          });
              });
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
  if (last - 1 < limit) limit = narrow_limit(last - 1);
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

bool pairs_within(const std::string_view* words, std::size_t count, std::size_t first,
                  std::int16_t limit, Reading reading, PairSink sink, void* context,
                  const Interrupt& interrupt) {
  const PairSide list{words, count, first};
  return search_pairs(list, list, true, limit, reading, sink, context, interrupt);
}

bool pairs_between(const std::string_view* a, std::size_t a_count, std::size_t a_first,
                   const std::string_view* b, std::size_t b_count, std::size_t b_first,
                   std::int16_t limit, Reading reading, PairSink sink, void* context,
                   const Interrupt& interrupt) {
  assert(a_count == 0 || b_count == 0 || a_first + a_count <= b_first);
  return search_pairs({a, a_count, a_first}, {b, b_count, b_first}, false, limit, reading, sink,
                      context, interrupt);
}

}  // namespace wordmatch
