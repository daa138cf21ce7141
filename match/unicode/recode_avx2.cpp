// SPDX-License-Identifier: MIT
// The recoding of a chunk's words read as characters on AVX2: thirty-two
// bytes of a word at a time, ASCII folded in place, its two-byte sequences
// through the table of pairs a lead byte at a time (the tables of the last
// two lead bytes held in registers), a pair with no byte yet given one as
// the scalar recoding would, in the same order, and the continuation bytes
// dropped. A word of any other form (longer sequences, stray bytes,
// overlong forms, a third lead byte in a block) goes to the scalar
// recoding whole. So the bytes are those the scalar recoding gives. This
// file alone is compiled for AVX2; the library calls it only on a CPU that
// has it (kernel.h).
#include "kernel.h"

#if WORDMATCH_AVX2

#include <immintrin.h>

#include <bit>
#include <cstdint>
#include <cstring>

#include "recode.h"

namespace wordmatch::detail {
namespace {

// The last block of a word, of fewer than 32 bytes, is loaded whole where
// the 32 bytes lie in the page of its first, which is mapped, and copied
// out elsewhere; and always in a sanitizer's build, which would see the
// bytes read past the word.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kReadsPast = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
constexpr bool kReadsPast = false;
#else
constexpr bool kReadsPast = true;
#endif
#else
constexpr bool kReadsPast = true;
#endif

constexpr std::size_t kBlock = 32;
constexpr std::uintptr_t kPage = 4096;

// For each set of eight bytes kept, as the bits of a byte, the shuffle that
// puts them first, in order; the rest of the eight it clears.
struct Gathers {
  std::uint64_t of[256];
};
constexpr Gathers make_gathers() {
  Gathers g{};
  for (unsigned m = 0; m < 256; ++m) {
    std::uint64_t s = 0;
    unsigned k = 0;
    for (unsigned i = 0; i < 8; ++i) {
      if ((m >> i & 1) != 0) s |= std::uint64_t{i} << (8 * k++);
    }
    for (; k < 8; ++k) s |= std::uint64_t{0x80} << (8 * k);
    g.of[m] = s;
  }
  return g;
}
constexpr Gathers kGathers = make_gathers();
constexpr std::uint64_t kEights = 0x0808080808080808;

// The bytes of a word at p[0..n), n <= 32, in the low bytes of a vector;
// what the bytes past n hold does not matter.
__m256i load_block(const unsigned char* p, std::size_t n) {
  if (n == kBlock ||
      (kReadsPast && (reinterpret_cast<std::uintptr_t>(p) & (kPage - 1)) <= kPage - kBlock)) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  }
  alignas(32) unsigned char room[kBlock] = {};
  std::memcpy(room, p, n);
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(room));
}

// The 64 bytes of the table of pairs of one lead byte, each sixteen in both
// halves of a vector, as the byte shuffles read them.
struct LeadTable {
  __m256i part[4];
  __m256i lead_bytes;  // lead in every byte
  unsigned char lead;
};

void load_table(LeadTable& t, const unsigned char* pairs, unsigned char lead) {
  const unsigned char* const p = pairs + ((lead & 0x1Fu) << 6);
  for (std::size_t k = 0; k < 4; ++k) {
    t.part[k] =
        _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k)));
  }
  t.lead_bytes = _mm256_set1_epi8(static_cast<char>(lead));
  t.lead = lead;
}

// The table's byte for each low six bits, given as the low four bits (low)
// and bits 4 and 5 in the high bit of each byte (bit4, bit5).
__m256i look_up(const LeadTable& t, __m256i low, __m256i bit4, __m256i bit5) {
  const __m256i a = _mm256_blendv_epi8(_mm256_shuffle_epi8(t.part[0], low),
                                       _mm256_shuffle_epi8(t.part[1], low), bit4);
  const __m256i b = _mm256_blendv_epi8(_mm256_shuffle_epi8(t.part[2], low),
                                       _mm256_shuffle_epi8(t.part[3], low), bit4);
  return _mm256_blendv_epi8(a, b, bit5);
}

// Writes the high eight bytes of v to out, which need not be aligned.
void store_high(unsigned char* out, __m128i v) {
  const auto high = static_cast<std::uint64_t>(_mm_extract_epi64(v, 1));
  std::memcpy(out, &high, 8);
}

