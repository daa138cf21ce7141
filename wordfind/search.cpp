// SPDX-License-Identifier: MIT
#include "search.h"

#include <algorithm>
#include <cassert>
#include <system_error>
#include <utility>

#include "reader.h"

namespace wordfind {

Pool::Pool(unsigned threads, ThreadStart start)
    : most_(std::max(threads, 1u)), start_(std::move(start)) {
  if (!start_) {
    start_ = [](std::function<void()> body) { return std::thread(std::move(body)); };
  }
  threads_.reserve(most_);
}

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
    // A thread takes part in the jobs after the one it was started in, so
    // that one started for a job that then could not begin counts right.
    while (threads_.size() < std::min<std::size_t>(tasks, most_)) {
      try {
        threads_.push_back(start_([this, seen = job_] { work(seen); }));
      } catch (const std::system_error& e) {
        throw std::system_error(e.code(), "cannot start a thread");
      }
    }
    task_ = std::move(task);
    tasks_ = tasks;
    next_ = 0;
    error_ = nullptr;
    busy_ = threads_.size();
    ++job_;
  }
  wake_.notify_all();
}

std::exception_ptr Pool::wait() {
  std::unique_lock lock(mutex_);
  done_.wait(lock, [this] { return busy_ == 0; });
  return std::exchange(error_, nullptr);
}

void Pool::work(std::uint64_t seen) {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stopping_ || job_ != seen; });
    if (stopping_) return;
    seen = job_;
    while (next_ < tasks_) {
      const std::size_t task = next_++;
      lock.unlock();
      std::exception_ptr error;
      try {
        task_(task);
      } catch (...) {
        error = std::current_exception();
      }
      lock.lock();
      if (error && !error_) {
        error_ = error;
        next_ = tasks_;
      }
    }
    if (--busy_ == 0) done_.notify_all();
  }
}

namespace {

// Each slice of a block is at least this long, so that a small block is not
// cut into more pieces than are worth a thread.
constexpr std::size_t kMinSlice = std::size_t{256} << 10;

// A block is cut in slices only while the slices' results, one list per
// slice and key, stay this many; else the keys share the threads, each key
// searched over the whole block by one. So memory for the keys does not grow
// with the threads.
constexpr std::size_t kMostLists = 4096;

// A slice is split and searched this many words at a time, so that the words
// of a piece take the same memory whatever the block's size.
constexpr std::size_t kPiece = 4096;

// With more than this many words asked for, a piece is searched this many
// words at a time, each part's words all fitting its result.
constexpr std::size_t kAllPart = 256;

}  // namespace

Search::Search(const std::vector<std::string>& keys, SearchOptions options)
    : count_(options.count == 0 ? SIZE_MAX : options.count),
      reading_(options.reading),
      pool_(std::max(options.jobs, 1u), std::move(options.start)) {
  keys_.reserve(keys.size());
  bool takes_longest = false;  // a word of MAX_WORD_LEN units or more
  for (const std::string& key : keys) {
    const int n = wordmatch::clamped_length(key, reading_);
    const int limit = options.limit < 0 ? wordmatch::match_threshold(static_cast<std::int16_t>(n))
                                        : options.limit;
    if (wordmatch::MAX_WORD_LEN - n <= limit) takes_longest = true;
    keys_.push_back({key, {}, limit});
  }
  // A character is at most four bytes; a carriage return may end the line.
  const std::size_t unit_bytes = reading_.characters ? 4 : 1;
  longest_line_ = takes_longest ? SIZE_MAX : unit_bytes * wordmatch::MAX_WORD_LEN + 1;
  const std::size_t threads = std::max(options.jobs, 1u);
  slice_lines_.resize(threads);
  slice_words_.resize(threads);
}

Search::~Search() { settle(); }

void Search::settle() {
  if (running_) pool_.wait();
  running_ = false;
}

// A key's hits are held in list order at each distance: a piece's come in
// ranking order, and pieces and slices are taken in list order. So the
// ranking, by distance and then position, is a count of each distance.

// Keeps the first count by rank of found, once it holds twice as many, so
// that the cost stays linear in the hits. Then a later word, which ranks
// after every held word at its distance, can enter only nearer than the
// last held.
void Search::keep_count(std::vector<Found>& found, int& limit) const {
  if (count_ == SIZE_MAX || found.size() < 2 * count_) return;
  std::size_t at[wordmatch::MAX_WORD_LEN + 1] = {};
  for (const Found& f : found) ++at[f.at.distance];
  int last = 0;  // the distance of the last kept
  std::size_t nearer = 0;
  while (nearer + at[last] < count_) nearer += at[last++];
  std::size_t room = count_ - nearer;  // for words at distance last
  std::size_t kept = 0;
  for (Found& f : found) {
    if (f.at.distance > last || (f.at.distance == last && room == 0)) continue;
    if (f.at.distance == last) --room;
    if (&found[kept] != &f) found[kept] = std::move(f);
    ++kept;
  }
  found.erase(found.begin() + static_cast<std::ptrdiff_t>(kept), found.end());
  assert(found.size() == count_);
  limit = last - 1;
}

