// SPDX-License-Identifier: MIT
// word_model.h: text split into words the slow way, as a model for
// wordfind -w: each unit decoded as text_model.h decodes it, its category
// looked up in Unicode's own UnicodeData.txt, read at run time.
#ifndef TESTING_WORD_MODEL_H_
#define TESTING_WORD_MODEL_H_

#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "text_model.h"

namespace testing_support {

// Unicode's UnicodeData.txt, where Debian's unicode-data puts it.
inline const char* const kUnicodeDataTxt = "/usr/share/unicode/UnicodeData.txt";

// The general category of every code point, two letters ("Cn" where the
// file has none); empty when the file cannot be read.
inline std::vector<std::string> load_categories(const char* path = kUnicodeDataTxt) {
  std::ifstream in(path);
  if (!in) return {};
  std::vector<std::string> categories(0x110000, "Cn");
  std::string line;
  long range_start = -1;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::size_t from = 0;
    for (std::size_t semi; (semi = line.find(';', from)) != std::string::npos; from = semi + 1) {
      fields.push_back(line.substr(from, semi - from));
    }
    if (fields.size() < 3) continue;
    const long code = std::stol(fields[0], nullptr, 16);
    const std::string& name = fields[1];
    const auto ends_with = [&name](const std::string& tail) {
      return name.size() >= tail.size() &&
             name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
    };
    if (ends_with(", First>")) {
      range_start = code;
      continue;
    }
    const long first = ends_with(", Last>") ? range_start : code;
    for (long c = first; c <= code; ++c) categories[static_cast<std::size_t>(c)] = fields[2];
  }
  return categories;
}

// Whether a category makes words: L*, M*, Nd, Pc.
inline bool word_category(const std::string& category) {
  return category[0] == 'L' || category[0] == 'M' || category == "Nd" || category == "Pc";
}

// The words of text: in characters, runs of units of a word category, an
// apostrophe between two of them joining them; in bytes, of ASCII letters,
// digits, '_' and bytes from 0x80.
inline std::vector<std::string> model_words(std::string_view text, bool characters,
                                            const std::vector<std::string>& categories) {
  struct Unit {
    std::size_t at;
    std::size_t length;
    char32_t value;
    bool word;
  };
  std::vector<Unit> units;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t length = 1;
    // Units one at a time: the model's units of the rest, first of them.
    const std::u32string first = model_units(text.substr(at, 4), characters, false, {}, 1);
    const char32_t value = first[0];
    if (characters && value < 0x110000) length = encode(value).size();
    const auto b = static_cast<unsigned char>(text[at]);
    const bool word = characters ? value < 0x110000 && word_category(categories[value])
                                 : (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') ||
                                       (b >= '0' && b <= '9') || b == '_' || b >= 0x80;
    units.push_back({at, length, value, word});
    at += length;
  }
  std::vector<bool> joined(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    const bool mark = characters && (units[i].value == U'\'' || units[i].value == U'\u2019');
    joined[i] = units[i].word ||
                (mark && i > 0 && i + 1 < units.size() && units[i - 1].word && units[i + 1].word);
  }
  std::vector<std::string> words;
  for (std::size_t i = 0; i < units.size();) {
    if (!joined[i]) {
      ++i;
      continue;
    }
    const std::size_t start = units[i].at;
    while (i < units.size() && joined[i]) ++i;
    const std::size_t end = i < units.size() ? units[i].at : text.size();
    words.emplace_back(text.substr(start, end - start));
  }
  return words;
}

// Random text of up to most pieces: words of several scripts, marks,
// digits, connectors, apostrophes, blanks, punctuation, line ends, and the
// pieces of text_model.h, strays among them.
template <class Rng>
std::string random_prose(Rng& rng, std::size_t most) {
  static const std::vector<std::string> pieces = {
      "a",
      "b",
      "ab",
      "e",
      "_",
      "7",
      "don",
      "'",
      "\xe2\x80\x99",
      " ",
      " ",
      "  ",
      "\n",
      "\r\n",
      "\t",
      ",",
      ".",
      "-",
      "\"",
      "(",
      "\xd1\x97",          // ї
      "\xd1\x94",          // є
      "\xd2\x91",          // ґ
      "\xd0\x9f",          // П
      "\xc3\xa7",          // ç
      "\xc5\x93",          // œ
      "\xc3\x9f",          // ß
      "\xcc\x81",          // combining acute, Mn
      "\xd9\xa3",          // Arabic-Indic three, Nd
      "\xc2\xb2",          // superscript two, No
      "\xe2\x85\xab",      // roman twelve, Nl
      "\xe2\x80\xbf",      // undertie, Pc
      "\xe4\xb8\xad",      // CJK, Lo in a First/Last range
      "\xea\xb0\x80",      // Hangul, Lo in a range
      "\xf0\xa0\x80\x80",  // CJK extension B
      "\xf0\x9f\x98\x80",  // emoji, So
      "\xc2\xa0",          // no-break space, Zs
      "\xe2\x80\x8b",      // zero width space, Cf
      "\xef\xbf\xbf",      // a noncharacter, Cn
      // ASCII at the edges of the letters and digits, whose case bit makes
      // no letter of them.
      "Z",
      "A",
      "z",
      "0",
      "9",
      "@",
      "[",
      "`",
      "{",
      "/",
      ":",
      "\x7f",
  };
  const std::vector<std::string>& strays = text_pieces();
  const auto count = std::uniform_int_distribution<std::size_t>(0, most)(rng);
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    if (std::uniform_int_distribution<int>(0, 9)(rng) == 0) {
      text += strays[std::uniform_int_distribution<std::size_t>(0, strays.size() - 1)(rng)];
    } else {
      text += pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(rng)];
    }
  }
  return text;
}

}  // namespace testing_support

#endif  // TESTING_WORD_MODEL_H_
