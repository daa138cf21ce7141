// SPDX-License-Identifier: MIT
// wordfind --pairs: random lists through run() against a model of its own
// (the entries grouped by a plain map on their units, every two entries
// measured by distance_within, the limit rule, sorted), in bytes and
// characters, folded and cut, on one thread and several, through the index
// and without; then places, binary files, refused options and failed writes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <system_error>
#include <thread>
#include <tuple>
#include <vector>

#include "fixture.h"
#include "rounds.h"
#include "wordmatch/match.h"

namespace {

using namespace wordfind_fixture;

// A word of a list, as the model reads it: what it is compared on, what is
// printed for it, and where it stands.
struct ModelWord {
  std::string compared;
  std::string printed;
  std::size_t file;
  std::size_t line;
};

// The output --pairs gives for words, in order, read as reading says, with
// the limit -d gives (KEY_THRESHOLD for none), and places as -H and -N ask.
std::string model_pairs(const std::vector<ModelWord>& words, wordmatch::Reading reading,
                        std::int16_t limit, const std::vector<std::string>& names = {},
                        bool with_filename = false, bool line_number = false) {
  struct Entry {
    const ModelWord* first;
    std::size_t count;
  };
  std::map<std::u32string, std::size_t> seen;
  std::vector<Entry> entries;
  for (const ModelWord& w : words) {
    std::u32string units(w.compared.size(), U'\0');
    units.resize(wordmatch::read_units(w.compared, reading, units.data(), units.size()));
    const auto [at, added] = seen.try_emplace(units, entries.size());
    if (added) {
      entries.push_back({&w, 1});
    } else {
      ++entries[at->second].count;
    }
  }
  std::vector<std::tuple<std::size_t, std::size_t, std::size_t>> pairs;  // i, d, j
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string& a = entries[i].first->compared;
    const auto la = static_cast<long>(wordmatch::unit_length(a, reading));
    for (std::size_t j = i + 1; j < entries.size(); ++j) {
      const std::string& b = entries[j].first->compared;
      const auto lb = static_cast<long>(wordmatch::unit_length(b, reading));
      const long l = limit >= 0 ? limit
                                : std::max(wordmatch::search_limit(a, limit, reading),
                                           wordmatch::search_limit(b, limit, reading));
      if (std::labs(la - lb) > l) continue;
      const std::size_t d = wordmatch::distance_within(a, b, reading, static_cast<std::size_t>(l));
      if (d <= static_cast<std::size_t>(l)) pairs.emplace_back(i, d, j);
    }
  }
  std::sort(pairs.begin(), pairs.end());
  const auto place = [&](const ModelWord& w) {
    std::string s;
    if (with_filename) s += names[w.file] + ":";
    if (line_number) s += std::to_string(w.line) + ":";
    return s + w.printed;
  };
  std::string out;
  for (const auto& [i, d, j] : pairs) {
    out += place(*entries[i].first) + "\t" + place(*entries[j].first) + "\t" + std::to_string(d) +
           "\t" + std::to_string(entries[i].count) + "\t" + std::to_string(entries[j].count) + "\n";
  }
  return out;
}

// Words near one another: a few stems, each with an edit or two, and many
// repeats, in the letters given.
std::vector<std::string> near_words(std::mt19937& rng, const std::vector<std::string>& letters,
                                    std::size_t count) {
  const auto letter = [&] { return letters[rng() % letters.size()]; };
  std::vector<std::vector<std::string>> stems(1 + count / 6);
  for (auto& stem : stems) {
    const std::size_t n = 1 + rng() % 9;
    for (std::size_t k = 0; k < n; ++k) stem.push_back(letter());
  }
  std::vector<std::string> words;
  while (words.size() < count) {
    std::vector<std::string> w = stems[rng() % stems.size()];
    for (std::size_t edits = rng() % 3; edits > 0; --edits) {
      const std::size_t at = rng() % (w.size() + 1);
      switch (rng() % 3) {
        case 0:
          w.insert(w.begin() + static_cast<std::ptrdiff_t>(at), letter());
          break;
        case 1:
          if (at < w.size()) w.erase(w.begin() + static_cast<std::ptrdiff_t>(at));
          break;
        default:
          if (at < w.size()) w[at] = letter();
      }
    }
    std::string word;
    for (const std::string& l : w) word += l;
    if (!word.empty()) words.push_back(word);
  }
  return words;
}

