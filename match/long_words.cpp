// SPDX-License-Identifier: MIT
#include "long_words.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "text.h"

namespace wordmatch::detail {
namespace {

// Reads the unit of word at at, folded when fold is set, and moves at past it.
char32_t next_unit(std::string_view word, std::size_t& at, bool characters, bool fold) {
  const auto* p = reinterpret_cast<const unsigned char*>(word.data());
  char32_t unit = p[at];
  if (!characters) {
    ++at;
    return fold && unit >= 'A' && unit <= 'Z' ? unit + 32 : unit;
  }
  at += static_cast<std::size_t>(decode(p + at, word.size() - at, unit));
  return fold ? fold_case(unit) : unit;
}

}  // namespace

// ASCII goes eight bytes at a time.
std::size_t count_units(std::string_view word, bool characters, std::size_t most) {
  if (!characters) return std::min(word.size(), most);
  const auto* p = reinterpret_cast<const unsigned char*>(word.data());
  std::size_t m = 0;
  for (std::size_t at = 0; m < most && at < word.size();) {
    std::uint64_t x = 0;
    if (at + 8 <= word.size() && m + 8 <= most &&
        (std::memcpy(&x, p + at, 8), (x & kHighBits) == 0)) {
      at += 8;
      m += 8;
      continue;
    }
    if (p[at] < 0x80) {
      ++at;
    } else {
      next_unit(word, at, true, false);
    }
    ++m;
  }
  return m;
}

std::string_view cut_units(std::string_view word, bool characters, std::size_t most) {
  if (!characters) return word.substr(0, std::min(word.size(), most));
  std::size_t at = 0;
  for (std::size_t m = 0; m < most && at < word.size(); ++m) next_unit(word, at, true, false);
  return word.substr(0, at);
}

UnitKey::UnitKey(std::string_view key, Reading reading) : reading_(reading) {
  const std::size_t n = count_units(key, reading.characters, reading.max_length);
  char32_t* units = inline_units_;
  if (n > kInline) {
    heap_units_.resize(n);
    heap_row_.resize(n + 1);
    units = heap_units_.data();
    row_ = heap_row_.data();
  }
  std::size_t at = 0;
  for (std::size_t i = 0; i < n; ++i) {
    units[i] = next_unit(key, at, reading.characters, reading.fold_case);
  }
  units_ = units;
  size_ = n;
  std::uint64_t* const bytes = byte_masks_;
  for (std::size_t i = 0; i < n && i < kBits; ++i) {
    if (units[i] < 256) bytes[units[i]] |= std::uint64_t{1} << i;
  }
  // A word's byte, or ASCII character, as the key's unit it folds to.
  if (reading.fold_case) {
    for (int b = 'A'; b <= 'Z'; ++b) bytes[b] = bytes[b + 32];
  }
  if (reading.characters) std::fill(bytes + 128, bytes + 256, 0);
  for (std::size_t i = 0; i < n && i < kBits; ++i) {
    const char32_t c = units[i];
    const std::uint64_t bit = std::uint64_t{1} << i;
    if (c < 128 || !reading.characters) continue;
    int o = 0;
    while (o < others_ && other_units_[o] != c) ++o;
    if (o == others_) {
      other_units_[others_++] = c;
      other_masks_[o] = 0;
    }
    other_masks_[o] |= bit;
  }
}

namespace {

// Counts the cells worked and, about every kPollCells of them, asks the
// interrupt whether to stop.
class Poll {
 public:
  explicit Poll(const Interrupt* interrupt)
      : interrupt_(interrupt != nullptr && interrupt->poll != nullptr ? interrupt : nullptr) {}
  bool stop(std::size_t cells) {
    if (interrupt_ == nullptr) return false;
    cells_ += cells;
    if (cells_ < UnitKey::kPollCells) return false;
    cells_ = 0;
    return interrupt_->poll(interrupt_->context);
  }

