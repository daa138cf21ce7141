// SPDX-License-Identifier: MIT
// wordfind: random lists through run() against the sort-based model, at
// small block sizes and on one thread and eight; then the real process, for
// every exit status and error.
#include "wordfind.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wordmatch/match.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "cli.h"
#include "fixture.h"
#include "ranking_model.h"
#include "rounds.h"
#include "run_process.h"
#include "test_words.h"
#include "text_model.h"
#include "word_model.h"

namespace {

using namespace wordfind_fixture;
using testing_support::ProcessIo;
using testing_support::repeat;
using testing_support::run_process;
using testing_support::run_program;

// What wordfind must print: each key's nearest words by the model, words
// and keys cut to their first cut bytes, whole by default.
std::string model_output(const std::vector<std::string>& keys, bool keyed,
                         const std::vector<std::string>& words, int limit, std::size_t count,
                         std::size_t cut = SIZE_MAX) {
  // The output is built hit by hit in the order the model returns them. A count of 0 asks for the
  // whole list, so it becomes words.size() before it reaches the model. An empty string means that
  // no word was near enough, and the random test reads that as exit status 1.
  std::string text;
  for (const std::string& key : keys) {
    for (const testing_support::Hit& h : testing_support::model_nearest(
             key, words, limit, count == 0 ? words.size() : count, cut)) {
      // Key and word are printed whole even when cut is shorter than they are: the cut goes to the
      // model for the comparison alone. With cut 40, a word of 43 bytes is measured by its first
      // 40 and printed with all 43.
      if (keyed) text += key + "\t";
      text += words[static_cast<std::size_t>(h.index)] + "\t" + std::to_string(h.distance) + "\n";
    }
  }
  return text;
}

// A list's text: the words, one a line, with empty lines, CRLF endings and
// no final newline now and then.
std::string list_text(const std::vector<std::string>& words, std::mt19937& rng) {
  // The draw is 0 to 99 with both ends included, so a test for less than 5 holds 5 times in 100.
  std::uniform_int_distribution<int> percent(0, 99);
  std::string text;
  for (const std::string& w : words) {
    // The empty line has no entry in words, so a run that took it for a word would print something
    // the model does not have, or shift the order of ties.
    if (percent(rng) < 5) text += "\n";
    text += w + (percent(rng) < 10 ? "\r\n" : "\n");
  }
  // Dropping the last newline leaves a bare CR behind if the last word was given CRLF, so the next
  // line drops that as well; otherwise the word would gain a byte the model lacks. "ab\r\n" goes
  // to "ab\r" and then to "ab". When the newline stays, the text ends in '\n' and the second test
  // does nothing.
  if (!text.empty() && percent(rng) < 30) text.pop_back();
  if (!text.empty() && text.back() == '\r') text.pop_back();
  return text;
}

// word with one to three edits of a byte drawn from alphabet, anywhere in
// it, and never emptied: a word near another, on either side of any cut.
std::string edited(std::string word, const std::string& alphabet, std::mt19937& rng) {
  // The alphabet must hold at least one byte: size() - 1 would wrap for an empty one.
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  for (int e = std::uniform_int_distribution<int>(1, 3)(rng); e > 0; --e) {
    // The position is drawn afresh from the current length, as the edit before may have changed
    // it. The end of the word is included, since an insertion may go there.
    const auto at = std::uniform_int_distribution<std::size_t>(0, word.size())(rng);
    const int kind = std::uniform_int_distribution<int>(0, 2)(rng);
    // At the end there is no byte to erase or replace, so an insertion is made whatever kind was
    // drawn.
    if (kind == 0 || at == word.size()) {
      word.insert(at, 1, alphabet[pick(rng)]);
    } else if (kind == 1 && word.size() > 1) {
      // A word of one byte does not come here but falls through to the replacement, which is how
      // the result is kept from being empty.
      word.erase(at, 1);
    } else {
      // The byte drawn may be the one already there, so an edit can change nothing. The result is
      // at most three edits from the input, not exactly as many as were drawn.
      word[at] = alphabet[pick(rng)];
    }
  }
  return word;
}

// Each round draws a list, keys, a limit, a count and a cut, has the model say what must be
// printed, and runs the same arguments twice: on one thread with tiny blocks and on eight with one
// large block. Both must print the model's text, so neither block borders nor the order in which
// threads finish may show in the output.
TEST(WordfindRun, AgreesWithModelAtAnyBlockSizeAndThreadCount) {
  const std::uint32_t seed = 1414;
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> percent(0, 99);
  // No \n or \r inside a word; every other byte may be.
  std::string alphabet = "abcab";
  // The length is given because the literal begins with a NUL: without it the string would end
  // before its first byte and add nothing. The alphabet then has 8 entries, with a and b at 2 in 8
  // and the other four bytes at 1 in 8 each.
  alphabet += std::string("\0\x80\xff", 3);
  for (int round = 0; round < testing_support::rounds(120); ++round) {
    // Odd rounds use three ASCII letters, so words repeat and tie often; even rounds mix in NUL
    // and bytes past ASCII.
    const std::string letters = round % 2 == 1 ? std::string("abc") : alphabet;
    // The range starts at 0, so an empty list is among the cases; the draws from the list further
    // down are guarded for it.
    const auto size = std::uniform_int_distribution<std::size_t>(0, 300)(rng);
    std::vector<std::string> words;
    // Words over 40 bytes now and then, and words a few edits from another.
    const auto earlier = [&] {
      return words[std::uniform_int_distribution<std::size_t>(0, words.size() - 1)(rng)];
    };
    for (std::size_t i = 0; i < size; ++i) {
      // An edited word may itself be the source of a later one, so clusters of near words grow
      // within a list.
      if (i > 0 && percent(rng) < 15) {
        words.push_back(edited(earlier(), letters, rng));
        continue;
      }
      // About 8 words in 100 may be long, half of those up to 45 bytes and half up to 100; the
      // rest have at most 8. The lengths thus fall on both sides of the cut at 40 drawn below.
      const int most = percent(rng) < 8 ? (percent(rng) < 50 ? 45 : 100) : 8;
      words.push_back(testing_support::random_word(rng, letters, most, 1));
    }
    // The list in up to three files, its positions running on.
    std::vector<std::string> args;
    // cut2 is drawn from cut1 upward, so the three parts laid end to end are the whole list in
    // order. Any of them may be empty: with size 10, cut1 = 10 forces cut2 = 10 and leaves the
    // second and third parts without words.
    const std::size_t cut1 = std::uniform_int_distribution<std::size_t>(0, size)(rng);
    const std::size_t cut2 = std::uniform_int_distribution<std::size_t>(cut1, size)(rng);
    const auto at = [&](std::size_t i) { return words.begin() + static_cast<std::ptrdiff_t>(i); };
    const std::vector<std::string> parts[] = {
        {words.begin(), at(cut1)}, {at(cut1), at(cut2)}, {at(cut2), words.end()}};
    // 0 asks for every word within the limit, and 1'000'000'000 is far more than the 300 words a
    // list can have, so both must print the same kind of full result by different arguments.
    const std::size_t counts[] = {0, 1, 3, 10, 1'000'000'000};
    const std::size_t count = counts[round % 5];
    const int draw = percent(rng);
    // One draw chooses the limit: 50 in 100 leave it at -1, which means that no -d is passed, 40
    // take a small one of 0 to 6, 7 take 7 to 100, and 3 take the largest value allowed. A draw of
    // 93, for example, fails the first two tests and lands in 7 to 100.
    const int limit = draw < 50   ? -1
                      : draw < 90 ? std::uniform_int_distribution<int>(0, 6)(rng)
                      : draw < 97 ? std::uniform_int_distribution<int>(7, 100)(rng)
                                  : wordmatch::MAX_LIMIT;
    // Whole lines in half the rounds; else cut at 40, as 1.4 did, or anywhere.
    const std::size_t cut = percent(rng) < 50 ? SIZE_MAX
                            : percent(rng) < 50
                                ? 40
                                : std::uniform_int_distribution<std::size_t>(1, 100)(rng);
    std::vector<std::string> keys;
    for (int k = percent(rng) < 50 ? 1 : 4; k > 0; --k) {
      // With a list to draw from, 40 keys in 100 are words of it, 20 are a few edits from one, and
      // 40 are random. With an empty list both size tests fail and the key is random, so earlier()
      // is not called.
      const int from = percent(rng);
      keys.push_back(size > 0 && from < 40   ? earlier()
                     : size > 0 && from < 60 ? edited(earlier(), letters, rng)
                                             : testing_support::random_word(rng, "abc", 8, 1));
    }
    // A single key goes on the command line and the output has no key column; several go in a key
    // file and each line starts with its key. The same flag drives the arguments and the model's
    // text, which keeps the two in step.
    const bool keyed = keys.size() > 1;
    // A key on the command line ends at a NUL byte; one in a key file does not.
    if (!keyed) keys[0].erase(std::remove(keys[0].begin(), keys[0].end(), '\0'), keys[0].end());
    if (keyed) {
      std::string key_text;
      // The keys can be joined by newlines because the alphabets hold neither LF nor CR, so no key
      // is split or shortened when the file is read.
      for (const std::string& k : keys) key_text += k + "\n";
      args = {"-f", make_file("keys", key_text)};
    } else {
      // After "--" everything is an operand. That is why the options below are inserted at the
      // front, while the list files are appended at the back.
      args = {"--", keys[0]};
    }
    // NUL bytes in words: the lists are text all the same.
    args.insert(args.begin(), {"-a", "-n", std::to_string(count)});
    if (limit >= 0) args.insert(args.begin(), {"-d", std::to_string(limit)});
    if (cut != SIZE_MAX) args.insert(args.begin(), {"--max-length", std::to_string(cut)});
    // The middle part, in some rounds, through a pipe.
    const bool piped = round % 3 == 1;
    std::string middle;
    for (int p = 0; p < 3; ++p) {
      std::string text = list_text(parts[p], rng);
      if (piped && p == 1) {
        // The text is kept rather than written out, because a pipe can be read once and two runs
        // follow: each makes its own Fifo from it. The empty argument holds the place. One more
        // file is appended after it, so the place is the second from the end.
        middle = std::move(text);
        args.emplace_back();
      } else {
        args.push_back(make_file("list" + std::to_string(p), text));
      }
    }
    // The expected text comes from words as one list, not from the three parts, so it also checks
    // that positions run on from file to file when distances tie.
    const std::string expected = model_output(keys, keyed, words, limit, count, cut);
    // Blocks of 1 to 64 are smaller than many of the lists and than the longest words, so words
    // and line ends fall across block borders.
    const auto block = std::uniform_int_distribution<std::size_t>(1, 64)(rng);
    SCOPED_TRACE("seed " + std::to_string(seed) + " round " + std::to_string(round) + " block " +
                 std::to_string(block) + (piped ? " piped" : "") + " cut " + std::to_string(cut));

    // Works on a copy of args, since the -j option and the pipe's path belong to one run. The Fifo
    // is declared before the run and destroyed after it, so the pipe exists for as long as
    // wordfind may read it.
    const auto run_on = [&](const char* jobs, std::size_t block_size) {
      std::vector<std::string> with = args;
      std::optional<Fifo> fifo;
      if (piped) {
        fifo.emplace(temporary_path("pipe"), middle);
        // Counting from the end finds the place however many options were inserted at the front.
        with[with.size() - 2] = fifo->path();
      }
      with.insert(with.begin(), {"-j", jobs});
      return run_here(with, block_size);
    };
    const Result a = run_on("1", block);
    const Result b = run_on("8", 1 << 20);
    ASSERT_EQ(a.out, expected);
    // Comparing the second run with the first is enough, as the first has just been shown equal to
    // the model; a failure here points at threads or block size.
    ASSERT_EQ(b.out, a.out);
    ASSERT_EQ(a.err, "");
    // Status 0 means that something was printed, 1 that nothing was near enough. An empty list or
    // a limit of 0 often gives 1.
    ASSERT_EQ(a.status, expected.empty() ? 1 : 0);
    ASSERT_EQ(b.status, a.status);
  }
}

// A list long enough that a block of it is cut into slices, and each slice
// is searched in several pieces.
TEST(WordfindRun, AgreesWithModelAcrossPiecesAndSlices) {
  // The seed is fixed, so the same list is searched in every run of the test.
  std::mt19937 rng(4096);
  std::vector<std::string> words;
  words.reserve(30000);
  // Three letters and at most 7 of them make 3 + 9 + 27 + 81 + 243 + 729 + 2187 = 3279 different
  // words, so 30000 draws must repeat many. Ties are thus everywhere, and a slice or piece joined
  // out of order would change the output.
  for (int i = 0; i < 30000; ++i) words.push_back(testing_support::random_word(rng, "abc", 7, 1));
  const std::string list = make_file("pieces", list_text(words, rng));
  const std::vector<std::string> keys = {"abcab", "cc", "bacabca"};
  std::string key_text;
  for (const std::string& k : keys) key_text += k + "\n";
  const std::string key_file = make_file("piece_keys", key_text);
  // 0 and 1'000'000 both let the whole result through, one as the value for no bound and one by
  // being larger than the list. With 7 the best words of the separate pieces must be narrowed to
  // the best 7 of the whole list.
  for (const std::size_t count : {std::size_t{0}, std::size_t{7}, std::size_t{1'000'000}}) {
    for (const char* jobs : {"1", "8"}) {
      SCOPED_TRACE(std::string("count ") + std::to_string(count) + " jobs " + jobs);
      const Result r =
          run_here({"-j", jobs, "-n", std::to_string(count), "-f", key_file, list}, 1 << 20);
      // The -1 matches the absence of -d in the arguments: model and program each use their own
      // default limit for the key.
      ASSERT_EQ(r.out, model_output(keys, true, words, -1, count));
      ASSERT_EQ(r.status, 0);
    }
  }
}

// The same list is searched under two locales. From Muller to M\xc3\xbcller is one edit in
// characters, but two in bytes, as u is replaced by c3 and bc is inserted; with -d1 the word is
// therefore found under C.UTF-8 and left out under C. With -i, C folds ASCII letters only, so the
// capital \xc3\x9c is matched under C.UTF-8 alone.
TEST(WordfindRun, AUtf8LocaleMeasuresCharactersAndIFoldsCase) {
  ASSERT_TRUE(kInTheCLocale);
  // The last two lines are not valid UTF-8: a lone \xff, and \xe2\x82, the start of a character of
  // three bytes. They must still be found by the same bytes and printed unchanged.
  const std::string list = make_file(
      "letters",
      "M\xc3\xbcller\nMuller\nMULLER\nM\xc3\x9cLLER\ncaf\xc3\xa9\ncafe\n"
      "\xce\xa3\n\xcf\x83\n\xcf\x82\n\xe1\xba\x9e\n\xc3\x9f\n\xc7\x85\n\xc7\x86\n\xff\n\xe2\x82\n");
  struct Case {
    // The locale the run is made in; args leaves out the list, which the loop appends, and out is
    // the exact standard output.
    const char* locale;
    std::vector<std::string> args;
    std::string out;
  };
  const Case cases[] = {
      {"C.UTF-8", {"-n0", "-d1", "Muller"}, "Muller\t0\nM\xc3\xbcller\t1\n"},
      {"C", {"-n0", "-d1", "Muller"}, "Muller\t0\n"},
      {"C.UTF-8", {"-i", "-n0", "-d0", "muller"}, "Muller\t0\nMULLER\t0\n"},
      {"C", {"--ignore-case", "-n0", "-d0", "muller"}, "Muller\t0\nMULLER\t0\n"},
      {"C.UTF-8", {"-i", "-n0", "-d0", "m\xc3\xbcller"}, "M\xc3\xbcller\t0\nM\xc3\x9cLLER\t0\n"},
      {"C", {"-i", "-n0", "-d0", "m\xc3\xbcller"}, "M\xc3\xbcller\t0\n"},
      {"C.UTF-8", {"-n0", "-d1", "cafe"}, "cafe\t0\ncaf\xc3\xa9\t1\n"},
      {"C", {"-n0", "-d1", "cafe"}, "cafe\t0\n"},
      {"C.UTF-8", {"-i", "-n0", "-d0", "\xce\xa3"}, "\xce\xa3\t0\n\xcf\x83\t0\n\xcf\x82\t0\n"},
      {"C.UTF-8", {"-n0", "-d0", "\xce\xa3"}, "\xce\xa3\t0\n"},
      {"C.UTF-8", {"-i", "-n0", "-d0", "\xe1\xba\x9e"}, "\xe1\xba\x9e\t0\n\xc3\x9f\t0\n"},
      {"C.UTF-8", {"-i", "-n0", "-d0", "\xc7\x85"}, "\xc7\x85\t0\n\xc7\x86\t0\n"},
      {"C.UTF-8", {"-n0", "-d0", "\xff"}, "\xff\t0\n"},
      {"C.UTF-8", {"-n0", "-d0", "\xe2\x82"}, "\xe2\x82\t0\n"},
      // Two stray bytes are two characters: 2 away from one letter.
      {"C.UTF-8", {"-n0", "-d1", "\xe2\x82"}, "\xe2\x82\t0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.locale) + " " + testing_support::show(c.args.back()));
    // Declared inside the loop so that it lasts for one case, and before run_here so that the run
    // sees it.
    const UseLocale locale(c.locale);
    std::vector<std::string> args = c.args;
    args.push_back(list);
    // A block of 7 is shorter than the first line, which has 8 bytes with its newline, so lines
    // with characters of several bytes are read in parts.
    const Result r = run_here(args, 7);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
  }
}

// Keys of ASCII over words of ASCII are searched as bytes: a word past
// ASCII between two of ASCII is still measured in characters, folded as
// characters are.
TEST(WordfindRun, AWordPastAsciiAmongAsciiWordsIsMeasuredInCharacters) {
  ASSERT_TRUE(kInTheCLocale);
  // The literal is split after \xaa because a hex escape takes as many hex digits as follow, and
  // the e of elvin is one. The bytes \xe2\x84\xaa are the Kelvin sign, which folds to k.
  const std::string list = make_file("ascii-around",
                                     "kelvin\ncaf\xc3\xa9s\n\xe2\x84\xaa"
                                     "elvin\ncafe\n");
  // From cafe to caf\xc3\xa9s is 2 in characters: one replacement and the s. In bytes it would be
  // 3, past the limit of 2, so the first case fails if the line is measured like its ASCII
  // neighbours. In the second the Kelvin sign matches K only through character folding, as no
  // ASCII rule reaches it.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"-n0", "-d2", "cafe"}, "cafe\t0\ncaf\xc3\xa9s\t2\n"},
      {{"-i", "-n0", "-d0", "KELVIN"},
       "kelvin\t0\n\xe2\x84\xaa"
       "elvin\t0\n"},
      {{"-n0", "-d0", "-f", make_file("ascii-keys", "cafe\nkelvin\n")},
       "cafe\tcafe\t0\nkelvin\tkelvin\t0\n"},
  };
  const UseLocale locale("C.UTF-8");
  for (const auto& [args, out] : cases) {
    SCOPED_TRACE(testing_support::show(args.back()));
    std::vector<std::string> with_list = args;
    with_list.push_back(list);
    // The small block makes the list arrive in parts, so ASCII lines and the line past ASCII meet
    // block borders too.
    const Result r = run_here(with_list, 7);
    EXPECT_EQ(r.out, out);
    EXPECT_EQ(r.err, "");
  }
}

// The counterpart of the byte test, measured in characters. Folding changes from round to round
// and transpositions every two rounds, so four rounds cover their four combinations; with the
// three kinds of cut that makes twelve rounds for the full cycle.
TEST(WordfindRun, CharactersAgreeWithModelAtAnyBlockSizeAndThreadCount) {
  // The model folds by a table read from a file, not by the program's own, so the two can
  // disagree. Without the file there is nothing to compare with, and the test is skipped rather
  // than failed.
  const std::map<char32_t, char32_t> folding = testing_support::load_case_folding();
  if (folding.empty()) GTEST_SKIP() << testing_support::kCaseFoldingTxt << " cannot be read";
  const UseLocale locale("C.UTF-8");
  std::mt19937 rng(2020);
  for (int round = 0; round < testing_support::rounds(60); ++round) {
    const bool fold = round % 2 == 1;
    const bool swaps = round % 4 >= 2;
    // Whole lines, or cut at 40 or anywhere.
    const std::size_t cut = round % 3 == 0 ? SIZE_MAX
                            : round % 3 == 1
                                ? 40
                                : std::uniform_int_distribution<std::size_t>(1, 60)(rng);
    const auto size = std::uniform_int_distribution<std::size_t>(0, 400)(rng);
    std::vector<std::string> words;
    for (std::size_t i = 0; i < size; ++i) {
      // Word 0, 26, 52 and so on may be long up to a bound of 100, word 13, 39 and so on up to 45,
      // and the others up to 7. The keys below rely on the long ones standing at multiples of 13.
      words.push_back(
          testing_support::random_text(rng, i % 13 == 0 ? (i % 26 == 0 ? 100 : 45) : 7));
      if (words.back().empty()) words.back() = "e";  // an empty line is no word
    }
    // A word of the list; a word that may be long with more after it; any.
    std::vector<std::string> keys;
    keys.reserve(3);
    for (int k = 0; k < 3; ++k) {
      // For an empty list the range is 0 to 0 rather than one that wraps, and the index is then
      // not used, since the key is random text.
      const auto any = std::uniform_int_distribution<std::size_t>(0, size > 0 ? size - 1 : 0)(rng);
      // any / 13 * 13 rounds down to a multiple of 13, where the long words stand: 30 gives 26 and
      // 20 gives 13. The text added after such a word puts the difference near its end, often past
      // the cut.
      keys.push_back(size == 0 ? testing_support::random_text(rng, 6)
                     : k == 0  ? words[any]
                     : k == 1  ? words[any / 13 * 13] + testing_support::random_text(rng, 3)
                               : testing_support::random_text(rng, round % 5 == 0 ? 45 : 6));
    }
    // Random text may be empty, and an empty line in a key file is no key. Left in, it would make
    // the model print hits for a key that the program passes over.
    keys.erase(std::remove(keys.begin(), keys.end(), ""), keys.end());
    std::string key_text;
    std::string expected;
    for (const std::string& key : keys) {
      key_text += key + "\n";
      // The model gets the same settings as the command line below: no limit of its own, 5 words,
      // characters, then folding, cut and transpositions. A change to one side needs the other
      // changed too.
      for (const testing_support::Hit& h : testing_support::model_nearest_units(
               key, words, -1, 5, true, fold, folding, cut, swaps)) {
        expected += key + "\t" + words[static_cast<std::size_t>(h.index)] + "\t" +
                    std::to_string(h.distance) + "\n";
      }
    }
    std::string list_text;
    for (const std::string& w : words) list_text += w + "\n";
    // The keys go in a file, so the key column is printed even if a single key is left.
    std::vector<std::string> args = {
        "-a", "-n", "5", "-f", make_file("text_keys", key_text), make_file("text_list", list_text)};
    if (fold) args.insert(args.begin(), "-i");
    if (swaps) args.insert(args.begin(), "--transpositions");
    if (cut != SIZE_MAX) args.insert(args.begin(), {"--max-length", std::to_string(cut)});
    const auto block = std::uniform_int_distribution<std::size_t>(1, 64)(rng);
    SCOPED_TRACE("round " + std::to_string(round) + " block " + std::to_string(block) + " cut " +
                 std::to_string(cut));
    std::vector<std::string> one = args;
    one.insert(one.begin(), {"-j", "1"});
    std::vector<std::string> eight = args;
    eight.insert(eight.begin(), {"-j", "8"});
    // Only standard output is compared here; the tiny blocks go with one thread and the large ones
    // with eight.
    ASSERT_EQ(run_here(one, block).out, expected);
    ASSERT_EQ(run_here(eight, 1 << 16).out, expected);
  }
}

// An occurrence of a word in the model: the word, its file and line.
struct Occurrence {
  std::string word;
  // An index into the texts, and so into the list of file names given to the output model.
  std::size_t file;
  // Counted from 1 in each file, as -N prints it.
  std::size_t line;
};

// The words of texts, file by file and line by line, as the model splits them.
std::vector<Occurrence> model_occurrences(const std::vector<std::string>& texts, bool characters,
                                          const std::vector<std::string>& categories) {
  // Occurrences are gathered in reading order, which the output model relies on twice: a word's
  // first occurrence gives its position, and ties between places are printed in this order.
  std::vector<Occurrence> all;
  for (std::size_t f = 0; f < texts.size(); ++f) {
    std::size_t line = 1;
    // The condition allows from == size(), so an empty text, or one that ends in a newline, gets a
    // last empty line, which yields no words. For "ab\ncd" the lines start at 0 and 3; the second
    // has no newline, min gives 5, and from becomes 6, which ends the loop.
    for (std::size_t from = 0; from <= texts[f].size(); ++line) {
      const std::size_t newline = std::min(texts[f].find('\n', from), texts[f].size());
      for (std::string& w : testing_support::model_words(
               std::string_view(texts[f]).substr(from, newline - from), characters, categories)) {
        // The word is moved out of the list that model_words returned, which is not used again.
        all.push_back({std::move(w), f, line});
      }
      from = newline + 1;
    }
  }
  return all;
}

// What wordfind -w prints for key over the occurrences: each distinct word
// at its first with how often it occurs, or with places each occurrence.
std::string model_words_output(const std::string& key, const std::vector<Occurrence>& all,
                               const std::vector<std::string>& names, bool places, bool characters,
                               bool fold, std::size_t count,
                               const std::map<char32_t, char32_t>& folding) {
  // Without places, words holds each distinct word once, with occurrences beside it under the same
  // index. With places, words runs parallel to all, repeats included, and occurrences stays empty.
  // A hit's index is read accordingly below.
  std::vector<std::string> words;
  std::vector<std::size_t> occurrences;
  std::map<std::string, std::size_t> index;
  for (const Occurrence& o : all) {
    if (!places) {
      // emplace is given words.size(), the index the word will have if it is new, and so must come
      // before the push_back. For a word already seen it changes nothing and returns the old
      // entry. The words ab, cd, ab give words {ab, cd} and occurrences {2, 1}.
      const auto [it, fresh] = index.emplace(o.word, words.size());
      if (!fresh) {
        ++occurrences[it->second];
        continue;
      }
      occurrences.push_back(1);
    }
    words.push_back(o.word);
  }
  std::string text;
  // Repeats are merged before the ranking, so with a count of 1 a word that occurs ten times takes
  // one slot. With -i the merging still goes by exact bytes, so Word and word are ranked as two
  // entries.
  for (const testing_support::Hit& h : testing_support::model_nearest_units(
           key, words, -1, count, characters, fold, folding, SIZE_MAX)) {
    const auto i = static_cast<std::size_t>(h.index);
    if (places) {
      // Indexing all by a hit is valid only with places, when nothing was merged and both lists
      // have the same length.
      text += names[all[i].file] + ":" + std::to_string(all[i].line) + ":" + words[i] + "\t" +
              std::to_string(h.distance) + "\n";
    } else {
      text += words[i] + "\t" + std::to_string(h.distance) + "\t" + std::to_string(occurrences[i]) +
              "\n";
    }
  }
  return text;
}

// Splits random prose into words with the model and with -w, and compares the results. The
// splitting depends on the character categories and on whether text is read as characters or
// bytes, so both data files are needed for the comparison.
TEST(WordfindRun, WordsAgreeWithModelAtAnyBlockSizeAndThreadCount) {
  const std::vector<std::string> categories = testing_support::load_categories();
  const std::map<char32_t, char32_t> folding = testing_support::load_case_folding();
  if (categories.empty() || folding.empty()) {
    GTEST_SKIP() << testing_support::kUnicodeDataTxt << " or " << testing_support::kCaseFoldingTxt
                 << " cannot be read";
  }
  const std::uint32_t seed = 2929;
  std::mt19937 rng(seed);
  for (int round = 0; round < testing_support::rounds(48); ++round) {
    // The options change at different periods so that they meet in many combinations: character
    // reading every 2 rounds, folding every 3, places every 4, and the number of files every 3.
    const bool characters = round % 2 == 0;
    const bool fold = round % 3 == 0;
    const bool places = round % 4 == 1;
    // Now and then a text long enough to be cut in slices on eight threads.
    const bool big = round % 8 == 3;
    // 0 asks for every word; otherwise the count is 1 to 7. Round 9, for example, gives 1 + 9 % 7
    // = 3.
    const std::size_t count = round % 5 == 0 ? 0 : 1 + static_cast<std::size_t>(round % 7);
    std::vector<std::string> texts(1 + static_cast<std::size_t>(round % 3));
    for (std::string& t : texts) {
      // The pieces are shared among the files, so a big round has about the same amount of text
      // however many there are: 400'000 for one file, 133'333 each for three.
      const std::size_t pieces = big ? 400'000 / texts.size() : 300;
      t = testing_support::random_prose(rng, pieces);
    }
    std::vector<std::string> names;
    for (std::size_t f = 0; f < texts.size(); ++f) {
      names.push_back(make_file("prose" + std::to_string(f), texts[f]));
    }
    const std::vector<Occurrence> all = model_occurrences(texts, characters, categories);
    // A word of the text gives at least one hit at distance 0. In odd rounds an a is added, so the
    // nearest word may be one edit away instead. If the text has no words at all, a fixed key is
    // used, as size() - 1 would wrap.
    const std::string key =
        all.empty() ? std::string("ab")
                    : all[std::uniform_int_distribution<std::size_t>(0, all.size() - 1)(rng)].word +
                          (round % 2 == 1 ? "a" : "");
    // The command line says 0 for every word, while this model takes the number as it is, so 0 is
    // turned into the largest value here.
    const std::string expected = model_words_output(key, all, names, places, characters, fold,
                                                    count == 0 ? SIZE_MAX : count, folding);
    std::vector<std::string> args = {"-a", "-w", "-n", std::to_string(count), "--", key};
    if (fold) args.insert(args.begin(), "-i");
    if (places) args.insert(args.begin(), {"-H", "-N"});
    // The files must follow "--" and the key, so they go at the end; the options above go at the
    // front, before "--".
    args.insert(args.end(), names.begin(), names.end());
    // The locale decides whether the program reads characters or bytes, so it must agree with the
    // flag the model was given.
    const UseLocale locale(characters ? "C.UTF-8" : "C");
    const auto block = std::uniform_int_distribution<std::size_t>(1, 64)(rng);
    SCOPED_TRACE("seed " + std::to_string(seed) + " round " + std::to_string(round) + " block " +
                 std::to_string(block) + " key " + testing_support::show(key));
    std::vector<std::string> one = args;
    one.insert(one.begin(), {"-j", "1"});
    std::vector<std::string> eight = args;
    eight.insert(eight.begin(), {"-j", "8"});
    // A big text is read in blocks of 4096 on one thread, as blocks of a few bytes would take
    // hundreds of thousands of steps to get through it.
    ASSERT_EQ(run_here(one, big ? 4096 : block).out, expected);
    ASSERT_EQ(run_here(eight, 1 << 20).out, expected);
  }
}

// A list large enough to go to the threads: a smaller block is searched by
// the thread that reads it.
std::string threaded_list(const std::string& name, const std::string& words) {
  // The filler is a single line of 300 << 10 = 307'200 bytes, far too long to be near a short key,
  // so it adds size but no hits. The words passed in must end in a newline, or the last one would
  // run into the filler.
  return make_file(name, words + repeat('z', 300 << 10) + "\n");
}

// The hook that starts threads is replaced by one that throws what std::thread throws when the
// system has no more to give. The run must turn that into one message and status 2, and must print
// no results, although receive is within reach of the key.
TEST(WordfindRun, ThreadsThatCannotStartEndTheRunWithAnError) {
  const std::string list = threaded_list("threads", "receive\n");
  wordfind::Settings settings;
  settings.progress = false;
  settings.start = [](const std::function<void()>&) -> std::thread {
    throw std::system_error(EAGAIN, std::generic_category());
  };
  const Result r = run_with({"-j", "4", "recieve", list}, settings);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "wordfind: cannot start a thread: Resource temporarily unavailable\n");
  EXPECT_EQ(r.status, 2);
}

// No -j is given, so the number of threads comes from the CPUs the process may use. With the
// calling thread tied to one CPU, one thread is expected, however many the machine has.
TEST(WordfindRun, ThreadsFollowTheCpusTheProcessMayUse) {
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  // Looks for the first CPU in the current set, since CPU 0 may not be in it. The loop ends
  // because a running thread has at least one CPU in its set.
  std::size_t cpu = 0;
  while (!CPU_ISSET(cpu, &all)) ++cpu;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(cpu, &one);
  std::string keys;
  // Many keys and the long filler line give the run enough work to go to threads at all; with a
  // small list the count of started threads would say nothing.
  for (int k = 0; k < 64; ++k) keys += "key" + std::to_string(k) + "\n";
  const std::string key_file = make_file("cpu_keys", keys);
  const std::string list = threaded_list("cpu_list", "key1\nkey2\n");
  std::atomic<int> started = 0;
  wordfind::Settings settings;
  settings.progress = false;
  // Counts the start and then really starts the thread, so the search runs as usual and its status
  // can be checked too.
  settings.start = [&started](std::function<void()> body) {
    ++started;
    return std::thread(std::move(body));
  };
  // Narrowed just before the run and widened just after it, so that later tests in this process
  // have their CPUs back. The expectations come after the second call for the same reason.
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  const Result r = run_with({"-f", key_file, list}, settings);
  ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(started, 1);
}

// What a terminal showed of a run.
struct Shown {
  // The status that run() returned, or -1 if no terminal could be opened, with the reason then in
  // text.
  int status;
  std::string text;
};

// Runs wordfind with args, its progress line shown at once, standard error
// on a terminal, and standard output on it too with both; returns what the
// terminal showed once it had nothing more for a while.
Shown run_on_terminal(std::vector<std::string> args, bool both) {
  int terminal = -1;
  int side = -1;
  // On success terminal is the end the test reads and side the end wordfind writes to, which a
  // program sees as a real terminal.
  if (openpty(&terminal, &side, nullptr, nullptr, nullptr) != 0) return {-1, "no terminal"};
  // The stream owns the descriptor from here on, so fclose below closes side as well and it must
  // not be closed separately.
  std::FILE* err = fdopen(side, "w");
  args.insert(args.begin(), "wordfind");
  // argv points into the strings of args, so args must not change after this loop. The last entry
  // is null, as for main, and is not counted in the size passed to run().
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (std::string& w : args) argv.push_back(w.data());
  argv.push_back(nullptr);
  wordfind::Settings settings;
  // With no delay the progress line appears even though the run takes next to no time.
  settings.progress_after = std::chrono::milliseconds(0);
  const testing_support::File out = testing_support::temporary_file();
  const int status = wordfind::run(static_cast<int>(args.size()), argv.data(),
                                   both ? err : out.get(), err, settings);
  // Closing flushes what is left and hangs up the writing end before the reading starts. Nothing
  // reads during the run, so the output must fit in the terminal's buffer; a run that printed much
  // would block here for good.
  std::fclose(err);
  std::string shown;
  char buffer[4096];
  for (;;) {
    // The loop ends when nothing arrives for 100 ms, or when the read fails or returns 0, as it
    // does once the other end is closed and the buffer is drained.
    pollfd p = {terminal, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) break;
    const ssize_t n = read(terminal, buffer, sizeof buffer);
    if (n <= 0) break;
    shown.append(buffer, static_cast<std::size_t>(n));
  }
  close(terminal);
  return {status, shown};
}

// Results and the progress line on one terminal: the line is cleared first.
TEST(WordfindRun, ResultsComeAfterTheProgressLineIsCleared) {
  const std::string list = make_file("progress_results", "receive\nrelieve\n");
  // recieve to relieve is one replacement, c to l, and to receive it is two, so relieve comes
  // first although it is second in the list.
  const Shown shown = run_on_terminal({"recieve", list}, true);
  EXPECT_EQ(shown.status, 0);
  // The terminal turns each newline into CR LF.
  const std::string results = "relieve\t1\r\nreceive\t2\r\n";
  // 4 is the length of the clearing sequence: CR, ESC, [ and K. The check is fatal because the
  // subtraction further down would wrap on a shorter text.
  ASSERT_GE(shown.text.size(), results.size() + 4) << testing_support::show(shown.text);
  // rfind with a start of 0 can match at the beginning only, which makes it a test of the prefix.
  EXPECT_EQ(shown.text.rfind("\rwordfind: ", 0), 0u) << testing_support::show(shown.text);
  // The text must end with the clearing sequence directly followed by the results, so no part of
  // the progress line is left in front of them and it is not drawn again after them.
  EXPECT_EQ(shown.text.substr(shown.text.size() - results.size() - 4), "\r\033[K" + results)
      << testing_support::show(shown.text);
}

TEST(WordfindRun, AMessageClearsTheProgressLineFirst) {
  const std::string list = make_file("progress", "receive\nrelieve\n");
  const std::string missing = ::testing::TempDir() + "no such list";
  // Standard output goes to a temporary file here, so the terminal holds just the progress line
  // and the message. The missing list gives status 2 even though the other one was searched.
  const Shown shown = run_on_terminal({"recieve", list, missing}, false);
  EXPECT_EQ(shown.status, 2);
  const std::string message = "wordfind: " + missing + ": No such file or directory";
  const std::size_t at = shown.text.find(message);
  ASSERT_NE(at, std::string::npos) << testing_support::show(shown.text);
  EXPECT_EQ(shown.text.rfind("\rwordfind: ", 0), 0u) << testing_support::show(shown.text);
  // Takes the 4 bytes right before the message. If the message stands nearer the start than that,
  // the whole prefix is taken, which cannot equal the sequence, and the test fails without going
  // out of range.
  EXPECT_EQ(shown.text.substr(0, at).substr(at >= 4 ? at - 4 : 0), "\r\033[K")
      << testing_support::show(shown.text);
}

// ---------------------------------------------------------------- the process

struct Case {
  // One run of the real program: the arguments after its name, what it reads, and what it must
  // print and return. The text here names the case in a failure.
  const char* what;
  std::vector<std::string> args;
  std::string input;  // standard input
  std::string out;
  std::string err;  // "" for none; else a part the one line must hold
  int status;
};

void expect_case(const Case& c, const testing_support::ProcessResult& r) {
  EXPECT_EQ(r.out, c.out);
  // An empty err demands silence. Otherwise the part must occur and there must be exactly one
  // newline, so a message printed twice or followed by a second one fails. It does not imply
  // failure: a notice about a binary file comes with status 0.
  if (c.err.empty()) {
    EXPECT_EQ(r.err, "");
  } else {
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
  EXPECT_EQ(r.status, c.status);
}

// A table of runs of the real program, each with small inputs worked out by hand. Results go by
// distance and then by position in the list: for recieve, relieve is 1 away, receive and recipe
// are both 2 and keep their order, and deceive and sieve are 3.
TEST(WordfindProcess, StatusesErrorsAndInputs) {
  const std::string list = make_file("list", "receive\nrecipe\ndeceive\nrelieve\nsieve\n");
  const std::string dir = ::testing::TempDir();
  const std::string empty = make_file("empty", "");
  const std::string newlines = make_file("newlines", "\n\n\n\n");
  const std::string crlf = make_file("crlf", "alpha\r\nalpine\r\n\r\nbeta\r\n");
  const std::string no_final = make_file("no_final", "alpha\nalpha2");
  // The length is given because of the NUL inside: 5 bytes for the first line, 4 for the second
  // and 4 for the third make 13.
  const std::string bytes = make_file("bytes", std::string("ab\0c\n\x80\xff\xfe\nabc\n", 13));
  const std::string a40 = repeat('a', 40);
  // The longer word comes first on purpose. Compared whole against 40 a's they are 3 and 0 away,
  // so the second is printed first; cut to 40 they are both at 0 and the list's order decides.
  const std::string long_words = make_file("long", a40 + "XYZ\n" + a40 + "\n");
  const std::string keys = make_file("keys", "recieve\r\n\nsieve\n");
  const std::string tie_a = make_file("tie_a", "ax\n");
  // There is no final newline here, so a run that glued the files together would see one word bxax
  // instead of bx and ax.
  const std::string tie_b = make_file("tie_b", "bx");
  const std::string no_keys = make_file("no_keys", "\n\n");
  // Against this key of 42 bytes, 40 a's are 2 away and the word with XYZ is 3. Cut to 41 the key
  // ends in one Q, the words in X and in nothing, so both are 1 away; cut to 40 all are equal.
  const std::string long_key = make_file("long_key", a40 + "QQ\n");
  const std::string first_keys = make_file("first_keys", "deceive\n");
  const Case cases[] = {
      {"one key",
       {"recieve", list},
       "",
       "relieve\t1\nreceive\t2\nrecipe\t2\ndeceive\t3\nsieve\t3\n",
       "",
       0},
      {"the count", {"-n", "1", "recieve", list}, "", "relieve\t1\n", "", 0},
      {"a long count option",
       {"--count=2", "recieve", list},
       "",
       "relieve\t1\nreceive\t2\n",
       "",
       0},
      {"a maximum distance", {"-d", "1", "sieve", list}, "", "sieve\t0\n", "", 0},
      {"every word within a limit",
       {"-n", "0", "--max-distance=4", "sieve", list},
       "",
       "sieve\t0\nrelieve\t3\nreceive\t4\ndeceive\t4\n",
       "",
       0},
      {"nothing near", {"zzzzzz", list}, "", "", "", 1},
      {"keys from a file, CRLF and empty lines in it",
       {"-f", keys, "-n", "2", list},
       "",
       "recieve\trelieve\t1\nrecieve\treceive\t2\nsieve\tsieve\t0\n",
       "",
       0},
      {"the list on standard input", {"-n", "1", "recieve"}, "receive\nx\n", "receive\t2\n", "", 0},
      {"standard input named -", {"-n", "1", "recieve", "-"}, "receive\n", "receive\t2\n", "", 0},
      {"standard input, a file, named twice is read once",
       {"-n", "0", "cat", "-", "-"},
       "cat\ncar\ndog\n",
       "cat\t0\ncar\t1\n",
       "",
       0},
      {"keys on standard input",
       {"-f", "-", "-n", "1", list},
       "sieve\n",
       "sieve\tsieve\t0\n",
       "",
       0},
      {"-- ends the options", {"-n", "1", "--", "-sieve", list}, "", "sieve\t1\n", "", 0},
      {"options after the operands", {"recieve", list, "-n", "1"}, "", "relieve\t1\n", "", 0},
      {"positions run on from file to file", {"cx", tie_b, tie_a}, "", "bx\t1\nax\t1\n", "", 0},
      {"the files in the other order", {"cx", tie_a, tie_b}, "", "ax\t1\nbx\t1\n", "", 0},
      {"a missing file is reported, the others searched",
       {"-n", "1", "recieve", dir + "no such file", list},
       "",
       "relieve\t1\n",
       "wordfind: " + dir + "no such file: No such file or directory\n",
       2},
      {"a directory", {"recieve", dir}, "", "", "wordfind: " + dir + ": Is a directory\n", 2},
      {"an empty file", {"recieve", empty}, "", "", "", 1},
      {"a file of newlines", {"recieve", newlines}, "", "", "", 1},
      {"CRLF lines", {"-n", "0", "-d", "3", "alpha", crlf}, "", "alpha\t0\nalpine\t3\n", "", 0},
      {"no final newline", {"-n", "0", "alpha2", no_final}, "", "alpha2\t0\nalpha\t1\n", "", 0},
      {"NUL and high bytes, as text",
       {"-a", "-n", "0", "-d", "2", "abc", bytes},
       "",
       std::string("abc\t0\nab\0c\t1\n", 13),
       "",
       0},
      {"words over 40 bytes: compared whole",
       {"-n", "0", a40, long_words},
       "",
       a40 + "\t0\n" + a40 + "XYZ\t3\n",
       "",
       0},
      {"words over 40 bytes: compared on 40, printed whole",
       {"-n", "0", "--max-length", "40", a40, long_words},
       "",
       a40 + "XYZ\t0\n" + a40 + "\t0\n",
       "",
       0},
      {"a key over 40 bytes",
       {"-f", long_key, long_words},
       "",
       a40 + "QQ\t" + a40 + "\t2\n" + a40 + "QQ\t" + a40 + "XYZ\t3\n",
       "",
       0},
      {"a key over 40 bytes, cut to 40",
       {"--max-length=40", "-f", long_key, long_words},
       "",
       a40 + "QQ\t" + a40 + "XYZ\t0\n" + a40 + "QQ\t" + a40 + "\t0\n",
       "",
       0},
      {"a key over 40 bytes, cut to 41",
       {"--max-len=41", "-f", long_key, long_words},
       "",
       a40 + "QQ\t" + a40 + "XYZ\t1\n" + a40 + "QQ\t" + a40 + "\t1\n",
       "",
       0},
      {"a cut shorter than the words, its threshold on the cut",
       {"-n", "0", "--max-length", "2", "recieve", list},
       "",
       "receive\t0\nrecipe\t0\nrelieve\t0\ndeceive\t1\nsieve\t2\n",
       "",
       0},
      {"a limit past 40: a word 40 edits away, not one 43",
       {"-n", "0", "-d", "41", "x", long_words},
       "",
       a40 + "\t40\n",
       "",
       0},
      {"a limit past 40, words cut to 40",
       {"-n", "0", "-d", "41", "--max-length", "40", "x", long_words},
       "",
       a40 + "XYZ\t40\n" + a40 + "\t40\n",
       "",
       0},
      {"the largest limit", {"-n", "1", "-d", "32767", "x", list}, "", "sieve\t5\n", "", 0},
      {"a key file of empty lines", {"-f", no_keys, list}, "", "", "", 1},
      {"an empty key file", {"-f", empty, list}, "", "", "", 1},
      {"the keys of every -f, in order",
       {"-n", "1", "-f", first_keys, "--keys", keys, list},
       "",
       "deceive\tdeceive\t0\nrecieve\trelieve\t1\nsieve\tsieve\t0\n",
       "",
       0},
      {"a missing key file", {"-f", dir + "no keys", list}, "", "", "No such file or directory", 2},
      {"-n -1",
       {"-n", "-1", "x", list},
       "",
       "",
       "invalid count '-1': 0 to 1000000000000 (see 'wordfind --help')",
       2},
      {"-n too large", {"-n", "1000000000001", "x", list}, "", "", "invalid count", 2},
      {"-n abc", {"-n", "abc", "x", list}, "", "", "invalid count 'abc'", 2},
      {"-d 32768",
       {"-d", "32768", "x", list},
       "",
       "",
       "invalid maximum distance '32768': 0 to 32767 (see 'wordfind --help')",
       2},
      {"--max-length 0",
       {"--max-length", "0", "x", list},
       "",
       "",
       "invalid maximum length '0': 1 to 1000000000000 (see 'wordfind --help')",
       2},
      {"--max-length -1", {"--max-length=-1", "x", list}, "", "", "invalid maximum length '-1'", 2},
      {"--max-length too large",
       {"--max-length", "1000000000001", "x", list},
       "",
       "",
       "invalid maximum length",
       2},
      {"--null known only long", {"-Z", "x", list}, "", "", "invalid option -- 'Z'", 2},
      {"-j 0", {"-j", "0", "x", list}, "", "", "invalid job count '0'", 2},
      {"no word", {}, "", "", "no word to search for", 2},
      {"an unknown option", {"-y", "x"}, "", "", "invalid option -- 'y'", 2},
      {"an option known only long, inside a group after a long option",
       {"--version", "-Vi", "x"},
       "",
       "",
       "invalid option -- 'V'",
       2},
      {"an unknown long option", {"--quick", "x"}, "", "", "unrecognized option '--quick'", 2},
      {"an option without its value", {"x", "-n"}, "", "", "option requires an argument -- 'n'", 2},
      {"a long option without its value",
       {"x", "--count"},
       "",
       "",
       "option '--count' requires an argument",
       2},
      {"an abbreviated long option without its value",
       {"x", "--max-d"},
       "",
       "",
       "option '--max-distance' requires an argument",
       2},
      {"an abbreviation of two long options",
       {"--max=3", "x", list},
       "",
       "",
       "wordfind: option '--max' is ambiguous; possibilities: '--max-distance' '--max-length'"
       " (see 'wordfind --help')\n",
       2},
      {"--help with a value",
       {"--help=x"},
       "",
       "",
       "wordfind: option '--help' doesn't allow an argument (see 'wordfind --help')\n",
       2},
      {"--version with a value, abbreviated",
       {"--vers=1"},
       "",
       "",
       "option '--version' doesn't allow an argument",
       2},
      {"keys and list both on standard input",
       {"-f", "-"},
       "x\n",
       "",
       "standard input cannot hold both the keys and the list",
       2},
      {"--version",
       {"--version"},
       "",
       "wordfind (wordmatch) " WORDMATCH_VERSION "\nvectors: " +
           std::string(wordmatch::search_kernels()) + "\n",
       "",
       0},
  };
  // The cases run in order in one test; since expect_case uses checks that do not stop, a failing
  // case leaves the rest to run, and the trace names it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProcessIo io;
    io.input = c.input;
    expect_case(c, run_program(WORDFIND_PATH, c.args, io));
  }
}

// Covers how a line is taken apart and how a hit is printed. Under -w a result has the word, its
// distance and how often it occurs; with -H or -N each occurrence is printed with its place and
// there is no such number.
TEST(WordfindProcess, WordsFieldsPlacesAndBinaryFiles) {
  const std::string dir = ::testing::TempDir();
  // The first line holds recieve twice, the second ends in CRLF, and the last has the word in
  // capitals. So recieve has 2 occurrences, and with -i the capitals are at distance 0 but form an
  // entry of their own.
  const std::string prose =
      make_file("w_prose", "I recieve, you don't recieve.\nWe receive it; recieved?\r\nRECIEVE\n");
  const std::string other = make_file("w_other", "no words near\nrecieve once more");
  const std::string records =
      make_file("w_records", "1,Jon Smith,x\n2,John Smiht\n3\n4,,Jon\n5,Jane Smith,\n6,Jon Smiht");
  // The first line starts with blanks, which do not make an empty first field: its second field is
  // Jon, as in the other line.
  const std::string blanks = make_file("w_blanks", "  a\tJon Smith\nb  Jon  Smiht  \n");
  // 17 bytes: 10 for the first line with its NUL, \x01 and newline, then receive without the
  // literal's last newline.
  const std::string binary = make_file("w_binary", std::string("recieve\0\x01\nreceive\n", 17));
  const std::string keys = make_file("w_keys", "recieve\nJon\n");
  // The colon in the name cannot be told from the one that ends the name in a result; the --null
  // case below ends it with a NUL instead.
  const std::string colon = make_file("w_a:b", "recieve\n");
  // The transposition cases fix two rules. A swap costs 1, so recieve is 1 from receive instead of
  // 2. And a unit is not edited twice: ca to abc would be 2 by swapping and then inserting between
  // the swapped letters, but must be 3.
  const Case cases[] = {
      {"repeated words, once each, with how often",
       {"-w", "recieve", prose},
       "",
       "recieve\t0\t2\nrecieved\t1\t1\nreceive\t2\t1\n",
       "",
       0},
      {"-i keeps words of other case apart",
       {"-w", "-i", "-n", "2", "recieve", prose},
       "",
       "recieve\t0\t2\nRECIEVE\t0\t1\n",
       "",
       0},
      {"repeats take no slot",
       {"-w", "-n", "1", "-d", "2", "receive", prose},
       "",
       "receive\t0\t1\n",
       "",
       0},
      {"over several files",
       {"-w", "-n", "1", "recieve", other, prose},
       "",
       "recieve\t0\t3\n",
       "",
       0},
      {"-H -N: each occurrence with its place",
       {"-w", "-H", "-N", "-d", "1", "recieve", prose, other},
       "",
       prose + ":1:recieve\t0\n" + prose + ":1:recieve\t0\n" + other + ":2:recieve\t0\n" + prose +
           ":2:recieved\t1\n",
       "",
       0},
      {"-N alone", {"-w", "-N", "-n", "1", "receive", prose}, "", "2:receive\t0\n", "", 0},
      {"--transpositions: a swap is one edit",
       {"-w", "--transpositions", "-d", "1", "receive", prose},
       "",
       "receive\t0\t1\nrecieve\t1\t2\n",
       "",
       0},
      {"--transpositions edits no unit twice: ca to abc is 3",
       {"--transpositions", "-n", "0", "-d", "3", "ca"},
       "abc\nac\n",
       "ac\t1\nabc\t3\n",
       "",
       0},
      {"--transpositions takes no argument",
       {"--transpositions=1", "ca"},
       "",
       "",
       "option '--transpositions' doesn't allow an argument",
       2},
      {"-H alone, with -f: before the key",
       {"-H", "-n", "1", "-f", keys, colon},
       "",
       colon + ":recieve\trecieve\t0\n",
       "",
       0},
      {"--null ends the name with a NUL",
       {"-H", "-N", "--null", "recieve", colon},
       "",
       colon + std::string("\0", 1) + "1:recieve\t0\n",
       "",
       0},
      {"-N on standard input, -H names it",
       {"-w", "-H", "-N", "-n", "1", "more"},
       "a\nb more\n",
       "(standard input):2:more\t0\n",
       "",
       0},
      {"a field, the whole line printed; missing and empty fields are no words",
       {"-t", ",", "-k", "2", "-n", "0", "-d", "3", "Jon Smiht", records},
       "",
       "6,Jon Smiht\t0\n2,John Smiht\t1\n1,Jon Smith,x\t2\n",
       "",
       0},
      {"the last field, a line without a final newline",
       {"-t,", "-k3", "-d", "0", "Jon", records},
       "",
       "4,,Jon\t0\n",
       "",
       0},
      {"fields at runs of blanks, with places",
       {"-N", "-k", "2", "-n", "0", "Jon", blanks},
       "",
       "1:  a\tJon Smith\t0\n2:b  Jon  Smiht  \t0\n",
       "",
       0},
      {"a field range is refused", {"-k", "2,3", "x", records}, "", "", "invalid field '2,3'", 2},
      {"a separator of two characters",
       {"-t", "ab", "-k", "1", "x"},
       "",
       "",
       "invalid field separator",
       2},
      {"-t without -k", {"-t", ",", "x"}, "", "", "needs a field", 2},
      {"-w with -k", {"-w", "-k", "1", "x"}, "", "", "cannot go together", 2},
      {"a binary file: said once, status 0",
       {"-n", "0", "recieve", binary},
       "",
       "",
       "wordfind: " + binary + ": binary file matches",
       0},
      {"a binary file's words take no slot",
       {"-w", "-n", "1", "recieve", binary, prose},
       "",
       "recieve\t0\t2\n",
       "binary file matches",
       0},
      {"-a prints them",
       {"-a", "-n", "0", "recieve", binary},
       "",
       std::string("recieve\0\x01\t2\nreceive\t2\n", 22),
       "",
       0},
      {"binary standard input",
       {"-w", "-n", "1", "recieve"},
       std::string("recieve\0", 8),
       "",
       "wordfind: (standard input): binary file matches",
       0},
      {"-q: found", {"-q", "-w", "recieve", prose}, "", "", "", 0},
      {"-q: none", {"-q", "zzzzzzzz", prose}, "", "", "", 1},
      {"-q: found despite an error",
       {"-q", "-w", "recieve", dir + "no such file", prose},
       "",
       "",
       "No such file or directory",
       0},
      {"-q: an error and nothing found",
       {"-q", "zzzzzzzz", dir + "no such file", prose},
       "",
       "",
       "No such file or directory",
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProcessIo io;
    io.input = c.input;
    expect_case(c, run_program(WORDFIND_PATH, c.args, io));
  }
}

// Lines, words and fields that no key can take are passed over as they
// stream, yet the lines after them keep their numbers and their words.
TEST(WordfindRun, LongLinesPassedOverKeepTheLinesAfterInPlace) {
  // 5000 bytes is far beyond what a key of 7 letters can reach, so such a word is dropped without
  // being compared.
  const std::string long_word(5000, 'x');
  // The lines are: 1 recieve, 2 one long word, 3 receive, 4 recieve between two long words, 5 a
  // long field and receive, 6 recieve and a long field. The line numbers expected below show that
  // the dropped parts are still counted as lines.
  const std::string list = make_file(
      "long_lines", "recieve\n" + long_word + "\nreceive\n" + long_word + " recieve " + long_word +
                        "\n" + long_word + ",receive\nrecieve," + long_word + "\n");
  struct LongCase {
    std::vector<std::string> args;
    std::string out;
  };
  const LongCase cases[] = {
      {{"-N", "-n", "0", "recieve", list}, "1:recieve\t0\n3:receive\t2\n"},
      {{"-w", "-N", "-n", "0", "recieve", list},
       "1:recieve\t0\n4:recieve\t0\n6:recieve\t0\n3:receive\t2\n5:receive\t2\n"},
      {{"-w", "-n", "0", "recieve", list}, "recieve\t0\t3\nreceive\t2\t2\n"},
      {{"-N", "-t", ",", "-k", "2", "-n", "0", "receive", list},
       "5:" + long_word + ",receive\t0\n"},
      {{"-t", ",", "-k", "1", "-n", "0", "receive", list},
       "receive\t0\nrecieve\t2\nrecieve," + long_word + "\t2\n"},
  };
  // 1, 64 and 4096 are all shorter than the long word, so it spans blocks; 256 << 10 holds the
  // complete list of about 25'000 bytes at once.
  for (const std::size_t block :
       {std::size_t{1}, std::size_t{64}, std::size_t{4096}, std::size_t{256} << 10}) {
    for (const LongCase& c : cases) {
      SCOPED_TRACE(testing::PrintToString(c.args) + " block " + std::to_string(block));
      const Result r = run_here(c.args, block);
      EXPECT_EQ(r.out, c.out);
      EXPECT_EQ(r.status, 0);
    }
  }
}

// Under -w a line longer than a buffer goes in runs cut between words, and
// a word longer than any key can take is passed over as it streams: the
// words found are those found with the line held whole, in both readings,
// through the stream and the mapped file.
TEST(WordfindRun, WordsOfLongLinesAreTheSameInRunsAsWhole) {
  std::mt19937 rng(2024);
  // Some pieces are parts of characters: \xc3 and \xa9 may meet by chance and form one, or stay
  // stray bytes, as may \xe2\x80. The blank is listed twice to be drawn twice as often. The long
  // pieces exceed what either key can take, alone or joined by an apostrophe.
  const std::vector<std::string> pieces = {
      "x",
      "xy",
      "yx",
      " ",
      " ",
      "'",
      "\xe2\x80\x99",
      "\xc3\xa9",
      "\xc3",
      "\xa9",
      "\xe2\x80",
      "-",
      std::string(1, '\0'),
      std::string(300, 'x'),
      std::string(200, 'y') + "'" + std::string(200, 'x'),
      "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"};
  for (int round = 0; round < testing_support::rounds(60); ++round) {
    std::string text;
    const auto length = std::uniform_int_distribution<int>(1, 300)(rng);
    for (int i = 0; i < length; ++i) {
      text += pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(rng)];
      // One chance in 61 per piece makes newlines rare, so lines run to dozens of pieces and are
      // longer than the small blocks.
      if (std::uniform_int_distribution<int>(0, 60)(rng) == 0) text += '\n';
    }
    const std::string list = make_file("long_words", text);
    // The same bytes are split differently as characters and as bytes, so both readings are tried
    // on each text.
    for (const char* locale : {"C.UTF-8", "C"}) {
      const UseLocale use(locale);
      SCOPED_TRACE("round " + std::to_string(round) + " " + locale);
      // The first set counts distinct words within 2 edits; the second prints line numbers, so it
      // also notices a line miscounted while its words were passed over.
      for (const std::vector<std::string>& args :
           {std::vector<std::string>{"-a", "-w", "-n", "0", "-d", "2", "xyx", list},
            std::vector<std::string>{"-a", "-w", "-N", "-n", "0", "-d", "1", "yx'x", list}}) {
        // The reference is the program itself with the text in one block: at most 300 pieces of up
        // to 401 bytes and a newline each make 120'600 bytes, well under 1 << 20.
        const Result whole = run_here(args, std::size_t{1} << 20);
        for (const std::size_t block : {std::size_t{1}, std::size_t{5}, std::size_t{64}}) {
          SCOPED_TRACE(block);
          EXPECT_EQ(run_here(args, block).out, whole.out);
        }
      }
    }
  }
}

// The hits of a file join those of the files before it, however many
// each holds, in order, each with its line.
TEST(WordfindRun, ManyHitsOfSeveralFilesJoinInOrder) {
  std::string lines;
  // Each file has 1000 lines of ba and 2000 of ab, so every line is a hit and ties run across both
  // files.
  for (int i = 0; i < 3000; ++i) lines += i % 3 == 0 ? "ba\n" : "ab\n";
  const std::string first = make_file("many_hits_1", lines);
  const std::string second = make_file("many_hits_2", lines);
  std::string want;
  // Distance comes before file order: the exact hits of both files are listed first, and then the
  // hits at 2 of both files. ba is 2 from ab because a swap counts as two replacements without
  // --transpositions.
  for (const std::string& file : {first, second}) {
    for (int i = 0; i < 3000; ++i) {
      if (i % 3 != 0) want += file + ":" + std::to_string(i + 1) + ":ab\t0\n";
    }
  }
  for (const std::string& file : {first, second}) {
    for (int i = 0; i < 3000; i += 3) want += file + ":" + std::to_string(i + 1) + ":ba\t2\n";
  }
  // At 64 the 9000 bytes of a file arrive in over a hundred blocks, each with hits to be joined;
  // at 256 << 10 a file fits in one.
  for (const std::size_t block : {std::size_t{64}, std::size_t{256} << 10}) {
    for (const char* jobs : {"-j1", "-j4"}) {
      SCOPED_TRACE(std::string(jobs) + " block " + std::to_string(block));
      EXPECT_EQ(run_here({jobs, "-H", "-N", "-n", "0", "ab", first, second}, block).out, want);
    }
  }
}

// A binary file's words neither rank nor take a slot, nor count as
// occurrences, wherever its NUL comes (in a later window or block, in a line
// too long for any key, through a pipe) and however it is read; the file is
// said to match when it holds a word within a key's own limit, whatever -n.
TEST(WordfindRun, BinaryFilesAreAsIfAbsentButForTheirNotice) {
  const std::string dir = ::testing::TempDir() + "binary_tree/";
  // Clears what an interrupted run may have left, as the first case searches the whole folder and
  // an extra file would show in its output.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  // The stream is a temporary, so it is flushed and closed by the end of the statement and the
  // file is complete before a run opens it. Binary mode and a string of given length keep the
  // NULs.
  const auto file = [&dir](const std::string& name, const std::string& text) {
    std::string path = dir + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  };
  // The NUL comes in the first line here. In late_nul below it comes after a complete line with a
  // near word, which must then be taken back.
  const std::string first_nul = file("a.bin", std::string("receive\0\n", 9));
  const std::string text = file("b.txt", "receive\nreceive\n");
  const std::string late_nul = file("c.bin", std::string("receive\n\0\n", 10));
  // Words nearer than the text's, before a NUL that comes late.
  const std::string nearer =
      file("d.bin", "recieve\nrecieve\n" + std::string(3000, 'x') + std::string("\nab\0\n", 5));
  // A NUL in a line too long for the key, before a word.
  const std::string long_nul = file("e.bin", std::string(3000, '\0') + "\nreceive\n");
  // Binary but without a word near the key, so no notice may be printed for it.
  const std::string far = file("f.bin", std::string("zzzzzzz\n\0", 9));
  const std::string exact = make_file("exact_word", "recieve\nrecieve\n");
  const std::string exact_words = make_file("exact_words", "recieve recieved\n");
  // Builds the expected notices, one line per file in the order given, which must be the order in
  // which the files are searched.
  const auto says = [](const std::vector<std::string>& paths) {
    std::string err;
    for (const std::string& p : paths) err += "wordfind: " + p + ": binary file matches\n";
    return err;
  };
  struct BinaryCase {
    std::vector<std::string> args;
    std::string out;
    std::string err;
  };
  // In the first case the folder is searched by name. b.txt alone gives results, receive at 2 with
  // 2 occurrences, and a, c, d and e give notices. The exact words of d.bin are nearer, but they
  // must not push out the text's word.
  const BinaryCase cases[] = {
      {{"-w", "-r", "recieve", dir},
       "receive\t2\t2\n",
       says({first_nul, late_nul, nearer, long_nul})},
      {{"-w", "-H", "-N", "-n", "5", "recieve", first_nul, text},
       text + ":1:receive\t2\n" + text + ":2:receive\t2\n",
       says({first_nul})},
      {{"-n", "1", "recieve", late_nul, text}, "receive\t2\n", says({late_nul})},
      {{"-n", "1", "recieve", nearer, text}, "receive\t2\n", says({nearer})},
      {{"-N", "-n", "1", "recieve", nearer, text}, "1:receive\t2\n", says({nearer})},
      {{"-n", "1", "recieve", long_nul, text}, "receive\t2\n", says({long_nul})},
      {{"-k", "1", "-n", "1", "recieve", long_nul}, "", says({long_nul})},
      // Said whatever -n is: the text's word fills the slot.
      {{"-n", "1", "recieve", text, nearer}, "receive\t2\n", says({nearer})},
      {{"-n", "1", "recieve", far, text}, "receive\t2\n", ""},
      // The text's word at 0 leaves no room for others, yet the binary file
      // behind it still holds one within the key's own limit.
      {{"-n", "1", "recieve", exact, nearer}, "recieve\t0\n", says({nearer})},
      {{"-w", "-n", "1", "recieve", exact_words, late_nul, long_nul},
       "recieve\t0\t1\n",
       says({late_nul, long_nul})},
      {{"-a", "-n", "1", "recieve", nearer, text}, "recieve\t0\n", ""},
  };
  // The blocks of 1 and 7 put the NUL in a later block than the words before it, while the largest
  // holds each file whole. The results and the notices must be the same.
  for (const std::size_t block :
       {std::size_t{1}, std::size_t{7}, std::size_t{4096}, std::size_t{256} << 10}) {
    for (const BinaryCase& c : cases) {
      SCOPED_TRACE(testing::PrintToString(c.args) + " block " + std::to_string(block));
      for (const std::string jobs : {"-j1", "-j4"}) {
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), jobs);
        const Result r = run_here(args, block);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        // A notice alone counts as a match, so the -k case, which prints no result, ends with 0 as
        // well.
        EXPECT_EQ(r.status, 0);
      }
    }
  }
  // Through a pipe, where the NUL is seen only as the file streams by.
  for (const std::string& bin : {late_nul, nearer, long_nul}) {
    // The list is piped in and the text file follows it, so the text's word must be the one
    // printed even though the pipe holds a near word first. The notice names the pipe as standard
    // input.
    std::string command = "cat '" + bin + "' | " + wordfind_in_shell();
    command += " -n 1 recieve - '" + text + "'";
    const auto r = run_shell(command);
    EXPECT_EQ(r.out, "receive\t2\n") << bin;
    EXPECT_EQ(r.err, says({"(standard input)"})) << bin;
    EXPECT_EQ(r.status, 0);
  }
  std::filesystem::remove_all(dir);
}

