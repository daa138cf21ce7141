// SPDX-License-Identifier: MIT
// The process runner the program tests rely on: what reaches the child.
#include "run_process.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "rounds.h"

namespace {

using testing_support::ProcessIo;
using testing_support::run_process;

TEST(RunProcess, PassesTheEnvironmentThrough) {
  ASSERT_EQ(setenv("WORDMATCH_RUN_PROCESS_PROBE", "reached", 1), 0);
  const auto r = run_process("/usr/bin/printenv", {"WORDMATCH_RUN_PROCESS_PROBE"});
  EXPECT_EQ(r.out, "reached\n");
  EXPECT_EQ(r.status, 0);
}

TEST(RunProcess, FeedsStandardInputAndTellsTheStatus) {
  ProcessIo io;
  io.input = std::string("line one\n\0two", 13);
  const auto r = run_process("/bin/cat", {}, io);
  EXPECT_EQ(r.out, io.input);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(run_process("/bin/sh", {"-c", "echo oops >&2; exit 3"}).err, "oops\n");
  EXPECT_EQ(run_process("/bin/sh", {"-c", "exit 3"}).status, 3);
  EXPECT_EQ(run_process("/bin/sh", {"-c", "kill -9 $$"}).status, -1);
}

TEST(RunProcess, CanStartTheChildWithStandardOutputClosed) {
  ProcessIo io;
  io.close_stdout = true;
  const auto r = run_process("/bin/sh", {"-c", "echo x || echo closed >&2"}, io);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("closed"), std::string::npos) << r.err;
}

// The rounds a random test draws: in full unless a percentage asks for
// fewer, never none, and a value that is no percentage keeps them full.
TEST(TestRounds, ScaleByThePercentageOfTheEnvironment) {
  const struct {
    const char* percent;
    int full, expected;
  } cases[] = {{nullptr, 400, 400}, {"", 400, 400},    {"25", 400, 100}, {"1", 50, 1},
               {"10", 5, 1},        {"100", 400, 400}, {"0", 400, 400},  {"250", 400, 400},
               {"-5", 400, 400},    {"25x", 400, 400}};
  for (const auto& c : cases) {
    if (c.percent == nullptr) {
      ASSERT_EQ(unsetenv("WORDMATCH_TEST_ROUNDS"), 0);
    } else {
      ASSERT_EQ(setenv("WORDMATCH_TEST_ROUNDS", c.percent, 1), 0);
    }
    EXPECT_EQ(testing_support::rounds(c.full), c.expected)
        << " for " << (c.percent ? c.percent : "unset") << " of " << c.full;
  }
  ASSERT_EQ(unsetenv("WORDMATCH_TEST_ROUNDS"), 0);
}

}  // namespace
