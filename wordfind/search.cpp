// SPDX-License-Identifier: MIT
#include "search.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <new>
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

Hits::~Hits() { std::free(data_); }

Hits::Hits(Hits&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

Hits& Hits::operator=(Hits&& other) noexcept {
  if (this != &other) {
    std::free(data_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

void Hits::append(const wordmatch::Nearest* hits, std::size_t count) {
  if (count > capacity_ - size_) {
    const std::size_t capacity = std::max({2 * capacity_, size_ + count, std::size_t{16}});
    void* data = std::realloc(data_, capacity * sizeof(wordmatch::Nearest));
    if (data == nullptr) throw std::bad_alloc();
    data_ = static_cast<wordmatch::Nearest*>(data);
    capacity_ = capacity;
  }
  std::copy(hits, hits + count, data_ + size_);
  size_ += count;
}

void Hits::release() { *this = Hits(); }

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

}  // namespace

Search::Search(const std::vector<std::string>& keys, SearchOptions options)
    : count_(options.count == 0 ? SIZE_MAX : options.count),
      reading_(options.reading),
      pool_(std::max(options.jobs, 1u), std::move(options.start)) {
  keys_.reserve(keys.size());
  // A key of n units and limit L takes words of at most n + L units; when
  // that reaches the cut, every word cut to it, however long the line.
  std::size_t longest_units = 0;
  for (const std::string& key : keys) {
    const std::int16_t limit = wordmatch::search_limit(key, options.limit, reading_);
    const std::size_t units =
        wordmatch::unit_length(key, reading_) + static_cast<std::size_t>(limit);
    longest_units = std::max(longest_units, units >= reading_.max_length ? SIZE_MAX : units);
    keys_.push_back({key, {}});
    keys_.back().found.limit = limit;
  }
  // A character is at most four bytes; a carriage return may end the line.
  const std::size_t unit_bytes = reading_.characters ? 4 : 1;
  longest_line_ = longest_units == SIZE_MAX ? SIZE_MAX : unit_bytes * longest_units + 1;
  const std::size_t threads = std::max(options.jobs, 1u);
  slice_lines_.resize(threads);
  slice_at_.resize(threads);
  slice_words_.resize(threads);
}

Search::~Search() {
  if (running_) pool_.wait();
}

void Search::settle() {
  if (running_) pool_.wait();
  running_ = false;
  slices_used_ = 0;
}

// Keeps the first count by rank of found, once it holds twice as many, so
// that the cost stays linear in the hits, and the copies of those kept.
void Search::keep_count(Found& found) const {
  const std::size_t held = found.hits.size();
  if (held < count_ || held - count_ < count_) return;
  found.hits.resize(wordmatch::keep_nearest(found.hits.data(), held, count_, found.limit));
  if (!found.copies) return;
  // Both in list order: a copy stays while a hit at its position does.
  std::vector<Copy>& copies = *found.copies;
  std::size_t kept = 0;
  const wordmatch::Nearest* hit = found.hits.begin();
  for (Copy& c : copies) {
    while (hit != found.hits.end() && hit->position < c.position) ++hit;
    if (hit == found.hits.end() || hit->position != c.position) continue;
    if (&copies[kept] != &c) copies[kept] = std::move(c);
    ++kept;
  }
  copies.resize(kept);
}

// Searches keys first_key .. end_key - 1 over lines, whose first byte stands
// at position at, a piece at a time. The hits go to each key's own list or,
// while the block is cut in slices, to found[0..end_key - first_key), and the
// count of words to *words when it is asked for.
void Search::search(std::string_view lines, std::size_t at, std::size_t first_key,
                    std::size_t end_key, Found* found, std::size_t* words) {
  std::vector<std::string_view> piece(kPiece);
  // A slice's keys start from what their lists let in.
  if (found != nullptr) {
    for (std::size_t k = first_key; k < end_key; ++k) {
      found[k - first_key].limit = keys_[k].found.limit;
    }
  }
  std::size_t done = 0;  // words of lines before the piece
  wordmatch::Nearest placed[1024];

  // The keys' texts and limits, for the search of all of them at once.
  const std::size_t key_count = end_key - first_key;
  std::vector<std::string_view> texts(key_count);
  std::vector<std::int16_t> limits(key_count);
  const auto found_of = [&](std::size_t k) -> Found& {
    return found != nullptr ? found[k - first_key] : keys_[k].found;
  };
  for (std::size_t k = first_key; k < end_key; ++k) texts[k - first_key] = keys_[k].text;

  // Searches the first filled words of piece.
  const auto search_piece = [&](std::size_t filled) {
    for (std::size_t k = first_key; k < end_key; ++k) limits[k - first_key] = found_of(k).limit;
    wordmatch::nearest_each_many(
        texts.data(), key_count, limits.data(), piece.data(), filled, 0, reading_,
        [&](std::size_t key, const wordmatch::Nearest* hits, std::size_t count,
            std::int16_t& limit) {
          Found& f = found_of(first_key + key);
          for (std::size_t i = 0; i < count; ++i) {
            const std::string_view word = piece[hits[i].position];
            placed[i] = {at + static_cast<std::size_t>(word.data() - lines.data()),
                         hits[i].distance};
            if (copy_) {
              if (!f.copies) f.copies = std::make_unique<std::vector<Copy>>();
              f.copies->push_back({placed[i].position, std::string(word)});
            }
          }
          f.hits.append(placed, count);
          f.limit = limit;
          keep_count(f);
          limit = f.limit;
        });
    for (std::size_t k = first_key; k < end_key; ++k) found_of(k).limit = limits[k - first_key];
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

// After a block's search: every key takes what its slices found in it, in
// order.
void Search::merge_block() {
  const std::size_t slices = slices_used_;
  for (std::size_t s = 0; s < slices; ++s) {
    words_ += slice_words_[s];
    if (slices == 1) break;
    for (std::size_t k = 0; k < keys_.size(); ++k) {
      Found& from = slice_found_[s * keys_.size() + k];
      Found& to = keys_[k].found;
      to.hits.append(from.hits.begin(), from.hits.size());
      if (from.copies) {
        if (!to.copies) to.copies = std::make_unique<std::vector<Copy>>();
        std::move(from.copies->begin(), from.copies->end(), std::back_inserter(*to.copies));
        from.copies->clear();
      }
      from.hits.resize(0);
      keep_count(to);
    }
  }
  slices_used_ = 0;
}

bool Search::holds_from(std::size_t at) const {
  return std::any_of(keys_.begin(), keys_.end(), [at](const Key& k) {
    return k.found.hits.size() > 0 && k.found.hits.end()[-1].position >= at;
  });
}

void Search::add(std::string_view lines, std::size_t at, bool copy) {
  if (running_) {
    running_ = false;
    if (const std::exception_ptr error = pool_.wait()) std::rethrow_exception(error);
    merge_block();
  }
  if (lines.empty() || keys_.empty()) return;
  copy_ = copy;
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
    slice_at_[s] = at + start;
    start = end;
    slices_used_ = s + 1;
  }
  const std::size_t slices = slices_used_;
  if (slices > 1 && slice_found_.size() < slices * keys_.size()) {
    slice_found_.resize(slices * keys_.size());
  }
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
    search(slice_lines_[s], slice_at_[s], first, end,
           slices == 1 ? nullptr : &slice_found_[s * keys_.size() + first],
           g == 0 ? &slice_words_[s] : nullptr);
  });
  running_ = true;
}

void Search::finish(const std::function<void(std::size_t key, const wordmatch::Nearest& hit,
                                             std::string_view copy)>& each) {
  add({}, 0, false);
  for (std::size_t k = 0; k < keys_.size(); ++k) {
    Found& found = keys_[k].found;
    std::int16_t limit = found.limit;
    found.hits.resize(wordmatch::keep_nearest(found.hits.data(), found.hits.size(), count_, limit));
    wordmatch::for_each_ranked(
        found.hits.begin(), found.hits.size(), [&](const wordmatch::Nearest& hit) {
          std::string_view copied;
          if (found.copies) {
            const auto copy = std::lower_bound(
                found.copies->begin(), found.copies->end(), hit.position,
                [](const Copy& c, std::size_t position) { return c.position < position; });
            if (copy != found.copies->end() && copy->position == hit.position) copied = copy->word;
          }
          each(k, hit, copied);
        });
    found.hits.release();
    found.copies.reset();
  }
}

}  // namespace wordfind
