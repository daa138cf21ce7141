// SPDX-License-Identifier: MIT
#include "search.h"

#include <algorithm>
#include <utility>

#include "reader.h"

namespace wordfind {

Pool::Pool(unsigned threads) : most_(std::max(threads, 1u)) { threads_.reserve(most_); }

Pool::~Pool() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void Pool::start(std::size_t tasks, std::function<void(std::size_t)> task) {
  {
    const std::lock_guard lock(mutex_);
    while (threads_.size() < std::min<std::size_t>(tasks, most_)) {
      threads_.emplace_back([this] { work(); });
    }
    task_ = std::move(task);
    tasks_ = tasks;
    next_ = 0;
    busy_ = static_cast<unsigned>(threads_.size());
    ++job_;
  }
  wake_.notify_all();
}

void Pool::wait() {
  std::unique_lock lock(mutex_);
  done_.wait(lock, [this] { return busy_ == 0; });
}

void Pool::work() {
  std::unique_lock lock(mutex_);
  // A thread started for this job takes part in it.
  std::uint64_t seen = job_ - 1;
  for (;;) {
    wake_.wait(lock, [&] { return stopping_ || job_ != seen; });
    if (stopping_) return;
    seen = job_;
    while (next_ < tasks_) {
      const std::size_t task = next_++;
      lock.unlock();
      task_(task);
      lock.lock();
    }
    if (--busy_ == 0) done_.notify_all();
  }
}

namespace {

// Each slice of a block is at least this long, so that a small block is not
// cut into more pieces than are worth a thread.
constexpr std::size_t kMinSlice = 64 * 1024;

// With every word within the limit asked for, a slice is searched this many
// words at a time, each piece's words all fitting its result.
constexpr std::size_t kAllPiece = 1024;

constexpr bool ranks_before(std::size_t pa, int da, std::size_t pb, int db) {
  return da < db || (da == db && pa < pb);
}

}  // namespace

// A part of a block: its lines, their words, and what each key found there,
// by position within the slice.
struct Search::Slice {
  std::string_view lines;
  std::vector<std::string_view> words;
  std::vector<std::vector<wordmatch::Nearest>> hits;  // per key
  std::size_t base = 0;  // the position of the slice's first word in the list
};

Search::Search(std::vector<std::string> keys, SearchOptions options)
    : keys_(std::move(keys)),
      options_(options),
      found_(keys_.size()),
      slices_(std::max(options.jobs, 1u)),
      pool_(std::max(options.jobs, 1u)) {
  for (Slice& slice : slices_) slice.hits.resize(keys_.size());
}

Search::~Search() {
  if (running_) pool_.wait();
}

void Search::search_slice(Slice& slice) const {
  // Every word takes two bytes at least, its newline included: one
  // allocation holds them all, touched only as far as the words go.
  slice.words.clear();
  slice.words.reserve(slice.lines.size() / 2 + 1);
  for_each_word(slice.lines, [&](std::string_view word) { slice.words.push_back(word); });
  const std::size_t n = slice.words.size();
  for (std::size_t k = 0; k < keys_.size(); ++k) {
    std::vector<wordmatch::Nearest>& hits = slice.hits[k];
    if (options_.count > 0) {
      hits.resize(std::min(options_.count, n));
      hits.resize(wordmatch::nearest_words(keys_[k], options_.limit, slice.words.data(), n, 0,
                                           hits.data(), 0, hits.size()));
      continue;
    }
    hits.clear();
    wordmatch::Nearest piece[kAllPiece];
    for (std::size_t start = 0; start < n; start += kAllPiece) {
      const std::size_t size = std::min(kAllPiece, n - start);
      const std::size_t got = wordmatch::nearest_words(
          keys_[k], options_.limit, slice.words.data() + start, size, start, piece, 0, size);
      hits.insert(hits.end(), piece, piece + got);
    }
  }
}

// Merges what key k found in the slices of the block into its words so far:
// all of them when every word is asked for, else the first count by rank,
// keeping copies of the bytes of the words that are new.
void Search::merge_key(std::size_t k) {
  std::vector<Found>& found = found_[k];
  struct Candidate {
    std::size_t position;
    int distance;
    std::string_view word;
  };
  std::vector<Candidate> fresh;
  for (std::size_t s = 0; s < slices_used_; ++s) {
    const Slice& slice = slices_[s];
    for (const wordmatch::Nearest& h : slice.hits[k]) {
      fresh.push_back({slice.base + h.position, h.distance, slice.words[h.position]});
    }
  }
  if (fresh.empty()) return;
  const auto before = [](const auto& a, const auto& b) {
    return ranks_before(a.position, a.distance, b.position, b.distance);
  };
  if (options_.count == 0) {
    for (const Candidate& c : fresh) {
      found.push_back({c.position, static_cast<std::int16_t>(c.distance), std::string(c.word)});
    }
    return;
  }
  std::sort(fresh.begin(), fresh.end(), before);
  std::vector<Found> merged;
  merged.reserve(std::min(options_.count, found.size() + fresh.size()));
  std::size_t i = 0;
  std::size_t j = 0;
  while (merged.size() < options_.count && (i < found.size() || j < fresh.size())) {
    if (j == fresh.size() || (i < found.size() && before(found[i], fresh[j]))) {
      merged.push_back(std::move(found[i++]));
    } else {
      const Candidate& c = fresh[j++];
      merged.push_back({c.position, static_cast<std::int16_t>(c.distance), std::string(c.word)});
    }
  }
  found = std::move(merged);
}

// After a block's slices are searched: their words get their places in the
// list, and every key takes what it found in them.
void Search::merge_block() {
  for (std::size_t s = 0; s < slices_used_; ++s) {
    slices_[s].base = words_;
    words_ += slices_[s].words.size();
  }
  pool_.start(keys_.size(), [this](std::size_t k) { merge_key(k); });
  pool_.wait();
  slices_used_ = 0;
}

void Search::add(std::string_view lines) {
  if (running_) {
    pool_.wait();
    running_ = false;
    merge_block();
  }
  if (lines.empty()) return;
  // Slices of about equal size, each ending after a newline.
  const std::size_t wanted = std::clamp<std::size_t>(lines.size() / kMinSlice, 1, slices_.size());
  std::size_t start = 0;
  for (std::size_t s = 0; s < wanted && start < lines.size(); ++s) {
    std::size_t end = s + 1 == wanted ? lines.size() : lines.size() * (s + 1) / wanted;
    if (end < start) end = start;
    const std::size_t newline = lines.find('\n', end == 0 ? 0 : end - 1);
    end = newline == std::string_view::npos ? lines.size() : newline + 1;
    slices_[s].lines = lines.substr(start, end - start);
    start = end;
    slices_used_ = s + 1;
  }
  pool_.start(slices_used_, [this](std::size_t s) { search_slice(slices_[s]); });
  running_ = true;
}

std::vector<std::vector<Found>> Search::finish() {
  add({});
  if (options_.count == 0) {
    for (std::vector<Found>& found : found_) {
      std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        return ranks_before(a.position, a.distance, b.position, b.distance);
      });
    }
  }
  return std::move(found_);
}

}  // namespace wordfind
