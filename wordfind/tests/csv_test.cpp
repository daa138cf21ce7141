// SPDX-License-Identifier: MIT
// wordfind --csv: random CSV texts through run() against a reader of its
// own, a plain state machine over the whole text, at small block sizes (so
// that records straddle blocks, windows and slices) and on one thread and
// eight, from mapped files, small files read whole and a pipe; then a table
// of cases worked out by hand.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "fixture.h"
#include "ranking_model.h"
#include "rounds.h"
#include "test_words.h"
#include "words.h"

namespace {

using namespace wordfind_fixture;

// A record as RFC 4180 reads it, with a quote inside an unquoted field
// taken as data.
struct ModelRecord {
  std::string bytes;  // as printed: without its newline, or a carriage return before it
  std::size_t line;   // its first
  std::vector<std::string> fields;  // unquoted
  const char* fault;                // nullptr, or what is wrong
  std::size_t next;                 // where the next begins
};

// Reads text byte by byte: a record ends at a newline outside quotes; an
// empty one is none.
std::vector<ModelRecord> model_records(const std::string& text, char separator) {
  enum State { field_start, unquoted, quoted, quote_in_quoted, after_close };
  std::vector<ModelRecord> records;
  std::size_t line = 1;
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    const std::size_t start = i;
    ModelRecord r{"", line, {}, nullptr, 0};
    std::string field;
    State state = field_start;
    bool ended = false;
    while (i < n && !ended) {
      const char c = text[i];
      switch (state) {
        case quoted:
          if (c == '"') {
            state = quote_in_quoted;
          } else {
            field += c;
            if (c == '\n') ++line;
          }
          ++i;
          break;
        case quote_in_quoted:
          if (c == '"') {
            field += '"';
            state = quoted;
            ++i;
          } else {
            state = after_close;  // c is read again there
          }
          break;
        default:  // outside quotes
          if (c == '\n') {
            ++line;
            ended = true;
          } else if (c == separator) {
            r.fields.push_back(field);
            field.clear();
            state = field_start;
          } else if (c == '"' && state == field_start) {
            state = quoted;
          } else if (c == '\r' && (i + 1 == n || text[i + 1] == '\n')) {
            // The line's end.
          } else {
            if (state == after_close && r.fault == nullptr) r.fault = "text after a closing quote";
            if (state == field_start) state = unquoted;
            field += c;
          }
          ++i;
          break;
      }
    }
    if (state == quoted) r.fault = "unterminated quoted field";
    r.fields.push_back(field);
    std::size_t end = ended ? i - 1 : i;
    if (end > start && text[end - 1] == '\r' && state != quoted) --end;
    r.bytes = text.substr(start, end - start);
    r.next = i;
    if (!r.bytes.empty()) records.push_back(r);
  }
  return records;
}

// A random field as it is written: plain, with a quote or a carriage
// return inside now and then, or quoted, holding separators, doubled
// quotes, LF and CRLF, a newline in lines percent of them; empty now and
// then.
std::string random_field(std::mt19937& rng, char separator, int lines) {
  std::uniform_int_distribution<int> percent(0, 99);
  const int kind = percent(rng);
  if (kind < 8) return "";
  std::string word = testing_support::random_word(rng, "abcab", 7, 1);
  if (kind < 55) {
    if (percent(rng) < 10) word.insert(1, 1, percent(rng) < 50 ? '"' : '\r');
    return word;
  }
  if (kind < 60) return "\"\"";
  const char inserts[] = {separator, '"', '\n', '\r', 'a'};
  for (int k = std::uniform_int_distribution<int>(0, 2)(rng); k > 0; --k) {
    const auto at = std::uniform_int_distribution<std::size_t>(0, word.size())(rng);
    const char c = inserts[std::uniform_int_distribution<std::size_t>(0, 4)(rng)];
    word.insert(at, c == '"' ? "\"\"" : c == '\r' ? "\r\n" : std::string(1, c));
  }
  if (percent(rng) < lines) word.insert(word.size() / 2, "\n");
  return "\"" + word + "\"";
}