// Writes the bytes of v that keep's bits name, in order, to out, and may
// write up to 32 bytes there.
void write_kept(__m256i v, std::uint32_t keep, unsigned char* out) {
  // The shuffles of the odd eights take the high eight bytes of a half.
  const std::uint64_t first = kGathers.of[keep & 0xFF];
  const std::uint64_t second = kGathers.of[keep >> 8 & 0xFF] + kEights;
  const std::uint64_t third = kGathers.of[keep >> 16 & 0xFF];
  const std::uint64_t fourth = kGathers.of[keep >> 24] + kEights;
  const __m256i gather =
      _mm256_set_epi64x(static_cast<long long>(fourth), static_cast<long long>(third),
                        static_cast<long long>(second), static_cast<long long>(first));
  const __m256i packed = _mm256_shuffle_epi8(v, gather);
  const __m128i low = _mm256_castsi256_si128(packed);
  const __m128i high = _mm256_extracti128_si256(packed, 1);
  unsigned char* o = out;
  _mm_storel_epi64(reinterpret_cast<__m128i*>(o), low);
  o += std::popcount(keep & 0xFF);
  store_high(o, low);
  o += std::popcount(keep >> 8 & 0xFF);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(o), high);
  o += std::popcount(keep >> 16 & 0xFF);
  store_high(o, high);
}

// Writes the bytes of v at its even places to out: sixteen.
void write_even(__m256i v, unsigned char* out) {
  const __m256i even = _mm256_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, -1, -1, -1, -1, -1, -1, -1, -1,
                                        0, 2, 4, 6, 8, 10, 12, 14, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m256i packed = _mm256_permute4x64_epi64(_mm256_shuffle_epi8(v, even), 0x08);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(packed));
}

// The low bits of m, up to its k-th set bit, k > 0, and none past it.
std::uint32_t first_bits(std::uint32_t m, std::size_t k) {
  std::uint32_t rest = m;
  for (std::size_t i = 0; i < k; ++i) rest &= rest - 1;
  return rest == 0 ? m : m & ((std::uint32_t{1} << std::countr_zero(rest)) - 1);
}

// What the recoding of a word returns when the scalar recoding is to take
// it, and when a unit has no byte left.
constexpr std::size_t kNotTaken = SIZE_MAX;
constexpr std::size_t kFailed = SIZE_MAX - 1;

// A block of up to 32 bytes read: the places of its bytes (in), of its
// continuation bytes (next) and of its units (keep), the byte of each unit
// at its first place, and whether the bytes are those bytes already (ASCII
// that folding leaves as it is).
struct Block {
  std::size_t n;
  std::uint32_t in;
  std::uint32_t next;
  std::uint32_t keep;
  // The places of the lead bytes of pairs with no byte yet.
  std::uint32_t unset;
  bool as_is;
  __m256i value;
};

// The recoding of bytes a block at a time, tables of the last two lead
// bytes seen kept in registers.
template <bool kFolds>
class Recoder {
 public:
  Recoder(const unsigned char* pairs, std::size_t most) : pairs_(pairs), most_(most) {
    load_table(a_, pairs_, 0);
    load_table(b_, pairs_, 0);
  }

  // After the scalar recoding, which may have set pairs.
  void reload() {
    load_table(a_, pairs_, a_.lead);
    load_table(b_, pairs_, b_.lead);
  }

