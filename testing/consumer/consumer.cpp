// SPDX-License-Identifier: MIT
// A consumer of the installed library: a few real results of each operation,
// so that a broken header, export or link shows as a failing run.
#include <wordmatch/match.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

namespace {

// Calls the installed wordmatch library from a small program of its own and compares each result
// with a value worked out by hand. main runs from single distances through the length threshold
// and pair test to the list searches, passing each outcome to check. Failures add up in one
// counter, which decides the exit status at the end.
int failures = 0;

// A failure is counted but does not stop the run, so one run names every wrong result.
void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "consumer: wrong result: %s\n", what);
    ++failures;
  }
}

}  // namespace

int main() {
  check(wordmatch::edit_distance("CANDLE", "HANDLE", 6, 6) == 1, "edit_distance CANDLE HANDLE");
  check(wordmatch::edit_distance("TABLET", "TABLE", 6, 5) == 1, "edit_distance TABLET TABLE");
  const char* const a40 = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
  const char* const b40 = "BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB";
  check(wordmatch::edit_distance(a40, b40, wordmatch::MAX_WORD_LEN, wordmatch::MAX_WORD_LEN) == 40,
        "edit_distance of 40 bytes");
  check(wordmatch::match_threshold(6) == 3, "match_threshold(6)");

  std::int16_t threshold = 0;
  std::int16_t distance = 0;
  // The && operands run in order, so both outputs are written before they are read. H to C, L to Y
  // and a dropped E make 3, which still passes at a threshold of 3.
  check(wordmatch::words_alike("HANDLE", "CANDY", threshold, distance) == 1 && threshold == 3 &&
            distance == 3,
        "words_alike HANDLE CANDY");
  // Lengths 3 and 11 differ by 8, more than the threshold of 2, so no distance is reported.
  check(wordmatch::words_alike("CAT", "CATERPILLAR", threshold, distance) == 0 && threshold == 2 &&
            distance == wordmatch::NO_DISTANCE,
        "words_alike CAT CATERPILLAR");

  // The empty string ends the list, since no length is passed.
  const char* const list[] = {"HANDLE", "CANDLE", "CANDY", "BUNDLE", "PICKLE", ""};
  const char* words[4] = {};
  std::int16_t distances[4] = {};
  const std::int16_t count =
      wordmatch::best_matches("CANDLE", list, words, distances, 4, threshold);
  // BUNDLE also passes, at 2, but with a capacity of 4 the last slot is filled only by a later
  // word closer than the farthest of the first three, here CANDY at 2.
  check(count == 3 && threshold == 3, "best_matches count and threshold");
  check(words[0] == list[1] && distances[0] == 0, "best_matches slot 0");
  check(words[1] == list[0] && distances[1] == 1, "best_matches slot 1");
  check(words[2] == list[2] && distances[2] == 2, "best_matches slot 2");

  const std::string_view lines[] = {"HANDLE", "CANDLE", "CANDY", "BUNDLE", "PICKLE"};
  wordmatch::Nearest nearest[4];
  const std::size_t found =
      wordmatch::nearest_words("CANDLE", wordmatch::KEY_THRESHOLD, lines, 5, 0, nearest, 0, 4);
  // Here BUNDLE does take the fourth slot; it ties with CANDY at 2 and follows it by list
  // position.
  check(found == 4 && nearest[0].position == 1 && nearest[1].position == 0 &&
            nearest[2].position == 2 && nearest[3].position == 3 && nearest[3].distance == 2,
        "nearest_words CANDLE");

  // Read as UTF-8 characters with case folded, "MULLER" is "muller" and
  // "M\xc3\xbcller" one character away.
  const std::string_view names[] = {"M\xc3\xbcller", "MULLER"};
  wordmatch::Reading reading;
  reading.characters = true;
  reading.fold_case = true;
  const std::size_t named = wordmatch::nearest_words("muller", wordmatch::KEY_THRESHOLD, names, 2,
                                                     0, nearest, 0, 2, reading);
  check(named == 2 && nearest[0].position == 1 && nearest[0].distance == 0 &&
            nearest[1].position == 0 && nearest[1].distance == 1,
        "nearest_words muller, characters, case folded");

  // Past 40 bytes: on the first 40 by default, whole with WHOLE_WORDS.
  const std::string_view longer[] = {"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxyz"};
  const std::string_view key = "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxabc";
  wordmatch::Reading whole;
  whole.max_length = wordmatch::WHOLE_WORDS;
  // Limit 0 passes because the first 40 bytes agree; whole, the endings differ by three
  // replacements, exactly the limit of 3.
  check(wordmatch::nearest_words(key, 0, longer, 1, 0, nearest, 0, 1) == 1 &&
            wordmatch::nearest_words(key, 3, longer, 1, 0, nearest, 0, 1, whole) == 1 &&
            nearest[0].distance == 3 && wordmatch::word_distance(key, longer[0], whole) == 3,
        "nearest_words past 40 bytes, cut and whole");

  if (failures == 0) std::puts("consumer: all results as expected");
  return failures == 0 ? 0 : 1;
}
