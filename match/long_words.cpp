// SPDX-License-Identifier: MIT
#include "long_words.h"

#include <algorithm>
#include <bit>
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

// One pass, ASCII without a call.
std::size_t read_units(std::string_view word, bool characters, bool fold, std::size_t most,
                       char32_t* out, std::size_t room) {
  const auto* p = reinterpret_cast<const unsigned char*>(word.data());
  std::size_t m = 0;
  for (std::size_t at = 0; m < most && at < word.size(); ++m) {
    char32_t unit = p[at];
    if (unit < 0x80 || !characters) {
      ++at;
      if (fold && unit >= 'A' && unit <= 'Z') unit += 32;
    } else {
      at += static_cast<std::size_t>(decode(p + at, word.size() - at, unit));
      if (fold) unit = fold_case(unit);
    }
    if (m < room) out[m] = unit;
  }
  return m;
}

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
  // A word has no more units than bytes.
  if (most >= word.size()) return word;
  if (!characters) return word.substr(0, most);
  std::size_t at = 0;
  for (std::size_t m = 0; m < most && at < word.size(); ++m) next_unit(word, at, true, false);
  return word.substr(0, at);
}

UnitKey::UnitKey(std::string_view key, Reading reading, CellPoll* poll) : reading_(reading) {
  const std::size_t n = count_units(key, reading.characters, reading.max_length);
  char32_t* units = inline_units_;
  if (n > kInline) {
    heap_units_.resize(n);
    units = heap_units_.data();
  }
  std::size_t at = 0;
  for (std::size_t from = 0; from < n; from += CellPoll::kPollCells) {
    const std::size_t to = std::min(n, from + CellPoll::kPollCells);
    for (std::size_t i = from; i < to; ++i) {
      units[i] = next_unit(key, at, reading.characters, reading.fold_case);
    }
    if (poll != nullptr && poll->stop(to - from)) {
      stopped_ = true;
      return;
    }
  }
  units_ = units;
  size_ = n;
  if (n <= kBits) {
    make_lane_key(short_key_, units, n, reading);
  } else {
    make_long(poll);
  }
}

namespace {

constexpr std::uint64_t kEmptySlot = ~std::uint64_t{0};

std::size_t slot_of(char32_t c, std::size_t mask) {
  return static_cast<std::size_t>((std::uint64_t{c} * 0x9E3779B97F4A7C15u) >> 40) & mask;
}

// The slot of unit c in the table, or the empty one where it would go.
std::size_t find_slot(const std::uint64_t* hash, std::size_t mask, char32_t c) {
  std::size_t s = slot_of(c, mask);
  while (hash[s] != kEmptySlot && (hash[s] >> 32) != c) s = (s + 1) & mask;
  return s;
}

}  // namespace

std::uint32_t UnitKey::id_of(char32_t c) const {
  if (c < 128) return byte_ids_[c];
  if (hash_ == nullptr) return 0;
  // An empty slot ends the probe; a full table, the probe of every slot.
  std::size_t s = slot_of(c, hash_mask_);
  for (std::size_t probes = 0; probes <= hash_mask_; ++probes) {
    const std::uint64_t slot = hash_[s];
    if ((slot >> 32) == c) return static_cast<std::uint32_t>(slot);
    if (slot == kEmptySlot) return 0;
    s = (s + 1) & hash_mask_;
  }
  return 0;
}