// The lines of a file of words, their places in it.
std::string as_lines(const std::vector<std::string>& words, std::size_t file,
                     std::vector<ModelWord>& model, std::mt19937& rng) {
  std::string text;
  std::size_t line = 1;
  for (const std::string& w : words) {
    // Empty lines and carriage returns, which are no part of a word.
    if (rng() % 8 == 0) {
      text += "\n";
      ++line;
    }
    text += w + (rng() % 8 == 0 ? "\r\n" : "\n");
    model.push_back({w, w, file, line++});
  }
  return text;
}

struct Reading {
  const char* locale;
  std::vector<std::string> options;
  wordmatch::Reading reading;
  std::int16_t limit;
};

const std::vector<std::string> kAscii = {"a", "b", "c", "d", "A", "B"};
const std::vector<std::string> kUtf8 = {"a",        "b",        "\xc3\xa9", "\xc3\x89", "\xc3\x9f",
                                        "\xcf\x83", "\xce\xa3", "\xff",     "c"};

// Every reading over small random lists of two files, against the model.
TEST(WordfindPairs, ReadingsAgainstTheModel) {
  const wordmatch::Reading bytes = {false, false, wordmatch::WHOLE_WORDS, false};
  const wordmatch::Reading chars = {true, false, wordmatch::WHOLE_WORDS, false};
  const auto with = [](wordmatch::Reading r, bool fold, std::size_t cut, bool swaps) {
    r.fold_case = fold;
    r.max_length = cut;
    r.transpositions = swaps;
    return r;
  };
  const std::vector<Reading> cases = {
      {"C", {}, bytes, wordmatch::KEY_THRESHOLD},
      {"C", {"-d", "0"}, bytes, 0},
      {"C", {"-d", "1"}, bytes, 1},
      {"C", {"-d", "2"}, bytes, 2},
      {"C", {"-d", "3"}, bytes, 3},
      {"C", {"-i"}, with(bytes, true, wordmatch::WHOLE_WORDS, false), wordmatch::KEY_THRESHOLD},
      {"C", {"-i", "-d", "1"}, with(bytes, true, wordmatch::WHOLE_WORDS, false), 1},
      {"C", {"--max-length", "4"}, with(bytes, false, 4, false), wordmatch::KEY_THRESHOLD},
      {"C",
       {"--transpositions"},
       with(bytes, false, wordmatch::WHOLE_WORDS, true),
       wordmatch::KEY_THRESHOLD},
      {"C.UTF-8", {}, chars, wordmatch::KEY_THRESHOLD},
      {"C.UTF-8", {"-d", "1"}, chars, 1},
      {"C.UTF-8",
       {"-i"},
       with(chars, true, wordmatch::WHOLE_WORDS, false),
       wordmatch::KEY_THRESHOLD},
      {"C.UTF-8", {"-i", "--max-length", "3", "-d", "2"}, with(chars, true, 3, false), 2},
      {"C.UTF-8", {"--max-length", "3"}, with(chars, false, 3, false), wordmatch::KEY_THRESHOLD},
      {"C.UTF-8",
       {"--transpositions", "-d", "1"},
       with(chars, false, wordmatch::WHOLE_WORDS, true),
       1},
  };
  std::mt19937 rng(20261225);
  const int rounds = testing_support::rounds(8);
  for (const Reading& c : cases) {
    const UseLocale locale(c.locale);
    const auto& letters = c.reading.characters ? kUtf8 : kAscii;
    for (int round = 0; round < rounds; ++round) {
      std::vector<ModelWord> model;
      const std::string a =
          make_file("pairs_a", as_lines(near_words(rng, letters, 60), 0, model, rng));
      const std::string b =
          make_file("pairs_b", as_lines(near_words(rng, letters, 40), 1, model, rng));
      std::vector<std::string> args = {"--pairs", "-j", round % 2 == 0 ? "1" : "3"};
      args.insert(args.end(), c.options.begin(), c.options.end());
      args.push_back(a);
      args.push_back(b);
      const Result got = run_here(args, 64);
      const std::string want = model_pairs(model, c.reading, c.limit);
      ASSERT_EQ(got.out, want) << c.locale << " " << testing::PrintToString(c.options);
      EXPECT_EQ(got.err, "");
      EXPECT_EQ(got.status, want.empty() ? 1 : 0);
    }
  }
}

