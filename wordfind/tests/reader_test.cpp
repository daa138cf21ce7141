// SPDX-License-Identifier: MIT
#include "reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "rounds.h"
#include "test_words.h"

namespace {

using wordfind::LineReader;
using wordfind::MappedLines;

// The words of text by the line rules, worked out plainly: lines of more
// than longest bytes before their newline are no words.
std::vector<std::string> model_words(const std::string& text,
                                     std::size_t longest = std::string::npos) {
  std::vector<std::string> words;
  std::string line;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != '\n') {
      line += text[i];
      continue;
    }
    if (i == text.size() && line.empty()) break;
    const bool taken = line.size() <= longest;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && taken) words.push_back(line);
    line.clear();
  }
  return words;
}

// A read function over text that hands out pieces of random sizes, and fails
// with error once fail_at bytes are out.
wordfind::ReadFunction reads_of(const std::string& text, std::mt19937& rng,
                                std::size_t fail_at = std::string::npos, int error = 0) {
  auto at = std::make_shared<std::size_t>(0);
  return [&text, &rng, at, fail_at, error](char* buffer, std::size_t size) -> long {
    if (*at >= fail_at) {
      errno = error;
      return -1;
    }
    std::size_t n = std::min({size, text.size() - *at, fail_at - *at});
    n = std::min(n, std::uniform_int_distribution<std::size_t>(1, 7)(rng));
    std::copy_n(text.data() + *at, n, buffer);
    *at += n;
    return static_cast<long>(n);
  };
}

std::vector<std::string> read_words(LineReader& reader) {
  std::vector<std::string> words;
  std::string_view lines;
  std::string_view previous;
  std::string previous_bytes;
  while (reader.next(lines)) {
    EXPECT_FALSE(lines.empty());
    // The run before stays valid, byte for byte, while the next is read.
    EXPECT_EQ(previous, previous_bytes);
    if (!previous.empty()) {
      EXPECT_EQ(previous.back(), '\n');
    }
    wordfind::for_each_word(lines, [&](std::string_view w) { words.emplace_back(w); });
    previous = lines;
    previous_bytes = lines;
  }
  return words;
}

// Every line of text up to the longest comes in words, in order; of the
// longer ones, those that did not fit in a buffer do not.
void expect_lines_up_to(std::size_t longest, const std::vector<std::string>& words,
                        const std::string& text) {
  const std::vector<std::string> taken = model_words(text, longest);
  std::size_t next = 0;
  std::size_t next_taken = 0;
  for (const std::string& w : model_words(text)) {
    if (next_taken < taken.size() && w == taken[next_taken]) {
      ASSERT_LT(next, words.size());
      ASSERT_EQ(words[next], w);
      ++next_taken;
      ++next;
    } else if (next < words.size() && words[next] == w) {
      ++next;
    }
  }
  ASSERT_EQ(next, words.size());
  ASSERT_EQ(next_taken, taken.size());
}

// Every line of text as split_lines gives them, room at a time, from a
// copy with nothing behind it, so that a read past the end is caught by the
// address sanitizer.
std::vector<std::string> split_all(const std::string& text, std::size_t room) {
  const std::vector<char> bytes = testing_support::exact_bytes(text);
  const std::string_view lines(bytes.data(), bytes.size());
  std::vector<std::string_view> out(room);
  std::vector<std::string> words;
  for (std::size_t at = 0;;) {
    const std::size_t before = at;
    const std::size_t n = wordfind::split_lines(lines, at, out.data(), room);
    for (std::size_t i = 0; i < n; ++i) words.emplace_back(out[i]);
    EXPECT_LE(n, room);
    EXPECT_GE(at, before);
    if (n < room) {
      EXPECT_EQ(at, text.size());
      break;
    }
    // A line starts at at: the one before it ended with a newline.
    EXPECT_TRUE(at == text.size() || text[at - 1] == '\n') << at;
    if (at == text.size()) break;
  }
  return words;
}

