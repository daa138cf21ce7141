// SPDX-License-Identifier: MIT
// The longest line a search's keys can take.
#include "search.h"

#include <gtest/gtest.h>
#include <wordmatch/match.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// A key of n units and limit L takes words of up to n + L units, in bytes
// 1 or 4 a unit and a carriage return; when the cut is at most n + L, lines
// of any length.
TEST(WordfindSearch, TheLongestLineIsWhatAKeyCanTake) {
  const std::string x40(40, 'x');
  const std::string e3 = "\xc3\xa9\xc3\xa9\xc3\xa9";  // three characters, six bytes
  struct Case {
    std::vector<std::string> keys;
    std::int16_t limit;
    bool characters;
    std::size_t cut;
    std::size_t longest;
  };
  const std::size_t whole = wordmatch::WHOLE_WORDS;
  const Case cases[] = {
      {{"abc"}, wordmatch::KEY_THRESHOLD, false, whole, 3 + 2 + 1},
      {{"abc"}, wordmatch::KEY_THRESHOLD, true, whole, 4 * (3 + 2) + 1},
      {{e3}, wordmatch::KEY_THRESHOLD, true, whole, 4 * (3 + 2) + 1},
      {{e3}, wordmatch::KEY_THRESHOLD, false, whole, 6 + 3 + 1},
      {{"abc", x40, "ab"}, wordmatch::KEY_THRESHOLD, false, whole, 40 + 11 + 1},
      {{"a"}, wordmatch::MAX_LIMIT, false, whole, 1 + 32767 + 1},
      {{"abc"}, wordmatch::KEY_THRESHOLD, false, 40, 3 + 2 + 1},
      {{std::string(30, 'x')}, wordmatch::KEY_THRESHOLD, false, 40, 30 + 9 + 1},
      {{std::string(31, 'x')}, wordmatch::KEY_THRESHOLD, false, 40, SIZE_MAX},
      {{x40}, wordmatch::KEY_THRESHOLD, false, 40, SIZE_MAX},
      {{x40}, 100, false, 140, SIZE_MAX},
      {{x40}, 100, false, 141, 40 + 100 + 1},
      {{x40}, 100, true, 141, 4 * (40 + 100) + 1},
      {{x40}, 0, false, 39, SIZE_MAX},
      {{"abc", x40}, 2, false, 42, SIZE_MAX},
      {{"abc", x40}, 2, false, 43, 40 + 2 + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys.back().substr(0, 3) + " limit " + std::to_string(c.limit) + " cut " +
                 std::to_string(c.cut) + (c.characters ? " characters" : " bytes"));
    wordmatch::Reading reading;
    reading.characters = c.characters;
    reading.max_length = c.cut;
    const wordfind::Search search(c.keys, {c.limit, 10, 1, reading, {}});
    EXPECT_EQ(search.longest_line(), c.longest);
  }
}

}  // namespace
