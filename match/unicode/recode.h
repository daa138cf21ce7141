// SPDX-License-Identifier: MIT
// recode.h: the words of a chunk of a list in one byte a unit, so that the
// byte kernels search them, read as characters or case folded, for any
// number of keys.
//
// Only whether two units are equal matters to the distance. A chunk's words
// hold few distinct units, so each gets a byte of its own: ASCII itself (a-z
// for A-Z when case is folded), every other unit, in the order the chunk
// first shows it, one of 0x80..0xFE. A key's units take the same bytes, and
// one that no word of the chunk holds takes 0xFF, which no word's unit has;
// so the distance over the bytes is the distance over the units. A word of
// ASCII that folding leaves as it is needs no copy. A chunk of more distinct
// units than that, which only a few scripts' text shows, does not recode.
//
// The AVX2 kernel calls into this header: the rule for its inline functions
// is at the top of kernel.h.
#ifndef WORDMATCH_RECODE_H_
#define WORDMATCH_RECODE_H_

#include <wordmatch/match.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace wordmatch::detail {

// The words of one chunk of a list and one key, or many, in the chunk's bytes.
class ChunkAlphabet {
 public:
  // The most words a chunk holds, and the room its bytes take.
  static constexpr std::size_t kWords = 1024;
  static constexpr std::size_t kBytes = kWords * MAX_WORD_LEN;
  // The byte of a key's unit that no word of the chunk holds.
  static constexpr unsigned char kAbsent = 0xFF;

  explicit ChunkAlphabet(Reading reading);

  // Puts the first min(max_length, MAX_WORD_LEN) units of words[0..count),
  // count <= kWords, in the chunk's bytes: views[i] is word i's, its size
  // the units kept, in the word itself or in out[0..kBytes). Returns false,
  // with views undefined, when the chunk holds more distinct units than
  // there are bytes for. Words read as characters take the AVX2 recoding
  // where the CPU has it, unless vectors is false; the two give the same
  // bytes.
  bool recode(const std::string_view* words, std::size_t count, std::string_view* views,
              unsigned char* out, bool vectors = true);

  // Writes the key's first min(max_length, MAX_WORD_LEN) units in the bytes
  // of the chunk recoded last to out, and returns how many.
  int recode_key(std::string_view key, char* out) const;

 private:
  // The byte of a unit, folded as the reading says, or kAbsent for one
  // not seen; assign gives one not yet seen the next byte, and kAbsent when
  // none is left.
  unsigned char find(char32_t unit) const;
  unsigned char assign(char32_t unit);
  // Writes the first most_ units of a word that is not all ASCII to out,
  // and returns how many, or kFailed when they do not all have a byte.
  template <bool kFolds>
  bool recode_words(const std::string_view* words, std::size_t count, std::string_view* views,
                    unsigned char* out);
  template <bool kFolds>
  std::size_t write_units(std::string_view word, unsigned char* out);
  // write_units as the reading folds, for any word.
  std::size_t write_word(std::string_view word, unsigned char* out);
  // The byte of the two-byte sequence of code point pair, 0x80 or more,
  // given one by assign if it has none yet; kAbsent when none is left.
  unsigned char assign_pair(unsigned pair);
  static constexpr std::size_t kFailed = SIZE_MAX;
  friend bool avx2_recode_words(ChunkAlphabet& alphabet, const std::string_view* words,
                                std::size_t count, std::string_view* views, unsigned char* out);
  void remember_pair(unsigned pair, unsigned char value);
  // The slot of a folded unit past ASCII, or the empty one where it goes.
  std::size_t slot(char32_t folded) const;
  void reset();

  static constexpr std::size_t kPairsKept = 256;
  static constexpr std::size_t kSlots = 256;
  static constexpr char32_t kEmpty = 0xFFFFFFFF;

  Reading reading_;
  std::size_t most_;
  // The byte of each two-byte sequence, by its code point, 0 for none yet:
  // the characters most scripts' words are made of. The ones set, to clear.
  unsigned char pairs_[0x800];
  std::uint16_t pairs_kept_[kPairsKept];
  std::size_t pairs_set_ = 0;
  // The other units by their folded value, open addressing.
  char32_t slot_units_[kSlots];
  unsigned char slot_bytes_[kSlots];
  unsigned next_ = 0x80;
};

// recode of words read as characters on AVX2, in a file of its own.
// REQUIRES: a CPU with AVX2, the alphabet reset.
bool avx2_recode_words(ChunkAlphabet& alphabet, const std::string_view* words, std::size_t count,
                       std::string_view* views, unsigned char* out);

}  // namespace wordmatch::detail

#endif  // WORDMATCH_RECODE_H_