TEST(SplitLines, AgreesWithModelAtEveryLengthAndRoom) {
  // Newlines and carriage returns at every place of a block of 64 bytes,
  // and at the end of the text, in runs and alone, amid other bytes; and
  // long lines, which span blocks.
  const std::string alphabets[] = {
      "ab\n", "a\n\r", "\n\r", "\n", std::string("x\0\x80\xff\r\n", 6), "abcdefghijklmnop\n"};
  std::mt19937 rng(64);
  for (const std::string& alphabet : alphabets) {
    for (int length = 0; length <= 140; ++length) {
      const int bytes = length <= 100 ? length : (length - 100) * 97;
      const std::string text = testing_support::random_word(rng, alphabet, bytes, bytes);
      const std::vector<std::string> want = model_words(text);
      for (const std::size_t room : {1u, 7u, 64u, 1000u}) {
        const std::vector<std::string> got = split_all(text, room);
        ASSERT_EQ(got, want) << testing_support::show(text) << " room " << room;
      }
    }
  }
}

TEST(LineReader, LinesStraddlingBlocksComeWhole) {
  const std::string texts[] = {
      "",
      "\n\n\n",
      "one\ntwo\r\nthree",
      "crlf\r\n\r\n\rcr inside\r\n",
      std::string("nul\0byte\n\x80\xff\xfe\n", 13),
      "no final newline",
      "\r",
      testing_support::repeat('x', 100) + "\nshort\n" + testing_support::repeat('y', 37),
  };
  std::mt19937 rng(14);
  for (const std::string& text : texts) {
    for (std::size_t block = 1; block <= 24; ++block) {
      SCOPED_TRACE(testing_support::show(text) + " block " + std::to_string(block));
      LineReader reader(reads_of(text, rng), block);
      EXPECT_EQ(read_words(reader), model_words(text));
      EXPECT_EQ(reader.error(), 0);
      EXPECT_EQ(reader.bytes_read(), text.size());
    }
  }
}

TEST(LineReader, RandomTextsAtRandomBlockSizes) {
  std::mt19937 rng(1414);
  for (int round = 0; round < testing_support::rounds(300); ++round) {
    const std::string text = testing_support::random_word(rng, "ab\n\n\r", 400);
    const auto block = std::uniform_int_distribution<std::size_t>(1, 64)(rng);
    SCOPED_TRACE("round " + std::to_string(round) + " block " + std::to_string(block));
    LineReader reader(reads_of(text, rng), block);
    ASSERT_EQ(read_words(reader), model_words(text));
  }
}

TEST(LineReader, LinesOverTheLongestMayBeSkipped) {
  std::mt19937 rng(41);
  for (int round = 0; round < testing_support::rounds(300); ++round) {
    const std::string text = testing_support::random_word(rng, "abcdefgh\n\r", 300);
    const auto block = std::uniform_int_distribution<std::size_t>(1, 32)(rng);
    const auto longest = std::uniform_int_distribution<std::size_t>(0, 12)(rng);
    SCOPED_TRACE("round " + std::to_string(round) + " block " + std::to_string(block) +
                 " longest " + std::to_string(longest));
    LineReader reader(reads_of(text, rng), block, wordfind::longer_than(longest));
    expect_lines_up_to(longest, read_words(reader), text);
    ASSERT_EQ(reader.bytes_read(), text.size());
  }
}

TEST(LineReader, ALineSkippedIsNeverHeldWhole) {
  const std::string text = "before\n" + testing_support::repeat('x', 1 << 20) + "\nafter\n";
  std::size_t most = 0;  // the most bytes a read was asked for
  LineReader reader(
      [&text, &most, at = std::size_t{0}](char* buffer, std::size_t size) mutable -> long {
        most = std::max(most, size);
        const std::size_t n = std::min(size, text.size() - at);
        std::copy_n(text.data() + at, n, buffer);
        at += n;
        return static_cast<long>(n);
      },
      4096, wordfind::longer_than(41));
  EXPECT_EQ(read_words(reader), (std::vector<std::string>{"before", "after"}));
  // Two blocks at most: one and the bytes carried into it.
  EXPECT_LE(most, 2u * 4096);
}

