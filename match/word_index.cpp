// SPDX-License-Identifier: MIT
// The index of a list: for now its searches scan the list, with the same
// answers the index will give.
#include <wordmatch/match.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace wordmatch {

struct WordIndex::Tables {
  const std::string_view* words = nullptr;
  std::size_t count = 0;
  std::size_t first = 0;
  Reading reading;
  std::int16_t bound = LENGTHS_ONLY;
};

namespace {

constexpr std::size_t kPart = 1 << 16;

bool stop_asked(const Interrupt& interrupt) {
  return interrupt.poll != nullptr && interrupt.poll(interrupt.context);
}

}  // namespace

WordIndex::WordIndex() : tables_(new Tables) {}

WordIndex::WordIndex(const std::string_view* words, std::size_t count, std::size_t first,
                     Reading reading, std::int16_t bound, const Interrupt& interrupt)
    : tables_(new Tables{words, count, first, reading, bound}) {
  if (stop_asked(interrupt)) *tables_ = Tables{};
}

WordIndex::WordIndex(WordIndex&& other) noexcept : tables_(std::exchange(other.tables_, nullptr)) {}

WordIndex& WordIndex::operator=(WordIndex&& other) noexcept {
  std::swap(tables_, other.tables_);
  return *this;
}

WordIndex::~WordIndex() { delete tables_; }

const std::string_view* WordIndex::words() const { return tables_->words; }
std::size_t WordIndex::size() const { return tables_->count; }
std::size_t WordIndex::first() const { return tables_->first; }
Reading WordIndex::reading() const { return tables_->reading; }
std::int16_t WordIndex::bound() const { return tables_->bound; }
std::size_t WordIndex::memory() const { return sizeof(Tables); }

std::size_t nearest_words(const WordIndex& index, std::string_view key, std::int16_t limit,
                          Reading reading, Nearest* result, std::size_t k,
                          const Interrupt& interrupt) {
  std::size_t held = 0;
  for (std::size_t start = 0; start < index.size(); start += kPart) {
    if (stop_asked(interrupt)) break;
    held = nearest_words(key, limit, index.words() + start, std::min(kPart, index.size() - start),
                         index.first() + start, result, held, k, reading);
  }
  return held;
}

std::int16_t nearest_each(const WordIndex& index, std::string_view key, std::int16_t limit,
                          Reading reading, NearestSink sink, void* context,
                          const Interrupt& interrupt) {
  std::int16_t l = search_limit(key, limit, reading);
  for (std::size_t start = 0; start < index.size() && l >= 0; start += kPart) {
    if (stop_asked(interrupt)) break;
    l = nearest_each(key, l, index.words() + start, std::min(kPart, index.size() - start),
                     index.first() + start, reading, sink, context);
  }
  return l;
}

bool pairs_within(const WordIndex& index, std::size_t from, std::size_t to, std::int16_t limit,
                  Reading reading, PairSink sink, void* context, const Interrupt& interrupt) {
  constexpr std::size_t kBlock = 1024;
  std::vector<Pair> block;
  const auto gather = [&](const Pair* pairs, std::size_t n) {
    block.insert(block.end(), pairs, pairs + n);
  };
  const std::string_view* words = index.words();
  for (std::size_t b = from; b < to; b += kBlock) {
    const std::size_t size = std::min(kBlock, to - b);
    block.clear();
    if (!pairs_within(words + b, size, index.first() + b, limit, reading, gather, interrupt) ||
        !pairs_between(words + b, size, index.first() + b, words + b + size,
                       index.size() - b - size, index.first() + b + size, limit, reading, gather,
                       interrupt)) {
      return false;
    }
    std::sort(block.begin(), block.end(), [](const Pair& x, const Pair& y) {
      if (x.first != y.first) return x.first < y.first;
      if (x.distance != y.distance) return x.distance < y.distance;
      return x.second < y.second;
    });
    if (!block.empty()) sink(context, block.data(), block.size());
  }
  return true;
}

bool pairs_between(const std::string_view* a, std::size_t a_count, std::size_t a_first,
                   const WordIndex& index, std::int16_t limit, Reading reading, PairSink sink,
                   void* context, const Interrupt& interrupt) {
  return pairs_between(a, a_count, a_first, index.words(), index.size(), index.first(), limit,
                       reading, sink, context, interrupt);
}

}  // namespace wordmatch
