// SPDX-License-Identifier: MIT
// list_cost: the list searches over a word list (one word a line), side by
// side with the search they replace, which makes one distance call per entry.
//
//   list_cost FILE SEARCH KEY CALLS
//       CALLS searches for KEY, all inside run_searches(), so that callgrind
//       --toggle-collect='*run_searches*' counts the searches alone.
//   list_cost FILE --typos KEYS ROUNDS
//       KEYS keys, each a word of the list with one random edit, searched by
//       every SEARCH but nearest_words_transpositions in turn, ROUNDS times;
//       prints the median seconds of each.
//   list_cost FILE --long-typos KEYS ROUNDS
//       The same with words of more than 40 bytes, by nearest_words and
//       nearest_words_whole alone.
//
// SEARCH: nearest_words (words by pointer and length, the 10 nearest, on
// their first 40 bytes), nearest_words_whole (the same on whole words),
// nearest_words_transpositions (nearest_words with Reading::transpositions:
// the swap of two adjacent bytes is one edit), best_matches (NUL-terminated
// words, 10 slots) or one_call_per_entry (the list search as it was: each
// entry measured, length-tested and given to edit_distance on its own, the
// 10 nearest kept).
#include <wordmatch/match.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t kNearest = 10;

struct List {
  std::string text;                     // the file, each newline made a NUL
  std::vector<std::string_view> views;  // the words by pointer and length
  std::vector<const char*> pointers;    // the same words, ended by ""
};

bool load(const char* path, List& list) {
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return false;
  char buffer[1 << 16];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) list.text.append(buffer, n);
  std::fclose(file);
  std::size_t start = 0;
  for (std::size_t i = 0; i < list.text.size(); ++i) {
    if (list.text[i] != '\n') continue;
    list.text[i] = '\0';
    if (i > start) list.views.emplace_back(list.text.data() + start, i - start);
    start = i + 1;
  }
  for (const std::string_view w : list.views) list.pointers.push_back(w.data());
  list.pointers.push_back("");
  return !list.views.empty();
}

std::size_t search_nearest(const List& list, const std::string& key) {
  wordmatch::Nearest nearest[kNearest];
  return wordmatch::nearest_words(key, wordmatch::KEY_THRESHOLD, list.views.data(),
                                  list.views.size(), 0, nearest, 0, kNearest);
}

std::size_t search_whole(const List& list, const std::string& key) {
  wordmatch::Nearest nearest[kNearest];
  wordmatch::Reading whole;
  whole.max_length = wordmatch::WHOLE_WORDS;
  return wordmatch::nearest_words(key, wordmatch::KEY_THRESHOLD, list.views.data(),
                                  list.views.size(), 0, nearest, 0, kNearest, whole);
}

std::size_t search_transposing(const List& list, const std::string& key) {
  wordmatch::Nearest nearest[kNearest];
  wordmatch::Reading transposing;
  transposing.transpositions = true;
  return wordmatch::nearest_words(key, wordmatch::KEY_THRESHOLD, list.views.data(),
                                  list.views.size(), 0, nearest, 0, kNearest, transposing);
}

std::size_t search_best(const List& list, const std::string& key) {
  const char* words[kNearest];
  std::int16_t distances[kNearest];
  std::int16_t threshold = 0;
  return static_cast<std::size_t>(wordmatch::best_matches(key.c_str(), list.pointers.data(), words,
                                                          distances, kNearest, threshold));
}

std::size_t search_one_by_one(const List& list, const std::string& key) {
  const auto n = static_cast<std::int16_t>(strnlen(key.c_str(), wordmatch::MAX_WORD_LEN));
  const std::int16_t t = wordmatch::match_threshold(n);
  std::int16_t held[kNearest];
  std::size_t count = 0;
  for (const char* const* entry = list.pointers.data(); (*entry)[0] != '\0'; ++entry) {
    const auto m = static_cast<std::int16_t>(strnlen(*entry, wordmatch::MAX_WORD_LEN));
    if (std::abs(n - m) > t) continue;
    const std::int16_t d = wordmatch::edit_distance(key.c_str(), *entry, n, m);
    if (d > t || (count == kNearest && d >= held[kNearest - 1])) continue;
    std::size_t p = count < kNearest ? count++ : kNearest - 1;
    for (; p > 0 && held[p - 1] > d; --p) held[p] = held[p - 1];
    held[p] = d;
  }
  return count;
}

