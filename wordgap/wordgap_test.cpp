// SPDX-License-Identifier: MIT
// The real wordgap process: its exact output bytes, its silence on standard
// error and its exit status.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_process.h"
#include "test_words.h"

namespace {

using testing_support::repeat;
using testing_support::run_program;

// Runs the built program once per table row and compares the captured output, error text and
// status with that row. Expected text starts from the shared banner; `comparison` builds the rest
// for most rows that reach a verdict, and a few rows spell it out literally. A second test sends
// output to a full device, where the write error decides the status.
const std::string kBanner = "Returns 'Levenstein Distance' of two strings on command line.\n";
// Must stay below kBanner: constants in one source file are initialised in order, and this one
// copies the banner's text.
const std::string kUsage = kBanner + "Error, not enough arguments\nUsage: WORDGAP str1 str2\n\n";

// The four lines of a comparison of str1 and str2.
std::string comparison(const std::string& str1, const std::string& str2, const std::string& verdict,
                       int distance, int threshold) {
  return kBanner + "Determining Distance for " + str1 + " and " + str2 + ".\n" +
         "Length is limited to 40 characters.\n" + "Words are " + verdict +
         "alike, L Distance is " + std::to_string(distance) + ", Threshold was " +
         std::to_string(threshold) + ".\n";
}

struct RunCase {
  const char* what;
  std::vector<std::string> args;
  std::string out;
  int status;
};

TEST(WordgapProcess, WritesExactlyItsMessages) {
  // The long words share their first 40 bytes and differ only after them, so an expected distance
  // of 0 shows that later bytes are not compared. Length still counts in full: 41 and 60 bytes
  // differ by 19, above the threshold of 11, so that row gets 32767 instead of a distance.
  const std::string a40 = repeat('A', 40);
  const std::string high = "\x80\xC3\xA9\xFF";
  const std::string w45 = a40 + "BCDEF";
  const std::string w50 = a40 + repeat('Z', 10);
  const std::string w41x = a40 + "X";
  const std::string w41y = a40 + "Y";
  const std::string w60 = a40 + repeat('Q', 20);
  const std::string w32765 = repeat('W', 32765);
  // The expected thresholds depend on the first word only and fit 1 + (length + 2) / 4 in whole
  // numbers: 5 bytes give 2, 6 give 3, 45 give 12. Order therefore matters: CANDY and HANDLE are 3
  // apart, too far for CANDY's 2 but within HANDLE's 3.
  const RunCase cases[] = {
      {"no words", {}, kUsage, 1},
      {"one word", {"CANDLE"}, kUsage, 1},
      {"alike",
       {"CANDLE", "HANDLE"},
       kBanner + "Determining Distance for CANDLE and HANDLE.\n"
                 "Length is limited to 40 characters.\n"
                 "Words are alike, L Distance is 1, Threshold was 3.\n",
       0},
      {"further words are ignored",
       {"CANDLE", "HANDLE", "X", "%s"},
       comparison("CANDLE", "HANDLE", "", 1, 3),
       0},
      {"equal words", {"CANDLE", "CANDLE"}, comparison("CANDLE", "CANDLE", "", 0, 3), 0},
      {"length test fails",
       {"CAT", "CATERPILLAR"},
       comparison("CAT", "CATERPILLAR", "not ", 32767, 2),
       0},
      {"too distant", {"CANDY", "HANDLE"}, comparison("CANDY", "HANDLE", "not ", 3, 2), 0},
      {"swapped: larger threshold",
       {"HANDLE", "CANDY"},
       comparison("HANDLE", "CANDY", "", 3, 3),
       0},
      {"swapped: no distance",
       {"TABLE", "UNSTABLE"},
       comparison("TABLE", "UNSTABLE", "not ", 32767, 2),
       0},
      {"swapped: a distance", {"UNSTABLE", "TABLE"}, comparison("UNSTABLE", "TABLE", "", 3, 3), 0},
      {"case matters", {"CANDLE", "candle"}, comparison("CANDLE", "candle", "not ", 6, 3), 0},
      {"two empty words",
       {"", ""},
       kBanner + "Determining Distance for  and .\nLength is limited to 40 characters.\n"
                 "Words are alike, L Distance is 0, Threshold was 1.\n",
       0},
      {"45 and 50 bytes", {w45, w50}, comparison(w45, w50, "", 0, 12), 0},
      {"41 and 60 bytes", {w41x, w60}, comparison(w41x, w60, "not ", 32767, 11), 0},
      {"41 bytes differing in the 41st", {w41x, w41y}, comparison(w41x, w41y, "", 0, 11), 0},
      {"bytes 0x80..0xFF", {high, high + "\xFE"}, comparison(high, high + "\xFE", "", 1, 2), 0},
      {"a word that looks like a format",
       {"%s%n", "%d%x"},
       comparison("%s%n", "%d%x", "", 2, 2),
       0},
      {"32765 bytes are accepted", {w32765, w32765}, comparison(w32765, w32765, "", 0, 8192), 0},
      {"32766 bytes are refused",
       {"CANDLE", repeat('W', 32766)},
       kBanner + "Error, words are limited to 32765 characters\n",
       1},
      {"refused as the first word too",
       {repeat('W', 40000), "CANDLE"},
       kBanner + "Error, words are limited to 32765 characters\n",
       1},
  };
  for (const RunCase& c : cases) {
    // Names the row in a failure message, since all rows share the same three checks.
    SCOPED_TRACE(c.what);
    const auto r = run_program(WORDGAP_PATH, c.args);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, c.status);
  }
}

TEST(WordgapProcess, FailedWriteEndsWithStatus2) {
  // One run would otherwise end with 0 and the other with 1, so both show that a failed write
  // overrides the status from `run`. The vector type is spelled out because a braced list in a
  // range-for needs elements of one type.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"CANDLE", "HANDLE"}, std::vector<std::string>{}}) {
    const auto r = run_program(WORDGAP_PATH, args, testing_support::output_to("/dev/full"));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "wordgap: write error: No space left on device\n");
  }
}

}  // namespace
