// SPDX-License-Identifier: MIT
// wordfind's -l, -L, -c, --column, -b and --color: a table of cases through
// the real process, byte for byte as grep writes the same parts; then -c,
// and the offsets and columns of -w, against models on random text.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "fixture.h"
#include "rounds.h"
#include "run_process.h"
#include "test_words.h"
#include "text_model.h"
#include "word_model.h"

namespace {

using namespace wordfind_fixture;
using testing_support::ProcessIo;
using testing_support::run_program;

// An environment variable set for a while, or unset with null.
class UseEnv {
 public:
  // The old value is copied into a string before anything is set, because setenv or unsetenv may
  // invalidate the pointer that getenv returned.
  UseEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    // Kept apart from old_ because a variable set to an empty value and one not set at all both
    // leave old_ empty, and the destructor has to tell them apart.
    had_ = std::getenv(name) != nullptr;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  // Puts the variable back as the constructor found it, set or absent. Guards in one scope are
  // undone in reverse order, so two on the same name would still end at the first value.
  ~UseEnv() {
    if (had_) {
      setenv(name_, old_.c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  // Not copyable: a second object would restore the variable a second time, perhaps while the
  // first is still meant to hold its value.
  UseEnv(const UseEnv&) = delete;
  UseEnv& operator=(const UseEnv&) = delete;

 private:
  // Only the pointer is kept, and the destructor reads it again, so the name must outlive the
  // object; the callers here pass string literals.
  const char* name_;
  std::string old_;
  bool had_ = false;
};

// grep's colouring of text in colour, SGR parameters.
std::string sgr(const std::string& color, const std::string& text) {
  // ESC [ color m starts the colour and ESC [ m ends it; each is followed by ESC [ K, which erases
  // to the end of the line. So sgr("35", "f") is ESC[35m ESC[K f ESC[m ESC[K, without the spaces.
  return "\33[" + color + "m\33[K" + text + "\33[m\33[K";
}
// These helpers hold the colours expected when GREP_COLORS is unset: 35 for a file's name, 32 for
// a line, column or offset alike, 01;31 for the text matched, and 36 for the colon between parts.
// The tab, the distance and the newline after a match are expected plain.
std::string name(const std::string& text) { return sgr("35", text); }
std::string number(std::size_t n) { return sgr("32", std::to_string(n)); }
std::string match(const std::string& text) { return sgr("01;31", text); }
const std::string kColon = sgr("36", ":");

// One run of the command and what it must give. The last two fields have defaults, so a row names
// a locale or GREP_COLORS only where it needs them; a row that sets GREP_COLORS has to spell out
// the locale before it.
struct Case {
  const char* what;
  std::vector<std::string> args;
  std::string input;  // standard input
  std::string out;
  std::string err;  // "" for none; else a part of it
  int status;
  const char* locale = "C";
  const char* grep_colors = nullptr;  // GREP_COLORS, unset when null
};

// Output and status must match exactly. Messages are matched by a part, since they can hold paths
// that differ from run to run, but a row that expects none fails on any byte written to standard
// error.
void expect_case(const Case& c, const testing_support::ProcessResult& r) {
  EXPECT_EQ(testing_support::show(r.out), testing_support::show(c.out));
  if (c.err.empty()) {
    EXPECT_EQ(r.err, "");
  } else {
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
  EXPECT_EQ(r.status, c.status);
}

// The files are made once and shared by all the rows, so changing a byte in one can shift the
// columns, offsets and counts expected in many rows.
TEST(WordfindOutput, NamesCountsColumnsOffsetsAndColours) {
  // A word twice on a line, and words near it; a file of none; a binary
  // file that holds one; UTF-8 before a word; fields.
  const std::string one = make_file("o_one", "abc\nxx abd yy abc\n");
  const std::string none = make_file("o_none", "zzz\n");
  // The length 5 is given because a string built from the literal alone would end at its NUL,
  // leaving plain "abc" with no newline.
  const std::string binary = make_file("o_binary", std::string("abc\0\n", 5));
  const std::string utf = make_file("o_utf",
                                    "\xc3\xa9t\xc3\xa9 abd\n\xff"
                                    "abd\n");
  // The first line takes 8 bytes with its CR LF, so the second starts at offset 8. Its field abd
  // comes after "k2" and two spaces, which part the fields as one would: column 5, offset 8 + 4 =
  // 12. The CR is not part of the first line's field.
  const std::string fields = make_file("o_fields", "k1 abc\r\nk2  abd\n");
  // Each key stands exactly in just one of the two text files, abc in o_one and zzz in o_none, so
  // a run with -f must look past the first key to list both.
  const std::string keys = make_file("o_keys", "abc\nzzz\n");
  const std::string exact = make_file("o_exact", "abd\n");
  // One letter away from the key abd, where o_exact holds the key itself. With -n 1 a search for
  // the nearest alone could stop at o_exact; -l must still list this file.
  const std::string near = make_file("o_near", "abx\n");
  const std::string people =
      make_file("o_people.csv", "id,name\n1,\"Smith, Jon\"\n2,\"Jo\nn Smiht\",x\n4,\"x\ny\",Jon\n");
  // A string of one real NUL. Adding the literal "\0" to a string would add nothing, as it reads
  // as empty.
  const std::string nul(1, '\0');
  const Case cases[] = {
      // -l and -L
      {"-l: each file that holds one, binary files as grep lists them",
       {"-l", "abc", one, none, binary},
       "",
       one + "\n" + binary + "\n",
       "",
       0},
      {"-L: the others", {"-L", "abc", one, none, binary}, "", none + "\n", "", 0},
      {"-L: grep's status, 0 when a file held one, though none is listed",
       {"-L", "abc", one},
       "",
       "",
       "",
       0},
      {"-L: 1 when none did, every file listed",
       {"-L", "qqqqqq", one, none},
       "",
       one + "\n" + none + "\n",
       "",
       1},
      {"-l: 1 when none did", {"-l", "qqqqqq", one, none}, "", "", "", 1},
      {"-l --null", {"-l", "--null", "abc", one, binary}, "", one + nul + binary + nul, "", 0},
      {"-l: standard input", {"-l", "abc"}, "x\nabc\n", "(standard input)\n", "", 0},
      {"-l: a key's own limit, whatever -n is and the files before hold",
       {"-l", "-n", "1", "abd", exact, near},
       "",
       exact + "\n" + near + "\n",
       "",
       0},
      {"-l -f: any key", {"-l", "-f", keys, none, one}, "", none + "\n" + one + "\n", "", 0},
      {"-l -I: a binary file holds nothing",
       {"-l", "-I", "abc", one, binary},
       "",
       one + "\n",
       "",
       0},
      {"-l and -L: the last wins", {"-l", "-L", "abc", one, none}, "", none + "\n", "", 0},
      {"-l over -c", {"-c", "-l", "abc", one, none}, "", one + "\n", "", 0},
      {"-l: a file that cannot be read is not listed, and is an error",
       {"-L", "qqqqqq", one + ".missing", one},
       "",
       one + "\n",
       "No such file or directory",
       2},
      {"-q -l prints nothing", {"-q", "-l", "abc", one}, "", "", "", 0},
      // -c
      {"-c: the lines within the limit, over the text files",
       {"-c", "abc", one, none, binary},
       "",
       "1\n",
       "binary file matches",
       0},
      {"-c -H: each file, none giving 0, binary files not counted",
       {"-c", "-H", "abc", one, none, binary},
       "",
       one + ":1\n" + none + ":0\n" + binary + ":0\n",
       "binary file matches",
       0},
      {"-c -a counts binary files", {"-c", "-a", "abc", binary}, "", "1\n", "", 0},
      {"-c -w: occurrences, whatever -n is",
       {"-c", "-w", "-n", "1", "abc", one, none},
       "",
       "3\n",
       "",
       0},
      {"-c -H -f: by key, then file",
       {"-c", "-H", "-f", keys, one, none},
       "",
       one + ":abc\t1\n" + none + ":abc\t0\n" + one + ":zzz\t0\n" + none + ":zzz\t1\n",
       "",
       0},
      {"-c -f alone", {"-c", "-f", keys, one, none}, "", "abc\t1\nzzz\t1\n", "", 0},
      {"-c --null -H", {"-c", "--null", "-H", "abc", one}, "", one + nul + "1\n", "", 0},
      {"-c: 1 when every count is 0", {"-c", "qqqqqq", one}, "", "0\n", "", 1},
      {"-c: standard input", {"-c", "-H", "-w", "abc"}, "abc abd\n", "(standard input):2\n", "", 0},
      {"-c -k: fields", {"-c", "-k", "2", "-d", "0", "abd", fields}, "", "1\n", "", 0},
      // --column and -b
      {"--column: line and column of each occurrence",
       {"-w", "--column", "-n", "3", "abc", one},
       "",
       "1:1:abc\t0\n2:11:abc\t0\n2:4:abd\t1\n",
       "",
       0},
      {"-b: each occurrence's offset",
       {"-w", "-b", "-n", "3", "abc", one},
       "",
       "0:abc\t0\n14:abc\t0\n7:abd\t1\n",
       "",
       0},
      {"-H -N --column -b: in grep's order",
       {"-w", "-H", "-N", "--column", "-b", "-n", "1", "-f", keys, one},
       "",
       one + ":1:1:0:abc\tabc\t0\n",
       "",
       0},
      {"--column counts characters in UTF-8, a stray byte as one",
       {"-w", "--column", "-b", "-d", "0", "abd", utf},
       "",
       "1:5:6:abd\t0\n2:2:11:abd\t0\n",
       "",
       0,
       "C.UTF-8"},
      {"--column counts bytes elsewhere, where 0xff begins a word of its own",
       {"-w", "--column", "-d", "0", "abd", utf},
       "",
       "1:7:abd\t0\n",
       "",
       0},
      {"-k: the field's column and offset",
       {"-k", "2", "--column", "-b", "-n", "0", "abc", fields},
       "",
       "1:4:3:k1 abc\t0\n2:5:12:k2  abd\t1\n",
       "",
       0},
      {"a plain line: column 1, the line's offset",
       {"--column", "-b", "-n", "0", "abc", one},
       "",
       "1:1:0:abc\t0\n",
       "",
       0},
      {"--csv: the field's offset in its record, its column in the line it starts on",
       {"--csv", "-k", "2", "-N", "--column", "-b", "-d", "3", "Jon Smiht", people},
       "",
       "3:3:25:2,\"Jo\nn Smiht\",x\t1\n",
       "",
       0},
      {"--csv: a field on a record's second line",
       {"--csv", "-k", "3", "-N", "--column", "-b", "-d", "0", "Jon", people},
       "",
       "5:4:48:4,\"x\ny\",Jon\t0\n",
       "",
       0},
      {"--csv --color=always: the field as it stands, quotes and all",
       {"--csv", "-k", "2", "--color=always", "-d", "3", "Jon Smiht", people},
       "",
       "2," + match("\"Jo\nn Smiht\"") + ",x\t1\n",
       "",
       0},
      {"-b on standard input", {"-w", "-b", "abd"}, "abc\nq abd\n", "6:abd\t0\n0:abc\t1\n", "", 0},
      // --color
      {"--color=always: the word",
       {"--color=always", "-w", "-n", "1", "abc", one},
       "",
       match("abc") + "\t0\t2\n",
       "",
       0},
      {"--color's word in any case, as grep takes it",
       {"--color=Always", "-n", "1", "abc", one},
       "",
       match("abc") + "\t0\n",
       "",
       0},
      {"--color=bad",
       {"--color=bad", "abc", one},
       "",
       "",
       "wordfind: invalid color choice 'bad': never, always or auto (see 'wordfind --help')\n",
       2},
      {"--color=always: a plain line whole",
       {"--color=always", "-n", "1", "abc", one},
       "",
       match("abc") + "\t0\n",
       "",
       0},
      {"--color=always: the field in its line, the key plain",
       {"--color=always", "-k", "2", "-d", "0", "-f", keys, fields},
       "",
       "abc\tk1 " + match("abc") + "\t0\n",
       "",
       0},
      {"--color=always -H -N --column -b",
       {"--color=always", "-H", "-N", "--column", "-b", "-n", "1", "-k", "2", "abd", fields},
       "",
       name(fields) + kColon + number(2) + kColon + number(5) + kColon + number(12) + kColon +
           "k2  " + match("abd") + "\t0\n",
       "",
       0},
      {"--color=always --null: the NUL plain",
       {"--color=always", "-H", "--null", "-n", "1", "abc", one},
       "",
       name(one) + nul + match("abc") + "\t0\n",
       "",
       0},
      {"--color=always -l",
       {"--color=always", "-l", "abc", one, none},
       "",
       name(one) + "\n",
       "",
       0},
      {"--color=always -c -H",
       {"--color=always", "-c", "-H", "abc", one},
       "",
       name(one) + kColon + "1\n",
       "",
       0},
      {"--color, as auto, not to a pipe",
       {"--color", "-n", "1", "abc", one},
       "",
       "abc\t0\n",
       "",
       0},
      {"GREP_COLORS: ms and ne, se empty",
       {"--color=always", "-N", "-n", "1", "-k", "2", "abd", fields},
       "",
       "\33[32m2\33[m:k2  \33[4mabd\33[m\t0\n",
       "",
       0,
       "C",
       "ms=4:se=:ne"},
      {"GREP_COLORS: mt, and what comes before a malformed part holds",
       {"--color=always", "-H", "-n", "1", "abc", one},
       "",
       name(one) + kColon + sgr("7", "abc") + "\t0\n",
       "",
       0,
       "C",
       "mt=7:fn=x:ln=33"},
      {"GREP_COLORS: unknown names pass, bn",
       {"--color=always", "-b", "-k", "2", "-d", "0", "abd", fields},
       "",
       sgr("1;33", "12") + kColon + "k2  " + match("abd") + "\t0\n",
       "",
       0,
       "C",
       "zz=1:sl=:bn=1;33"},
  };
  // Each row is a process of its own. The trace names the row in a failure, as the checks are made
  // in expect_case, where the line number is the same for all.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both guards end with the turn of the loop, so that no row's environment reaches the next.
    const UseLocale locale(c.locale);
    // Null unsets the variable, so the caller's own GREP_COLORS cannot change the default colours
    // expected. In the row with "mt=7:fn=x:ln=33", mt holds as it comes before the malformed fn,
    // and the name keeps its default 35.
    const UseEnv colors("GREP_COLORS", c.grep_colors);
    ProcessIo io;
    io.input = c.input;
    expect_case(c, run_program(WORDFIND_PATH, c.args, io));
  }
}

// What a terminal showed of a run whose standard output it is.
std::string shown_on_terminal(std::vector<std::string> args) {
  int terminal = -1;
  int side = -1;
  // This text equals none of the outputs expected, so a machine that gives no terminal fails the
  // test instead of passing it unseen.
  if (openpty(&terminal, &side, nullptr, nullptr, nullptr) != 0) return "no terminal";
  // The stream takes over the descriptor, and fclose below closes both; side must not be closed by
  // itself.
  std::FILE* out = fdopen(side, "w");
  args.insert(args.begin(), "wordfind");
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  // The pointers lead into the strings of args, so args must not grow or change from here until
  // the run is over. The null after them ends argv as main's would.
  for (std::string& w : args) argv.push_back(w.data());
  argv.push_back(nullptr);
  wordfind::Settings settings;
  settings.progress = false;
  const testing_support::File err = testing_support::temporary_file();
  // The command runs to its end before anything reads the other side, so what it prints must fit
  // in the terminal's own buffer; a long output would block here for good.
  wordfind::run(static_cast<int>(args.size()), argv.data(), out, err.get(), settings);
  // Closing flushes what the stream still holds into the terminal. Without it before the loop, the
  // short output could sit in the stream's buffer and the loop would find nothing.
  std::fclose(out);
  std::string shown;
  char buffer[4096];
  // Reads until nothing comes for 100 milliseconds or read gives no bytes. With the other side
  // closed, read may report an error rather than an end of file once all is drained, so both are
  // taken as the end.
  for (;;) {
    pollfd p = {terminal, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) break;
    const ssize_t n = read(terminal, buffer, sizeof buffer);
    if (n <= 0) break;
    shown.append(buffer, static_cast<std::size_t>(n));
  }
  close(terminal);
  return shown;
}

// --color=auto colours a terminal, as grep does, unless TERM is unset or
// dumb, or NO_COLOR is set to a value.
TEST(WordfindOutput, AutoColoursATerminal) {
  const std::string list = make_file("o_terminal", "abc\n");
  // A null term or no_color means the variable is unset. That differs from an empty one: the
  // second setting has NO_COLOR set but empty and still expects colour.
  struct Setting {
    const char* term;
    const char* no_color;
    bool colored;
  };
  for (const Setting& s :
       {Setting{"xterm", nullptr, true}, Setting{"xterm", "", true}, Setting{"xterm", "1", false},
        Setting{"dumb", nullptr, false}, Setting{nullptr, nullptr, false}}) {
    SCOPED_TRACE(std::string("TERM ") + (s.term != nullptr ? s.term : "unset") + " NO_COLOR " +
                 (s.no_color != nullptr ? s.no_color : "unset"));
    const UseEnv term("TERM", s.term);
    const UseEnv no_color("NO_COLOR", s.no_color);
    // The caller's colours would otherwise show in place of the defaults that match() writes.
    const UseEnv colors("GREP_COLORS", nullptr);
    // The terminal turns each newline into CR LF.
    EXPECT_EQ(testing_support::show(shown_on_terminal({"--color=auto", "abc", list})),
              testing_support::show((s.colored ? match("abc") : std::string("abc")) + "\t0\r\n"));
    // With always, neither TERM nor NO_COLOR has a say, so the same coloured output is expected in
    // every setting.
    EXPECT_EQ(testing_support::show(shown_on_terminal({"--color=always", "abc", list})),
              testing_support::show(match("abc") + "\t0\r\n"));
  }
}

// The words of text with their offsets, lines and columns, in order.
struct Occurrence {
  std::string word;
  // Index into the texts given, and so into the list of file names too.
  std::size_t file;
  std::size_t line;
  std::size_t column;  // from 1, in units
  std::size_t offset;  // from 0, in bytes
};

// Finds the words of each line with the model, then searches the line for each in turn to learn
// its place, as the model gives the words but not where they stood. The order of the result, by
// file and then by offset, is what lets a hit's index lead back to its occurrence.
std::vector<Occurrence> occurrences(const std::vector<std::string>& texts, bool characters,
                                    const std::vector<std::string>& categories) {
  std::vector<Occurrence> all;
  for (std::size_t f = 0; f < texts.size(); ++f) {
    const std::string& text = texts[f];
    std::size_t line = 1;
    // The bound takes in from == text.size(), which gives an empty last line after a final
    // newline, and one turn for an empty text. Such a line has no words. A last line with no
    // newline ends at the text's size, and the next from is past it.
    for (std::size_t from = 0; from <= text.size(); ++line) {
      const std::size_t newline = std::min(text.find('\n', from), text.size());
      const std::string_view bytes = std::string_view(text).substr(from, newline - from);
      std::size_t at = 0;
      for (std::string& w : testing_support::model_words(bytes, characters, categories)) {
        // The search goes on from the end of the word before, so a word that comes twice gets two
        // places: in "ab ab" the second is looked for from 1 + 1 = 2 and found at 3.
        at = bytes.find(w, at);
        // The units before the word are counted, characters or bytes as asked, and 1 is added as
        // columns start at 1. After a two-byte character and a space the column is 3 in characters
        // and 4 in bytes.
        const std::size_t column =
            1 + testing_support::model_units(bytes.substr(0, at), characters, false, {}, SIZE_MAX)
                    .size();
        // at counts from the start of the line; from makes it an offset in the whole file.
        all.push_back({w, f, line, column, from + at});
        at += w.size();
      }
      from = newline + 1;
    }
  }
  return all;
}

// -c counts, in each file, the words within each key's own limit, as a
// brute-force check of every word finds them, over several files, in bytes
// and in characters, at small blocks and on one thread and eight; -l and -L
// list the files where a count is above 0 and the others; and under -H -N
// --column -b every occurrence stands at its offset and column.
TEST(WordfindOutput, CountsOffsetsAndColumnsAgreeWithModels) {
  const std::vector<std::string> categories = testing_support::load_categories();
  const std::map<char32_t, char32_t> folding = testing_support::load_case_folding();
  // The models need both Unicode tables to tell words apart and fold case, so without them there
  // is nothing to compare with, and the test is skipped, not failed.
  if (categories.empty() || folding.empty()) {
    GTEST_SKIP() << testing_support::kUnicodeDataTxt << " or " << testing_support::kCaseFoldingTxt
                 << " cannot be read";
  }
  // A fixed seed makes each run draw the same texts, keys and blocks, so a round named in a
  // failure can be run again.
  const std::uint32_t seed = 3131;
  std::mt19937 rng(seed);
  for (int round = 0; round < testing_support::rounds(24); ++round) {
    const bool characters = round % 2 == 0;
    // Now and then texts long enough to be cut in slices on eight threads.
    const bool big = round % 6 == 5;
    // One, two or three texts by turns. A big round has a remainder of 2 by 3 as well, so it has
    // three, and each is asked for at 200,000 / 3 = 66,666.
    std::vector<std::string> texts(1 + static_cast<std::size_t>(round % 3));
    for (std::string& t : texts) {
      t = testing_support::random_prose(rng, big ? 200'000 / texts.size() : 300);
    }
    // Now and then a file of no words, empty or not, which -L lists, and
    // which an empty file shares its place in the list with.
    if (round % 2 == 1) {
      // The place moves along from before the first text to after the last, which is why the
      // remainder is by size + 1. Round 1 has two texts and puts the file first; round 5 has three
      // and puts it at index 2, before the last.
      const auto at =
          static_cast<std::ptrdiff_t>(static_cast<std::size_t>(round / 2) % (texts.size() + 1));
      texts.insert(texts.begin() + at, round % 4 == 1 ? "" : "... ;\n");
    }
    std::vector<std::string> names;
    names.reserve(texts.size());
    for (std::size_t f = 0; f < texts.size(); ++f) {
      // The names come back each round, and writing the file anew drops what the round before left
      // in it.
      names.push_back(make_file("model" + std::to_string(f), texts[f]));
    }
    const std::vector<Occurrence> all = occurrences(texts, characters, categories);
    std::vector<std::string> keys;
    keys.reserve(3);
    for (int k = 0; k < 3; ++k) {
      // Keys are drawn from words that do occur, so there is something to find; the same word may
      // be drawn twice, and then its counts are expected twice. Without any words a fixed key
      // serves.
      keys.push_back(
          all.empty()
              ? std::string("ab")
              : all[std::uniform_int_distribution<std::size_t>(0, all.size() - 1)(rng)].word);
    }
    // Makes the second key differ by one letter from a word in the texts, so that these rounds do
    // not rest on exact matches alone.
    if (round % 4 == 1) keys[1] += "x";
    std::string key_text;
    for (const std::string& key : keys) key_text += key + "\n";
    const std::string key_file = make_file("model_keys", key_text);
    // -1 stands for the key's own limit, which the command takes when no -d is given; the models
    // get the same value. Every third round sets a limit of 1 on both sides.
    const int limit = round % 3 == 2 ? 1 : -1;
    std::vector<std::string> limit_args;
    if (limit >= 0) limit_args = {"-d", std::to_string(limit)};

    // Counts by key and then file, the files that -l and -L list, and the
    // occurrences of the first key.
    std::string counts;
    std::string places;
    std::vector<bool> held(texts.size());
    // Keys outside and files inside, because -c -H -f writes its counts in that order.
    for (std::size_t k = 0; k < keys.size(); ++k) {
      for (std::size_t f = 0; f < texts.size(); ++f) {
        std::vector<std::string> words;
        for (const Occurrence& o : all) {
          if (o.file == f) words.push_back(o.word);
        }
        const std::size_t count =
            testing_support::model_nearest_units(keys[k], words, limit, SIZE_MAX, characters, false,
                                                 folding, SIZE_MAX)
                .size();
        counts += names[f] + ":" + keys[k] + "\t" + std::to_string(count) + "\n";
        // One key is enough for a file to be listed, so this is only ever set, never cleared by a
        // later key with a count of 0.
        if (count > 0) held[f] = true;
      }
    }
    std::string with;
    std::string without;
    // The conditional picks the string to append to. Each file lands in exactly one of them, in
    // the order of the arguments, which is the order -l and -L must keep.
    for (std::size_t f = 0; f < texts.size(); ++f) (held[f] ? with : without) += names[f] + "\n";
    // The words of all the files in one list, index for index as in all, so that h.index below
    // finds the file, line, column and offset of the hit. Leaving any word out here would shift
    // every place after it.
    std::vector<std::string> words;
    words.reserve(all.size());
    for (const Occurrence& o : all) words.push_back(o.word);
    for (const testing_support::Hit& h : testing_support::model_nearest_units(
             keys[0], words, limit, SIZE_MAX, characters, false, folding, SIZE_MAX)) {
      const Occurrence& o = all[static_cast<std::size_t>(h.index)];
      places += names[o.file] + ":" + std::to_string(o.line) + ":" + std::to_string(o.column) +
                ":" + std::to_string(o.offset) + ":" + o.word + "\t" + std::to_string(h.distance) +
                "\n";
    }

    // Set before the runs, which take place in this process, and in step with the characters flag
    // given to the models: otherwise the two would count columns and distances in different units.
    const UseLocale locale(characters ? "C.UTF-8" : "C");
    const auto block = std::uniform_int_distribution<std::size_t>(1, 64)(rng);
    SCOPED_TRACE("seed " + std::to_string(seed) + " round " + std::to_string(round) + " block " +
                 std::to_string(block));
    for (const char* jobs : {"1", "8"}) {
      // -n 1 is there to show that it limits neither counts nor lists, and -a keeps any file from
      // being passed over as binary.
      std::vector<std::string> count_args = {"-j", jobs, "-a", "-w", "-c",
                                             "-H", "-n", "1",  "-f", key_file};
      count_args.insert(count_args.end(), limit_args.begin(), limit_args.end());
      count_args.insert(count_args.end(), names.begin(), names.end());
      // -n 0 asks for every occurrence within the limit, as the model gives them.
      std::vector<std::string> place_args = {"-j", jobs,       "-a", "-w", "-H",
                                             "-N", "--column", "-b", "-n", "0"};
      place_args.insert(place_args.end(), limit_args.begin(), limit_args.end());
      // After "--" the key cannot be read as an option, whatever it begins with.
      place_args.insert(place_args.end(), {"--", keys[0]});
      place_args.insert(place_args.end(), names.begin(), names.end());
      // The lists are asked for with the very arguments of the counts but for one, so the files
      // listed must be those with a count above 0. Only an argument that is exactly "-c" is
      // replaced.
      std::vector<std::string> list_args = count_args;
      std::replace(list_args.begin(), list_args.end(), std::string("-c"), std::string("-l"));
      std::vector<std::string> others_args = count_args;
      std::replace(others_args.begin(), others_args.end(), std::string("-c"), std::string("-L"));
      for (const std::size_t size : {block, std::size_t{1} << 20}) {
        SCOPED_TRACE(std::string("jobs ") + jobs + " size " + std::to_string(size));
        // A big round reads by 4096 bytes in place of its block of 1 to 64, which would take
        // thousands of reads for each text; the size of one mebibyte stays as it is.
        const std::size_t read = big && size == block ? 4096 : size;
        ASSERT_EQ(run_here(count_args, read).out, counts);
        ASSERT_EQ(run_here(place_args, read).out, places);
        ASSERT_EQ(run_here(list_args, read).out, with);
        ASSERT_EQ(run_here(others_args, read).out, without);
      }
    }
  }
}

// Standard input that is a file read from past its start counts its offsets
// from there, as grep -b does, mapped or read in blocks.
TEST(WordfindOutput, OffsetsOfStandardInputCountFromWhereReadingBegan) {
  const std::string file = make_file("o_offset", "abc\nxx abd yy\n");
  // The braces open the file once for both commands, so they share its offset: head takes the 4
  // bytes of "abc\n" and wordfind begins at 4. There abd stands at 7 in the file, and 7 - 4 = 3 is
  // the offset expected.
  const auto mapped = run_shell("{ head -c 4 >/dev/null; " + wordfind_in_shell() +
                                " -w -b -d 0 abd; } <'" + file + "'");
  EXPECT_EQ(mapped.out, "3:abd\t0\n");
  EXPECT_EQ(mapped.status, 0);
  // tail counts from 1, so +5 starts at the same byte as above, but now through a pipe, which
  // cannot be mapped. The answer must be the same.
  const auto piped =
      run_shell("tail -c +5 '" + file + "' | " + wordfind_in_shell() + " -w -b -d 0 abd");
  EXPECT_EQ(piped.out, "3:abd\t0\n");
}

// A stream's lines cut in runs, and a line skipped whole before them, keep
// the columns and offsets of the words after: through a named pipe, read in
// blocks, and from a file, mapped.
TEST(WordfindOutput, ColumnsAndOffsetsCrossRuns) {
  // A word no key can take, longer than a block, before a word on its line.
  const std::string text = std::string(3000, 'q') + "\n" + std::string(2000, '.') + " abc " +
                           std::string(1000, '-') + " abd\n" + std::string(3000, 'q') + " abc\n";
  const std::size_t second = 3001;
  const std::size_t third = second + 3010;
  const std::string want = "2:2002:" + std::to_string(second + 2001) +
                           ":abc\t0\n3:3002:" + std::to_string(third + 3001) +
                           ":abc\t0\n2:3007:" + std::to_string(second + 3006) + ":abd\t1\n";
  const std::string file = make_file("runs", text);
  const std::string fifo =
      ::testing::TempDir() + "wordfind_test_" + std::to_string(getpid()) + "_runs_fifo";
  // At 7 and 64 bytes each line spans many blocks, while one mebibyte holds the whole text at
  // once; the answer may not depend on it.
  for (const std::size_t block : {std::size_t{7}, std::size_t{64}, std::size_t{1} << 20}) {
    SCOPED_TRACE("block " + std::to_string(block));
    EXPECT_EQ(run_here({"-w", "--column", "-b", "-n", "0", "abc", file}, block).out, want);
    ::unlink(fifo.c_str());
    // The pipe has to exist before the writer and the command open it, and a failure here returns
    // while no thread is running yet.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening a pipe to write waits for a reader, and the reader is the command run below in this
    // thread, so the writer needs a thread of its own.
    std::thread writer([&] {
      const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
      if (fd < 0) return;
      for (std::size_t done = 0; done < text.size();) {
        // A write to a pipe may take only part of what it is given, so the loop goes on from what
        // is done.
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
      ::close(fd);
    });
    // A mismatch must not return from the test here, as an ASSERT would: the writer would be
    // destroyed unjoined, which ends the whole process.
    EXPECT_EQ(run_here({"-w", "--column", "-b", "-n", "0", "abc", fifo}, block).out, want);
    // Joined before the next turn removes and remakes the pipe, so that a writer never opens the
    // wrong one, and while the text and path it refers to still exist.
    writer.join();
  }
  ::unlink(fifo.c_str());
}

}  // namespace