  // Reads the block of the first min(left, 32) bytes at p, left > 0, or one
  // fewer where the last is the lead byte of a pair that more bytes end.
  // Returns whether its units are all ASCII and pairs.
  bool read(const unsigned char* p, std::size_t left, Block& b) {
    b.n = left < kBlock ? left : kBlock;
    const __m256i v = load_block(p, b.n);
    b.in = ~std::uint32_t{0} >> (kBlock - b.n);
    b.value = v;
    auto high = static_cast<std::uint32_t>(_mm256_movemask_epi8(v));
    if constexpr (kFolds) {
      const __m256i upper =
          _mm256_and_si256(_mm256_cmpgt_epi8(v, below_a_), _mm256_cmpgt_epi8(past_z_, v));
      b.value = _mm256_add_epi8(v, _mm256_and_si256(upper, to_lower_));
      b.as_is = ((high | static_cast<std::uint32_t>(_mm256_movemask_epi8(upper))) & b.in) == 0;
    }
    high &= b.in;
    if constexpr (!kFolds) b.as_is = high == 0;
    b.next = 0;
    b.keep = b.in;
    b.unset = 0;
    if (high == 0) return true;
    // Continuation bytes 10xxxxxx, bytes 111xxxxx, and lead bytes of two,
    // 110xxxxx.
    const auto next =
        static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpgt_epi8(past_next_, v)));
    const auto longer =
        static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpgt_epi8(v, below_longer_)));
    std::uint32_t leads = high & ~next & ~longer;
    // A pair cut by the end of the block goes whole to the next.
    if (b.n == kBlock && left > kBlock && (leads >> 31) != 0) {
      b.n = kBlock - 1;
      b.in >>= 1;
      leads &= b.in;
    }
    b.next = next & b.in;
    if ((high & longer) != 0 || std::uint64_t{b.next} != std::uint64_t{leads} << 1) return false;
    b.keep = b.in & ~b.next;
    if (!tables_for(v, p, leads)) return false;
    // Each lead byte's next, by its low six bits.
    const __m256i after = _mm256_alignr_epi8(_mm256_permute2x128_si256(v, v, 0x81), v, 1);
    const __m256i low = _mm256_and_si256(after, low_six_);
    const __m256i bit4 = _mm256_slli_epi16(low, 3);
    const __m256i bit5 = _mm256_slli_epi16(low, 2);
    const __m256i in_b = _mm256_cmpeq_epi8(v, b_.lead_bytes);
    const __m256i pair =
        _mm256_blendv_epi8(look_up(a_, low, bit4, bit5), look_up(b_, low, bit4, bit5), in_b);
    const auto unset = static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(pair, _mm256_setzero_si256())));
    b.unset = unset & leads;
    b.value = _mm256_blendv_epi8(b.value, pair, v);
    return true;
  }

  // Writes the first most_ units of word, whose first block b holds, to
  // out, and returns how many, or kNotTaken, or kFailed where a unit has no
  // byte left. Gives the pairs among them with no byte theirs, in order, as
  // the scalar recoding does. May write up to most_ + 32 bytes.
  template <class Alphabet>
  std::size_t write(std::string_view word, Block& b, unsigned char* out, Alphabet& alphabet) {
    const auto* p = reinterpret_cast<const unsigned char*>(word.data());
    std::size_t left = word.size();
    std::size_t units = 0;
    while (true) {
      std::size_t count = static_cast<std::size_t>(std::popcount(b.keep));
      if (units + count > most_) {
        b.keep = first_bits(b.keep, most_ - units);
        count = most_ - units;
      }
      if ((b.unset & b.keep) != 0) {
        const std::size_t given = give_pairs(p, b, alphabet);
        if (given != 0) return given;
      }
      store(b, out + units);
      units += count;
      p += b.n;
      left -= b.n;
      if (left == 0 || units == most_) return units;
      if (!read(p, left, b)) return kNotTaken;
    }
  }

  // Writes the bytes of b's units to out, and may write 32 there.
  static void store(const Block& b, unsigned char* out) {
    if (b.next == 0) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), b.value);
    } else if (b.keep == (b.in & 0x55555555) && b.next == (b.in & 0xAAAAAAAA)) {
      write_even(b.value, out);
    } else {
      write_kept(b.value, b.keep, out);
    }
  }

 private:
  // Gives the pairs at b's places unset and kept their bytes, puts them in
  // b.value and the tables, and returns 0; or kNotTaken for an overlong
  // form, which is two stray bytes, or kFailed.
  template <class Alphabet>
  std::size_t give_pairs(const unsigned char* p, Block& b, Alphabet& alphabet) {
    alignas(32) unsigned char value[kBlock];
    _mm256_store_si256(reinterpret_cast<__m256i*>(value), b.value);
    for (std::uint32_t unset = b.unset & b.keep; unset != 0; unset &= unset - 1) {
      const auto at = static_cast<std::size_t>(std::countr_zero(unset));
      const unsigned code = (p[at] & 0x1Fu) << 6 | (p[at + 1] & 0x3Fu);
      if (code < 0x80) return kNotTaken;
      value[at] = alphabet.assign_pair(code);
      if (value[at] == ChunkAlphabet::kAbsent) return kFailed;
    }
    b.value = _mm256_load_si256(reinterpret_cast<const __m256i*>(value));
    reload();
    return 0;
  }

  // Whether the tables held are those of the lead bytes at p's places in
  // leads, once the one not held, if any, is loaded.
  bool tables_for(__m256i v, const unsigned char* p, std::uint32_t leads) {
    const auto held = [&](const LeadTable& t) {
      return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, t.lead_bytes))) &
             leads;
    };
    const std::uint32_t in_a = held(a_);
    const std::uint32_t in_b = held(b_);
    const std::uint32_t other = leads & ~(in_a | in_b);
    if (other == 0) return true;
    if (in_a != 0 && in_b != 0) return false;
    load_table(in_a == 0 ? a_ : b_, pairs_, p[std::countr_zero(other)]);
    return (leads & ~(held(a_) | held(b_))) == 0;
  }

  const unsigned char* pairs_;
  std::size_t most_;
  LeadTable a_;
  LeadTable b_;
  // The bounds of A-Z, and what makes them a-z; the bytes below 0xC0, in
  // signed bytes, are ASCII and continuation bytes, those above 0xDF longer
  // forms; a continuation byte's bits.
  const __m256i below_a_ = _mm256_set1_epi8('A' - 1);
  const __m256i past_z_ = _mm256_set1_epi8('Z' + 1);
  const __m256i to_lower_ = _mm256_set1_epi8(0x20);
  const __m256i past_next_ = _mm256_set1_epi8(-64);
  const __m256i below_longer_ = _mm256_set1_epi8(-33);
  const __m256i low_six_ = _mm256_set1_epi8(0x3F);
};

