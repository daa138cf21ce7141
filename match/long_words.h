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

namespace wordmatch::detail {

// The length of word in units (bytes, or characters as decode reads them),
// up to most.
std::size_t count_units(std::string_view word, bool characters, std::size_t most);

// The first bytes of word that hold its first most units.
std::string_view cut_units(std::string_view word, bool characters, std::size_t most);

// The distance of a and b as reading reads them, when it is at most limit,
// else limit + 1; with limit SIZE_MAX, the distance whatever it is. SIZE_MAX
// once interrupt, when given, has said to stop.
std::size_t pair_distance(std::string_view a, std::string_view b, Reading reading,
                          std::size_t limit, const Interrupt* interrupt);

// A key as units, folded as its reading says and cut to its max_length,
// against which words of any length are measured. Its units and its row of
// the distance table live in the object, on the heap past 256 units; the
// row is scratch that each distance writes, so a key serves one thread.
class UnitKey {
 public:
  UnitKey(std::string_view key, Reading reading);
  UnitKey(const UnitKey&) = delete;
  UnitKey& operator=(const UnitKey&) = delete;

  // What distance returns once interrupt's poll has said to stop.
  static constexpr std::size_t kStopped = SIZE_MAX;

  std::size_t size() const { return size_; }
  // The distance of word, whose length is m, to the key when it is at most
  // limit, else limit + 1. The units the word and the key begin with are
  // passed over; a key of at most 64 units then goes by the bit-vector
  // algorithm, a column of the table in one word, and is left once the rest
  // of the word cannot bring it within the limit; a longer key works the
  // table in a band of 2 * limit + 1 diagonals, a row a unit of the word,
  // and is left once no cell of a row is within the limit. With an
  // interrupt, polls it about every kPollCells cells, and returns kStopped
  // once it says to stop.
  // REQUIRES: |size() - m| <= limit < SIZE_MAX.
  std::size_t distance(std::string_view word, std::size_t m, std::size_t limit,
                       const Interrupt* interrupt = nullptr);

  // The cells of the table worked between two polls of an interrupt.
  static constexpr std::size_t kPollCells = std::size_t{1} << 22;

 private:
  static constexpr std::size_t kInline = 256;
  static constexpr std::size_t kBits = 64;

  // The key's positions that hold unit c, as bits: the key's first 64 units.
  std::uint64_t positions(char32_t c) const {
    if (c < 128) return byte_masks_[c];
    for (int i = 0; i < others_; ++i) {
      if (other_units_[i] == c) return other_masks_[i];
    }
    return 0;
  }
  std::size_t bit_vector_distance(std::string_view word, std::size_t at, std::size_t from,
                                  std::size_t m, std::size_t limit, const Interrupt* interrupt);
  std::size_t band_distance(std::string_view word, std::size_t at, std::size_t from, std::size_t m,
                            std::size_t limit, const Interrupt* interrupt);

  Reading reading_;
  std::size_t size_ = 0;
  char32_t inline_units_[kInline];
  std::size_t inline_row_[kInline + 1];
  std::vector<char32_t> heap_units_;
  std::vector<std::size_t> heap_row_;
  const char32_t* units_ = inline_units_;
  std::size_t* row_ = inline_row_;
  // By a word's byte: its unit's positions, folded, for bytes and ASCII.
  std::uint64_t byte_masks_[256] = {};
  char32_t other_units_[kBits];
  std::uint64_t other_masks_[kBits];
  int others_ = 0;
};

}  // namespace wordmatch::detail

#endif  // WORDMATCH_LONG_WORDS_H_