using Search = std::size_t (*)(const List&, const std::string&);

struct Named {
  const char* name;
  Search search;
};

constexpr Named kSearches[] = {
    {"nearest_words", search_nearest},
    {"nearest_words_whole", search_whole},
    {"nearest_words_transpositions", search_transposing},
    {"best_matches", search_best},
    {"one_call_per_entry", search_one_by_one},
};

[[gnu::noinline]] std::size_t run_searches(Search search, const List& list,
                                           const std::vector<std::string>& keys, long rounds) {
  std::size_t found = 0;
  for (long r = 0; r < rounds; ++r) {
    for (const std::string& key : keys) found += search(list, key);
  }
  return found;
}

// Words of the list of at least shortest bytes, each with one random
// substitution, insertion or deletion.
std::vector<std::string> typo_keys(const List& list, std::size_t count, std::size_t shortest = 3) {
  std::mt19937 rng(1000);
  std::uniform_int_distribution<std::size_t> pick(0, list.views.size() - 1);
  std::uniform_int_distribution<int> letter('a', 'z');
  std::vector<std::string> keys;
  keys.reserve(count);
  while (keys.size() < count) {
    std::string w(list.views[pick(rng)]);
    if (w.size() < shortest) continue;
    const std::size_t at = std::uniform_int_distribution<std::size_t>(0, w.size() - 1)(rng);
    switch (std::uniform_int_distribution<int>(0, 2)(rng)) {
      case 0:
        w[at] = static_cast<char>(letter(rng));
        break;
      case 1:
        w.insert(at, 1, static_cast<char>(letter(rng)));
        break;
      default:
        w.erase(at, 1);
        break;
    }
    keys.push_back(w);
  }
  return keys;
}

long parse_number(const char* text) {
  char* end = nullptr;
  const long n = std::strtol(text, &end, 10);
  return end != text && *end == '\0' && n > 0 ? n : -1;
}

}  // namespace

int main(int argc, char** argv) {
  List list;
  if (argc != 5 || !load(argv[1], list)) {
    std::fprintf(
        stderr,
        "usage: list_cost FILE SEARCH KEY CALLS | list_cost FILE --typos|--long-typos KEYS "
        "ROUNDS\n");
    return 2;
  }
  const long count = parse_number(argv[4]);
  if (count < 0) {
    std::fprintf(stderr, "list_cost: %s is not a positive number\n", argv[4]);
    return 2;
  }
  const bool long_keys = std::strcmp(argv[2], "--long-typos") == 0;
  if (std::strcmp(argv[2], "--typos") == 0 || long_keys) {
    const long keys = parse_number(argv[3]);
    if (keys < 0) {
      std::fprintf(stderr, "list_cost: %s is not a positive number\n", argv[3]);
      return 2;
    }
    const std::vector<std::string> typos =
        typo_keys(list, static_cast<std::size_t>(keys), long_keys ? 41 : 3);
    for (const Named& s : kSearches) {
      if (s.search == search_transposing) continue;
      if (long_keys && s.search != search_nearest && s.search != search_whole) continue;
      std::vector<double> seconds;
      std::size_t found = 0;
      for (long r = 0; r < count; ++r) {
        const auto start = std::chrono::steady_clock::now();
        found = run_searches(s.search, list, typos, 1);
        seconds.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
      }
      std::sort(seconds.begin(), seconds.end());
      std::printf("%s %.4f %zu\n", s.name, seconds[seconds.size() / 2], found);
    }
    return 0;
  }
  for (const Named& s : kSearches) {
    if (std::strcmp(argv[2], s.name) == 0) {
      std::printf("%zu words, %zu found\n", list.views.size(),
                  run_searches(s.search, list, {argv[3]}, count));
      return 0;
    }
  }
  std::fprintf(stderr, "list_cost: no search %s\n", argv[2]);
  return 2;
}
