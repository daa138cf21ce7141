// SPDX-License-Identifier: MIT
// The thread pool: every task once, whatever fails, and a count that stays
// right when threads cannot start or a task throws. The longest line a
// search's keys can take.
#include "search.h"

#include <gtest/gtest.h>
#include <wordmatch/match.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace {

using wordfind::Pool;

// Runs a job of tasks on pool and returns how often each task ran.
std::vector<int> run_job(Pool& pool, std::size_t tasks, std::size_t throw_at = SIZE_MAX) {
  std::vector<std::atomic<int>> runs(tasks);
  pool.start(tasks, [&](std::size_t t) {
    ++runs[t];
    if (t == throw_at) throw std::runtime_error("task " + std::to_string(t));
  });
  const std::exception_ptr error = pool.wait();
  EXPECT_EQ(error != nullptr, throw_at < tasks);
  if (error) {
    try {
      std::rethrow_exception(error);
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "task " + std::to_string(throw_at));
    }
  }
  return {runs.begin(), runs.end()};
}

TEST(WordfindPool, EveryTaskRunsOnce) {
  Pool pool(4);
  for (const std::size_t tasks : {1u, 3u, 4u, 100u, 0u, 7u}) {
    SCOPED_TRACE(std::to_string(tasks) + " tasks");
    EXPECT_EQ(run_job(pool, tasks), std::vector<int>(tasks, 1));
  }
}

TEST(WordfindPool, AThreadThatCannotStartFailsTheJobAndLeavesThePoolSound) {
  // The third thread fails to start, once.
  int starts = 0;
  Pool pool(6, [&starts](std::function<void()> body) {
    if (++starts == 3) throw std::system_error(EAGAIN, std::generic_category());
    return std::thread(std::move(body));
  });
  std::atomic<int> ran = 0;
  try {
    pool.start(6, [&](std::size_t) { ++ran; });
    FAIL() << "the job started";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code().value(), EAGAIN);
    EXPECT_NE(std::string(e.what()).find("cannot start a thread"), std::string::npos) << e.what();
  }
  EXPECT_EQ(ran, 0);
  // The two threads started wait for the next job, and count in it once.
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(run_job(pool, 50), std::vector<int>(50, 1));
  }
  EXPECT_EQ(starts, 7);
}

TEST(WordfindPool, ATaskThatThrowsIsHandedBackAndTheRestDropped) {
  Pool pool(3);
  const std::vector<int> runs = run_job(pool, 200, 5);
  EXPECT_EQ(runs[5], 1);
  for (const int r : runs) EXPECT_LE(r, 1);
  // The next job runs whole.
  EXPECT_EQ(run_job(pool, 200), std::vector<int>(200, 1));
}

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
