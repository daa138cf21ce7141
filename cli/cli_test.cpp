// SPDX-License-Identifier: MIT
#include "cli.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

std::string contents(std::FILE* file) {
  std::string text;
  std::rewind(file);
  for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) {
    text += static_cast<char>(c);
  }
  return text;
}

TEST(FinishOutput, PassesTheStatusThroughWhenTheWritesGetThrough) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  ASSERT_NE(out, nullptr);
  ASSERT_NE(err, nullptr);
  std::fputs("report\n", out);
  EXPECT_EQ(cli::finish_output(out, err, "prog", 1), 1);
  EXPECT_EQ(contents(out), "report\n");
  EXPECT_EQ(contents(err), "");
  std::fclose(out);
  std::fclose(err);
}

TEST(FinishOutput, ReportsAFullDevice) {
  std::FILE* out = std::fopen("/dev/full", "w");
  std::FILE* err = std::tmpfile();
  ASSERT_NE(out, nullptr);
  ASSERT_NE(err, nullptr);
  std::fputs("report\n", out);
  EXPECT_EQ(cli::finish_output(out, err, "prog", cli::exit_ok), cli::exit_write_error);
  EXPECT_EQ(contents(err), "prog: write error: No space left on device\n");
  std::fclose(out);
  std::fclose(err);
}

}  // namespace