// Searches keys first_key .. end_key - 1 over lines, whose first word stands
// at position base, a piece at a time. The hits go to each key's own list or,
// while the block is cut in slices, to found[0..end_key - first_key), and the
// count of words to *words when it is asked for.
void Search::search(std::string_view lines, std::size_t base, std::size_t first_key,
                    std::size_t end_key, std::vector<Found>* found, std::size_t* words) {
  std::vector<std::string_view> piece(kPiece);
  const std::size_t part = count_ <= kAllPart ? kPiece : kAllPart;
  std::vector<wordmatch::Nearest> nearest(std::min(count_, part));
  // A slice's keys start from what their lists let in, and go on from what
  // the slice has found.
  std::vector<int> slice_limits;
  if (found != nullptr) {
    for (std::size_t k = first_key; k < end_key; ++k) slice_limits.push_back(keys_[k].limit);
  }
  std::size_t done = 0;  // words of lines before the piece

  // Searches the first filled words of piece.
  const auto search_piece = [&](std::size_t filled) {
    for (std::size_t k = first_key; k < end_key; ++k) {
      std::vector<Found>& hits = found != nullptr ? found[k - first_key] : keys_[k].found;
      int& limit = found != nullptr ? slice_limits[k - first_key] : keys_[k].limit;
      for (std::size_t start = 0; start < filled && limit >= 0; start += part) {
        const std::size_t size = std::min(part, filled - start);
        const std::size_t first = base + done + start;
        const std::size_t got = wordmatch::nearest_words(
            keys_[k].text, static_cast<std::int16_t>(limit), piece.data() + start, size, first,
            nearest.data(), 0, std::min(nearest.size(), size), reading_);
        for (std::size_t i = 0; i < got; ++i) {
          hits.push_back({nearest[i], std::string(piece[nearest[i].position - base - done])});
        }
        keep_count(hits, limit);
      }
    }
    done += filled;
  };
  std::string_view* const piece_begin = piece.data();
  std::string_view* const piece_end = piece_begin + kPiece;
  std::string_view* next = piece_begin;
  for_each_word(lines, [&](std::string_view word) {
    *next++ = word;
    if (next == piece_end) {
      search_piece(kPiece);
      next = piece_begin;
    }
  });
  search_piece(static_cast<std::size_t>(next - piece_begin));
  if (words != nullptr) *words = done;
}

// After a block's search: its slices' words get their places in the list,
// and every key takes what it found in them.
void Search::merge_block() {
  const std::size_t slices = slices_used_;
  for (std::size_t s = 0; s < slices; ++s) {
    const std::size_t base = words_;
    words_ += slice_words_[s];
    if (slices == 1) break;
    for (std::size_t k = 0; k < keys_.size(); ++k) {
      std::vector<Found>& hits = slice_found_[s * keys_.size() + k];
      for (Found& f : hits) {
        f.at.position += base;
        keys_[k].found.push_back(std::move(f));
      }
      hits.clear();
      keep_count(keys_[k].found, keys_[k].limit);
    }
  }
  slices_used_ = 0;
}

void Search::add(std::string_view lines) {
  if (running_) {
    running_ = false;
    if (const std::exception_ptr error = pool_.wait()) std::rethrow_exception(error);
    merge_block();
  }
  if (lines.empty() || keys_.empty()) return;
  // Slices of about equal size, each ending after a newline.
  const std::size_t threads = slice_lines_.size();
  const std::size_t wanted = std::clamp<std::size_t>(
      std::min(lines.size() / kMinSlice, kMostLists / keys_.size()), 1, threads);
  std::size_t start = 0;
  for (std::size_t s = 0; s < wanted && start < lines.size(); ++s) {
    std::size_t end = s + 1 == wanted ? lines.size() : lines.size() * (s + 1) / wanted;
    if (end < start) end = start;
    const std::size_t newline = lines.find('\n', end == 0 ? 0 : end - 1);
    end = newline == std::string_view::npos ? lines.size() : newline + 1;
    slice_lines_[s] = lines.substr(start, end - start);
    start = end;
    slices_used_ = s + 1;
  }
  const std::size_t slices = slices_used_;
  if (slices > 1) slice_found_.resize(std::max(slice_found_.size(), slices * keys_.size()));
  // With fewer slices than threads, each slice's keys go in groups, about
  // four tasks a thread, so that the threads have work in even shares; each
  // task splits its slice's lines itself.
  const std::size_t groups =
      slices >= threads ? 1 : std::clamp<std::size_t>(4 * threads / slices, 1, keys_.size());
  pool_.start(slices * groups, [this, slices, groups](std::size_t task) {
    const std::size_t s = task / groups;
    const std::size_t g = task % groups;
    const std::size_t first = keys_.size() * g / groups;
    const std::size_t end = keys_.size() * (g + 1) / groups;
    search(slice_lines_[s], slices == 1 ? words_ : 0, first, end,
           slices == 1 ? nullptr : &slice_found_[s * keys_.size() + first],
           g == 0 ? &slice_words_[s] : nullptr);
  });
  running_ = true;
}

void Search::finish(const std::function<void(std::size_t key, const Found& found)>& each) {
  add({});
  std::vector<std::size_t> order;
  for (std::size_t k = 0; k < keys_.size(); ++k) {
    std::vector<Found>& found = keys_[k].found;
    std::size_t start[wordmatch::MAX_WORD_LEN + 2] = {};
    for (const Found& f : found) ++start[f.at.distance + 1];
    for (int d = 1; d <= wordmatch::MAX_WORD_LEN + 1; ++d) start[d] += start[d - 1];
    order.resize(found.size());
    for (std::size_t i = 0; i < found.size(); ++i) order[start[found[i].at.distance]++] = i;
    for (std::size_t i = 0; i < std::min(count_, order.size()); ++i) each(k, found[order[i]]);
    std::vector<Found>().swap(found);
  }
}

}  // namespace wordfind
