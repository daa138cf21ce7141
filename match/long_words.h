// SPDX-License-Identifier: MIT
// long_words.h: the distance of words past MAX_WORD_LEN units, which the
// chunk kernels do not take, and the cut of words to their first units.
#ifndef WORDMATCH_LONG_WORDS_H_
#define WORDMATCH_LONG_WORDS_H_

#include <wordmatch/match.h>

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "lanes.h"

namespace wordmatch::detail {

// The length of word in units (bytes, or characters as decode reads them),
// up to most.
std::size_t count_units(std::string_view word, bool characters, std::size_t most);

// The first min(n, room) of the n units of word, up to most, to out: bytes,
// or code points with kStray + b for a stray byte b; folded when fold is
// set. Returns n.
std::size_t read_units(std::string_view word, bool characters, bool fold, std::size_t most,
                       char32_t* out, std::size_t room);

// The first bytes of word that hold its first most units.
std::string_view cut_units(std::string_view word, bool characters, std::size_t most);

// The distance of a and b as reading reads them (with reading.transpositions
// the optimal string alignment distance), when it is at most limit, else
// limit + 1; with limit SIZE_MAX, the distance whatever it is, found in a
// band of the table that starts at 64 diagonals, or the lengths' gap, and
// doubles until the distance lies within it. SIZE_MAX once interrupt, when
// given, has said to stop.
std::size_t pair_distance(std::string_view a, std::string_view b, Reading reading,
                          std::size_t limit, const Interrupt* interrupt);

// Counts the cells of the distance table worked and, about every kPollCells
// of them, asks an interrupt, when there is one, whether to stop.
class CellPoll {
 public:
  static constexpr std::size_t kPollCells = std::size_t{1} << 22;
  explicit CellPoll(const Interrupt* interrupt)
      : interrupt_(interrupt != nullptr && interrupt->poll != nullptr ? interrupt : nullptr) {}
  bool stop(std::size_t cells) {
    if (interrupt_ == nullptr) return false;
    cells_ += cells;
    if (cells_ < kPollCells) return false;
    cells_ = 0;
    return interrupt_->poll(interrupt_->context);
  }

 private:
  const Interrupt* interrupt_;
  std::size_t cells_ = 0;
};

// A key as units, folded as its reading says and cut to its max_length,
// against which words of any length are measured, by Levenshtein's distance
// or, with reading.transpositions, the optimal string alignment distance.
// Its units and tables live in the object up to 256 units, on the heap past
// that; the tables hold scratch that each distance writes, so a key serves
// one thread.
class UnitKey {
 public:
  // With poll, polls it while the key's units are read, and once it says to
  // stop leaves the key empty and stopped().
  UnitKey(std::string_view key, Reading reading, CellPoll* poll = nullptr);
  UnitKey(const UnitKey&) = delete;
  UnitKey& operator=(const UnitKey&) = delete;

  // What distance returns once interrupt's poll has said to stop.
  static constexpr std::size_t kStopped = SIZE_MAX;

  std::size_t size() const { return size_; }
  // The key's masks for the lane kernels: a key of 1 to 64 units; else null.
  const LaneKey* lane_key() const { return size_ >= 1 && size_ <= kBits ? &short_key_ : nullptr; }
  bool stopped() const { return stopped_; }
  // The distance of word, whose length is m, to the key when it is at most
  // limit, else limit + 1. The units the word and the key begin with are
  // passed over; a key of at most 64 units then goes by the bit-vector
  // algorithm, a column of the table in one word, and is left once the rest
  // of the word cannot bring it within the limit; a longer key goes by the
  // same in blocks of 64 units, only the blocks that hold a cell a path
  // within the limit may pass through, and is left once there are none.
  // With an interrupt, polls it about every kPollCells cells, and returns
  // kStopped once it says to stop.
  // REQUIRES: |size() - m| <= limit < SIZE_MAX.
  std::size_t distance(std::string_view word, std::size_t m, std::size_t limit,
                       const Interrupt* interrupt = nullptr) {
    CellPoll poll(interrupt);
    return distance(word, m, limit, poll);
  }
  // The same, polling through poll, which a caller that measures the word
  // more than once keeps from one call to the next.
  std::size_t distance(std::string_view word, std::size_t m, std::size_t limit, CellPoll& poll);

  // The cells of the table worked between two polls of an interrupt.
  static constexpr std::size_t kPollCells = CellPoll::kPollCells;

 private:
  static constexpr std::size_t kInline = 256;
  static constexpr std::size_t kBits = 64;
  // The most units of a key past 64 that have a row of masks of their own;
  // the rest find theirs from their positions, a column at a time.
  static constexpr std::size_t kInlineRows = 15;
  static constexpr std::size_t kHeapRows = 128;
  // A key of up to kInline units: its hash of units, its masks and its
  // columns' state; or, up to 64 units, its masks by unit.
  static constexpr std::size_t kInlineWords = 256 + 2 * kBits;
  static_assert(256 + (kInlineRows + 1) * (kInline / kBits) + 7 * (kInline / kBits + 1) <=
                kInlineWords);

  void make_long(CellPoll* poll);
  // The id of unit c in a key of more than 64 units read as characters: 0
  // when the key does not hold it.
  std::uint32_t id_of(char32_t c) const;
  template <bool kSwaps>
  std::size_t bit_vector_distance(std::string_view word, std::size_t at, std::size_t from,
                                  std::size_t m, std::size_t limit, CellPoll& poll);
  template <bool kSwaps>
  std::size_t block_distance(std::string_view word, std::size_t at, std::size_t from, std::size_t m,
                             std::size_t limit, CellPoll& poll);

  Reading reading_;
  std::size_t size_ = 0;
  bool stopped_ = false;
  char32_t inline_units_[kInline];
  std::vector<char32_t> heap_units_;
  const char32_t* units_ = inline_units_;
  union {
    std::uint64_t inline_words_[kInlineWords];
    // A key of at most 64 units: its masks by unit, as the lane kernels
    // read them too.
    LaneKey short_key_;
  };

  // A key of more than 64 units, in blocks_ blocks of 64. By a word's byte,
  // folded, its unit's id; other units' ids by hash_, unit << 32 | id, an
  // open-addressing table of hash_mask_ + 1 slots. Ids 1 to rows_ have
  // their masks in masks_, blocks_ words a row after the zeros of id 0;
  // the ids past them, rare in the key, have their positions in places_,
  // those of id rows_ + 1 + r from places_[r] up to places_[r + 1].
  std::size_t blocks_ = 0;
  std::uint32_t byte_ids_[256] = {};
  std::uint64_t* hash_ = nullptr;
  std::size_t hash_mask_ = 0;
  std::uint32_t rows_ = 0;
  const std::uint64_t* masks_ = nullptr;
  const std::uint32_t* places_ = nullptr;
  std::uint32_t rare_ = 0;
  // A column's state, a word a block: the masks of rare units (three rows,
  // for two columns at a time and the one before them), the vertical
  // differences, the bottom cells, and for swaps the diagonal's differences
  // of the column before.
  std::uint64_t* scratch_ = nullptr;
  std::uint64_t* pv_ = nullptr;
  std::uint64_t* mv_ = nullptr;
  std::uint64_t* score_ = nullptr;
  std::uint64_t* not_d0_ = nullptr;
  std::vector<std::uint64_t> heap_hash_;
  std::vector<std::uint64_t> heap_words_;
  std::uint32_t inline_places_[2 * kInline + 1];
  std::vector<std::uint32_t> heap_places_;
};

}  // namespace wordmatch::detail

#endif  // WORDMATCH_LONG_WORDS_H_
