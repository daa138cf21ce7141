// SPDX-License-Identifier: MIT
// The word character table against UnicodeData.txt, the word splitting
// against a model built from the same file on random text of several
// scripts, and the fields of a line, against a table and a model.
#include "words.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "rounds.h"
#include "test_words.h"
#include "word_chars.h"
#include "word_model.h"

namespace {

using testing_support::show;

const std::vector<std::string>& categories() {
  static const std::vector<std::string> table = testing_support::load_categories();
  return table;
}

// Every word of text, as split_words gives them room words at a time.
std::vector<std::string> split(const std::string& text, bool characters, std::size_t room) {
  std::vector<std::string_view> out(room);
  std::vector<std::string> words;
  std::size_t at = 0;
  for (;;) {
    const std::size_t n = wordfind::split_words(text, at, characters, out.data(), room);
    for (std::size_t i = 0; i < n; ++i) {
      words.emplace_back(out[i]);
      EXPECT_EQ(wordfind::word_at_start(
                    text.substr(static_cast<std::size_t>(out[i].data() - text.data())), characters),
                out[i]);
    }
    if (n < room) break;
  }
  EXPECT_EQ(at, text.size());
  return words;
}

// The words of text and where each call left at, as split gives them room
// at a time, by the vector paths or by the twin that reads unit by unit;
// from a copy with nothing behind it, so that a read past the end is caught
// by the address sanitizer.
struct Split {
  std::vector<std::pair<std::size_t, std::size_t>> words;  // offset, size
  std::vector<std::size_t> stops;

  bool operator==(const Split&) const = default;
};

template <class F>
Split split_by(const std::string& text, bool characters, std::size_t room, F split) {
  const std::vector<char> bytes = testing_support::exact_bytes(text);
  const std::string_view view(bytes.data(), bytes.size());
  std::vector<std::string_view> out(room);
  Split got;
  for (std::size_t at = 0;;) {
    const std::size_t n = split(view, at, characters, out.data(), room);
    for (std::size_t i = 0; i < n; ++i) {
      got.words.emplace_back(static_cast<std::size_t>(out[i].data() - view.data()), out[i].size());
    }
    got.stops.push_back(at);
    if (n < room || at == text.size()) break;
  }
  return got;
}

// Random text from pieces that meet the edges of the vector paths: ASCII
// words and not, apostrophes, letters of two bytes whose lead makes words
// with any continuation byte (д) or not (ґ, é), other characters, strays
// and cut sequences; now and then one long word.
std::string random_edges(std::mt19937& rng, std::size_t most) {
  static const std::string pieces[] = {
      "a",
      "Z9_",
      " ",
      "'",
      "\xe2\x80\x99",
      "\xd0\xb4",
      "\xd1\x97",
      "\xd2\x91",
      "\xd2\x82",
      "\xc3\xa9",
      "\xc3\x97",
      "\xcc\x81",
      "\xe4\xb8\xad",
      "\xf0\x9f\x98\x80",
      "\xd0",
      "\x80",
      "\xbf",
      "\xff",
      "\xc0\x80",
      "\xe2\x80",
      "\n",
      "\r\n",
      "-",
      std::string(1, '\0'),
  };
  std::string text;
  const auto count = std::uniform_int_distribution<std::size_t>(0, most)(rng);
  for (std::size_t i = 0; i < count; ++i) {
    if (std::uniform_int_distribution<int>(0, 60)(rng) == 0) {
      const auto n = std::uniform_int_distribution<std::size_t>(60, 140)(rng);
      text += std::string(n, 'x');
      continue;
    }
    text += pieces[std::uniform_int_distribution<std::size_t>(0, std::size(pieces) - 1)(rng)];
  }
  return text;
}

TEST(WordCharacters, TheTableIsUnicodeDataTxt) {
  if (categories().empty()) {
    GTEST_SKIP() << testing_support::kUnicodeDataTxt << " cannot be read (package unicode-data)";
  }
  for (char32_t c = 0; c < 0x110000; ++c) {
    ASSERT_EQ(wordmatch::detail::is_word_character(c),
              testing_support::word_category(categories()[c]))
        << std::hex << static_cast<unsigned long>(c) << " " << categories()[c];
  }
  for (char32_t stray = 0x110000; stray < 0x110100; ++stray) {
    ASSERT_FALSE(wordmatch::detail::is_word_character(stray));
  }
}

TEST(SplitWords, AgreesWithModelOnRandomText) {
  if (categories().empty()) GTEST_SKIP() << testing_support::kUnicodeDataTxt << " cannot be read";
  const std::uint32_t seed = 29;
  std::mt19937 rng(seed);
  for (int round = 0; round < testing_support::rounds(3000); ++round) {
    // Now and then long enough for many runs of sixteen bytes.
    const std::string text = testing_support::random_prose(rng, round % 8 == 0 ? 400 : 40);
    const bool characters = round % 2 == 0;
    const std::size_t room = 1 + static_cast<std::size_t>(round % 4);
    SCOPED_TRACE("seed " + std::to_string(seed) + " round " + std::to_string(round) + " " +
                 show(text));
    const std::vector<std::string> want =
        testing_support::model_words(text, characters, categories());
    ASSERT_EQ(split(text, characters, room), want);
    std::vector<std::string> twin;
    for (const auto& [offset, size] :
         split_by(text, characters, room, wordfind::split_words_by_units).words) {
      twin.push_back(text.substr(offset, size));
    }
    ASSERT_EQ(twin, want);
  }
}

TEST(SplitWords, VectorPathsAgreeWithTheUnitByUnitTwin) {
  std::mt19937 rng(64);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int round = 0; round < testing_support::rounds(6000); ++round) {
    std::string text;
    switch (round % 3) {
      case 0: {
        // Random bytes, of every length to 100 and now and then longer.
        const int n = round < 1200 ? round / 12 : std::uniform_int_distribution<int>(0, 700)(rng);
        for (int i = 0; i < n; ++i) text += static_cast<char>(byte(rng));
        break;
      }
      case 1:
        text = testing_support::random_prose(rng, round % 8 == 1 ? 300 : 40);
        break;
      default:
        text = random_edges(rng, round % 8 == 2 ? 200 : 50);
        break;
    }
    const bool characters = round % 2 == 0;
    const std::size_t room =
        std::array<std::size_t, 4>{1, 2, 5, 64}[static_cast<std::size_t>(round / 2 % 4)];
    const Split want = split_by(text, characters, room, wordfind::split_words_by_units);
    const Split got = split_by(text, characters, room, wordfind::split_words);
    ASSERT_EQ(got, want) << "round " << round << (characters ? " characters " : " bytes ")
                         << "room " << room << " " << show(text);
  }
}

