// SPDX-License-Identifier: MIT
#include "cli.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "run_process.h"

namespace {

TEST(FinishOutput, PassesTheStatusThroughWhenTheWritesGetThrough) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  ASSERT_NE(out, nullptr);
  ASSERT_NE(err, nullptr);
  std::fputs("report\n", out);
  // The status passed is 1 and not exit_ok, so a function that returned 0 for every good flush
  // would fail here.
  EXPECT_EQ(cli::finish_output(out, err, "prog", 1), 1);
  EXPECT_EQ(testing_support::slurp(out), "report\n");
  EXPECT_EQ(testing_support::slurp(err), "");
  std::fclose(out);
  std::fclose(err);
}

TEST(FinishOutput, ReportsAFullDevice) {
  // This device opens normally but fails each write with ENOSPC. The short line sits in the
  // stream's buffer, so the failure first shows in the flush inside finish_output, where errno is
  // still at hand.
  std::FILE* out = std::fopen("/dev/full", "w");
  std::FILE* err = std::tmpfile();
  ASSERT_NE(out, nullptr);
  ASSERT_NE(err, nullptr);
  std::fputs("report\n", out);
  EXPECT_EQ(cli::finish_output(out, err, "prog", cli::exit_ok), cli::exit_write_error);
  EXPECT_EQ(testing_support::slurp(err), "prog: write error: No space left on device\n");
  std::fclose(out);
  std::fclose(err);
}

}  // namespace
