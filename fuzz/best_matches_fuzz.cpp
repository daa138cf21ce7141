// SPDX-License-Identifier: MIT
// Input: a byte for max (modulo 7), then the key and the list's entries, each
// ended by a newline; an entry is cut at a NUL byte. An empty entry ends the
// list early, as the terminator does.
#include <wordmatch/match.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "ranking_model.h"

namespace {

// max is at most 6, so at least two slots always lie past the results and show a write beyond
// them.
constexpr int kSlots = 8;
constexpr std::size_t kMaxEntries = 64;
const char* const kUnwritten = "unwritten";
constexpr std::int16_t kUnwrittenDistance = -7;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const int max = data[0] % 7;
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  std::vector<std::string> pieces;
  // The key is a piece too, so up to 65 pieces are taken: the key and kMaxEntries entries.
  while (!rest.empty() && pieces.size() <= kMaxEntries) {
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    const std::string_view piece = rest.substr(0, end);
    pieces.emplace_back(piece.substr(0, std::min(piece.find('\0'), piece.size())));
    // Steps over the newline as well, but not past the end: "ab\ncd" drops 3 bytes, then the last
    // piece drops 2, not 3.
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  // Input with no bytes after the first still gets a key, the empty one, so front() and begin() +
  // 1 are valid.
  if (pieces.empty()) pieces.emplace_back();
  const std::string key = pieces.front();
  const std::vector<std::string> entries(pieces.begin() + 1, pieces.end());

  std::vector<const char*> list;
  list.reserve(entries.size() + 1);
  // The pointers lead into entries, which is const and outlives the search, so they can be
  // compared by address later.
  for (const std::string& e : entries) list.push_back(e.c_str());
  list.push_back("");

  const char* words[kSlots];
  std::int16_t distances[kSlots];
  std::fill(std::begin(words), std::end(words), kUnwritten);
  std::fill(std::begin(distances), std::end(distances), kUnwrittenDistance);
  // No valid threshold is negative, so the check below also shows that the call wrote one.
  std::int16_t threshold = -1;
  const int count = wordmatch::best_matches(key.c_str(), list.data(), words, distances,
                                            static_cast<std::int16_t>(max), threshold);

  // Only the first 40 bytes of the key count: 6 bytes give (6 + 2) / 4 + 1 = 3, and 40 or more
  // give 11.
  const int n = static_cast<int>(std::min<std::size_t>(key.size(), 40));
  FUZZ_CHECK(threshold == (n + 2) / 4 + 1);
  FUZZ_CHECK(count >= 0 && count <= max);
  // A max of 0 or 1 must yield no results at all, whatever the list holds.
  FUZZ_CHECK(max >= 2 || count == 0);

  // Every result is a list pointer from before the first empty entry, with
  // its own distance, and the results stand in ranking order.
  const auto live = static_cast<std::size_t>(
      std::find_if(list.begin(), list.end(), [](const char* e) { return e[0] == '\0'; }) -
      list.begin());
  int previous_index = -1;
  int previous_distance = -1;
  for (int k = 0; k < count; ++k) {
    // This compares addresses, not text, so a copy of an entry would not pass, and equal words at
    // two positions are told apart.
    const auto at =
        std::find(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(live), words[k]);
    FUZZ_CHECK(at != list.begin() + static_cast<std::ptrdiff_t>(live));
    const int index = static_cast<int>(at - list.begin());
    const std::string_view entry = list[static_cast<std::size_t>(index)];
    FUZZ_CHECK(distances[k] == testing_support::full_matrix_distance(
                                   std::string_view(key).substr(0, 40), entry.substr(0, 40)));
    // Distances may not fall, and among equal ones the index must rise, which also rules out the
    // same entry twice.
    FUZZ_CHECK(distances[k] > previous_distance ||
               (distances[k] == previous_distance && index > previous_index));
    previous_index = index;
    previous_distance = distances[k];
  }
  // Slots from count on must keep their marks, those between count and max included.
  for (int k = count; k < kSlots; ++k) {
    FUZZ_CHECK(words[k] == kUnwritten);
    FUZZ_CHECK(distances[k] == kUnwrittenDistance);
  }

  // The checks so far would let a missed match through; the model's own search settles the count
  // and which entries belong.
  const std::vector<testing_support::Hit> model = testing_support::model_search(key, entries, max);
  FUZZ_CHECK(static_cast<int>(model.size()) == count);
  for (std::size_t k = 0; k < model.size(); ++k) {
    FUZZ_CHECK(words[k] == list[static_cast<std::size_t>(model[k].index)]);
    FUZZ_CHECK(distances[k] == model[k].distance);
  }
  return 0;
}