// A list of many pieces on 1, 2 and 7 threads, through the index and
// without it, at the limits the index takes and at the threshold.
TEST(WordfindPairs, ThreadsAndTheIndexAgree) {
  std::mt19937 rng(7);
  std::vector<ModelWord> model;
  const std::string list =
      make_file("pairs_big", as_lines(near_words(rng, kAscii, 900), 0, model, rng));
  const wordmatch::Reading bytes = {false, false, wordmatch::WHOLE_WORDS, false};
  for (const std::int16_t limit : {std::int16_t{-1}, std::int16_t{1}, std::int16_t{2}}) {
    const std::string want = model_pairs(model, bytes, limit);
    ASSERT_FALSE(want.empty());
    for (const char* jobs : {"1", "2", "7"}) {
      for (const std::size_t index_from : {std::size_t{0}, SIZE_MAX}) {
        std::vector<std::string> args = {"--pairs", "-j", jobs, list};
        if (limit >= 0) args.insert(args.begin() + 1, {"-d", std::to_string(limit)});
        wordfind::Settings settings;
        settings.progress = false;
        settings.cpus = 1024;
        settings.index_from = index_from;
        // Pieces of 64 first positions, many to a thread.
        settings.pairs_piece = 64;
        const Result got = run_with(args, settings);
        ASSERT_EQ(got.out, want) << "-d " << limit << " -j " << jobs << " from " << index_from;
        EXPECT_EQ(got.status, 0);
      }
    }
  }
  // A list of no words has no pairs, the index asked for from 0 entries.
  wordfind::Settings from_none;
  from_none.progress = false;
  from_none.index_from = 0;
  const Result none = run_with({"--pairs", "-d", "1", make_file("pairs_none", "\n\n")}, from_none);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.status, 1);
  // -q stops at a pair on any thread, and says there is one.
  for (const char* jobs : {"1", "7"}) {
    wordfind::Settings settings;
    settings.progress = false;
    settings.cpus = 1024;
    settings.pairs_piece = 64;
    const Result quiet = run_with({"--pairs", "-q", "-d", "1", "-j", jobs, list}, settings);
    EXPECT_EQ(quiet.out, "");
    EXPECT_EQ(quiet.status, 0);
  }
  // WORDMATCH_INDEX=off turns the index off, with the same output.
  setenv("WORDMATCH_INDEX", "off", 1);
  wordfind::Settings settings;
  settings.progress = false;
  settings.index_from = 0;
  const Result off = run_with({"--pairs", "-d", "1", list}, settings);
  unsetenv("WORDMATCH_INDEX");
  EXPECT_EQ(off.out, model_pairs(model, bytes, 1));
}

// -w over a text with repeats, -k with -t and blanks, and --csv records with
// quoted fields: the entries are the words or fields, printed as their line
// or record.
TEST(WordfindPairs, WordsFieldsAndRecords) {
  std::mt19937 rng(11);
  const wordmatch::Reading bytes = {false, false, wordmatch::WHOLE_WORDS, false};
  const int rounds = testing_support::rounds(10);
  for (int round = 0; round < rounds; ++round) {
    const std::vector<std::string> words = near_words(rng, kAscii, 80);
    // -w: words between spaces and punctuation, several a line.
    std::vector<ModelWord> text_model;
    std::string text;
    std::size_t line = 1;
    for (std::size_t i = 0; i < words.size(); ++i) {
      text_model.push_back({words[i], words[i], 0, line});
      text += words[i] + (i % 5 == 4 ? ".\n" : rng() % 2 == 0 ? " " : ", ");
      if (i % 5 == 4) ++line;
    }
    const std::string text_file = make_file("pairs_text", text);
    const Result w = run_here({"--pairs", "-w", "-N", text_file}, 64);
    ASSERT_EQ(w.out, model_pairs(text_model, bytes, wordmatch::KEY_THRESHOLD, {}, false, true));

    // -k 2 -t ';' and -k 2 over blanks: the whole line printed.
    std::vector<ModelWord> semi_model;
    std::vector<ModelWord> blank_model;
    std::string semi;
    std::string blank;
    for (std::size_t i = 0; i < words.size(); ++i) {
      const std::string id = std::to_string(i);
      semi += id + ";" + words[i] + ";x\n";
      semi_model.push_back({words[i], id + ";" + words[i] + ";x", 0, i + 1});
      blank += "  " + id + " \t" + words[i] + " y\n";
      blank_model.push_back({words[i], "  " + id + " \t" + words[i] + " y", 0, i + 1});
    }
    const std::string semi_file = make_file("pairs_semi", semi);
    const std::string blank_file = make_file("pairs_blank", blank);
    EXPECT_EQ(run_here({"--pairs", "-k", "2", "-t", ";", semi_file}, 64).out,
              model_pairs(semi_model, bytes, wordmatch::KEY_THRESHOLD));
    EXPECT_EQ(run_here({"--pairs", "-d", "1", "-k", "2", blank_file}, 64).out,
              model_pairs(blank_model, bytes, 1));

    // --csv: quoted fields with commas, doubled quotes and newlines.
    std::vector<ModelWord> csv_model;
    std::string csv = "id,name\n";
    line = 2;
    for (std::size_t i = 0; i < words.size(); ++i) {
      std::string field = words[i];
      std::string written = field;
      switch (rng() % 4) {
        case 0:
          field += ", Jr";
          written = "\"" + field + "\"";
          break;
        case 1:
          field.insert(0, 1, '"');
          field += '"';
          written = "\"\"\"" + words[i] + "\"\"\"";
          break;
        case 2:
          field += "\nB";
          written = "\"" + field + "\"";
          break;
        default:
          break;
      }
      const std::string record = std::to_string(i) + "," + written;
      csv += record + "\n";
      csv_model.push_back({field, record, 0, line});
      line += 1 + static_cast<std::size_t>(std::count(record.begin(), record.end(), '\n'));
    }
    const std::string csv_file = make_file("pairs_csv", csv);
    const Result r = run_here({"--pairs", "--csv", "-k", "2", "-N", csv_file}, 64);
    ASSERT_EQ(r.out, model_pairs(csv_model, bytes, wordmatch::KEY_THRESHOLD, {}, false, true));
    EXPECT_EQ(r.err, "");
  }
}

