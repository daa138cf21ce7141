// SPDX-License-Identifier: MIT
#include "words.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "byte_marks.h"
#include "text.h"
#include "word_chars.h"

namespace wordfind {

namespace {

// Which bytes are word bytes alone: ASCII letters, digits and '_', and, read
// as bytes, every byte from 0x80.
constexpr std::array<bool, 256> kWordBytes = [] {
  std::array<bool, 256> t{};
  for (std::size_t b = 0; b < 256; ++b) {
    t[b] = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '_' ||
           b >= 0x80;
  }
  return t;
}();
// The same for characters, where a byte from 0x80 on is part of a sequence
// to decode.
constexpr std::array<bool, 256> kAsciiWordBytes = [] {
  std::array<bool, 256> t = kWordBytes;
  for (std::size_t b = 0x80; b < 256; ++b) t[b] = false;
  return t;
}();

#if defined(__SSE2__)
// Bit i set for each byte of the sixteen at p that is a word byte alone:
// an ASCII letter, digit or '_', and, read as bytes, any from 0x80.
inline unsigned word_byte_bits(const unsigned char* p, bool characters) {
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  // Whether each byte, less lo, is at most span: unsigned, as the least of
  // the two equals it.
  const auto within = [](__m128i v, char lo, char span) {
    const __m128i t = _mm_sub_epi8(v, _mm_set1_epi8(lo));
    return _mm_cmpeq_epi8(_mm_min_epu8(t, _mm_set1_epi8(span)), t);
  };
  __m128i word =
      _mm_or_si128(within(x, '0', 9), within(_mm_or_si128(x, _mm_set1_epi8(0x20)), 'a', 'z' - 'a'));
  word = _mm_or_si128(word, _mm_cmpeq_epi8(x, _mm_set1_epi8('_')));
  if (!characters) word = _mm_or_si128(word, _mm_cmplt_epi8(x, _mm_setzero_si128()));
  return static_cast<unsigned>(_mm_movemask_epi8(word));
}
#endif

// Where the run of word bytes alone that starts at at ends, sixteen bytes
// at a time.
std::size_t run_end(const unsigned char* p, std::size_t size, std::size_t at, bool characters) {
  const std::array<bool, 256>& word_bytes = characters ? kAsciiWordBytes : kWordBytes;
  // Often none: a word of characters past ASCII, or a word's end.
  if (at < size && !word_bytes[p[at]]) return at;
#if defined(__SSE2__)
  for (; at + 16 <= size; at += 16) {
    const unsigned stop = ~word_byte_bits(p + at, characters) & 0xFFFF;
    if (stop != 0) return at + static_cast<std::size_t>(__builtin_ctz(stop));
  }
#endif
  while (at < size && word_bytes[p[at]]) ++at;
  return at;
}

// Which characters of two bytes make words: bit b of entry lead & 0x1F for
// the lead and the continuation byte 0x80 + b, as is_word_character says
// of the code point. The two bytes of most scripts' letters.
// Made at its first use, so that a run that meets no such character pays
// nothing for it.
const std::array<std::uint64_t, 32>& two_byte_words() {
  static const std::array<std::uint64_t, 32> table = [] {
    std::array<std::uint64_t, 32> t{};
    for (char32_t lead = 0x02; lead < 0x20; ++lead) {
      for (char32_t b = 0; b < 64; ++b) {
        if (wordmatch::detail::is_word_character(lead << 6 | b)) t[lead] |= std::uint64_t{1} << b;
      }
    }
    return t;
  }();
  return table;
}

// The leads all of whose 64 characters make words, so that a character of
// two bytes with one of them makes words as it stands: the four longest
// runs of such leads (the first again where there are fewer), as ranges.
// any is false where there is none.
struct LetterLeads {
  bool any = false;
  byte_marks::Ranges ranges;
};

const LetterLeads& letter_leads() {
  static const LetterLeads leads = [] {
    const std::array<std::uint64_t, 32>& t = two_byte_words();
    struct Run {
      unsigned lo;
      unsigned length;
    };
    std::vector<Run> runs;
    for (unsigned lead = 0x02; lead < 0x20;) {
      unsigned end = lead;
      while (end < 0x20 && t[end] == ~std::uint64_t{0}) ++end;
      if (end > lead) runs.push_back({0xC0 + lead, end - lead});
      lead = end > lead ? end : lead + 1;
    }
    std::stable_sort(runs.begin(), runs.end(),
                     [](const Run& a, const Run& b) { return a.length > b.length; });
    LetterLeads l;
    l.any = !runs.empty();
    for (std::size_t k = 0; k < 4 && l.any; ++k) {
      const Run& run = runs[k < runs.size() ? k : 0];
      l.ranges.lo[k] = run.lo;
      l.ranges.span[k] = run.length - 1;
    }
    return l;
  }();
  return leads;
}

// Whether the character of three or four bytes, or the stray byte, at p
// makes words, and its bytes in length, as decode reads it.
bool decoded_long_unit(const unsigned char* p, std::size_t size, std::size_t& length) {
  char32_t unit = 0;
  length = static_cast<std::size_t>(wordmatch::detail::decode(p, size, unit));
  return wordmatch::detail::is_word_character(unit);
}

// Reads text from its start, as decode does: whether a word character is
// there, and its bytes in length. A character of two bytes is looked up in
// two_byte_words(), and a byte that leads no sequence is a stray at once.
inline bool word_unit(const unsigned char* p, std::size_t size, bool characters,
                      std::size_t& length) {
  if (p[0] < 0x80 || !characters) {
    length = 1;
    return kWordBytes[p[0]];
  }
  if (p[0] >= 0xC2 && p[0] <= 0xDF && size >= 2 && (p[1] & 0xC0) == 0x80) {
    length = 2;
    return (two_byte_words()[p[0] & 0x1F] >> (p[1] & 0x3F) & 1) != 0;
  }
  if (p[0] < 0xC2 || p[0] > 0xF4) {
    length = 1;
    return false;
  }
  return decoded_long_unit(p, size, length);
}

// The same by decode alone, for the twin.
bool decoded_word_unit(const unsigned char* p, std::size_t size, bool characters,
                       std::size_t& length) {
  if (p[0] < 0x80 || !characters) {
    length = 1;
    return kWordBytes[p[0]];
  }
  char32_t unit = 0;
  length = static_cast<std::size_t>(wordmatch::detail::decode(p, size, unit));
  return wordmatch::detail::is_word_character(unit);
}

// The bytes of an apostrophe at p, ' or U+2019, or 0.
std::size_t apostrophe(const unsigned char* p, std::size_t size) {
  if (p[0] == '\'') return 1;
  if (size >= 3 && p[0] == 0xE2 && p[1] == 0x80 && p[2] == 0x99) return 3;
  return 0;
}

// The end of the word whose characters run from p[0] to p[at]. Bytes that
// are word characters alone go by in a tight loop; the others are decoded.
std::size_t word_end(const unsigned char* p, std::size_t size, std::size_t at, bool characters) {
  for (;;) {
    at = run_end(p, size, at, characters);
    if (at >= size) return at;
    std::size_t length = 0;
    if (characters && p[at] >= 0x80) {
      // Characters past ASCII one after another, as a script's letters go:
      // those of two bytes in a loop of their own.
      const std::size_t from = at;
      const std::array<std::uint64_t, 32>& two_bytes = two_byte_words();
      for (;;) {
        for (; size - at >= 2; at += 2) {
          const unsigned lead = p[at] - 0xC2u;
          const unsigned b = p[at + 1] ^ 0x80u;
          if (lead > 0xDF - 0xC2 || b > 0x3F || (two_bytes[lead + 2] >> b & 1) == 0) break;
        }
        if (at >= size || p[at] < 0x80 || !word_unit(p + at, size - at, true, length)) break;
        at += length;
      }
      if (at >= size) return at;
      if (at != from && p[at] < 0x80) continue;
    }
    // An apostrophe with a word character on either side.
    const std::size_t mark = characters ? apostrophe(p + at, size - at) : 0;
    if (mark == 0 || at + mark >= size ||
        !word_unit(p + at + mark, size - at - mark, characters, length)) {
      return at;
    }
    at += mark + length;
  }
}

// Whether a unit of line begins at p[at], or at == size, as decode reads
// the line from its start. A byte that is no continuation byte always begins
// one; a continuation byte is inside a unit only when the nearest byte before
// it that is none, at most three back, is a lead that decodes over it.
bool starts_unit(const unsigned char* p, std::size_t size, std::size_t at) {
  if (at == size || (p[at] & 0xC0) != 0x80) return true;
  for (std::size_t back = 1; back <= 3 && back <= at; ++back) {
    if ((p[at - back] & 0xC0) != 0x80) {
      char32_t unit = 0;
      return static_cast<std::size_t>(
                 wordmatch::detail::decode(p + at - back, size - at + back, unit)) <= back;
    }
  }
  return true;
}

// Where separator next stands in line from from on, or npos. With whole_units
// only where it begins and ends at units of the line, so that a byte from
// 0x80 splits where it is a stray byte of its own, never inside a character,
// and a character only where it is one of the line's.
std::size_t find_separator(std::string_view line, std::string_view separator, std::size_t from,
                           bool whole_units) {
  const auto* const p = reinterpret_cast<const unsigned char*>(line.data());
  for (;;) {
    const std::size_t at =
        separator.size() == 1 ? line.find(separator[0], from) : line.find(separator, from);
    if (at == std::string_view::npos || !whole_units ||
        (starts_unit(p, line.size(), at) && starts_unit(p, line.size(), at + separator.size()))) {
      return at;
    }
    from = at + 1;
  }
}

}  // namespace

namespace {

// split_words in bytes or, with kCharacters, in characters. The marks of a
// block of 64 bytes give its words of ASCII (and in bytes of any byte)
// whole: each begins at a word byte after none and ends at a byte that is
// none. In characters a byte from 0x80 and an apostrophe stop that: a
// character past ASCII may go on with a word or begin one, and an
// apostrophe may join two; so the word or unit there, and any word that
// runs into it, is read a unit at a time, and the marks go on after it. A
// word that runs to the block's end starts the next block, unless it began
// this one.
template <bool kCharacters>
std::size_t split_block_words(std::string_view text, std::size_t& at, std::string_view* out,
                              std::size_t room) {
  const auto* const p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  constexpr std::size_t kBlock = byte_marks::kBlock;
  constexpr std::uint64_t kAll = ~std::uint64_t{0};
  const LetterLeads& leads = letter_leads();
  std::size_t written = 0;
  std::size_t i = at;
  while (i < size && written < room) {
    // A block past the end is padded with zeros, which end a word.
    const std::size_t n = std::min(size - i, kBlock);
    const byte_marks::Block block = n == kBlock ? byte_marks::load(text.data() + i)
                                                : byte_marks::load_short(text.data() + i, n);
    std::uint64_t word = byte_marks::ascii_word(block);
    std::uint64_t stops = 0;
    if constexpr (kCharacters) {
      std::uint64_t high = byte_marks::high(block);
      if (high != 0) {
        const std::uint64_t continuation = byte_marks::continuation(block);
        if (leads.any) {
          // A lead of letter_leads() before a continuation byte: a
          // character that makes words, both of whose bytes are word bytes
          // then. A lead is never a continuation byte, so it starts a unit.
          const std::uint64_t pairs =
              byte_marks::within_any(block, leads.ranges) & continuation >> 1;
          word |= pairs | pairs << 1;
          high &= ~(pairs | pairs << 1);
        }
        // Of the other bytes from 0x80, a continuation byte is either read
        // with the lead before it, a stop, or is a stray of its own; so is
        // a byte that neither leads nor goes on. A stray ends a word as an
        // ASCII byte that makes none does: only the leads stop.
        high &= ~continuation;
        if (high != 0) high &= ~byte_marks::stray_leads(block);
      }
      stops = high | byte_marks::equal(block, '\'');
    } else {
      word |= byte_marks::high(block);
    }
    // The block from c on, where no word goes on from before.
    for (std::size_t c = 0;;) {
      const std::uint64_t stops_on = stops & kAll << c;
      const std::uint64_t before = stops_on == 0 ? kAll : (stops_on & (0 - stops_on)) - 1;
      const std::uint64_t w = word & (kAll << c) & before;
      std::uint64_t starts = w & ~(w << 1);
      for (std::uint64_t ends = ~word & w << 1 & before; ends != 0; ends &= ends - 1) {
        const auto start = static_cast<std::size_t>(std::countr_zero(starts));
        const auto end = static_cast<std::size_t>(std::countr_zero(ends));
        out[written++] = text.substr(i + start, end - start);
        if (written == room) {
          at = i + end;
          return written;
        }
        starts &= starts - 1;
      }
      std::size_t unit = 0;  // where a unit at a time takes over
      if (starts != 0) {
        unit = static_cast<std::size_t>(std::countr_zero(starts));
        if (stops_on == 0 && unit > 0) {
          i += unit;
          break;
        }
      } else if (stops_on != 0) {
        unit = static_cast<std::size_t>(std::countr_zero(stops_on));
      } else {
        i += n;
        break;
      }
      std::size_t j = i + unit;
      std::size_t length = 0;
      if (word_unit(p + j, size - j, kCharacters, length)) {
        const std::size_t end = j + word_end(p + j, size - j, length, kCharacters);
        out[written++] = text.substr(j, end - j);
        j = end;
        if (written == room) {
          at = j;
          return written;
        }
      } else {
        j += length;
      }
      if (j >= i + n) {
        i = j;
        break;
      }
      c = j - i;
    }
  }
  at = i;
  return written;
}

}  // namespace

std::size_t split_words(std::string_view text, std::size_t& at, bool characters,
                        std::string_view* out, std::size_t room) {
  return characters ? split_block_words<true>(text, at, out, room)
                    : split_block_words<false>(text, at, out, room);
}

std::size_t split_words_by_units(std::string_view text, std::size_t& at, bool characters,
                                 std::string_view* out, std::size_t room) {
  const auto* const p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  std::size_t written = 0;
  std::size_t i = at;
  while (i < size && written < room) {
    std::size_t length = 0;
    if (!decoded_word_unit(p + i, size - i, characters, length)) {
      i += length;
      continue;
    }
    const std::size_t start = i;
    for (i += length; i < size;) {
      if (decoded_word_unit(p + i, size - i, characters, length)) {
        i += length;
        continue;
      }
      // An apostrophe with a word character on either side.
      const std::size_t mark = characters ? apostrophe(p + i, size - i) : 0;
      if (mark == 0 || i + mark >= size ||
          !decoded_word_unit(p + i + mark, size - i - mark, characters, length)) {
        break;
      }
      i += mark + length;
    }
    out[written++] = text.substr(start, i - start);
  }
  at = i;
  return written;
}

std::string_view word_at_start(std::string_view text, bool characters) {
  const auto* const p = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t length = 0;
  word_unit(p, text.size(), characters, length);
  return text.substr(0, word_end(p, text.size(), length, characters));
}

std::string_view field_of(std::string_view line, const Entries& entries) {
  std::size_t n = entries.field;
  if (!entries.separator.empty()) {
    const std::string_view separator = entries.separator;
    // An ASCII byte is never inside a character, so a separator of ASCII is
    // found as it stands; so is any in bytes.
    const bool whole_units =
        entries.characters && std::any_of(separator.begin(), separator.end(), [](char c) {
          return static_cast<unsigned char>(c) >= 0x80;
        });
    std::size_t start = 0;
    for (; n > 1; --n) {
      const std::size_t sep = find_separator(line, separator, start, whole_units);
      if (sep == std::string_view::npos) return {};
      start = sep + separator.size();
    }
    return line.substr(start, find_separator(line, separator, start, whole_units) - start);
  }
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  std::size_t at = 0;
  for (;;) {
    while (at < line.size() && blank(line[at])) ++at;
    if (at == line.size()) return {};
    std::size_t end = at;
    while (end < line.size() && !blank(line[end])) ++end;
    if (--n == 0) return line.substr(at, end - at);
    at = end;
  }
}

namespace {

// A CSV separator: the one entries gives, else ','; and whether it splits
// only between units, as field_of splits.
std::string_view csv_separator(const Entries& entries) {
  return entries.separator.empty() ? std::string_view(",") : std::string_view(entries.separator);
}

bool csv_whole_units(const Entries& entries) {
  const std::string_view separator = csv_separator(entries);
  return entries.characters && std::any_of(separator.begin(), separator.end(), [](char c) {
           return static_cast<unsigned char>(c) >= 0x80;
         });
}

// Where the quoted field whose opening quote is record[open] ends: past its
// closing quote, or record.size() where none closes it.
std::size_t closing_quote_end(std::string_view record, std::size_t open) {
  for (std::size_t at = open + 1;;) {
    const std::size_t quote = record.find('"', at);
    if (quote == std::string_view::npos) return record.size();
    if (quote + 1 < record.size() && record[quote + 1] == '"') {
      at = quote + 2;
      continue;
    }
    return quote + 1;
  }
}

}  // namespace

std::string_view csv_field_as_written(std::string_view record, const Entries& entries) {
  const std::string_view separator = csv_separator(entries);
  const bool whole_units = csv_whole_units(entries);
  std::size_t start = 0;
  for (std::size_t n = entries.field;; --n) {
    // A quoted field's separators are data: its own is found after its
    // closing quote, past any bytes of a malformed record there.
    const std::size_t from =
        start < record.size() && record[start] == '"' ? closing_quote_end(record, start) : start;
    const std::size_t end = find_separator(record, separator, from, whole_units);
    if (n <= 1) return record.substr(start, end == std::string_view::npos ? end : end - start);
    if (end == std::string_view::npos) return {};
    start = end + separator.size();
  }
}

std::size_t csv_unquote(std::string_view inside, char* out) {
  std::size_t written = 0;
  for (std::size_t at = 0; at < inside.size();) {
    const std::size_t quote = std::min(inside.find('"', at), inside.size());
    std::copy(inside.begin() + static_cast<std::ptrdiff_t>(at),
              inside.begin() + static_cast<std::ptrdiff_t>(quote), out + written);
    written += quote - at;
    if (quote == inside.size()) break;
    out[written++] = '"';
    // A doubled quote is one; a lone one, in a malformed field, is kept.
    at = quote + 1 < inside.size() && inside[quote + 1] == '"' ? quote + 2 : quote + 1;
  }
  return written;
}

std::string csv_field(std::string_view record, const Entries& entries) {
  const std::string_view field = csv_field_as_written(record, entries);
  if (field.empty() || field[0] != '"') return std::string(field);
  const std::string_view inside = field.substr(
      1, field.size() >= 2 && field.back() == '"' ? field.size() - 2 : field.size() - 1);
  std::string out(inside.size(), '\0');
  out.resize(csv_unquote(inside, out.data()));
  return out;
}

// How far past a record's start a quote is looked for outside quotes, at
// least.
constexpr std::size_t kQuoteReach = 4096;

CsvRecords::CsvRecords(std::string_view text, const Entries& entries)
    : text_(text), separator_(csv_separator(entries)), whole_units_(csv_whole_units(entries)) {}

std::size_t CsvRecords::look(char c, std::size_t from, std::size_t limit, std::size_t& found,
                             bool& is_c) const {
  if (found < from) {
    found = from;
    is_c = false;
  }
  if (!is_c && found < limit) {
    const void* at = std::memchr(text_.data() + found, c, limit - found);
    is_c = at != nullptr;
    found = is_c ? static_cast<std::size_t>(static_cast<const char*>(at) - text_.data()) : limit;
  }
  return std::min(found, limit);
}

// Whether the separator stands at text_[at], as field_of finds it.
bool CsvRecords::separator_at(std::size_t at) const {
  if (separator_.size() == 1 ? at >= text_.size() || text_[at] != separator_[0]
                             : text_.compare(at, separator_.size(), separator_) != 0) {
    return false;
  }
  if (!whole_units_) return true;
  const auto* const p = reinterpret_cast<const unsigned char*>(text_.data());
  return starts_unit(p, text_.size(), at) && starts_unit(p, text_.size(), at + separator_.size());
}

// Outside quotes, only a quote and a newline matter: a quote opens a quoted
// field where a field starts, at the record's start or after a separator,
// and is data elsewhere; a newline ends the record. Inside, only a quote
// matters.
bool CsvRecords::next(CsvRecord& record) {
  const std::size_t size = text_.size();
  if (at_ >= size) return false;
  const std::size_t start = at_;
  record = {};
  record.start = start;
  std::size_t end = size;
  for (std::size_t at = start;;) {
    const std::size_t newline = look('\n', at, size, newline_, newline_found_);
    // Past the newline too, so that short records share a look, but not far:
    // a record read alone costs little more than its bytes.
    const std::size_t quote =
        look('"', at, std::min(size, std::max(newline, at + kQuoteReach)), quote_, quote_found_);
    if (quote >= newline) {
      end = newline;
      record.ended = newline < size;
      break;
    }
    const bool opens = quote == start || (quote - start >= separator_.size() &&
                                          separator_at(quote - separator_.size()));
    at = quote + 1;
    if (!opens) continue;
    // A quoted field: up to the quote that is not doubled.
    std::size_t close = size;
    for (std::size_t from = at;;) {
      const std::size_t q = look('"', from, size, quote_, quote_found_);
      if (q == size) break;
      if (q + 1 < size && text_[q + 1] == '"') {
        from = q + 2;
        continue;
      }
      close = q;
      break;
    }
    if (close == size) {
      if (record.fault == CsvFault::none) record.fault = CsvFault::unterminated;
      break;
    }
    at = close + 1;
    const bool ends_field = at == size || text_[at] == '\n' ||
                            (text_[at] == '\r' && (at + 1 == size || text_[at + 1] == '\n')) ||
                            separator_at(at);
    if (!ends_field && record.fault == CsvFault::none) record.fault = CsvFault::after_quote;
  }
  at_ = record.ended ? end + 1 : size;
  record.next = at_;
  if (end > start && text_[end - 1] == '\r' && record.fault != CsvFault::unterminated) --end;
  record.bytes = text_.substr(start, end - start);
  return true;
}

namespace {

// Marks of the bytes of the block at p that may be quotes and that may be
// quotes or newlines: with SSE2 a bit a byte, sixteen at a time, exact;
// elsewhere the high bit of each of eight bytes, a byte of x ^ 0x22.. or
// x ^ 0x0A.. being zero where x has a quote or a newline, and
// (y - 0x01..) & ~y & 0x80.. marking every zero byte of y and perhaps a
// 0x01 byte right above one, which the check of the byte itself rules out.
#if defined(__SSE2__)
constexpr std::size_t kScanBlock = 16;
constexpr unsigned kMarkBits = 1;
using Marks = unsigned;
inline Marks scan_marks(const char* p, Marks& quotes) {
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  quotes = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_set1_epi8('"'))));
  return quotes | static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_set1_epi8('\n'))));
}
#else
static_assert(std::endian::native == std::endian::little, "the byte of a mark is its eighth");
constexpr std::size_t kScanBlock = 8;
constexpr unsigned kMarkBits = 8;
using Marks = std::uint64_t;
inline Marks scan_marks(const char* p, Marks& quotes) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  std::uint64_t x;
  std::memcpy(&x, p, 8);
  const auto zeros = [](std::uint64_t y) { return (y - kOnes) & ~y & (kOnes << 7); };
  quotes = zeros(x ^ (kOnes * '"'));
  return quotes | zeros(x ^ (kOnes * '\n'));
}
#endif

