// SPDX-License-Identifier: MIT
// The word character table against UnicodeData.txt, the word splitting
// against a model built from the same file on random text of several
// scripts, and the fields of a line.
#include "words.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "test_words.h"
#include "word_chars.h"
#include "word_model.h"

namespace {

using testing_support::show;

// Read once, on the first call, and kept for the whole run. An empty table means the data could
// not be read, so a test checks for that before it indexes the table by code point.
const std::vector<std::string>& categories() {
  static const std::vector<std::string> table = testing_support::load_categories();
  return table;
}

// Every word of text, as split_words gives them room words at a time.
std::vector<std::string> split(const std::string& text, bool characters, std::size_t room) {
  std::vector<std::string_view> out(room);
  std::vector<std::string> words;
  std::size_t at = 0;
  // A count below room is the only sign of the end, so a text whose word count is a multiple of
  // room takes one more call: four words with room 2 come as 2, 2, 0.
  for (;;) {
    const std::size_t n = wordfind::split_words(text, at, characters, out.data(), room);
    for (std::size_t i = 0; i < n; ++i) {
      words.emplace_back(out[i]);
      // The suffix is copied from where out[i] points into text, so that the word stands at its
      // first byte, as word_at_start requires. The copy lives until the comparison is done. EXPECT
      // is used since ASSERT cannot return from a function that has a result.
      EXPECT_EQ(wordfind::word_at_start(
                    text.substr(static_cast<std::size_t>(out[i].data() - text.data())), characters),
                out[i]);
    }
    if (n < room) break;
  }
  // Bytes after the last word, such as a closing apostrophe, must be consumed too.
  EXPECT_EQ(at, text.size());
  return words;
}

TEST(WordCharacters, TheTableIsUnicodeDataTxt) {
  if (categories().empty()) {
    GTEST_SKIP() << testing_support::kUnicodeDataTxt << " cannot be read (package unicode-data)";
  }
  for (char32_t c = 0; c < 0x110000; ++c) {
    // ASSERT ends the test at the first mismatch instead of reporting up to 0x110000 of them.
    ASSERT_EQ(wordmatch::detail::is_word_character(c),
              testing_support::word_category(categories()[c]))
        << std::hex << static_cast<unsigned long>(c) << " " << categories()[c];
  }
  // Values past U+10FFFF have no entry in the categories, so they are only checked to be no word
  // characters.
  for (char32_t stray = 0x110000; stray < 0x110100; ++stray) {
    ASSERT_FALSE(wordmatch::detail::is_word_character(stray));
  }
}

TEST(SplitWords, AgreesWithModelOnRandomText) {
  if (categories().empty()) GTEST_SKIP() << testing_support::kUnicodeDataTxt << " cannot be read";
  // The generator runs on from round to round, so repeating a failing round needs the same seed
  // and all rounds before it.
  const std::uint32_t seed = 29;
  std::mt19937 rng(seed);
  for (int round = 0; round < 3000; ++round) {
    // Now and then long enough for many runs of sixteen bytes.
    const std::string text = testing_support::random_prose(rng, round % 8 == 0 ? 400 : 40);
    const bool characters = round % 2 == 0;
    // Even rounds read characters with room 1 or 3, odd rounds bytes with room 2 or 4: round 6 has
    // room 3.
    const std::size_t room = 1 + static_cast<std::size_t>(round % 4);
    SCOPED_TRACE("seed " + std::to_string(seed) + " round " + std::to_string(round) + " " +
                 show(text));
    ASSERT_EQ(split(text, characters, room),
              testing_support::model_words(text, characters, categories()));
  }
}

TEST(SplitWords, Cases) {
  struct Case {
    std::string text;
    bool characters;
    std::vector<std::string> words;
  };
  // Literals are broken after \xff because a hex escape would swallow the c and d that follow. The
  // text with a NUL is given its length, 6, since it would otherwise end at the NUL.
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

TEST(FieldOf, Cases) {
  struct Case {
    const char* line;
    const char* separator;
    std::size_t field;
    const char* want;
  };
  // A separator at the end opens one more, empty field, while blanks at the end open none. A
  // missing field and an empty one both give "".
  const Case cases[] = {
      {"a,b,c", ",", 2, "b"},
      {"a,b,c", ",", 3, "c"},
      {"a,b,c", ",", 4, ""},
      {"a,,c", ",", 2, ""},
      {"a,b,", ",", 3, ""},
      {"a,b,", ",", 2, "b"},
      {",a", ",", 1, ""},
      {"a b", ",", 1, "a b"},
      {"a\xc2\xb7"
       "b",
       "\xc2\xb7", 2, "b"},
      {"  one \t two  three ", "", 1, "one"},
      {"  one \t two  three ", "", 2, "two"},
      {"  one \t two  three ", "", 3, "three"},
      {"  one \t two  three ", "", 4, ""},
      {"   ", "", 1, ""},
      {"x\ty", "\t", 2, "y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(show(c.line) + " " + show(c.separator) + " " + std::to_string(c.field));
    wordfind::Entries entries;
    entries.kind = wordfind::Entries::Kind::field;
    entries.separator = c.separator;
    entries.field = c.field;
    // The view is compared with the literal by content, not by address.
    EXPECT_EQ(wordfind::field_of(c.line, entries), c.want);
  }
}

}  // namespace
