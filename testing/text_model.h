// SPDX-License-Identifier: MIT
// text_model.h: words read as characters or bytes, case folded or not,
// worked out the slow way, as a model for the list search's readings:
// decoding by trying every length and keeping the one whose shortest
// encoding gives the bytes back, folding by Unicode's own CaseFolding.txt.
#ifndef TESTING_TEXT_MODEL_H_
#define TESTING_TEXT_MODEL_H_

#include <wordmatch/match.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "full_matrix_distance.h"
#include "ranking_model.h"

namespace testing_support {

// Unicode's CaseFolding.txt, where Debian's unicode-data puts it.
inline const char* const kCaseFoldingTxt = "/usr/share/unicode/CaseFolding.txt";

// The mappings of status C and S; empty when the file cannot be read.
inline std::map<char32_t, char32_t> load_case_folding(const char* path = kCaseFoldingTxt) {
  std::map<char32_t, char32_t> fold;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    line = line.substr(0, line.find('#'));
    std::istringstream fields(line);
    std::string code;
    std::string status;
    std::string mapping;
    if (!std::getline(fields, code, ';') || !std::getline(fields, status, ';') ||
        !std::getline(fields, mapping, ';')) {
      continue;
    }
    status.erase(std::remove(status.begin(), status.end(), ' '), status.end());
    if (status == "C" || status == "S") {
      fold[static_cast<char32_t>(std::stoul(code, nullptr, 16))] =
          static_cast<char32_t>(std::stoul(mapping, nullptr, 16));
    }
  }
  return fold;
}

// CaseFolding.txt's mappings, read once.
inline const std::map<char32_t, char32_t>& folding() {
  static const std::map<char32_t, char32_t> table = load_case_folding();
  return table;
}

// The list search's four readings, named.
struct NamedReading {
  const char* name;
  wordmatch::Reading reading;
};
inline constexpr NamedReading kReadings[] = {
    {"bytes", {false, false}},
    {"bytes, folded", {false, true}},
    {"characters", {true, false}},
    {"characters, folded", {true, true}},
};

// The shortest UTF-8 form of c.
inline std::string encode(char32_t c) {
  std::string s;
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (c >> 18));
    s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
  return s;
}

// A stray byte b, part of no well-formed sequence, as a unit: past Unicode.
inline constexpr char32_t model_stray(unsigned char b) { return 0x110000 + b; }

// The units of word: its bytes, or its characters, with strays; folded when
// asked (A-Z alone for bytes); at most most.
inline std::u32string model_units(std::string_view word, bool characters, bool fold_case,
                                  const std::map<char32_t, char32_t>& folding,
                                  std::size_t most = 40) {
  std::u32string units;
  for (std::size_t at = 0; at < word.size() && units.size() < most;) {
    const auto lead = static_cast<unsigned char>(word[at]);
    char32_t unit = characters && lead >= 0x80 ? model_stray(lead) : lead;
    std::size_t length = 1;
    for (std::size_t n = 2; characters && lead >= 0x80 && n <= 4 && at + n <= word.size(); ++n) {
      // Take the bits of an n-byte form and keep them when their shortest
      // encoding is these bytes and they are a character.
      char32_t c = lead & (0x7F >> n);
      for (std::size_t i = 1; i < n; ++i) c = (c << 6) | (word[at + i] & 0x3F);
      if (c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF) && encode(c) == word.substr(at, n)) {
        unit = c;
        length = n;
      }
    }
    if (fold_case && characters && folding.count(unit) > 0) unit = folding.at(unit);
    if (fold_case && !characters && unit >= 'A' && unit <= 'Z') unit += 32;
    units += unit;
    at += length;
  }
  return units;
}

// Pieces that words are made of: ASCII, Latin with accents, Greek, Cyrillic,
// 4-byte emoji, letters whose folding is unusual, and bytes of no
// well-formed sequence: stray, truncated, overlong, surrogate, past U+10FFFF.
inline const std::vector<std::string>& text_pieces() {
  static const std::vector<std::string> pieces = {
      "a",
      "b",
      "e",
      "E",
      "u",
      "U",
      "\xc3\xa9",
      "\xc3\x89",
      "\xc3\xbc",
      "\xc3\x9c",
      "\xce\xb1",
      "\xce\xa3",
      "\xcf\x83",
      "\xcf\x82",
      "\xd0\xb1",
      "\xd0\x91",
      "\xf0\x9f\x98\x80",
      "\xf0\x9f\x98\x81",
      "\xc3\x9f",
      "\xe1\xba\x9e",
      "\xc7\x85",
      "\xc7\x86",
      "\xc7\x84",
      "\xff",
      "\x80",
      "\xe2\x82",
      "\xc0\xaf",
      "\xe0\x80\xaf",
      "\xed\xa0\x80",
      "\xf4\x90\x80\x80",
      "\xf0\x9f\x98",
      std::string("\0", 1),
  };
  return pieces;
}

// A word of up to most pieces.
template <class Rng>
std::string random_text(Rng& rng, std::size_t most) {
  const std::vector<std::string>& pieces = text_pieces();
  const auto count = std::uniform_int_distribution<std::size_t>(0, most)(rng);
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    text += pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(rng)];
  }
  return text;
}

// The nearest words of key by the list search's rule, in units, each word
// and the key cut to their first cut units; with transpositions, by the
// optimal string alignment distance.
inline std::vector<Hit> model_nearest_units(std::string_view key,
                                            const std::vector<std::string>& words, int limit,
                                            std::size_t k, bool characters, bool fold_case,
                                            const std::map<char32_t, char32_t>& folding,
                                            std::size_t cut = 40, bool transpositions = false) {
  const std::u32string u = model_units(key, characters, fold_case, folding, cut);
  const int n = static_cast<int>(u.size());
  const int l = limit < 0 ? std::min((n + 2) / 4 + 1, 32767) : limit;
  std::vector<Hit> hits;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::u32string w = model_units(words[i], characters, fold_case, folding, cut);
    if (std::abs(n - static_cast<int>(w.size())) > l) continue;
    const int d = full_matrix_distance<char32_t>(u, w, transpositions);
    if (d <= l) hits.push_back({static_cast<int>(i), d});
  }
  std::stable_sort(hits.begin(), hits.end(),
                   [](const Hit& a, const Hit& b) { return a.distance < b.distance; });
  if (hits.size() > k) hits.resize(k);
  return hits;
}

}  // namespace testing_support

#endif  // TESTING_TEXT_MODEL_H_
