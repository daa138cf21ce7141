// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "name_list.h"
#include "report.h"
#include "run_process.h"

namespace {

using namescan::NAME_COUNT;
using namescan::name_list;

// Checks the report at two levels: write_report called directly on small tables, and the built
// program run as a process on its own table. The direct tests go through report_of, which captures
// the text in a temporary file, and compare it with kHeader plus hand-written rows. Between them
// stands a check of name_list itself, whose shape and order the golden report depends on. A change
// to the table or the row format therefore needs report.golden changed with it.
const std::string kHeader =
    "Returns 'Levenstein Distance' of a list of names.\n"
    "Format is INDEX, Name compared, Threshold returned, and a list of\n"
    "up to 4 matched names and L Distances.\n";

// The checks are EXPECT because gtest's ASSERT macros need a function that returns void.
std::string report_of(const char* const* list) {
  std::FILE* out = std::tmpfile();
  EXPECT_NE(out, nullptr);
  EXPECT_EQ(namescan::write_report(list, out), 0);
  std::string text = testing_support::slurp(out);
  std::fclose(out);
  return text;
}

TEST(Report, ExampleTable) {
  const char* const table[] = {"CAT",   "COT",   "CUT",   "PLATE",  "SLATE",
                               "SPOOL", "SPOON", "SPOON", "TEAPOT", ""};
  // Each SPOON finds its twin at distance 0, ahead of SPOOL at 1. TEAPOT finds nothing, so its row
  // ends in the space after the dash.
  EXPECT_EQ(report_of(table), kHeader +
                                  "#000        CAT(02) -         COT(01),        CUT(01)\n"
                                  "#001        COT(02) -         CAT(01),        CUT(01)\n"
                                  "#002        CUT(02) -         CAT(01),        COT(01)\n"
                                  "#003      PLATE(02) -       SLATE(01)\n"
                                  "#004      SLATE(02) -       PLATE(01)\n"
                                  "#005      SPOOL(02) -       SPOON(01),      SPOON(01)\n"
                                  "#006      SPOON(02) -       SPOON(00),      SPOOL(01)\n"
                                  "#007      SPOON(02) -       SPOON(00),      SPOOL(01)\n"
                                  "#008     TEAPOT(03) - \n");
}

TEST(Report, EmptyTableGivesTheHeaderOnly) {
  // The first empty string ends the list, so CAT after it is never reached.
  const char* const table[] = {"", "CAT", ""};
  EXPECT_EQ(report_of(table), kHeader);
}

TEST(Report, LongNamesPrintCutToTenBytes) {
  // Equal in 10 bytes, distinct in 11: both print alike, at distance 1.
  const char* const table[] = {"ABCDEFGHIJK", "ABCDEFGHIJL", "XYZ", ""};
  EXPECT_EQ(report_of(table), kHeader +
                                  "#000 ABCDEFGHIJ(04) -  ABCDEFGHIJ(01)\n"
                                  "#001 ABCDEFGHIJ(04) -  ABCDEFGHIJ(01)\n"
                                  "#002        XYZ(02) - \n");
}

TEST(Report, ThreeMatchesAtMostAndCommasBetween) {
  // AAAA comes last, so its own entry displaces into the fourth slot.
  const char* const table[] = {"AAAB", "AABA", "ABAA", "AAAA", "BAAA", ""};
  const std::string text = report_of(table);
  // Four words are at distance 1 from AAAA, but the word itself takes one of the four slots, so
  // BAAA, the last in the list, is left out.
  EXPECT_NE(text.find("\n#003       AAAA(02) -        AAAB(01),       AABA(01),"
                      "       ABAA(01)\n"),
            std::string::npos)
      << text;
}

// ---------------------------------------------------------------- name_list

std::string upper(std::string s) {
  // The cast matters because std::toupper is undefined for a negative char.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

bool all_capitals(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

TEST(NameList, HasTheShapeTheReportAssumes) {
  std::vector<std::string> names;
  for (int i = 0; i < NAME_COUNT; ++i) {
    // ASSERT stops the test here, as the checks below index names up to 48.
    ASSERT_NE(name_list[i][0], '\0') << "the list ends early, at index " << i;
    names.emplace_back(name_list[i]);
  }
  EXPECT_STREQ(name_list[NAME_COUNT], "") << "the terminator is missing";

  std::map<std::size_t, int> by_length;
  int capitals = 0;
  std::vector<std::string> lower_second;
  std::vector<std::string> apostrophe_second;
  for (const std::string& n : names) {
    ++by_length[n.size()];
    // Three kinds are allowed: BAKER, McCABE and O'BRIEN. For the last two the second character is
    // cut out and the rest tested, so McCABE is checked as MCABE. A one-letter name has a null at
    // n[1], which ends each condition before substr(2) could throw.
    if (all_capitals(n)) {
      ++capitals;
    } else if (std::islower(static_cast<unsigned char>(n[1])) &&
               all_capitals(n.substr(0, 1) + n.substr(2))) {
      lower_second.push_back(n);
    } else if (n[1] == '\'' && all_capitals(n.substr(0, 1) + n.substr(2))) {
      apostrophe_second.push_back(n);
    } else {
      ADD_FAILURE() << n << " has a character of no allowed kind";
    }
  }
  // The counts add up to 85, as do the 79, 5 and 1 of the three kinds.
  const std::map<std::size_t, int> lengths = {{3, 1},  {4, 6},  {5, 19}, {6, 26},
                                              {7, 13}, {8, 11}, {9, 4},  {10, 5}};
  EXPECT_EQ(by_length, lengths) << "the mix of lengths";
  EXPECT_EQ(capitals, 79) << "names of capitals only";

  ASSERT_EQ(lower_second.size(), 5u) << "names with a lower-case second letter";
  for (const std::string& n : lower_second) {
    EXPECT_EQ(n[1], lower_second[0][1]) << n << ": the second letters differ";
  }
  ASSERT_EQ(apostrophe_second.size(), 1u) << "names with an apostrophe second";
  for (const std::string& n : names) {
    if (n != apostrophe_second[0]) {
      EXPECT_NE(n[0], apostrophe_second[0][0]) << n << " shares the apostrophe name's initial";
    }
  }

  for (std::size_t i = 1; i < names.size(); ++i) {
    // Equal neighbours pass, which the duplicate needs.
    EXPECT_LE(upper(names[i - 1]), upper(names[i])) << "not in case-blind order at index " << i;
  }
  // In bytes a lower-case c sorts after every capital, so McNEIL before MERRIT is out of order.
  EXPECT_FALSE(std::is_sorted(names.begin(), names.end()))
      << "case-blind order should differ from byte order";

  EXPECT_EQ(names[47], names[48]) << "the duplicate belongs at 47 and 48";
  EXPECT_EQ(names[47].size(), 6u) << "the duplicate has 6 letters";
  // 84 distinct names out of 85, with 47 and 48 equal, leave no room for a second duplicate.
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 84u)
      << "exactly one name occurs twice";
}

// ---------------------------------------------------------------- the program

// The built-in table is fixed, so its whole report is too: report.golden
// holds it, byte for byte.
TEST(NamescanProcess, PrintsTheReportOnItsTable) {
  std::FILE* golden = std::fopen(NAMESCAN_GOLDEN, "rb");
  ASSERT_NE(golden, nullptr) << NAMESCAN_GOLDEN;
  const std::string expected = testing_support::slurp(golden);
  std::fclose(golden);
  // Three header lines and one row a name make 88 newlines, so a stale or cut golden file fails
  // here first.
  ASSERT_EQ(std::count(expected.begin(), expected.end(), '\n'), 3 + NAME_COUNT);

  const auto r = testing_support::run_program(NAMESCAN_PATH, {});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, expected);
}

TEST(NamescanProcess, IgnoresItsArguments) {
  const auto plain = testing_support::run_program(NAMESCAN_PATH, {});
  const auto with_args = testing_support::run_program(NAMESCAN_PATH, {"-h", "%s", "x"});
  EXPECT_EQ(with_args.out, plain.out);
  EXPECT_EQ(with_args.err, "");
  EXPECT_EQ(with_args.status, 0);
}

TEST(NamescanProcess, FailedWriteEndsWithStatus2) {
  // On Linux every write to /dev/full fails with ENOSPC. write_report returns cli::exit_ok even
  // then, so status 2 comes from cli::finish_output.
  const auto r =
      testing_support::run_program(NAMESCAN_PATH, {}, testing_support::output_to("/dev/full"));
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "namescan: write error: No space left on device\n");
}

}  // namespace
