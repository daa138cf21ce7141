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
constexpr std::size_t kMinSlice = std::size_t{64} << 10;

// A slice is split and searched this many words at a time, so that the words
// of a piece take the same memory whatever the block's size.
constexpr std::size_t kPiece = 4096;

// With every word within the limit asked for, a piece is searched this many
// words at a time, each part's words all fitting its result.
constexpr std::size_t kAllPart = 256;

constexpr bool ranks_before(std::size_t pa, int da, std::size_t pb, int db) {
  return da < db || (da == db && pa < pb);
}

}  // namespace

// A word a key found in a slice: its position in the slice, its distance,
// its bytes in the block.
struct Search::Hit {
  std::size_t position;
  int distance;
  std::string_view word;
};

// A part of a block: its lines, how many words they hold, and what each key
// found there.
struct Search::Slice {
  std::string_view lines;
  std::size_t words = 0;
  std::size_t base = 0;                // the position of the slice's first word in the list
  std::vector<std::vector<Hit>> hits;  // per key, in ranking order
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

// Searches keys first_key .. end_key - 1 over the slice, a piece at a time.
void Search::search_slice(Slice& slice, std::size_t first_key, std::size_t end_key) const {
  const bool all = options_.count == 0;
  std::vector<std::string_view> piece;
  piece.reserve(kPiece);
  std::vector<wordmatch::Nearest> nearest(all ? kAllPart : std::min(options_.count, kPiece));
  std::vector<Hit> merged;
  std::size_t done = 0;  // words of the slice before the piece
  for (std::size_t k = first_key; k < end_key; ++k) slice.hits[k].clear();

  const auto search_piece = [&] {
    for (std::size_t k = first_key; k < end_key; ++k) {
      std::vector<Hit>& hits = slice.hits[k];
      if (all) {
        for (std::size_t start = 0; start < piece.size(); start += kAllPart) {
          const std::size_t size = std::min(kAllPart, piece.size() - start);
          const std::size_t got = wordmatch::nearest_words(
              keys_[k], options_.limit, piece.data() + start, size, start, nearest.data(), 0, size);
          for (std::size_t i = 0; i < got; ++i) {
            const wordmatch::Nearest& n = nearest[i];
            hits.push_back({done + n.position, n.distance, piece[n.position]});
          }
        }
        continue;
      }
      const std::size_t got =
          wordmatch::nearest_words(keys_[k], options_.limit, piece.data(), piece.size(), 0,
                                   nearest.data(), 0, nearest.size());
      // The piece's words come after the hits so far: merge by rank, keep count.
      merged.clear();
      std::size_t i = 0;
      std::size_t j = 0;
      while (merged.size() < options_.count && (i < hits.size() || j < got)) {
        const bool take_new =
            i == hits.size() ||
            (j < got && ranks_before(done + nearest[j].position, nearest[j].distance,
                                     hits[i].position, hits[i].distance));
        if (take_new) {
          const wordmatch::Nearest& n = nearest[j++];
          merged.push_back({done + n.position, n.distance, piece[n.position]});
        } else {
          merged.push_back(hits[i++]);
        }
      }
      hits.swap(merged);
    }
    done += piece.size();
    piece.clear();
  };
  for_each_word(slice.lines, [&](std::string_view word) {
    piece.push_back(word);
    if (piece.size() == kPiece) search_piece();
  });
  search_piece();
  if (first_key == 0) slice.words = done;
}

// Merges what key k found in the slices of the block into its words so far:
// all of them when every word is asked for, else the first count by rank,
// keeping copies of the bytes of the words that are new.
void Search::merge_key(std::size_t k) {
  std::vector<Found>& found = found_[k];
  std::vector<Hit> fresh;
  for (std::size_t s = 0; s < slices_used_; ++s) {
    for (const Hit& h : slices_[s].hits[k]) {
      fresh.push_back({slices_[s].base + h.position, h.distance, h.word});
    }
  }
  if (fresh.empty()) return;
  const auto before = [](const auto& a, const auto& b) {
    return ranks_before(a.position, a.distance, b.position, b.distance);
  };
  if (options_.count == 0) {
    for (const Hit& h : fresh) {
      found.push_back({h.position, static_cast<std::int16_t>(h.distance), std::string(h.word)});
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
      const Hit& h = fresh[j++];
      merged.push_back({h.position, static_cast<std::int16_t>(h.distance), std::string(h.word)});
    }
  }
  found = std::move(merged);
}

// After a block's slices are searched: their words get their places in the
// list, and every key takes what it found in them.
void Search::merge_block() {
  for (std::size_t s = 0; s < slices_used_; ++s) {
    slices_[s].base = words_;
    words_ += slices_[s].words;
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
  // With fewer slices than threads, each slice's keys go in groups, about
  // four tasks a thread, so that the threads have work in even shares; each
  // task splits its slice's lines itself.
  const std::size_t threads = slices_.size();
  const std::size_t groups =
      slices_used_ >= threads
          ? 1
          : std::clamp<std::size_t>(4 * threads / slices_used_, 1, keys_.size());
  pool_.start(slices_used_ * groups, [this, groups](std::size_t task) {
    const std::size_t g = task % groups;
    search_slice(slices_[task / groups], keys_.size() * g / groups,
                 keys_.size() * (g + 1) / groups);
  });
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