// Unfolded characters cut by --max-length: a word of bytes that are part of
// no character, no longer in bytes than the cut, is one entry with a longer
// word cut to it.
TEST(WordfindPairs, CutWordsOfStrayBytes) {
  const UseLocale locale("C.UTF-8");
  const std::string a = make_file("pairs_stray",
                                  "\xff\xfe\nab\n\xff\xfe\xfd\n\xff\xfe"
                                  "ab\n");
  const Result got = run_here({"--pairs", "--max-length", "2", "-d", "0", a}, 64);
  EXPECT_EQ(got.out, "");
  EXPECT_EQ(got.status, 1);
  const Result near = run_here({"--pairs", "--max-length", "2", "-d", "1", a}, 64);
  EXPECT_EQ(near.out, "");
  const Result all = run_here({"--pairs", "--max-length", "2", "-d", "2", a}, 64);
  EXPECT_EQ(all.out,
            "\xff\xfe"
            "\tab\t2\t3\t1\n");
}

// Places, binary files, and the statuses, worked out by hand.
TEST(WordfindPairs, PlacesAndBinaryFiles) {
  const std::string a = make_file("pairs_pa", "recieve\nreceive\n\nrecieve\n");
  const std::string b = make_file("pairs_pb", "relieve\nreceive\nzebra\n");
  const std::string bin = make_file("pairs_bin", std::string("zebras\n\0\n", 9));
  const std::string far = make_file("pairs_far", std::string("qqqqqqqq\n\0\n", 11));
  struct Case {
    std::vector<std::string> args;
    std::string out;
    std::string err;
    int status;
  };
  const std::vector<Case> cases = {
      {{"--pairs", a, b},
       "recieve\trelieve\t1\t2\t1\nrecieve\treceive\t2\t2\t2\nreceive\trelieve\t3\t2\t1\n",
       "",
       0},
      {{"--pairs", "-H", "-N", "-d", "2", a, b},
       a + ":1:recieve\t" + b + ":1:relieve\t1\t2\t1\n" + a + ":1:recieve\t" + a +
           ":2:receive\t2\t2\t2\n",
       "",
       0},
      {{"--pairs", "-H", "--null", "-d", "1", a, b},
       a + '\0' + "recieve\t" + b + '\0' + "relieve\t1\t2\t1\n",
       "",
       0},
      {{"--pairs", "-N", "-d", "0", a}, "", "", 1},
      {{"--pairs", "-d", "1", bin, a, b},
       "recieve\trelieve\t1\t2\t1\n",
       "wordfind: " + bin + ": binary file matches\n",
       0},
      {{"--pairs", "-d", "1", "-I", bin, a, b}, "recieve\trelieve\t1\t2\t1\n", "", 0},
      {{"--pairs", "-d", "1", "-a", bin, b}, "zebras\tzebra\t1\t1\t1\n", "", 0},
      {{"--pairs", "-d", "1", far, b}, "", "", 1},
      {{"--pairs", "-d", "0", bin, b}, "", "", 1},
      {{"--pairs", "-q", a, b}, "", "", 0},
      {{"--pairs", "-q", "-j", "3", "-d", "1", a}, "", "", 1},
      {{"--pairs", "-d", "1", a, "/nonexistent/list"},
       "",
       "wordfind: /nonexistent/list: No such file or directory\n",
       2},
      {{"--pairs", "-s", "-d", "1", a, "/nonexistent/list"}, "", "", 2},
      {{"--pairs", "-q", "-d", "1", a, "/nonexistent/list", b},
       "",
       "wordfind: /nonexistent/list: No such file or directory\n",
       0},
  };
  for (const Case& c : cases) {
    const Result got = run_here(c.args, 64);
    const std::string what = testing::PrintToString(c.args);
    EXPECT_EQ(got.out, c.out) << what;
    EXPECT_EQ(got.err, c.err) << what;
    EXPECT_EQ(got.status, c.status) << what;
  }
  // -r: a folder's files in the order of their names, one list.
  const std::string folder = temporary_path("pairs_tree");
  ::mkdir(folder.c_str(), 0700);
  make_file("pairs_tree/b.txt", "receive\n");
  make_file("pairs_tree/a.txt", "recieve\n");
  const Result tree = run_here({"--pairs", "-r", "-H", folder}, 64);
  EXPECT_EQ(tree.out, folder + "/a.txt:recieve\t" + folder + "/b.txt:receive\t2\t1\t1\n");
  // A malformed record is reported at its line, and the rest is paired.
  const std::string csv = make_file("pairs_bad", "1,\"Smith\n2,Smyth\n");
  const Result bad = run_here({"--pairs", "--csv", "-k", "2", csv}, 64);
  EXPECT_EQ(bad.err, "wordfind: " + csv + ":1: unterminated quoted field\n");
  EXPECT_EQ(bad.status, 2);
}

