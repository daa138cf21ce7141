// SPDX-License-Identifier: MIT
// Input: a byte for k (modulo 9), the reading (its quotient by 9, modulo 4:
// characters when bit 1 is set, case folded when bit 0 is), the length words
// are cut to (its quotient by 36, modulo 4: 40, whole, whole, or 1 to 64 by
// the third byte) and, from 144 on, the optimal string alignment distance in
// place of Levenshtein's; a byte for the limit (modulo 82; 81 stands for the
// key's threshold), a byte for where to cut the list in two, then the key
// and the words, each ended by a newline. Every other byte, NUL included, is
// a byte of a word.
#include <wordmatch/match.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "ranking_model.h"
#include "test_words.h"
#include "text_model.h"

namespace {

// Past two chunks of 1,024 words.
constexpr std::size_t kMaxWords = 2100;
constexpr wordmatch::Nearest kUnwritten = {12345, -3};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::size_t k = data[0] % 9;
  const std::size_t cuts[] = {40, wordmatch::WHOLE_WORDS, wordmatch::WHOLE_WORDS,
                              std::size_t{1} + data[2] % 64};
  const wordmatch::Reading reading = {(data[0] / 9 % 4 & 2) != 0, (data[0] / 9 % 4 & 1) != 0,
                                      cuts[data[0] / 36 % 4], data[0] >= 144};
  const int limit = data[1] % 82 == 81 ? -1 : data[1] % 82;
  std::string_view rest(reinterpret_cast<const char*>(data + 3), size - 3);
  std::vector<std::string> pieces;
  while (!rest.empty() && pieces.size() <= kMaxWords) {
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    pieces.emplace_back(rest.substr(0, end));
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  if (pieces.empty()) pieces.emplace_back();
  const std::string key = pieces.front();
  const std::vector<std::string> words(pieces.begin() + 1, pieces.end());
  // Each word in a buffer of its own size, so that a read past it is seen.
  const testing_support::ExactList list(words);
  const std::vector<std::string_view>& views = list.views;
  const auto limit16 = static_cast<std::int16_t>(limit);

  std::vector<wordmatch::Nearest> whole(k + 1, kUnwritten);
  const std::size_t count = wordmatch::nearest_words(key, limit16, views.data(), views.size(), 0,
                                                     whole.data(), 0, k, reading);
  static const std::map<char32_t, char32_t> folding = testing_support::load_case_folding();
  const std::vector<testing_support::Hit> model = testing_support::model_nearest_units(
      key, words, limit, k, reading.characters, reading.fold_case, folding, reading.max_length,
      reading.transpositions);
  FUZZ_CHECK(count == model.size());
  for (std::size_t i = 0; i < count; ++i) {
    FUZZ_CHECK(whole[i].position == static_cast<std::size_t>(model[i].index));
    FUZZ_CHECK(whole[i].distance == model[i].distance);
  }
  FUZZ_CHECK(whole[k].position == kUnwritten.position && whole[k].distance == kUnwritten.distance);

  // The list in two pieces, fed one after the other, gives the same.
  const std::size_t cut = views.empty() ? 0 : data[2] % (views.size() + 1);
  std::vector<wordmatch::Nearest> fed(k + 1, kUnwritten);
  std::size_t fed_count =
      wordmatch::nearest_words(key, limit16, views.data(), cut, 0, fed.data(), 0, k, reading);
  fed_count = wordmatch::nearest_words(key, limit16, views.data() + cut, views.size() - cut, cut,
                                       fed.data(), fed_count, k, reading);
  FUZZ_CHECK(fed_count == count);
  for (std::size_t i = 0; i < count; ++i) {
    FUZZ_CHECK(fed[i].position == whole[i].position && fed[i].distance == whole[i].distance);
  }
  return 0;
}