TEST(LineReader, AMebibyteLineThroughSmallBlocks) {
  std::mt19937 rng(2);
  const std::string line = testing_support::random_word(rng, "xyz", 1 << 20, 1 << 20);
  const std::string text = "before\n" + line + "\nafter";
  LineReader reader(
      [&text, at = std::size_t{0}](char* buffer, std::size_t size) mutable -> long {
        const std::size_t n = std::min(size, text.size() - at);
        std::copy_n(text.data() + at, n, buffer);
        at += n;
        return static_cast<long>(n);
      },
      4096);
  EXPECT_EQ(read_words(reader), (std::vector<std::string>{"before", line, "after"}));
}

TEST(LineReader, AReadErrorPartWayKeepsTheWholeLinesBeforeIt) {
  const std::string text = "alpha\nbeta\ngam";
  std::mt19937 rng(3);
  for (std::size_t fail_at = 0; fail_at <= text.size(); ++fail_at) {
    SCOPED_TRACE("fails after " + std::to_string(fail_at) + " bytes");
    LineReader reader(reads_of(text, rng, fail_at, EIO), 4);
    const std::string read = text.substr(0, fail_at);
    const std::size_t last = read.rfind('\n');
    EXPECT_EQ(read_words(reader),
              model_words(read.substr(0, last == std::string::npos ? 0 : last + 1)));
    EXPECT_EQ(reader.error(), EIO);
  }
}

// A file of text in /tmp, open for reading and writing; removed at once, so
// that it goes when its descriptor closes.
int file_of(const std::string& text) {
  char path[] = "/tmp/reader_test_XXXXXX";
  const int fd = ::mkstemp(path);
  EXPECT_GE(fd, 0);
  ::unlink(path);
  EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  return fd;
}

std::vector<std::string> mapped_words(MappedLines& reader) {
  std::vector<std::string> words;
  std::string_view lines;
  while (reader.next(lines)) {
    EXPECT_FALSE(lines.empty());
    wordfind::for_each_word(lines, [&](std::string_view w) { words.emplace_back(w); });
  }
  return words;
}

TEST(MappedLines, RandomTextsFromRandomOffsetsThroughRandomWindows) {
  std::mt19937 rng(1515);
  for (int round = 0; round < testing_support::rounds(300); ++round) {
    const std::string text = testing_support::random_word(rng, "abcdefgh\n\r", 9000);
    const auto window = std::uniform_int_distribution<std::size_t>(1, 5000)(rng);
    const std::size_t longest =
        round % 2 == 0 ? std::string::npos : std::uniform_int_distribution<std::size_t>(0, 12)(rng);
    const std::size_t at = std::min(text.size(), std::size_t{round % 7 == 0 ? 4099u : 3u});
    SCOPED_TRACE("round " + std::to_string(round) + " window " + std::to_string(window) +
                 " longest " + std::to_string(longest) + " from " + std::to_string(at));
    const int fd = file_of(text);
    ASSERT_EQ(::lseek(fd, static_cast<off_t>(at), SEEK_SET), static_cast<off_t>(at));
    {
      MappedLines reader(fd, "list", window, wordfind::longer_than(longest));
      const std::vector<std::string> words = mapped_words(reader);
      if (longest == std::string::npos) {
        ASSERT_EQ(words, model_words(text.substr(at)));
      } else {
        expect_lines_up_to(longest, words, text.substr(at));
      }
      EXPECT_EQ(reader.error(), 0);
      EXPECT_EQ(reader.bytes_read(), text.size() - at);
    }
    // The offset is left where the reading ended, as read would leave it.
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), static_cast<off_t>(text.size()));
    ::close(fd);
  }
}

// The rest of a page that a file loses in part reads as zeros, with no
// SIGBUS: the size is checked again once the last window is searched.
TEST(MappedLines, AFileThatShrinksInsideItsLastPageIsAnError) {
  const std::string text = testing_support::repeat('x', 5000) + "\nEND_LINE_0123456789\n";
  const int fd = file_of(text);
  ::lseek(fd, 0, SEEK_SET);
  {
    MappedLines reader(fd, "list", 1 << 20);
    std::string_view lines;
    ASSERT_TRUE(reader.next(lines));
    EXPECT_EQ(lines.size(), text.size());
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(text.size() - 10)), 0);
    EXPECT_FALSE(reader.next(lines));
    EXPECT_EQ(reader.error(), wordfind::kShrank);
    EXPECT_STREQ(wordfind::error_text(reader.error()), "the file shrank while it was read");
  }
  ::close(fd);
}

