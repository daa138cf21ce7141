// SPDX-License-Identifier: MIT
#include "report.h"

#include <wordmatch/match.h>

#include "cli.h"

namespace namescan {

// Searches the whole list once for each word in it, so the work grows with the square of its
// length. Each search refills words, distances and threshold, and the row is printed before the
// next one starts. Failed writes go unreported here; main hands the stream to cli::finish_output.
int write_report(const char* const* list, std::FILE* out) {
  std::fputs("Returns 'Levenstein Distance' of a list of names.\n", out);
  std::fputs("Format is INDEX, Name compared, Threshold returned, and a list of\n", out);
  std::fprintf(out, "up to %d matched names and L Distances.\n", MATCH_SLOTS);

  const char* words[MATCH_SLOTS];
  std::int16_t distances[MATCH_SLOTS];
  std::int16_t threshold = 0;
  for (std::int16_t index = 0; list[index][0] != '\0'; ++index) {
    const char* name = list[index];
    const std::int16_t count =
        wordmatch::best_matches(name, list, words, distances, MATCH_SLOTS, threshold);
    std::fprintf(out, "#%03d %10.10s(%02d) - ", index, name, threshold);
    // Result 0 is the name itself, found at distance 0.
    for (std::int16_t j = 1; j < count; ++j) {
      // A count of 3 prints two matches with one comma.
      if (j > 1) {
        std::fputc(',', out);
      }
      std::fprintf(out, " %10.10s(%02d)", words[j], distances[j]);
    }
    std::fputc('\n', out);
  }
  return cli::exit_ok;
}

}  // namespace namescan
