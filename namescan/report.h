// SPDX-License-Identifier: MIT
// report.h: the name-list report.
#ifndef NAMESCAN_REPORT_H_
#define NAMESCAN_REPORT_H_

#include <cstdint>
#include <cstdio>

namespace namescan {

// Capacity of the result arrays handed to the search; the header shows it.
inline constexpr std::int16_t MATCH_SLOTS = 4;

// Writes the report on list (words ended by an empty string) to out: three
// header lines, then per word "#INDEX NAME(THRESHOLD) -" followed by the
// matches that wordmatch::best_matches finds in list, less the first (the word
// itself), as " NAME(DISTANCE)" separated by commas. Names print cut to 10
// bytes. Returns cli::exit_ok. Does not flush out.
int write_report(const char* const* list, std::FILE* out);

}  // namespace namescan

#endif  // NAMESCAN_REPORT_H_