// Options that mean nothing for pairs are refused by name; a failed write,
// and a thread that cannot start, are errors.
TEST(WordfindPairs, RefusedOptionsAndWriteErrors) {
  const std::string a = make_file("pairs_ra", "recieve\nreceive\n");
  const std::vector<std::pair<std::vector<std::string>, std::string>> refused = {
      {{"-n", "3"}, "-n"}, {{"-f", a}, "-f"},
      {{"-l"}, "-l"},      {{"-L"}, "-L"},
      {{"-c"}, "-c"},      {{"--column"}, "--column"},
      {{"-b"}, "-b"},      {{"--color=never"}, "--color"},
  };
  for (const auto& [options, name] : refused) {
    std::vector<std::string> args = {"--pairs"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(a);
    const Result got = run_here(args, 64);
    EXPECT_EQ(got.out, "");
    EXPECT_EQ(got.err,
              "wordfind: --pairs and " + name + " cannot go together (see 'wordfind --help')\n");
    EXPECT_EQ(got.status, 2);
  }
  const auto full = run_shell(wordfind_in_shell() + " --pairs '" + a + "' >/dev/full");
  EXPECT_EQ(full.status, 2);
  EXPECT_EQ(full.err, "wordfind: write error: No space left on device\n");
  // A thread that cannot start is an error, with nothing printed.
  wordfind::Settings failing;
  failing.progress = false;
  failing.cpus = 1024;
  failing.start = [](const std::function<void()>&) -> std::thread {
    throw std::system_error(EAGAIN, std::generic_category());
  };
  const Result no_thread = run_with({"--pairs", "-j", "4", a}, failing);
  EXPECT_EQ(no_thread.out, "");
  EXPECT_EQ(no_thread.err, "wordfind: cannot start a thread: Resource temporarily unavailable\n");
  EXPECT_EQ(no_thread.status, 2);
  // Standard input, a pipe, is the list when no file is named.
  const auto piped =
      run_shell("printf 'abcd\\nabce\\nabcd\\n' | " + wordfind_in_shell() + " --pairs");
  EXPECT_EQ(piped.out, "abcd\tabce\t1\t2\t1\n");
  EXPECT_EQ(piped.status, 0);
}

}  // namespace