// Calls newline(at), until it returns true, for each newline of text, which
// begins at a record's start, that stands outside quotes, from from on, in
// order; with kLast, perhaps only for the last of a block of them. Only
// quotes and newlines are read, a block at a time: a block with neither, or
// inside quotes one with no quote, goes by at once. A quote outside quotes
// opens a quoted field at a record's start or after a separator, and is
// data elsewhere; inside, a doubled quote is data, and another closes it.
template <bool kLast, class Newline>
void for_each_outside_newline(std::string_view text, const Entries& entries, std::size_t from,
                              Newline newline) {
  const std::string_view separator = csv_separator(entries);
  const bool whole_units = csv_whole_units(entries);
  const auto* const p = reinterpret_cast<const unsigned char*>(text.data());
  const char* const d = text.data();
  const std::size_t size = text.size();
  bool inside = false;
  // The second quote of a doubled one, read with the first.
  std::size_t doubled = std::string_view::npos;
  // Reads the byte at at, a quote or a newline; true to stop.
  const auto event = [&](std::size_t at) {
    if (d[at] == '\n') return !inside && at >= from && newline(at);
    if (d[at] != '"' || at == doubled) return false;
    if (inside) {
      if (at + 1 < size && d[at + 1] == '"') {
        doubled = at + 1;
      } else {
        inside = false;
      }
      return false;
    }
    const std::size_t before = at >= separator.size() ? at - separator.size() : size;
    inside = at == 0 || d[at - 1] == '\n' ||
             (before != size &&
              (separator.size() == 1 ? d[before] == separator[0]
                                     : text.compare(before, separator.size(), separator) == 0) &&
              (!whole_units || (starts_unit(p, size, before) && starts_unit(p, size, at))));
    return false;
  };
  std::size_t at = 0;
  for (; at + kScanBlock <= size; at += kScanBlock) {
    Marks quotes = 0;
    Marks marks = scan_marks(d + at, quotes);
    if (quotes == 0 && (inside || marks == 0 || at + kScanBlock <= from)) continue;
    if (kLast && quotes == 0) {
      // Newlines alone, outside quotes: the last ends the block's records.
      for (; marks != 0; marks &= ~(Marks{1} << (std::bit_width(marks) - 1))) {
        const std::size_t last =
            at + (static_cast<std::size_t>(std::bit_width(marks)) - 1) / kMarkBits;
        if (d[last] == '\n') {
          if (event(last)) return;
          break;
        }
      }
      continue;
    }
    for (; marks != 0; marks &= marks - 1) {
      if (event(at + static_cast<std::size_t>(std::countr_zero(marks)) / kMarkBits)) return;
    }
  }
  for (; at < size; ++at) {
    if ((d[at] == '"' || d[at] == '\n') && event(at)) return;
  }
}

}  // namespace