// A CSV text of count records, with empty lines, CRLF endings, no final
// newline and a malformed record now and then; lines as random_field's.
std::string random_csv(std::mt19937& rng, std::size_t count, char separator, int lines) {
  std::uniform_int_distribution<int> percent(0, 99);
  std::string text;
  for (std::size_t r = 0; r < count; ++r) {
    if (percent(rng) < 4) text += percent(rng) < 50 ? "\n" : "\r\n";
    const int fields = std::uniform_int_distribution<int>(1, 4)(rng);
    for (int f = 0; f < fields; ++f) {
      if (f > 0) text += separator;
      text += random_field(rng, separator, lines);
      if (percent(rng) < 1) text += "\"x\"y";  // text after a closing quote
    }
    text += percent(rng) < 15 ? "\r\n" : "\n";
  }
  if (percent(rng) < 10) text += "a" + std::string(1, separator) + "\"open\nto the end";
  if (!text.empty() && percent(rng) < 30) text.pop_back();
  if (!text.empty() && text.back() == '\r' && percent(rng) < 50) text.pop_back();
  return text;
}

struct Word {
  std::string field;
  std::string place;   // -H's name and -N's line
  std::string record;  // as printed
};

TEST(Csv, AgreesWithAReaderOfItsOwnAcrossBlocksFilesAndThreads) {
  const std::uint32_t seed = 4180;
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> percent(0, 99);
  const int rounds = testing_support::rounds(40);
  for (int round = 0; round < rounds; ++round) {
    // The last round large enough that a run goes in several slices.
    const bool large = round == rounds - 1;
    const char separators[] = {',', ';', '\t'};
    const char separator = separators[round % 3];
    const std::size_t count = large ? 8000 : std::uniform_int_distribution<std::size_t>(0, 60)(rng);
    const std::size_t field = std::uniform_int_distribution<std::size_t>(1, 3)(rng);
    // Many newlines inside quotes, where a cut at a newline would fall.
    const std::string text = random_csv(rng, count, separator, large ? 80 : 0);
    // Cut in up to three files at records' ends; the large text in none,
    // so that it is mapped, not read whole as a small file.
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (const ModelRecord& r : model_records(text, separator)) {
      if (parts.size() == 2 || large) break;
      if (r.next < text.size() && r.fault == nullptr && percent(rng) < 10) {
        parts.push_back(text.substr(from, r.next - from));
        from = r.next;
      }
    }
    parts.push_back(text.substr(from));
    const bool with_name = parts.size() > 1 || percent(rng) < 30;
    const bool line_number = percent(rng) < 60;
    const bool piped = round % 4 == 1;  // the first part through a pipe
    std::vector<std::string> paths;
    for (std::size_t p = 0; p < parts.size(); ++p) {
      paths.push_back(piped && p == 0 ? temporary_path("pipe")
                                      : make_file("csv" + std::to_string(p), parts[p]));
    }

    // What the reader of its own makes of each part.
    std::vector<Word> words;
    std::string messages;
    for (std::size_t p = 0; p < parts.size(); ++p) {
      for (const ModelRecord& r : model_records(parts[p], separator)) {
        const std::string line = std::to_string(r.line);
        if (r.fault != nullptr) {
          messages += "wordfind: " + paths[p] + ":" + line + ": " + r.fault + "\n";
          continue;
        }
        if (r.fields.size() < field || r.fields[field - 1].empty()) continue;
        words.push_back({r.fields[field - 1],
                         (with_name ? paths[p] + ":" : "") + (line_number ? line + ":" : ""),
                         r.bytes});
      }
    }
    std::vector<std::string> fields;
    fields.reserve(words.size());
    for (const Word& w : words) fields.push_back(w.field);
    std::vector<std::string> keys;
    for (int k = large || percent(rng) < 50 ? 4 : 1; k > 0; --k) {
      std::string key =
          !fields.empty() && percent(rng) < 70
              ? fields[std::uniform_int_distribution<std::size_t>(0, fields.size() - 1)(rng)]
              : testing_support::random_word(rng, "abc", 8, 1);
      if (key.find_first_of("\r\n") != std::string::npos) key = "abca";
      if (percent(rng) < 40) key += "b";
      keys.push_back(key);
    }
    const std::size_t counts[] = {0, 1, 3, 10};
    const std::size_t n = counts[round % 4];
    const int limit = percent(rng) < 50 ? -1 : std::uniform_int_distribution<int>(0, 4)(rng);
    const bool keyed = keys.size() > 1;
    std::string expected;
    for (const std::string& key : keys) {
      for (const testing_support::Hit& h : testing_support::model_nearest(
               key, fields, limit, n == 0 ? fields.size() : n, SIZE_MAX)) {
        const Word& w = words[static_cast<std::size_t>(h.index)];
        expected += w.place + (keyed ? key + "\t" : "") + w.record + "\t" +
                    std::to_string(h.distance) + "\n";
      }
    }

    std::vector<std::string> args = {"--csv", "-k", std::to_string(field), "-n", std::to_string(n)};
    if (separator != ',') args.insert(args.end(), {"-t", std::string(1, separator)});
    if (limit >= 0) args.insert(args.end(), {"-d", std::to_string(limit)});
    if (with_name) args.emplace_back("-H");
    if (line_number) args.emplace_back("-N");
    if (keyed) {
      std::string key_text;
      for (const std::string& k : keys) key_text += k + "\n";
      args.insert(args.end(), {"-f", make_file("csv_keys", key_text)});
    } else {
      args.insert(args.end(), {"--", keys[0]});
    }
    args.insert(args.end(), paths.begin(), paths.end());
    const int status = !messages.empty() ? 2 : expected.empty() ? 1 : 0;
    const auto block = std::uniform_int_distribution<std::size_t>(1, 64)(rng);
    SCOPED_TRACE("seed " + std::to_string(seed) + " round " + std::to_string(round) + " block " +
                 std::to_string(block) + (piped ? " piped" : "") + " text " +
                 (large ? "(large)" : testing_support::show(text)));
    // Small blocks map small windows and read small files as any other;
    // large ones read several files whole, each a task.
    for (const char* jobs : {"1", "8"}) {
      for (const std::size_t b : {block, std::size_t{1} << 16}) {
        SCOPED_TRACE(std::string("-j ") + jobs + " block " + std::to_string(b));
        std::vector<std::string> with = args;
        with.insert(with.begin(), {"-j", jobs});
        std::optional<Fifo> fifo;
        if (piped) fifo.emplace(temporary_path("pipe"), parts[0]);
        const Result r = run_here(with, b);
        ASSERT_EQ(r.out, expected);
        ASSERT_EQ(r.err, messages);
        ASSERT_EQ(r.status, status);
      }
    }
  }
}