// The key's distinct units are counted, a unit that a word's byte reads as
// by a table of 256 and the others by hash; a unit that is common in the
// key gets a row of masks, a word a block, and a rare one a list of its
// positions, so that the masks take at most kHeapRows words a block
// however many units the key holds.
void UnitKey::make_long(CellPoll* poll) {
  // Each pass below goes once over the key's units: with a poll, a long key
  // looks at it between them.
  const auto stop = [&] { return poll != nullptr && (stopped_ = poll->stop(size_)); };
  const std::size_t n = size_;
  const char32_t* const units = units_;
  const bool in_object = n <= kInline;
  const bool characters = reading_.characters;
  blocks_ = (n + kBits - 1) / kBits;
  const auto by_byte = [&](char32_t c) { return characters ? c < 128 : c < 256; };

  // Counts first, in byte_ids_ and in the hash's low halves.
  std::size_t others = 0;
  for (std::size_t i = 0; i < n; ++i) others += by_byte(units[i]) ? 0u : 1u;
  // In the object, 256 slots for at most 256 units, which a key of 256
  // different ones fills; on the heap, at most half full, doubling as the
  // distinct units come.
  std::size_t slots = 0;
  std::uint64_t* hash = nullptr;
  if (others > 0 && in_object) {
    slots = 256;
    hash = inline_words_;
    std::fill(hash, hash + slots, kEmptySlot);
  } else if (others > 0) {
    slots = 64;
    heap_hash_.assign(slots, kEmptySlot);
    hash = heap_hash_.data();
  }
  std::size_t mask = slots - 1;
  std::size_t held = 0;
  if (stop()) return;
  for (std::size_t i = 0; i < n; ++i) {
    const char32_t c = units[i];
    if (by_byte(c)) {
      ++byte_ids_[c];
      continue;
    }
    std::size_t s = find_slot(hash, mask, c);
    if (hash[s] != kEmptySlot) {
      ++hash[s];
      continue;
    }
    if (!in_object && 2 * (held + 1) > slots) {
      std::vector<std::uint64_t> grown(2 * slots, kEmptySlot);
      for (const std::uint64_t slot : heap_hash_) {
        if (slot != kEmptySlot) {
          grown[find_slot(grown.data(), 2 * slots - 1, static_cast<char32_t>(slot >> 32))] = slot;
        }
      }
      heap_hash_.swap(grown);
      slots *= 2;
      mask = slots - 1;
      hash = heap_hash_.data();
      s = find_slot(hash, mask, c);
    }
    hash[s] = (std::uint64_t{c} << 32) | 1;
    ++held;
  }

  if (stop()) return;
  // Ids: a unit of at least least units of the key has a row.
  const std::size_t most_rows = in_object ? kInlineRows : kHeapRows;
  const std::size_t least = (n + most_rows - 1) / most_rows;
  std::uint32_t rows = 0;
  std::uint32_t rare = 0;
  for (const std::uint32_t count : byte_ids_) rows += count >= least ? 1 : 0;
  for (std::size_t s = 0; s < slots; ++s) {
    if (hash[s] != kEmptySlot && static_cast<std::uint32_t>(hash[s]) >= least) ++rows;
  }
  // The rare ones' counts go where their places will start.
  std::uint32_t next_row = 1;
  std::uint32_t* places = inline_places_;
  std::size_t distinct = 0;
  for (const std::uint32_t count : byte_ids_) distinct += count > 0 ? 1u : 0u;
  for (std::size_t s = 0; s < slots; ++s) distinct += hash[s] != kEmptySlot ? 1u : 0u;
  if (!in_object) {
    heap_places_.resize(distinct - rows + 1 + n);
    places = heap_places_.data();
  }
  const auto assign = [&](std::uint32_t count) -> std::uint32_t {
    if (count == 0) return 0;
    if (count >= least) return next_row++;
    places[rare] = count;
    return rows + 1 + rare++;
  };
  for (std::uint32_t& id : byte_ids_) id = assign(id);
  for (std::size_t s = 0; s < slots; ++s) {
    if (hash[s] == kEmptySlot) continue;
    hash[s] = (hash[s] >> 32 << 32) | assign(static_cast<std::uint32_t>(hash[s]));
  }
  // A word's byte, or ASCII character, as the key's unit it folds to.
  if (reading_.fold_case) {
    for (int b = 'A'; b <= 'Z'; ++b) byte_ids_[b] = byte_ids_[b + 32];
  }
  if (characters) std::fill(byte_ids_ + 128, byte_ids_ + 256, 0);
  hash_ = hash;
  hash_mask_ = mask;
  rows_ = rows;
  rare_ = rare;

  // The masks, and the scratch and state of a column, a word a block.
  const std::size_t blocks = blocks_;
  const std::size_t words = (rows + 1) * blocks + 7 * (blocks + 1);
  std::uint64_t* table = inline_words_ + 256;
  if (!in_object) {
    heap_words_.assign(words, 0);
    table = heap_words_.data();
  } else {
    std::fill(table, table + words, 0);
  }
  std::uint64_t* const masks = table;
  masks_ = masks;
  scratch_ = table + (rows + 1) * blocks;
  pv_ = scratch_ + 3 * (blocks + 1);
  mv_ = pv_ + blocks + 1;
  score_ = mv_ + blocks + 1;
  not_d0_ = score_ + blocks + 1;

  if (stop()) return;
  // The rare units' places, in order: each count becomes the end of its
  // list, and the lists fill from their ends.
  std::uint32_t end = 0;
  for (std::uint32_t r = 0; r < rare; ++r) {
    end += places[r];
    places[r] = end;
  }
  places[rare] = end;
  std::uint32_t* const list = places + rare + 1;
  const auto id_in_key = [&](char32_t c) {
    return by_byte(c) ? byte_ids_[c] : static_cast<std::uint32_t>(hash[find_slot(hash, mask, c)]);
  };
  for (std::size_t i = n; i-- > 0;) {
    const std::uint32_t id = id_in_key(units[i]);
    if (id <= rows) {
      masks[id * blocks + i / kBits] |= std::uint64_t{1} << (i % kBits);
    } else {
      list[--places[id - rows - 1]] = static_cast<std::uint32_t>(i);
    }
  }
  places_ = places;
}

