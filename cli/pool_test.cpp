// SPDX-License-Identifier: MIT
// The thread pool: every task once, whatever fails, and a count that stays
// right when threads cannot start or a task throws; the waiting thread's
// calls now and then.
#include "pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

using cli::Pool;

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

TEST(Pool, EveryTaskRunsOnce) {
  Pool pool(4);
  for (const std::size_t tasks : {1u, 3u, 4u, 100u, 0u, 7u}) {
    SCOPED_TRACE(std::to_string(tasks) + " tasks");
    EXPECT_EQ(run_job(pool, tasks), std::vector<int>(tasks, 1));
  }
}

TEST(Pool, AThreadThatCannotStartFailsTheJobAndLeavesThePoolSound) {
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

TEST(Pool, ATaskThatThrowsIsHandedBackAndTheRestDropped) {
  Pool pool(3);
  const std::vector<int> runs = run_job(pool, 200, 5);
  EXPECT_EQ(runs[5], 1);
  for (const int r : runs) EXPECT_LE(r, 1);
  // The next job runs whole.
  EXPECT_EQ(run_job(pool, 200), std::vector<int>(200, 1));
}

TEST(Pool, TheWaitingThreadIsCalledNowAndThenUntilTheJobEnds) {
  Pool pool(2);
  std::atomic<bool> stop = false;
  int calls = 0;
  // The tasks run until the waiting thread tells them to stop.
  pool.start(2, [&](std::size_t) {
    while (!stop) std::this_thread::yield();
  });
  const std::exception_ptr error = pool.wait([&] {
    if (++calls == 3) stop = true;
  });
  EXPECT_EQ(error, nullptr);
  EXPECT_EQ(calls, 3);
  // With no job running, wait returns without a call.
  EXPECT_EQ(pool.wait([&] { ++calls; }), nullptr);
  EXPECT_EQ(calls, 3);
}

}  // namespace