std::size_t csv_whole_records(std::string_view text, const Entries& entries) {
  std::size_t whole = 0;
  for_each_outside_newline<true>(text, entries, 0, [&whole](std::size_t at) {
    whole = at + 1;
    return false;
  });
  return whole;
}

std::size_t csv_record_end(std::string_view text, std::size_t least, const Entries& entries) {
  // A newline at least - 1 or after ends a record at least or after.
  std::size_t found = text.size();
  for_each_outside_newline<false>(text, entries, least == 0 ? 0 : least - 1, [&](std::size_t at) {
    found = at + 1;
    return true;
  });
  return found;
}

namespace {

// The bytes after a word that tell whether it goes on: an apostrophe and a
// unit after it.
constexpr std::size_t kJoinBytes = 3 + 4;

// The start of the last unit of text, as decode reads it from text's start,
// among its last four bytes, where text may go on with the rest of a
// sequence: so that what comes before is whole units. 0 where none is.
std::size_t last_unit_start(std::string_view text) {
  const auto* const p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  for (std::size_t at = size; at-- > (size > 4 ? size - 4 : 1);) {
    if (starts_unit(p, size, at)) return at;
  }
  return 0;
}

}  // namespace

std::size_t word_break(std::string_view text, bool characters) {
  // After an ASCII byte that is no word character and no apostrophe, no word
  // goes on: the common case, found from the end.
  const std::array<bool, 256>& word_bytes = characters ? kAsciiWordBytes : kWordBytes;
  for (std::size_t at = text.size(); at > 0; --at) {
    const auto byte = static_cast<unsigned char>(text[at - 1]);
    if (word_bytes[byte] || (characters && (byte >= 0x80 || byte == '\''))) continue;
    return at;
  }
  // Else up to the last word, which may go on, or after it, once what
  // follows it is enough to tell that no apostrophe joins it to more.
  std::size_t start = 0;
  std::size_t end = 0;
  std::string_view words[64];
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t found = split_words(text, at, characters, words, std::size(words));
    if (found == 0) break;
    start = static_cast<std::size_t>(words[found - 1].data() - text.data());
    end = start + words[found - 1].size();
  }
  if (end == 0) return last_unit_start(text);
  if (end + kJoinBytes > text.size()) return start;
  return std::max(end, last_unit_start(text));
}

std::size_t passed_word(std::string_view text, bool characters, std::size_t longest, bool at_end,
                        bool& inside) {
  const auto* const p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  std::size_t end = 0;
  if (inside) {
    end = word_end(p, size, 0, characters);
  } else {
    std::size_t length = 0;
    if (size <= longest || !word_unit(p, size, characters, length)) return 0;
    end = word_end(p, size, length, characters);
    if (end < size) return 0;
  }
  // Room for an apostrophe and the unit after it, or the end: it has ended.
  if (end + kJoinBytes <= size || at_end) {
    inside = false;
    return end;
  }
  const std::size_t passed = std::min(end, last_unit_start(text));
  inside = passed > 0 || inside;
  return passed;
}

}  // namespace wordfind
