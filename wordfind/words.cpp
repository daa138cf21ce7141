// SPDX-License-Identifier: MIT
#include "words.h"

#include <array>
#include <cstdint>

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

// Reads text from its start: whether a word character is there, and its
// bytes in length.
bool word_unit(const unsigned char* p, std::size_t size, bool characters, std::size_t& length) {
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
  const std::array<bool, 256>& word_bytes = characters ? kAsciiWordBytes : kWordBytes;
  for (;;) {
    while (at < size && word_bytes[p[at]]) ++at;
    if (at >= size) return at;
    std::size_t length = 0;
    if (characters && p[at] >= 0x80 && word_unit(p + at, size - at, true, length)) {
      at += length;
      continue;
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

}  // namespace

std::size_t split_words(std::string_view text, std::size_t& at, bool characters,
                        std::string_view* out, std::size_t room) {
  const auto* const p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  std::size_t written = 0;
  std::size_t i = at;
  while (i < size && written < room) {
    // Runs of ASCII that makes no word go by a byte at a time.
    while (i < size && p[i] < 0x80 && !kWordBytes[p[i]]) ++i;
    if (i == size) break;
    std::size_t length = 0;
    if (!word_unit(p + i, size - i, characters, length)) {
      i += length;
      continue;
    }
    const std::size_t end = i + word_end(p + i, size - i, length, characters);
    out[written++] = text.substr(i, end - i);
    i = end;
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
    std::size_t start = 0;
    for (; n > 1; --n) {
      const std::size_t sep = line.find(entries.separator, start);
      if (sep == std::string_view::npos) return {};
      start = sep + entries.separator.size();
    }
    return line.substr(start, line.find(entries.separator, start) - start);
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

}  // namespace wordfind