// The scalar side of the recoding: write(word, out), the scalar recoding of
// a word, which returns failed where a unit has no byte left, and
// assign_pair(code), ChunkAlphabet's.
template <class Write, class Pair>
struct ScalarSide {
  Write write;
  Pair pair;
  std::size_t failed;
  unsigned char assign_pair(unsigned code) { return pair(code); }
};

// The recoding of words one at a time.
template <bool kFolds, class Scalar>
bool recode_each(Recoder<kFolds>& recoder, std::size_t most, const std::string_view* words,
                 std::size_t count, std::string_view* views, unsigned char* out, Scalar& scalar) {
  unsigned char* o = out;
  unsigned char* const room_end = out + ChunkAlphabet::kBytes;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string_view word = words[i];
    if (word.empty()) {
      views[i] = word;
      continue;
    }
    std::size_t m = kNotTaken;
    Block b;
    if (recoder.read(reinterpret_cast<const unsigned char*>(word.data()), word.size(), b)) {
      // A word of ASCII that folding leaves as it is serves as it is.
      if (b.as_is && b.n == word.size()) {
        views[i] = {word.data(), b.n < most ? b.n : most};
        continue;
      }
      if (static_cast<std::size_t>(room_end - o) >= most + kBlock) {
        const auto units = static_cast<std::size_t>(std::popcount(b.keep));
        if (b.n == word.size() && b.unset == 0 && units <= most) {
          // One block, all of it kept: most words.
          Recoder<kFolds>::store(b, o);
          m = units;
        } else {
          m = recoder.write(word, b, o, scalar);
          if (m == kFailed) return false;
        }
      }
    }
    if (m == kNotTaken) {
      m = scalar.write(word, o);
      if (m == scalar.failed) return false;
      recoder.reload();
    }
    views[i] = {reinterpret_cast<const char*>(o), m};
    o += m;
  }
  return true;
}

template <bool kFolds, class Scalar>
bool recode_all(const unsigned char* pairs, std::size_t most, const std::string_view* words,
                std::size_t count, std::string_view* views, unsigned char* out, Scalar& scalar) {
  Recoder<kFolds> recoder(pairs, most);
  return recode_each(recoder, most, words, count, views, out, scalar);
}

}  // namespace

bool avx2_recode_words(ChunkAlphabet& alphabet, const std::string_view* words, std::size_t count,
                       std::string_view* views, unsigned char* out) {
  const auto write = [&alphabet](std::string_view word, unsigned char* o) {
    return alphabet.write_word(word, o);
  };
  const auto pair = [&alphabet](unsigned code) { return alphabet.assign_pair(code); };
  ScalarSide<decltype(write), decltype(pair)> scalar{write, pair, ChunkAlphabet::kFailed};
  const auto* const pairs = alphabet.pairs_;
  const std::size_t most = alphabet.most_;
  return alphabet.reading_.fold_case
             ? recode_all<true>(pairs, most, words, count, views, out, scalar)
             : recode_all<false>(pairs, most, words, count, views, out, scalar);
}

}  // namespace wordmatch::detail

#endif