// -r: the regular files under a folder, by name, symbolic links below it
// not followed, a folder that is a symbolic link on the command line
// followed; places printed as paths under the folder given.
TEST(WordfindProcess, RecursiveSearchesATreeInOrder) {
  // The process number in the name keeps two test processes that share the temporary folder out of
  // each other's tree.
  const std::string top = ::testing::TempDir() + "wordfind_test_tree_" + std::to_string(getpid());
  std::filesystem::remove_all(top);
  std::filesystem::create_directories(top + "/b/c");
  std::ofstream(top + "/b/c/z") << "recieve\n";
  std::ofstream(top + "/b/a") << "x\nrecieve\n";
  std::ofstream(top + "/a") << "receive\n";
  std::ofstream(top + "/B") << "recieve\n";
  // Followed, either link would bring files of the tree in a second time, under the names link and
  // dirlink.
  std::filesystem::create_symlink(top + "/a", top + "/link");
  std::filesystem::create_directory_symlink(top + "/b", top + "/dirlink");
  // Opening a pipe that has no writer blocks, so a walk that did not pass over it would hang here.
  ASSERT_EQ(mkfifo((top + "/fifo").c_str(), 0600), 0);
  // Stands beside the tree and not in it, so the walk of the tree does not meet it; it is given on
  // the command line in the second run.
  std::filesystem::create_directory_symlink(top + "/b", top + "-link");
  struct Run {
    std::vector<std::string> args;
    std::string out;
  };
  // At equal distance B comes before b, as names go by their bytes; a is printed last because
  // receive is 2 away. In the second run the folder ends in a slash, and the paths must not have a
  // second one. In the third, -r is given plain files.
  const Run runs[] = {
      {{"-r", "-H", "-N", "-n", "0", "recieve", top},
       top + "/B:1:recieve\t0\n" + top + "/b/a:2:recieve\t0\n" + top + "/b/c/z:1:recieve\t0\n" +
           top + "/a:1:receive\t2\n"},
      {{"-r", "-H", "-n", "0", "recieve", top + "-link/"},
       top + "-link/a:recieve\t0\n" + top + "-link/c/z:recieve\t0\n"},
      {{"-r", "-w", "recieve", top + "/b/a", top + "/B"}, "recieve\t0\t2\n"},
  };
  for (const Run& run : runs) {
    SCOPED_TRACE(run.args.back());
    const auto r = run_program(WORDFIND_PATH, run.args);
    EXPECT_EQ(r.out, run.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
  // With no FILE, the working folder, its names as they stand in it.
  std::vector<std::string> in_b = {"-c", "cd \"$0\" && exec \"$@\" -r -H -n 1 recieve", top + "/b"};
  for (const std::string& word : testing_support::program_command(WORDFIND_PATH)) {
    in_b.push_back(word);
  }
  const auto here = run_process("/bin/sh", in_b);
  // Both a and c/z hold an exact match. With -n 1 the first by name is printed, without a "./" in
  // front.
  EXPECT_EQ(here.out, "a:recieve\t0\n");
  EXPECT_EQ(here.status, 0);
  std::filesystem::remove_all(top);
  // The link is outside the tree, so removing the tree does not remove it.
  std::filesystem::remove(top + "-link");
}

// --version names the kernels chosen: WORDMATCH_VECTORS=sse2 asks for SSE2
// where there is a choice, and any other value keeps the default.
TEST(WordfindProcess, VersionNamesTheKernelsChosen) {
  const char* const before = std::getenv("WORDMATCH_VECTORS");
  // A copy, because the calls of setenv and unsetenv below may change or free what getenv pointed
  // to.
  const std::string kept = before != nullptr ? before : "";
  // Sets the variable, or removes it for a null pointer, runs --version and returns its second
  // line. The program inherits the test's environment, so the change is made in this process and
  // has to be undone after the last call.
  const auto vectors = [](const char* value) {
    if (value != nullptr) {
      setenv("WORDMATCH_VECTORS", value, 1);
    } else {
      unsetenv("WORDMATCH_VECTORS");
    }
    const auto r = run_program(WORDFIND_PATH, {"--version"});
    EXPECT_EQ(r.status, 0);
    const std::size_t line = r.out.find('\n');
    EXPECT_EQ(r.out.rfind("wordfind (wordmatch) " WORDMATCH_VERSION "\nvectors: ", 0), 0u) << r.out;
    return r.out.substr(line + 1);
  };
  const std::string chosen = vectors(nullptr);
  const std::string sse2 = vectors("sse2");
  const std::string foo = vectors("foo");
  if (before != nullptr) {
    setenv("WORDMATCH_VECTORS", kept.c_str(), 1);
  } else {
    unsetenv("WORDMATCH_VECTORS");
  }
  EXPECT_EQ(foo, chosen);
  // A choice exists only where the default is avx2 or sse2; on other machines asking for sse2 must
  // leave the default as it was.
  const bool choice = chosen == "vectors: avx2\n" || chosen == "vectors: sse2\n";
  EXPECT_EQ(sse2, choice ? "vectors: sse2\n" : chosen);
  EXPECT_NE(
      std::string("vectors: avx2\nvectors: sse2\nvectors: neon\nvectors: portable\n").find(chosen),
      std::string::npos)
      << chosen;
}

// Standard input that is a file is left at the end of what was read, as
// read would leave it, for the next program that reads it.
TEST(WordfindProcess, StandardInputIsLeftAtTheEndOfTheList) {
  // The shell runs wordfind and then cat on the same open standard input. They share one file
  // position, so cat prints whatever wordfind left unread. The sh after the script becomes $0, and
  // the program's command fills "$@".
  std::vector<std::string> args = {"-c", "\"$@\" -n 0 cat > /dev/null; exec cat", "sh"};
  for (const std::string& word : testing_support::program_command(WORDFIND_PATH)) {
    args.push_back(word);
  }
  ProcessIo io;
  io.input = "cat\ncar\ndog\n";
  const auto r = run_process("/bin/sh", args, io);
  // Had the file been read without its position being moved to the end, cat would print the list
  // again here. The status is that of cat, which took the shell's place.
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

// Memory that runs out while a block is searched on other threads: the
// search is done with the block before its buffers go (the sanitizer build
// sees any read after), and the run ends with the message.
TEST(WordfindProcess, RunningOutOfMemoryWhileABlockIsSearched) {
  if (testing_support::program_command(WORDFIND_PATH).size() > 1) {
    GTEST_SKIP() << "an emulator does not fit under a memory limit";
  }
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's shadow memory does not fit under a memory limit";
#endif
  std::mt19937 rng(26);
  std::string words;
  while (words.size() < 200'000) words += testing_support::random_word(rng, "abcdefgh", 8) + "\n";
  std::string keys;
  // Two thousand keys over 200'000 bytes of words keep the threads busy with a block while the
  // long line that follows is being read.
  for (int i = 0; i < 2000; ++i) keys += testing_support::random_word(rng, "abcdefgh", 10) + "\n";
  const std::string short_words = make_file("oom_short", words);
  const std::string key_file = make_file("oom_keys", keys);
  // Under AddressSanitizer, whose shadow memory fits no ulimit, the
  // allocator's own limit: a failed allocation then throws.
#if defined(__SANITIZE_ADDRESS__)
  const std::string limit =
      "export ASAN_OPTIONS=\"$ASAN_OPTIONS:allocator_may_return_null=1:max_allocation_size_mb=64\"";
#else
  const std::string limit = "ulimit -v 400000";
#endif
  // Standard input holds the short words and then 300 MiB of the letter a without a newline. With
  // words cut to 40 and a limit of 40 such a line cannot be ruled out by its length, so it has to
  // be held, which the limit does not allow.
  const auto r =
      run_process("/bin/sh", {"-c",
                              limit + " && (cat \"$1\"; head -c 300M /dev/zero | tr '\\0' a) |" +
                                  " exec \"$0\" -j 2 -d 40 --max-length 40 -f \"$2\"",
                              WORDFIND_PATH, short_words, key_file});
  // Words near the keys were read before memory ran out, yet no part of the results may be
  // printed.
  EXPECT_EQ(r.out, "");
  const std::string message = "wordfind: memory exhausted\n";
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer warns of the allocation it failed first.
  ASSERT_GE(r.err.size(), message.size()) << r.err;
  // Only the end of standard error is compared, since the sanitizer's warning stands before the
  // message.
  EXPECT_EQ(r.err.substr(r.err.size() - message.size()), message) << r.err;
  EXPECT_EQ(r.err.find("ERROR: AddressSanitizer"), std::string::npos) << r.err;
#else
  EXPECT_EQ(r.err, message);
#endif
  EXPECT_EQ(r.status, 2);
}

TEST(WordfindProcess, HelpGoesToStandardOutput) {
  const auto r = run_program(WORDFIND_PATH, {"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // A test of the first line alone, so the rest of the help may change freely; -h must print
  // exactly the same text.
  EXPECT_EQ(r.out.rfind("Usage: wordfind [OPTION]... WORD [FILE]...\n", 0), 0u) << r.out;
  EXPECT_EQ(run_program(WORDFIND_PATH, {"-h"}).out, r.out);
}

TEST(WordfindProcess, AMebibyteLinePrintsWhole) {
  std::mt19937 rng(1);
  // Shortest and longest length are the same, so the line has exactly 1 << 20 bytes.
  const std::string line = testing_support::random_word(rng, "ab", 1 << 20, 1 << 20);
  const std::string path = make_file("mebibyte", "x\n" + line + "\ny\n");
  // Cut to 40 the line equals the key, so its distance is 0 and it wins over x and y. What is
  // printed must be the whole line.
  const auto r =
      run_program(WORDFIND_PATH, {"-n", "1", "--max-length", "40", line.substr(0, 40), path});
  EXPECT_EQ(r.out, line + "\t0\n");
  EXPECT_EQ(r.status, 0);
  // Compared whole: one edit away, past the first 40 bytes; two, not taken.
  std::string key = line;
  // c is not among the line's letters, so the byte is sure to differ and the key is exactly one
  // replacement away. The keys go through files because Linux does not accept a single argument of
  // this size.
  key[key.size() / 2] = 'c';
  const std::string one_off = make_file("mebibyte_key", key + "\n");
  key[key.size() - 1] = 'c';
  const std::string two_off = make_file("mebibyte_key2", key + "\n");
  const auto whole = run_program(WORDFIND_PATH, {"-d", "1", "-f", one_off, path});
  // key has been changed a second time by now, so the first key is rebuilt from it by putting back
  // the line's last byte.
  EXPECT_EQ(whole.out, key.substr(0, key.size() - 1) + line.back() + "\t" + line + "\t1\n");
  EXPECT_EQ(whole.status, 0);
  const auto two = run_program(WORDFIND_PATH, {"-d", "1", "-f", two_off, path});
  EXPECT_EQ(two.out, "");
  EXPECT_EQ(two.status, 1);
}

TEST(WordfindProcess, UnreadableFileIsReported) {
  // As root every file is readable: run as nobody, who may read the list.
  // The tree may be in a folder nobody cannot enter, so a copy of the
  // program runs from a folder of its own in /tmp, beside the files.
  char folder[] = "/tmp/wordfind_test_XXXXXX";
  // mkdtemp writes the name into the array, so it has to be a writable one and not a literal. The
  // folder is made for its owner alone, hence the chmod that lets another user in.
  ASSERT_NE(mkdtemp(folder), nullptr);
  ASSERT_EQ(chmod(folder, 0755), 0);
  const std::string dir = std::string(folder) + "/";
  const std::string program = dir + "wordfind";
  std::filesystem::copy_file(WORDFIND_PATH, program);
  const std::string list = dir + "readable";
  const std::string locked = dir + "locked";
  std::ofstream(list) << "receive\n";
  std::ofstream(locked) << "receive\n";
  // The mode is set explicitly, as the umask decides what the stream created the file with.
  ASSERT_EQ(chmod(list.c_str(), 0644), 0);
  ASSERT_EQ(chmod(locked.c_str(), 0), 0);
  // The command may have several words, for example an emulator before the program; setpriv goes
  // in front of them all, and the last word stays the program.
  std::vector<std::string> command = testing_support::program_command(program);
  if (geteuid() == 0) {
    command.insert(command.begin(),
                   {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  }
  // The command's first word is what is run; its others go before the arguments of the case.
  const auto run = [&command](std::vector<std::string> args) {
    args.insert(args.begin(), command.begin() + 1, command.end());
    return run_process(command.front(), args);
  };
  // Tells a copy that cannot be run at all from a wrong result. The folder is removed first,
  // because GTEST_SKIP returns from the test.
  const auto probe = run({"--version"});
  if (probe.status != 0) {
    std::filesystem::remove_all(dir);
    GTEST_SKIP() << "a copy of the program in " << dir << " cannot run as nobody: " << probe.err;
  }
  // The unreadable file comes first, so the result shows that the search went on to the next one;
  // the error still makes the status 2.
  const auto r = run({"-n", "1", "recieve", locked, list});
  EXPECT_EQ(r.out, "receive\t2\n");
  EXPECT_EQ(r.err, "wordfind: " + locked + ": Permission denied\n");
  EXPECT_EQ(r.status, 2);
  // A tree goes on past what it cannot read, a folder as a file; -q ends
  // with 0 all the same, as a word is within the limit.
  const std::string tree = dir + "tree";
  std::filesystem::create_directories(tree + "/shut");
  std::ofstream(tree + "/a") << "receive\n";
  std::filesystem::copy_file(locked, tree + "/b");
  ASSERT_EQ(chmod((tree + "/b").c_str(), 0), 0);
  ASSERT_EQ(chmod(tree.c_str(), 0755), 0);
  ASSERT_EQ(chmod((tree + "/shut").c_str(), 0), 0);
  const auto walked = run({"-r", "-H", "recieve", tree});
  EXPECT_EQ(walked.out, tree + "/a:receive\t2\n");
  EXPECT_EQ(walked.err, "wordfind: " + tree + "/b: Permission denied\nwordfind: " + tree +
                            "/shut: Permission denied\n");
  EXPECT_EQ(walked.status, 2);
  // The same tree with the same errors, but under -q a match decides the status: 0 here, where the
  // run above gave 2.
  const auto quiet = run({"-r", "-q", "recieve", tree});
  EXPECT_EQ(quiet.out, "");
  EXPECT_EQ(quiet.status, 0);
  std::filesystem::remove_all(dir);
}

TEST(WordfindProcess, StandardInputClosedIsAnError) {
  const std::string keys = make_file("closed_keys", "receive\n");
  ProcessIo closed;
  closed.close_stdin = true;
  // A key file opened then takes descriptor 0, yet is not standard input.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-f", keys, "-"}, std::vector<std::string>{"receive"}}) {
    SCOPED_TRACE(args.front());
    const auto r = run_program(WORDFIND_PATH, args, closed);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "wordfind: (standard input): Bad file descriptor\n");
    EXPECT_EQ(r.status, 2);
  }
}

// -q stops reading at its first word found; files kept open to print from
// give way to the descriptor limit; a regular file that cannot be mapped is
// read as a stream.
TEST(WordfindProcess, QuietStopsEarlyKeptFilesFitTheLimitAndUnmappableFilesAreRead) {
  // An endless input: only a run that stops reading ends.
  const auto endless = run_shell("yes | timeout 60 " + wordfind_in_shell() + " -q y");
  EXPECT_EQ(endless.status, 0) << endless.err;
  // Thirty files too large to be read whole, each with a word found.
  const std::string dir = ::testing::TempDir() + "kept_files/";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  std::string files;
  std::string want;
  for (int i = 0; i < 30; ++i) {
    const std::string name = dir + "f" + std::to_string(100 + i);
    // The word stands after a line of 300 << 10 bytes. Its number makes it 1 edit from the key for
    // 0 to 9 and 2 edits for 10 to 29, so the order by distance is also the order of the files and
    // want can be built in one pass.
    std::ofstream(name) << std::string(300 << 10, 'a') << "\nrecieve" << i << "\n";
    files += " '" + name + "'";
    want += "recieve" + std::to_string(i) + "\t" + (i < 10 ? "1" : "2") + "\n";
  }
#if !defined(WORDMATCH_TEST_EMULATOR)
  // (An emulator holds descriptors of its own.)
  const auto limited =
      run_shell("ulimit -n 20 && " + wordfind_in_shell() + " -j 1 -n 0 recieve" + files);
  EXPECT_EQ(limited.err, "");
  EXPECT_EQ(limited.out, want);
  EXPECT_EQ(limited.status, 0);
#endif
  std::filesystem::remove_all(dir);
  // sysfs tells a size but cannot be mapped.
  const char* online = "/sys/devices/system/cpu/online";
  if (::access(online, R_OK) == 0) {
    // The limit of 40 lets any short line through, so the file's contents must be printed; a run
    // that stopped at the failed mapping would print nothing or an error.
    const auto sys = run_program(WORDFIND_PATH, {"-d", "40", "x", online}, {});
    EXPECT_EQ(sys.err, "");
    EXPECT_EQ(sys.status, 0);
    EXPECT_NE(sys.out, "");
  }
}

// The search's threads run on small stacks, as many hosts give them: glibc
// gives a thread the stack's limit.
TEST(WordfindProcess, ASearchRunsOnThreadsOfSmallStacks) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || \
    defined(WORDMATCH_TEST_EMULATOR)
  GTEST_SKIP() << "a sanitizer's frames, or an emulator's own, need more stack";
#else
  // The keys mix a character past ASCII, capitals and plain words, so that the ways of measuring
  // and folding are used on the small stacks too.
  const std::string keys = make_file("stack_keys", "h\xc3\xa9llo\nWORLD\nsmall\nstack\n");
  std::string words;
  for (int i = 0; i < 3000; ++i) words += "w\xc3\xb6rd" + std::to_string(i) + "\nhello\n";
  const std::string list = make_file("stack_list", words);
  // The first three use four threads, plain, folding and splitting into words; the last searches
  // on one thread with folding and a cut.
  for (const std::string options : {"-j 4", "-j 4 -i", "-j 4 -w", "-j 1 -i --max-length 3"}) {
    SCOPED_TRACE(options);
    std::string run = wordfind_in_shell() + " " + options;
    run += " -f '" + keys + "'";
    run += " '" + list + "'";
    // A stack of 64 KiB. The same command with the usual stack gives the text to compare with, so
    // no result is written out here.
    const auto small = run_shell("ulimit -s 64 && LC_ALL=C.UTF-8 " + run);
    const auto usual = run_shell("LC_ALL=C.UTF-8 " + run);
    EXPECT_EQ(small.status, 0) << small.err;
    EXPECT_EQ(small.out, usual.out);
    // Without this check two empty outputs would pass as equal.
    EXPECT_NE(small.out, "");
  }
#endif
}

TEST(WordfindProcess, RunningOutOfMemoryIsAnError) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's shadow memory does not fit under a memory limit";
#endif
  if (testing_support::program_command(WORDFIND_PATH).size() > 1) {
    GTEST_SKIP() << "an emulator does not fit under a memory limit";
  }
  // Cut to 40, a key of 40 bytes can take a line of any length, so the
  // 300 MiB line must be held whole, in 200 MiB.
  const auto r = run_process("/bin/sh", {"-c",
                                         "ulimit -v 200000 && head -c 300M /dev/zero |"
                                         " exec \"$0\" -j 1 --max-length 40 \"$1\"",
                                         WORDFIND_PATH, repeat('x', 40)});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "wordfind: memory exhausted\n");
  EXPECT_EQ(r.status, 2);
}

// A line longer than any key can take is skipped as it is read, not held:
// compared whole, or cut past what the keys reach (40 bytes and 100 edits),
// a 150 MiB line fits in 100 MiB, from a pipe and from a file; cut within
// that reach, it is held.
TEST(WordfindProcess, ALineNoKeyCanTakeIsNotHeld) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's shadow memory does not fit under a memory limit";
#endif
  if (testing_support::program_command(WORDFIND_PATH).size() > 1) {
    GTEST_SKIP() << "an emulator does not fit under a memory limit";
  }
  // Made empty; the case that reads from a file grows it to 150 MiB with truncate inside the
  // shell, which takes hardly any room on disk.
  const std::string file = make_file("big", "");
  struct Run {
    const char* what;
    // A shell command in which $0 is the program, $1 the key of 40 bytes and $2 the file.
    const char* command;
    const char* locale;
    const char* err;
    int status;
  };
  const char* const kNoMemory = "wordfind: memory exhausted\n";
  // The key has 40 bytes and the limit is 100, so nothing longer than 140 can be near. With a cut
  // at 141 a long line still counts as 141 and can be dropped; with 140 it counts as 140, its
  // length no longer rules it out, and it has to be held. Status 1 means that the line was passed
  // over and nothing found.
  const Run runs[] = {
      {"whole, from a pipe", "head -c 150M /dev/zero | exec \"$0\" -j 1 -d 100 \"$1\"", "C", "", 1},
      {"whole, in characters", "head -c 150M /dev/zero | exec \"$0\" -j 1 -d 100 \"$1\"", "C.UTF-8",
       "", 1},
      {"whole, from a file", "truncate -s 150M \"$2\" && exec \"$0\" -j 1 -d 100 \"$1\" \"$2\"",
       "C", "", 1},
      {"cut past the reach",
       "head -c 150M /dev/zero | exec \"$0\" -j 1 --max-length 141 -d 100 \"$1\"", "C", "", 1},
      {"cut within the reach",
       "head -c 150M /dev/zero | exec \"$0\" -j 1 --max-length 140 -d 100 \"$1\"", "C", kNoMemory,
       2},
  };
  for (const Run& run : runs) {
    SCOPED_TRACE(run.what);
    // Set before the shell is started, since the program must see the locale to measure in
    // characters.
    const UseLocale locale(run.locale);
    const auto r = run_process("/bin/sh", {"-c", std::string("ulimit -v 100000 && ") + run.command,
                                           WORDFIND_PATH, repeat('x', 40), file});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, run.err);
    EXPECT_EQ(r.status, run.status);
  }
  ::unlink(file.c_str());
}

TEST(WordfindProcess, AReadErrorIsReported) {
  // Reading /proc/self/mem from its start fails with EIO.
  const auto r = run_program(WORDFIND_PATH, {"recieve", "/proc/self/mem"});
  EXPECT_EQ(r.err, "wordfind: /proc/self/mem: Input/output error\n");
  EXPECT_EQ(r.status, 2);
}

TEST(WordfindProcess, FailedWritesEndWithStatus2) {
  const std::string list = make_file("write", "receive\n");
  // Each write to /dev/full fails for lack of space. The word is found, but a result that could
  // not be written must not end with status 0.
  const auto full =
      run_program(WORDFIND_PATH, {"recieve", list}, testing_support::output_to("/dev/full"));
  EXPECT_EQ(full.status, 2);
  EXPECT_EQ(full.err, "wordfind: write error: No space left on device\n");
  ProcessIo closed;
  // With descriptor 1 closed the write fails in another way, and the message gives that system
  // error instead.
  closed.close_stdout = true;
  const auto r = run_program(WORDFIND_PATH, {"recieve", list}, closed);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "wordfind: write error: Bad file descriptor\n");
}

}  // namespace