TEST(SplitWords, Cases) {
  struct Case {
    std::string text;
    bool characters;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {"I don't know", true, {"I", "don't", "know"}},
      {"don\xe2\x80\x99t", true, {"don\xe2\x80\x99t"}},
      {"'quoted' rock''n l'", true, {"quoted", "rock", "n", "l"}},
      {"a'b'c", true, {"a'b'c"}},
      {"don't", false, {"don", "t"}},
      {"snake_case x-y 3.14", true, {"snake_case", "x", "y", "3", "14"}},
      {"caf\xc3\xa9 e\xcc\x81t\xc3\xa9", true, {"caf\xc3\xa9", "e\xcc\x81t\xc3\xa9"}},
      {"\xd0\x87\xd0\xb6\xd0\xb0\xd0\xba,\xd0\xb9\xd0\xbe\xd0\xb3\xd0\xbe",
       true,
       {"\xd0\x87\xd0\xb6\xd0\xb0\xd0\xba", "\xd0\xb9\xd0\xbe\xd0\xb3\xd0\xbe"}},
      // A stray byte ends a word in characters; in bytes it is one.
      {"ab\xff"
       "cd",
       true,
       {"ab", "cd"}},
      {"ab\xff"
       "cd",
       false,
       {"ab\xff"
        "cd"}},
      {"x\xc2\xb2y\xc2\xa0z", true, {"x", "y", "z"}},
      {"x\xc2\xb2y\xc2\xa0z", false, {"x\xc2\xb2y\xc2\xa0z"}},
      {std::string("a\0b\r\nc", 6), true, {"a", "b", "c"}},
      {"", true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(show(c.text) + (c.characters ? " characters" : " bytes"));
    EXPECT_EQ(split(c.text, c.characters, 2), c.words);
  }
}

// The fields of line the slow way: line and separator read as the model's
// units, the line split where a run of its units is the separator's.
std::vector<std::string> model_fields(const std::string& line, const std::string& separator,
                                      bool characters) {
  struct Unit {
    std::size_t at;
    char32_t value;
  };
  std::vector<Unit> units;
  for (std::size_t at = 0; at < line.size();) {
    const char32_t value =
        testing_support::model_units(line.substr(at, 4), characters, false, {}, 1)[0];
    units.push_back({at, value});
    at += characters && value < 0x110000 ? testing_support::encode(value).size() : 1;
  }
  const std::u32string sep = testing_support::model_units(separator, characters, false, {});
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (std::size_t i = 0; i < units.size();) {
    bool match = i + sep.size() <= units.size();
    for (std::size_t j = 0; match && j < sep.size(); ++j) match = units[i + j].value == sep[j];
    if (!match) {
      ++i;
      continue;
    }
    fields.push_back(line.substr(start, units[i].at - start));
    i += sep.size();
    start = i < units.size() ? units[i].at : line.size();
  }
  fields.push_back(line.substr(start));
  return fields;
}

std::string_view field(std::string_view line, const std::string& separator, bool characters,
                       std::size_t n) {
  wordfind::Entries entries;
  entries.kind = wordfind::Entries::Kind::field;
  entries.characters = characters;
  entries.separator = separator;
  entries.field = n;
  return wordfind::field_of(line, entries);
}

TEST(FieldOf, Cases) {
  struct Case {
    std::string line;
    std::string separator;
    bool characters;
    std::size_t field;
    std::string want;
  };
  const Case cases[] = {
      {"a,b,c", ",", true, 2, "b"},
      {"a,b,c", ",", false, 3, "c"},
      {"a,b,c", ",", true, 4, ""},
      {"a,,c", ",", true, 2, ""},
      {"a,b,", ",", true, 3, ""},
      {"a,b,", ",", true, 2, "b"},
      {",a", ",", true, 1, ""},
      {"a b", ",", true, 1, "a b"},
      {"x\ty", "\t", true, 2, "y"},
      // An ASCII separator beside characters and strays.
      {"\xc3\xa9,\xff,\xe2\x82", ",", true, 2, "\xff"},
      {"\xc3\xa9,\xff,\xe2\x82", ",", true, 3, "\xe2\x82"},
      // A byte from 0x80 splits in characters only where it is a stray byte
      // of its own, never inside a character; in bytes, anywhere.
      {"caf\xc3\xa9x", "\xa9", true, 1, "caf\xc3\xa9x"},
      {"caf\xc3\xa9x", "\xa9", true, 2, ""},
      {"caf\xc3\xa9x", "\xa9", false, 1, "caf\xc3"},
      {"caf\xc3\xa9x", "\xa9", false, 2, "x"},
      {"caf\xa9x", "\xa9", true, 2, "x"},
      {"\xc3\xa9\xa9x", "\xa9", true, 1, "\xc3\xa9"},
      {"\xc3\xa9\xa9x", "\xa9", true, 2, "x"},
      {"\xa9x", "\xa9", true, 1, ""},
      {"\xa9x", "\xa9", true, 2, "x"},
      {"x\xa9", "\xa9", true, 1, "x"},
      {"x\xa9", "\xa9", true, 2, ""},
      {"x\xa9", "\xa9", true, 3, ""},
      {"\xe2\x80\xa9x", "\xa9", true, 1, "\xe2\x80\xa9x"},
      {"\xf0\x9f\x98\xa9x", "\xa9", true, 1, "\xf0\x9f\x98\xa9x"},
      {"\xf0\x9f\x98\xa9x", "\xa9", false, 2, "x"},
      // After a lead that does not begin a well-formed character: overlong,
      // surrogate, past U+10FFFF, or cut short by another lead.
      {"\xc0\xa9x", "\xa9", true, 1, "\xc0"},
      {"\xe0\x80\xa9x", "\xa9", true, 1, "\xe0\x80"},
      {"\xed\xa0\xa9x", "\xa9", true, 1, "\xed\xa0"},
      {"\xf4\x90\xa9x", "\xa9", true, 1, "\xf4\x90"},
      {"\xe2\xc3\xa9\xa9x", "\xa9", true, 2, "x"},
      // A lead byte as the separator.
      {"\xc3\xa9x", "\xc3", true, 1, "\xc3\xa9x"},
      {"\xc3\xa9x", "\xc3", false, 2, "\xa9x"},
      {"a\xc3x", "\xc3", true, 2, "x"},
      {"a\xc3", "\xc3", true, 1, "a"},
      {"a\xc3\xc3\xa9", "\xc3", true, 2, "\xc3\xa9"},
      // A separator of several bytes, one character, splits where the line
      // has that character: after a stray lead too.
      {"a\xc2\xb7"
       "b",
       "\xc2\xb7", true, 2, "b"},
      {"\xc2\xb7"
       "b",
       "\xc2\xb7", true, 1, ""},
      {"a\xc2\xb7", "\xc2\xb7", true, 1, "a"},
      {"a\xc2\xb7", "\xc2\xb7", true, 2, ""},
      {"\xe2\xc2\xb7"
       "b",
       "\xc2\xb7", true, 1, "\xe2"},
      {"\xe2\xc2\xb7"
       "b",
       "\xc2\xb7", true, 2, "b"},
      {"x\xc3\xab\xc3\xaby", "\xc3\xab", true, 2, ""},
      {"x\xc3\xab\xc3\xaby", "\xc3\xab", true, 3, "y"},
      {"\xf0\x9f\x98\x80\xf0\x9f\x98\x81\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80", true, 2,
       "\xf0\x9f\x98\x81"},
      {"a\xc2\xb7"
       "b",
       "\xc2\xb7", false, 2, "b"},
      {"  one \t two  three ", "", true, 1, "one"},
      {"  one \t two  three ", "", true, 2, "two"},
      {"  one \t two  three ", "", false, 3, "three"},
      {"  one \t two  three ", "", true, 4, ""},
      {"   ", "", true, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(show(c.line) + " " + show(c.separator) +
                 (c.characters ? " characters " : " bytes ") + std::to_string(c.field));
    EXPECT_EQ(field(c.line, c.separator, c.characters, c.field), c.want);
  }
}

TEST(FieldOf, AgreesWithModelOnRandomLines) {
  const std::vector<std::string> separators = {
      ",",
      "\t",
      "\xa9",
      "\x80",
      "\xbf",
      "\xc3",
      "\xe2",
      "\xf0",
      "\xff",
      "\xc2\xb7",
      "\xc3\xa9",
      "\xe2\x80\x99",
      "\xf0\x9f\x98\x80",
  };
  // Leads and parts of characters for the separators' bytes to complete or
  // follow.
  const std::vector<std::string> parts = {
      "\xc3", "\xe2", "\xe2\x80", "\xf0\x9f", "\xf0\x9f\x98", "\xe0", "\xed", "\xf4", "\xc0",
  };
  const std::uint32_t seed = 31;
  std::mt19937 rng(seed);
  const auto pick = [&rng](const std::vector<std::string>& from) {
    return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(rng)];
  };
  for (int round = 0; round < testing_support::rounds(4000); ++round) {
    const std::string separator = pick(separators);
    const bool characters = round % 2 == 0;
    std::string line;
    for (int piece = std::uniform_int_distribution<int>(0, 8)(rng); piece > 0; --piece) {
      switch (std::uniform_int_distribution<int>(0, 3)(rng)) {
        case 0:
          line += separator;
          break;
        case 1:
          line += pick(parts);
          break;
        default:
          line += testing_support::random_prose(rng, 3);
      }
    }
    SCOPED_TRACE("seed " + std::to_string(seed) + " round " + std::to_string(round) + " " +
                 show(line) + " " + show(separator) + (characters ? " characters" : " bytes"));
    const std::vector<std::string> want = model_fields(line, separator, characters);
    for (std::size_t n = 1; n <= want.size(); ++n) {
      ASSERT_EQ(field(line, separator, characters, n), want[n - 1]) << "field " << n;
    }
    ASSERT_EQ(field(line, separator, characters, want.size() + 1), "");
  }
}

}  // namespace
