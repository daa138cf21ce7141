// SPDX-License-Identifier: MIT
// word_list.h: a word list read whole from a file, one word a line, for the
// benchmarks that search it or pair its words.
#ifndef BENCH_WORD_LIST_H_
#define BENCH_WORD_LIST_H_

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

struct List {
  std::string text;
  std::vector<std::string_view> views;  // the lines of text, empty ones left out
};

// Reads the file at path into list; false when it cannot be read or holds
// no word.
inline bool load(const char* path, List& list) {
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return false;
  char buffer[1 << 16];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) list.text.append(buffer, n);
  std::fclose(file);
  std::size_t start = 0;
  for (std::size_t i = 0; i < list.text.size(); ++i) {
    if (list.text[i] != '\n') continue;
    if (i > start) list.views.emplace_back(list.text.data() + start, i - start);
    start = i + 1;
  }
  return !list.views.empty();
}

}  // namespace bench

#endif  // BENCH_WORD_LIST_H_