std::size_t UnitKey::distance(std::string_view word, std::size_t m, std::size_t limit,
                              CellPoll& poll) {
  // Units both begin with cost nothing: the table's diagonal runs at 0
  // through them. That holds for swaps too, as a swap across the end of
  // the common start would swap two equal units. A key past 64 units passes
  // over whole blocks of them alone, so that its masks stay as they are.
  std::size_t at = 0;
  std::size_t from = 0;
  std::size_t at_block = 0;
  std::size_t from_block = 0;
  while (from < size_ && from < m) {
    std::size_t next = at;
    if (next_unit(word, next, reading_.characters, reading_.fold_case) != units_[from]) break;
    at = next;
    ++from;
    if (from % kBits == 0) {
      at_block = at;
      from_block = from;
    }
    if (poll.stop(1)) return kStopped;
  }
  if (size_ <= kBits) {
    return reading_.transpositions
               ? bit_vector_distance<true>(word, at, from, m - from, limit, poll)
               : bit_vector_distance<false>(word, at, from, m - from, limit, poll);
  }
  if (from_block == size_) {
    const std::size_t rest = m - from_block;
    return rest <= limit ? rest : limit + 1;
  }
  return reading_.transpositions
             ? block_distance<true>(word, at_block, from_block, m - from_block, limit, poll)
             : block_distance<false>(word, at_block, from_block, m - from_block, limit, poll);
}