// The field as it stands, which the printing marks, and as it is compared.
TEST(Csv, FieldsAsWrittenAndAsCompared) {
  struct FieldCase {
    std::string record;
    std::size_t field;
    const char* separator;
    std::string written;
    std::string compared;
  };
  const FieldCase cases[] = {
      {"1,\"Smith, Jon\",Leeds", 2, ",", "\"Smith, Jon\"", "Smith, Jon"},
      {"1,\"Smith, Jon\",Leeds", 3, ",", "Leeds", "Leeds"},
      {"\"a\"\"b\",c", 1, ",", "\"a\"\"b\"", "a\"b"},
      {"\"x\ny\",z", 2, ",", "z", "z"},
      {"\"x\r\ny\"", 1, ",", "\"x\r\ny\"", "x\r\ny"},
      {"a,b", 3, ",", "", ""},
      {"a,,b", 2, ",", "", ""},
      {"\"\",x", 1, ",", "\"\"", ""},
      {"ab\"c,d", 1, ",", "ab\"c", "ab\"c"},
      {"a,\"b\"", 2, ";", "", ""},
      {"a;\"b;c\";d", 2, ";", "\"b;c\"", "b;c"},
  };
  for (const FieldCase& c : cases) {
    SCOPED_TRACE(testing_support::show(c.record) + " field " + std::to_string(c.field));
    wordfind::Entries entries;
    entries.kind = wordfind::Entries::Kind::field;
    entries.csv = true;
    entries.separator = c.separator;
    entries.field = c.field;
    EXPECT_EQ(wordfind::csv_field_as_written(c.record, entries), c.written);
    EXPECT_EQ(wordfind::csv_field(c.record, entries), c.compared);
  }
}