TEST(MappedLinesDeathTest, AFileThatShrinksWhileMappedEndsTheProcessWithAMessage) {
  const std::string text = testing_support::repeat('x', std::size_t{3} * 4096) + "\nlast\n";
  EXPECT_EXIT(
      {
        const int fd = file_of(text);
        ::lseek(fd, 0, SEEK_SET);
        MappedLines reader(fd, "shrinking.txt", 1 << 20);
        std::string_view lines;
        if (reader.next(lines) && ::ftruncate(fd, 0) == 0) {
          std::printf("%d\n", static_cast<volatile const char*>(lines.data())[lines.size() - 1]);
        }
        std::exit(0);
      },
      ::testing::ExitedWithCode(2),
      "^wordfind: shrinking.txt: the file shrank while it was read\n$");
}

// What a reader handed out: its runs' bytes, the newlines in them, the lines
// it said it skipped, and whether a NUL was in a run.
struct Runs {
  std::string bytes;
  std::size_t newlines = 0;
  std::size_t skipped = 0;
  bool nul = false;
};

template <class Reader>
Runs runs_of(Reader& reader) {
  Runs runs;
  std::string_view lines;
  while (reader.next(lines)) {
    runs.bytes += lines;
    runs.newlines += static_cast<std::size_t>(std::count(lines.begin(), lines.end(), '\n'));
    runs.nul = runs.nul || lines.find('\0') != std::string_view::npos;
    runs.skipped += reader.skipped_lines();
  }
  // And those skipped on the way to the end.
  runs.skipped += reader.skipped_lines();
  return runs;
}

// Both readers, from a stream and from a mapped file, count the lines they
// skip and see a NUL in them; a line cut goes out in runs that end where the
// policy says, and nothing of it is lost.
TEST(Readers, SkippedLinesAreCountedAndLookedAtAndCutLinesComeWhole) {
  std::mt19937 rng(77);
  for (int round = 0; round < testing_support::rounds(400); ++round) {
    const bool cut = round % 2 == 1;
    const std::string alphabet = round % 3 == 0 ? std::string("ab \n\0", 5) : "abc \n";
    const std::string text = testing_support::random_word(rng, alphabet, 3000);
    const auto block = std::uniform_int_distribution<std::size_t>(1, 64)(rng);
    const auto longest = std::uniform_int_distribution<std::size_t>(0, 12)(rng);
    SCOPED_TRACE("round " + std::to_string(round) + " block " + std::to_string(block) +
                 " longest " + std::to_string(longest));
    wordfind::LongLines policy = wordfind::longer_than(longest);
    if (cut) {
      policy = {};
      policy.cut = [](std::string_view begun) {
        const std::size_t space = begun.rfind(' ');
        return space == std::string_view::npos ? 0 : space + 1;
      };
    }
    const std::size_t newlines =
        static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    const bool nul = text.find('\0') != std::string::npos;
    const auto check = [&](const Runs& runs, bool skipped_nul) {
      if (cut) {
        EXPECT_EQ(runs.bytes, text);
        EXPECT_EQ(runs.skipped, 0u);
      } else {
        EXPECT_EQ(runs.newlines + runs.skipped, newlines);
      }
      EXPECT_EQ(runs.nul || skipped_nul, nul);
    };
    LineReader reader(reads_of(text, rng), block, policy);
    check(runs_of(reader), reader.skipped_nul());
    const int fd = file_of(text);
    ASSERT_EQ(::lseek(fd, 0, SEEK_SET), 0);
    {
      MappedLines mapped(fd, "list", block, policy);
      check(runs_of(mapped), mapped.skipped_nul());
    }
    ::close(fd);
  }
}

}  // namespace