// Myers' algorithm, as Hyyro puts it: Pv and Mv hold the column's vertical
// differences, +1 and -1, a bit a unit of the key; score is the last cell.
// Row 0 grows by one a column, so a 1 comes in below the horizontal +1s.
// With swaps, Hyyro's form of it for the optimal string alignment distance:
// D0, the cells equal to the one up and to the left, takes in too those
// that a swap reaches from two up and two to the left, which needs the two
// units crossed, and the cell between not equal to that one (else the swap
// brings nothing a match did not). A swap's cell starts a run down the +1s
// as a match's does.
template <bool kSwaps>
std::size_t UnitKey::bit_vector_distance(std::string_view word, std::size_t at, std::size_t from,
                                         std::size_t m, std::size_t limit, CellPoll& poll) {
  const std::size_t n = size_ - from;
  const std::size_t over = limit + 1;
  if (n == 0) return m <= limit ? m : over;
  const std::uint64_t high = std::uint64_t{1} << (n - 1);
  std::uint64_t pv = n == kBits ? ~std::uint64_t{0} : (high << 1) - 1;
  std::uint64_t mv = 0;
  std::uint64_t not_d0 = 0;
  std::uint64_t eq_before = 0;
  std::size_t score = n;
  // Cells a row apart differ by one at most, so every path to the last cell
  // costs at least the cell of each column on the last cell's diagonal, and
  // that diagonal never falls: once its cell is over the limit, so is the
  // last. A swap keeps that: the cell it reaches is one more than the cell
  // two up the diagonal, and the cell between is at most that too. It
  // starts at column first, row 0 or n - m.
  const std::size_t first = m > n ? m - n : 0;
  std::size_t diagonal = m > n ? m - n : n - m;
  const auto* const p = reinterpret_cast<const unsigned char*>(word.data());
  for (std::size_t j = 1; j <= m; ++j) {
    std::uint64_t eq = 0;
    if (!reading_.characters || p[at] < 0x80) {
      eq = short_key_.byte_masks[p[at++]] >> from;
    } else {
      eq = unit_positions(short_key_, next_unit(word, at, true, reading_.fold_case)) >> from;
    }
    std::uint64_t ph = 0;
    std::uint64_t mh = 0;
    std::uint64_t xv = 0;
    if constexpr (kSwaps) {
      const std::uint64_t e = eq | (((not_d0 & eq) << 1) & eq_before);
      const std::uint64_t d0 = (((e & pv) + pv) ^ pv) | e | mv;
      ph = mv | ~(d0 | pv);
      mh = pv & d0;
      xv = d0;
      not_d0 = ~d0;
      eq_before = eq;
    } else {
      xv = eq | mv;
      const std::uint64_t xh = (((eq & pv) + pv) ^ pv) | eq;
      ph = mv | ~(xh | pv);
      mh = pv & xh;
    }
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

namespace {

// One block's step down a column of the table: eq the block's matches of
// the column's unit, pv and mv its vertical differences, hp and hn the
// horizontal difference that comes in at its top, +1 or -1, as bits, left
// as the one that goes out at its bottom. With swaps, not_d0 and
// eq_before are the block's column before, as the bit-vector form keeps
// them, and carry the bit of the swap term that crosses into the next
// block.
template <bool kSwaps>
inline void step(std::uint64_t eq, std::uint64_t eq_before, std::uint64_t& pv, std::uint64_t& mv,
                 std::uint64_t& not_d0, std::uint64_t& carry, std::uint64_t& hp,
                 std::uint64_t& hn) {
  std::uint64_t ph = 0;
  std::uint64_t mh = 0;
  std::uint64_t xv = 0;
  if constexpr (kSwaps) {
    const std::uint64_t crossed = not_d0 & eq;
    const std::uint64_t e = eq | (((crossed << 1) | carry) & eq_before) | hn;
    carry = crossed >> 63;
    const std::uint64_t d0 = (((e & pv) + pv) ^ pv) | e | mv;
    ph = mv | ~(d0 | pv);
    mh = pv & d0;
    xv = d0;
    not_d0 = ~d0;
  } else {
    (void)not_d0;
    (void)eq_before;
    (void)carry;
    xv = eq | mv;
    const std::uint64_t e = eq | hn;
    const std::uint64_t xh = (((e & pv) + pv) ^ pv) | e;
    ph = mv | ~(xh | pv);
    mh = pv & xh;
  }
  const std::uint64_t out_p = ph >> 63;
  const std::uint64_t out_n = mh >> 63;
  ph = (ph << 1) | hp;
  mh = (mh << 1) | hn;
  pv = mh | ~(xv | ph);
  mv = ph & xv;
  hp = out_p;
  hn = out_n;
}

std::int64_t gap_of(std::int64_t a, std::int64_t b) { return a > b ? a - b : b - a; }

// The +1s less the -1s of vertical differences pv and mv: the rise of the
// cells down the rows they hold. In place of std::popcount where x86-64 is
// built without POPCNT, as there it is a call, and a band of a block or two
// counts on every column.
std::int64_t rise(std::uint64_t pv, std::uint64_t mv) {
#if defined(__x86_64__) && !defined(__POPCNT__)
  const auto bits = [](std::uint64_t x) {
    x -= (x >> 1) & 0x5555555555555555u;
    x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    return static_cast<std::int64_t>((x * 0x0101010101010101u) >> 56);
  };
  return bits(pv) - bits(mv);
#else
  return std::int64_t{std::popcount(pv)} - std::int64_t{std::popcount(mv)};
#endif
}

}  // namespace

// The table in blocks of 64 rows, a column a unit of the word, as Myers
// has it for long keys: each block takes the horizontal difference at its
// top from the block above and gives its own to the block below. A path
// within the limit k passes only through cells whose value and the least
// the rest of the way can cost, the gap between their diagonal and the last
// cell's, come to at most k; call them live. Each column works the blocks
// from first to last, which hold all its live cells:
// - a live cell below the last block has the last block's bottom cell of
//   the column before on its diagonal, at most its value and live too, so
//   the last block grows by one when that cell is live;
// - a block none of whose cells is live is left, from the top or the
//   bottom, as no live cell of a later column comes from it (a swap skips
//   a column, but the cell it skips on its diagonal is live too);
// - the block at the top takes +1 from above, as if the cells above it
//   grew by one a column: the values it works are then never below the
//   table's, and are the table's on every live cell, whose paths run
//   through live cells alone.
// Row 0 is live while j + |g + j| <= k, which keeps block 0. When no block
// is left, nothing later is within the limit.
template <bool kSwaps>
std::size_t UnitKey::block_distance(std::string_view word, std::size_t at, std::size_t from,
                                    std::size_t m, std::size_t limit, CellPoll& poll) {
  const std::size_t n = size_ - from;
  const std::size_t over = limit + 1;
  const std::size_t skip = from / kBits;
  const std::size_t blocks = blocks_ - skip;
  const std::size_t stride = blocks_;
  const auto k = static_cast<std::int64_t>(std::min(limit, n + m));
  const auto g = static_cast<std::int64_t>(n) - static_cast<std::int64_t>(m);
  const std::uint64_t* const masks = masks_ + skip;
  std::uint64_t* const scratch = scratch_;
  std::uint64_t* const pv = pv_;
  std::uint64_t* const mv = mv_;
  std::uint64_t* const score = score_;
  std::uint64_t* const not_d0 = not_d0_;
  // The last block runs on past the key, through rows that match nothing,
  // so that every block's bottom cell is its bit 63: the rows of the key
  // do not depend on them. Its bottom row in the key is then found from its
  // vertical differences.
  const std::size_t last_size = (n - 1) % kBits + 1;
  const std::uint64_t last_rows =
      last_size == kBits ? ~std::uint64_t{0} : (std::uint64_t{1} << last_size) - 1;
  const auto bottom = [&](std::size_t b) { return std::min((b + 1) * kBits, n); };
  const auto bottom_cell = [&](std::size_t b) {
    if (b + 1 < blocks) return score[b];
    return score[b] - static_cast<std::uint64_t>(rise(pv[b] & ~last_rows, mv[b] & ~last_rows));
  };
  // The least of a cell and its diagonal's gap over block b's rows in
  // column j: the gap falls by one a row down to the last cell's diagonal,
  // at row j + g, and rises after, so above that row the least is at the
  // bottom, below it at the top, else at that row.
  const auto least = [&](std::size_t b, std::int64_t j) {
    const auto top = static_cast<std::int64_t>(b * kBits + 1);
    const auto low = static_cast<std::int64_t>(bottom(b));
    const std::uint64_t rows = b + 1 == blocks ? last_rows : ~std::uint64_t{0};
    const auto s = static_cast<std::int64_t>(bottom_cell(b));
    const std::int64_t target = j + g;
    std::uint64_t below = 0;
    std::int64_t rest = 0;
    if (target >= low) return s + (target - low);
    if (target <= top) {
      below = rows & ~std::uint64_t{1};
      rest = top - target;
    } else {
      below = rows & (~std::uint64_t{0} << (target - top + 1));
    }
    return s - rise(pv[b] & below, mv[b] & below) + rest;
  };

  // Column 0: cell i is i, live while 2i - g <= k.
  const std::int64_t reach = (k + g) / 2;
  std::size_t first = 0;
  std::size_t last =
      reach > 1 ? std::min(static_cast<std::size_t>(reach - 1) / kBits, blocks - 1) : 0;
  for (std::size_t b = 0; b <= last; ++b) {
    pv[b] = ~std::uint64_t{0};
    mv[b] = 0;
    score[b] = (b + 1) * kBits;
    not_d0[b] = 0;
  }

  const auto* const p = reinterpret_cast<const unsigned char*>(word.data());
  const bool characters = reading_.characters;
  const std::uint32_t rows = rows_;
  const std::uint32_t* const list = places_ + rare_ + 1;
  // A column as it goes down: its masks and those of the column before,
  // and what comes in at the top of its next block.
  struct Column {
    const std::uint64_t* eq;
    const std::uint64_t* before;
    std::uint64_t hp;
    std::uint64_t hn;
    std::uint64_t carry;
  };
  // The masks of the word's next unit, for blocks below upto; a rare
  // unit's are made in a scratch row, whose places are kept to clear it
  // once the column after has used it.
  struct Marks {
    std::uint64_t* row;
    const std::uint32_t* from;
    const std::uint32_t* end;
  };
  const auto next = [&](Marks& marks, std::size_t upto) -> const std::uint64_t* {
    std::uint32_t id = 0;
    if (!characters || p[at] < 0x80) {
      id = byte_ids_[p[at++]];
    } else {
      id = id_of(next_unit(word, at, true, reading_.fold_case));
    }
    if (id <= rows) return masks + std::size_t{id} * stride;
    const std::uint32_t r = id - rows - 1;
    const std::uint32_t* q = std::lower_bound(list + places_[r], list + places_[r + 1],
                                              static_cast<std::uint32_t>(from + first * kBits));
    marks.from = q;
    const std::size_t end = from + std::min(upto, blocks) * kBits;
    for (; q != list + places_[r + 1] && *q < end; ++q) {
      marks.row[(*q - from) / kBits] |= std::uint64_t{1} << (*q % kBits);
    }
    marks.end = q;
    return marks.row;
  };
  const auto clear = [&](Marks& marks) {
    for (const std::uint32_t* q = marks.from; q != marks.end; ++q)
      marks.row[(*q - from) / kBits] = 0;
    marks.from = marks.end = nullptr;
  };
  // A block's differences down a column, as the column before left them or
  // as this one gives them.
  struct Cells {
    std::uint64_t pv;
    std::uint64_t mv;
    std::uint64_t not_d0;
  };
  const auto load = [&](std::size_t b) { return Cells{pv[b], mv[b], kSwaps ? not_d0[b] : 0}; };
  const auto store = [&](std::size_t b, const Cells& cells) {
    pv[b] = cells.pv;
    mv[b] = cells.mv;
    if constexpr (kSwaps) not_d0[b] = cells.not_d0;
  };
  // A block new to the band, as the column before would have had it: +1 a
  // row down from the bottom cell of the block above.
  const Cells fresh{~std::uint64_t{0}, 0, 0};
  // Only the cells at the bottom of the first and last blocks are kept; the
  // others' follow from them when a block at an end is left.
  const auto advance = [&](Column& c, std::size_t b, Cells cells) {
    step<kSwaps>(c.eq[b], c.before[b], cells.pv, cells.mv, cells.not_d0, c.carry, c.hp, c.hn);
    if (b == first || b >= last) score[b] += c.hp - c.hn;
    return cells;
  };
  // Column c, at j, has worked its blocks down to block b, the last: whether
  // the bottom cell of the column before is live, so that the next block
  // joins the column, its bottom cell then set for the column before.
  const auto grows = [&](const Column& c, std::int64_t j, std::size_t b) {
    if (b + 1 >= blocks) return false;
    const std::uint64_t before = score[b] - c.hp + c.hn;
    const auto r = static_cast<std::int64_t>(bottom(b));
    if (static_cast<std::int64_t>(before) + gap_of(g, r + 1 - j) > k) return false;
    score[b + 1] = before + kBits;
    return true;
  };
  // Leaves the blocks of column j with no live cell; false when none is left.
  const auto narrow = [&](std::int64_t j) {
    const bool keep_top = j + gap_of(g, -j) <= k;
    while (least(last, j) > k && !(last == 0 && keep_top)) {
      if (last == first) return false;
      score[last - 1] = score[last] - static_cast<std::uint64_t>(rise(pv[last], mv[last]));
      --last;
    }
    while (first < last && least(first, j) > k && !(first == 0 && keep_top)) {
      ++first;
      if (first < last) {
        score[first] = score[first - 1] + static_cast<std::uint64_t>(rise(pv[first], mv[first]));
      }
    }
    return true;
  };

  // Two columns at a time, the second a block behind the first, so that
  // the two chains of blocks run side by side. The blocks of the first
  // column that are left are left after the second, which works them too:
  // a column may work more blocks than it must, never fewer.
  Marks one_marks{scratch, nullptr, nullptr};
  Marks two_marks[2] = {{scratch + stride + 1, nullptr, nullptr},
                        {scratch + 2 * (stride + 1), nullptr, nullptr}};
  const std::uint64_t* before = masks;  // id 0: no unit before column 1
  std::size_t j = 1;
  for (int turn = 0; j + 1 <= m; j += 2, turn ^= 1) {
    Column one{next(one_marks, last + 3), before, 1, 0, 0};
    Column two{next(two_marks[turn], last + 4), one.eq, 1, 0, 0};
    const auto column = static_cast<std::int64_t>(j);
    // The first column's cells go to the second in registers, and only the
    // second's are stored.
    Cells held = advance(one, first, load(first));
    for (std::size_t b = first + 1; b <= last; ++b) {
      const Cells below = advance(one, b, load(b));
      store(b - 1, advance(two, b - 1, held));
      held = below;
    }
    std::size_t last_one = last;
    Cells grown = fresh;
    if (grows(one, column, last)) {
      last_one = last + 1;
      grown = advance(one, last_one, fresh);
    }
    store(last, advance(two, last, held));
    if (last_one > last) store(last_one, advance(two, last_one, grown));
    last = last_one;
    if (grows(two, column + 1, last)) {
      ++last;
      store(last, advance(two, last, fresh));
    }
    clear(one_marks);
    clear(two_marks[turn ^ 1]);
    before = two.eq;
    const std::size_t cells = 2 * (last - first + 1) * kBits;
    std::size_t out = 0;
    if (!narrow(column + 1)) {
      out = over;
    } else if (poll.stop(cells)) {
      out = kStopped;
    }
    if (out != 0) {
      clear(two_marks[turn]);
      return out;
    }
  }
  bool live = true;
  if (j == m) {
    Column one{next(one_marks, last + 3), before, 1, 0, 0};
    for (std::size_t b = first; b <= last; ++b) store(b, advance(one, b, load(b)));
    if (grows(one, static_cast<std::int64_t>(j), last)) {
      ++last;
      store(last, advance(one, last, fresh));
    }
    live = narrow(static_cast<std::int64_t>(j));
  }
  clear(one_marks);
  clear(two_marks[0]);
  clear(two_marks[1]);
  if (!live) return over;
  if (last + 1 != blocks) return over;
  const std::size_t d = bottom_cell(blocks - 1);
  return d <= limit ? d : over;
}

namespace {

bool continues(const char* at) { return (static_cast<unsigned char>(*at) & 0xC0) == 0x80; }

// How many units a and b begin with alike, up to most, read from a and b on
// (iterators forward or backward), a piece of kPollCells at a time between
// polls; SIZE_MAX once poll says to stop.
template <class Iterator>
std::size_t same_run(Iterator a, Iterator b, std::size_t most, CellPoll& poll) {
  std::size_t same = 0;
  while (same < most) {
    const std::size_t piece = std::min(most - same, CellPoll::kPollCells);
    const auto [end_a, end_b] = std::mismatch(a, a + static_cast<std::ptrdiff_t>(piece), b);
    const auto run = static_cast<std::size_t>(end_a - a);
    same += run;
    if (run < piece) break;
    a = end_a;
    b = end_b;
    if (poll.stop(piece)) return SIZE_MAX;
  }
  return same;
}

// The units of word, counted a piece of about kPollCells bytes at a time
// between polls; SIZE_MAX once poll says to stop. A piece ends before a
// byte that starts a unit: one that continues none, or the fourth
// continuation byte in a row, which no sequence begun before them reaches.
std::size_t polled_units(std::string_view word, bool characters, CellPoll& poll) {
  if (!characters) return word.size();
  std::size_t units = 0;
  for (std::size_t at = 0; at < word.size();) {
    std::size_t end = std::min(word.size(), at + CellPoll::kPollCells);
    for (int k = 0; k < 3 && end < word.size() && continues(&word[end]); ++k) ++end;
    units += count_units(word.substr(at, end - at), true, SIZE_MAX);
    if (poll.stop(end - at)) return SIZE_MAX;
    at = end;
  }
  return units;
}

}  // namespace

// The shorter is the key, whose tables the distance keeps. The bytes both
// begin and end with are passed over first, cut where a unit begins in
// both (no character goes on past a byte that does not continue one), as
// they cost nothing, swaps or not. With no limit, the distance is found
// within a band that doubles until the distance lies within it, as it then
// is the table's.
std::size_t pair_distance(std::string_view a, std::string_view b, Reading reading,
                          std::size_t limit, const Interrupt* interrupt) {
  CellPoll poll(interrupt);
  a = cut_units(a, reading.characters, reading.max_length);
  b = cut_units(b, reading.characters, reading.max_length);
  std::size_t same = same_run(a.begin(), b.begin(), std::min(a.size(), b.size()), poll);
  if (same == SIZE_MAX) return UnitKey::kStopped;
  if (reading.characters) {
    while (same > 0 &&
           ((same < a.size() && continues(&a[same])) || (same < b.size() && continues(&b[same])))) {
      --same;
    }
  }
  a.remove_prefix(same);
  b.remove_prefix(same);
  std::size_t end = same_run(a.rbegin(), b.rbegin(), std::min(a.size(), b.size()), poll);
  if (end == SIZE_MAX) return UnitKey::kStopped;
  if (reading.characters) {
    while (end > 0 && continues(&a[a.size() - end])) --end;
  }
  a.remove_suffix(end);
  b.remove_suffix(end);

  reading.max_length = WHOLE_WORDS;
  const std::size_t na = polled_units(a, reading.characters, poll);
  if (na == SIZE_MAX) return UnitKey::kStopped;
  const std::size_t nb = polled_units(b, reading.characters, poll);
  if (nb == SIZE_MAX) return UnitKey::kStopped;
  const bool a_key = na <= nb;
  const std::size_t gap = a_key ? nb - na : na - nb;
  const std::size_t most = std::max(na, nb);
  if (limit < most && gap > limit) return limit + 1;
  if (na == 0 || nb == 0) return most <= limit ? most : limit + 1;
  UnitKey key(a_key ? a : b, reading, &poll);
  if (key.stopped()) return UnitKey::kStopped;
  const std::string_view word = a_key ? b : a;
  const std::size_t m = a_key ? nb : na;
  if (limit != SIZE_MAX) return key.distance(word, m, std::min(limit, most), poll);
  // A band of half the longer length or more costs at least half what the
  // whole table does, so it takes the whole table in its place.
  for (std::size_t band = std::max<std::size_t>(gap, 64);; band *= 2) {
    if (band >= most / 2) band = most;
    const std::size_t d = key.distance(word, m, band, poll);
    if (d <= band || d == UnitKey::kStopped) return d;
  }
}

}  // namespace wordmatch::detail