TEST(Csv, CasesByHand) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> args;  // the file's path comes last
    std::string out;
    std::string err;  // after "wordfind: PATH:", or a part of a usage error
    int status;
  };
  const Case cases[] = {
      {"a quoted field holds the separator",
       "1,\"Smith, Jon\",Leeds\n2,Smith,Jon\n",
       {"--csv", "-k", "2", "-d", "0", "Smith, Jon"},
       "1,\"Smith, Jon\",Leeds\t0\n",
       "",
       0},
      {"-t , alone splits it",
       "1,\"Smith, Jon\",Leeds\n",
       {"-t", ",", "-k", "2", "-d", "0", "\"Smith"},
       "1,\"Smith, Jon\",Leeds\t0\n",
       "",
       0},
      {"a doubled quote is one",
       "2,\"Jon \"\"JJ\"\" Smith\",York\n",
       {"--csv", "-k", "2", "-d", "0", "Jon \"JJ\" Smith"},
       "2,\"Jon \"\"JJ\"\" Smith\",York\t0\n",
       "",
       0},
      {"a newline inside quotes: the record prints whole, -N counts it",
       "1,\"a\nb\",x\n2,ab,y\n",
       {"--csv", "-N", "-k", "2", "-n", "0", "-d", "1", "ab"},
       "3:2,ab,y\t0\n1:1,\"a\nb\",x\t1\n",
       "",
       0},
      {"CRLF inside quotes is data; at the end it is the newline",
       "\"a\r\nb\"\r\nab\r\n",
       {"--csv", "-N", "-k", "1", "-n", "0", "-d", "2", "ab"},
       "3:ab\t0\n1:\"a\r\nb\"\t2\n",
       "",
       0},
      {"-t ';'",
       "1;\"x;y\";z\n2;x,y;z\n",
       {"--csv", "-t", ";", "-k", "2", "-d", "0", "x;y"},
       "1;\"x;y\";z\t0\n",
       "",
       0},
      {"a quote inside an unquoted field is data and quotes nothing",
       "ab\"c,x\nab,y\n",
       {"--csv", "-k", "1", "-n", "0", "-d", "2", "ab"},
       "ab,y\t0\nab\"c,x\t2\n",
       "",
       0},
      {"empty lines and empty fields, quoted or not, are no words",
       "\"\"\n\n,x\n\r\n\"\",x\n",
       {"--csv", "-k", "1", "-n", "0", "-d", "9", "x"},
       "",
       "",
       1},
      {"text after a closing quote: said at the record's first line",
       "ab,1\n\"a\nb\"c,2\nab,3\n",
       {"--csv", "-k", "1", "-n", "0", "-d", "0", "ab"},
       "ab,1\t0\nab,3\t0\n",
       ":2: text after a closing quote\n",
       2},
      {"a quote that never closes takes the rest",
       "ab\n\"open\nab\n",
       {"--csv", "-N", "-k", "1", "-d", "0", "ab"},
       "1:ab\t0\n",
       ":2: unterminated quoted field\n",
       2},
      {"a malformed field other than the one compared",
       "ab,\"x\"y\n",
       {"--csv", "-k", "1", "-d", "0", "ab"},
       "",
       ":1: text after a closing quote\n",
       2},
      {"once for many keys on many threads",
       "\"x\"y\nab\n",
       {"-j", "8", "--csv", "-k", "1", "-d", "1", "-f", "KEYS"},
       "ab\tab\t0\nb\tab\t1\na\tab\t1\n",
       ":1: text after a closing quote\n",
       2},
      {"--csv without -k", "", {"--csv", "x"}, "", "--csv needs a field, -k N", 2},
      {"--csv with -w", "", {"--csv", "-w", "x"}, "", "--csv and -w cannot go together", 2},
      {"--csv with a quote as the separator",
       "",
       {"--csv", "-t", "\"", "-k", "1", "x"},
       "",
       "invalid field separator",
       2},
  };
  const std::string keys = make_file("csv_hand_keys", "ab\nb\na\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = make_file("csv_hand", c.text);
    std::vector<std::string> args = c.args;
    for (std::string& a : args) {
      if (a == "KEYS") a = keys;
    }
    if (!c.text.empty()) args.push_back(path);
    for (const std::size_t block : {std::size_t{1}, std::size_t{4096}}) {
      const Result r = run_here(args, block);
      EXPECT_EQ(r.out, c.out);
      if (c.err.empty()) {
        EXPECT_EQ(r.err, "");
      } else if (c.text.empty()) {
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
      } else {
        EXPECT_EQ(r.err, "wordfind: " + path + c.err);
      }
      EXPECT_EQ(r.status, c.status);
    }
  }
}

}  // namespace
