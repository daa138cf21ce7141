// SPDX-License-Identifier: MIT
// text.h: words read as UTF-8 characters or as bytes, case folded or not,
// put in the bytes the distance kernels compare.
//
// Only whether a key's unit equals a word's matters to the distance. So a
// key's units become byte values: ASCII as itself, each other distinct unit
// 0x80 + i (at most 40 of them), and a word's unit that no key unit equals
// becomes 0xFF, which no key byte is. The distance over those bytes is the
// distance over the units, and a word whose first MAX_WORD_LEN bytes are
// already what they stand for (ASCII, and no A-Z when case is folded) needs
// no copy.
#ifndef WORDMATCH_TEXT_H_
#define WORDMATCH_TEXT_H_

#include <wordmatch/match.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace wordmatch::detail {

// A unit of a word read as characters is its code point, or kStray + b for a
// byte b that is part of no well-formed sequence.
inline constexpr char32_t kStray = 0x110000;

// Reads the unit at p[0..size), size > 0, as the well-formed sequences of
// UTF-8 (Unicode's Table 3-7) have it; returns its bytes, 1 to 4.
int decode(const unsigned char* p, std::size_t size, char32_t& unit);

// Unicode's simple case folding of c (statuses C and S of CaseFolding.txt);
// every other value, strays among them, as it is.
char32_t fold_case(char32_t c);

// A key read as reading says, in the bytes the kernels compare.
class MappedKey {
 public:
  MappedKey(std::string_view key, Reading reading);

  const char* data() const { return bytes_; }
  int size() const { return size_; }

  // Sets views[i] to the first MAX_WORD_LEN units of words[i] in the key's
  // bytes, for i in 0..count: the word itself when its bytes already are
  // them, else a copy in buffers[i].
  void map(const std::string_view* words, std::size_t count, std::string_view* views,
           char (*buffers)[MAX_WORD_LEN]) const;

 private:
  char value(char32_t unit) const;
  std::string_view map_units(std::string_view word, char* buffer) const;
  template <bool kHigh, bool kUpper>
  void map_as(const std::string_view* words, std::size_t count, std::string_view* views,
              char (*buffers)[MAX_WORD_LEN]) const;

  Reading reading_;
  char bytes_[MAX_WORD_LEN];
  int size_ = 0;
  char32_t others_[MAX_WORD_LEN];  // others_[i] stands for 0x80 + i
  int others_count_ = 0;
};

}  // namespace wordmatch::detail

#endif  // WORDMATCH_TEXT_H_