 private:
  const Interrupt* interrupt_;
  std::size_t cells_ = 0;
};

}  // namespace

std::size_t UnitKey::distance(std::string_view word, std::size_t m, std::size_t limit,
                              const Interrupt* interrupt) {
  // Units both begin with cost nothing: the table's diagonal runs at 0
  // through them.
  Poll poll(interrupt);
  std::size_t at = 0;
  std::size_t from = 0;
  while (from < size_ && from < m) {
    std::size_t next = at;
    if (next_unit(word, next, reading_.characters, reading_.fold_case) != units_[from]) break;
    at = next;
    ++from;
    if (poll.stop(1)) return kStopped;
  }
  if (size_ <= kBits) return bit_vector_distance(word, at, from, m - from, limit, interrupt);
  return band_distance(word, at, from, m - from, limit, interrupt);
}

// Myers' algorithm, as Hyyro puts it: Pv and Mv hold the column's vertical
// differences, +1 and -1, a bit a unit of the key; score is the last cell.
// Row 0 grows by one a column, so a 1 comes in below the horizontal +1s.
std::size_t UnitKey::bit_vector_distance(std::string_view word, std::size_t at, std::size_t from,
                                         std::size_t m, std::size_t limit,
                                         const Interrupt* interrupt) {
  const std::size_t n = size_ - from;
  const std::size_t over = limit + 1;
  if (n == 0) return m <= limit ? m : over;
  Poll poll(interrupt);
  const std::uint64_t high = std::uint64_t{1} << (n - 1);
  std::uint64_t pv = n == kBits ? ~std::uint64_t{0} : (high << 1) - 1;
  std::uint64_t mv = 0;
  std::size_t score = n;
  // Cells a row apart differ by one at most, so every path to the last cell
  // costs at least the cell of each column on the last cell's diagonal, and
  // that diagonal never falls: once its cell is over the limit, so is the
  // last. It starts at column first, row 0 or n - m.
  const std::size_t first = m > n ? m - n : 0;
  std::size_t diagonal = m > n ? m - n : n - m;
  const auto* const p = reinterpret_cast<const unsigned char*>(word.data());
  for (std::size_t j = 1; j <= m; ++j) {
    std::uint64_t eq = 0;
    if (!reading_.characters || p[at] < 0x80) {
      eq = byte_masks_[p[at++]] >> from;
    } else {
      eq = positions(next_unit(word, at, true, reading_.fold_case)) >> from;
    }
    const std::uint64_t xv = eq | mv;
    const std::uint64_t xh = (((eq & pv) + pv) ^ pv) | eq;
    std::uint64_t ph = mv | ~(xh | pv);
    std::uint64_t mh = pv & xh;
    if ((ph & high) != 0) {
      ++score;
    } else if ((mh & high) != 0) {
      --score;
    }
    ph = (ph << 1) | 1;
    mh <<= 1;
    pv = mh | ~(xv | ph);
    mv = ph & xv;
    // The cell of this column on the last cell's diagonal: the one before
    // it, and the differences across and down, which never take it below 0.
    if (j > first) {
      const std::size_t i = n + j - 1 - m;
      diagonal = diagonal + ((ph >> i) & 1) + ((pv >> i) & 1) - ((mh >> i) & 1) - ((mv >> i) & 1);
      if (diagonal > limit) return over;
    }
    if (poll.stop(n)) return kStopped;
  }
  return score <= limit ? score : over;
}

// row[i] holds D(i, j) for the key's first i units and the word's first j,
// for i in the band |i - j| <= limit; a cell outside it is limit + 1, and so
// is any cell over the limit, which is all that can be told of it.
std::size_t UnitKey::band_distance(std::string_view word, std::size_t at, std::size_t from,
                                   std::size_t m, std::size_t limit, const Interrupt* interrupt) {
  const std::size_t n = size_ - from;
  const char32_t* const units = units_ + from;
  const std::size_t over = limit + 1;
  std::size_t* const row = row_;
  Poll poll(interrupt);
  for (std::size_t i = 0; i <= n; ++i) row[i] = i <= limit ? i : over;
  for (std::size_t j = 1; j <= m; ++j) {
    const char32_t b = next_unit(word, at, reading_.characters, reading_.fold_case);
    const std::size_t lo = j > limit ? j - limit : 0;
    const std::size_t hi = limit < n - std::min(n, j) ? j + limit : n;
    if (lo > hi) return over;
    std::size_t i = lo;
    std::size_t diagonal = 0;  // D(i - 1, j - 1)
    std::size_t up = over;     // D(i - 1, j)
    std::size_t least = over;
    if (lo == 0) {
      diagonal = row[0];
      row[0] = j <= limit ? j : over;
      up = row[0];
      least = up;
      i = 1;
    } else {
      diagonal = row[lo - 1];
    }
    for (; i <= hi; ++i) {
      const std::size_t left = row[i];  // D(i, j - 1)
      std::size_t v = diagonal + (units[i - 1] != b ? 1 : 0);
      v = std::min(v, std::min(up, left) + 1);
      v = std::min(v, over);
      diagonal = left;
      row[i] = v;
      up = v;
      least = std::min(least, v);
    }
    if (least > limit) return over;
    if (poll.stop(hi - lo + 1)) return kStopped;
  }
  return m + limit >= n ? row[n] : over;
}

std::size_t pair_distance(std::string_view a, std::string_view b, Reading reading,
                          std::size_t limit, const Interrupt* interrupt) {
  const std::size_t na = count_units(a, reading.characters, reading.max_length);
  const std::size_t nb = count_units(b, reading.characters, reading.max_length);
  // The shorter is the key, whose row the table keeps; the distance is at
  // most the longer's length.
  const bool a_key = na <= nb;
  const std::size_t gap = a_key ? nb - na : na - nb;
  const std::size_t most = std::max(na, nb);
  if (limit < most && gap > limit) return limit + 1;
  UnitKey key(a_key ? a : b, reading);
  return key.distance(a_key ? b : a, a_key ? nb : na, std::min(limit, most), interrupt);
}

}  // namespace wordmatch::detail
