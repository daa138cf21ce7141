// SPDX-License-Identifier: MIT
#include "search.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <utility>

#include "reader.h"

namespace wordfind {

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
// And for many keys, which share a slice's words, at least this long.
constexpr std::size_t kMinSharedSlice = std::size_t{32} << 10;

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
      entries_(std::move(options.entries)),
      distinct_(options.distinct && entries_.kind == Entries::Kind::words),
      places_(options.places),
      pool_(std::max(options.jobs, 1u), std::move(options.start)) {
  keys_.reserve(keys.size());
  found_.resize(keys.size());
  // A key of n units and limit L takes words of at most n + L units; when
  // that reaches the cut, every word cut to it, however long the line.
  std::size_t longest_units = 0;
  for (const std::string& key : keys) {
    const std::int16_t limit = wordmatch::search_limit(key, options.limit, reading_);
    const std::size_t units =
        wordmatch::unit_length(key, reading_) + static_cast<std::size_t>(limit);
    longest_units = std::max(longest_units, units >= reading_.max_length ? SIZE_MAX : units);
    found_[keys_.size()].limit = limit;
    keys_.push_back(key);
  }
  // A character is at most four bytes; a carriage return may end the line.
  const std::size_t unit_bytes = reading_.characters ? 4 : 1;
  longest_line_ = longest_units == SIZE_MAX ? SIZE_MAX : unit_bytes * longest_units + 1;
  // A line of words or fields holds words of its own, however long it is;
  // and a line skipped would not be counted.
  if (entries_.kind != Entries::Kind::lines || places_) longest_line_ = SIZE_MAX;
  pool_threads_ = std::max(options.jobs, 1u);
  slice_lines_.resize(pool_threads_);
  slice_at_.resize(pool_threads_);
  slice_words_.resize(pool_threads_);
}

Search::~Search() {
  if (running_) pool_.wait();
}

void Search::settle() {
  if (running_) pool_.wait();
  running_ = false;
  slices_used_ = 0;
  block_lines_ = {};
  block_files_.clear();
}

namespace {

template <class Item>
std::size_t position_of(const Item& item) {
  if constexpr (requires { item.position; }) {
    return item.position;
  } else {
    return item.first;
  }
}

// Keeps the items, in position order, whose positions a hit still has.
template <class Item>
void keep_held(std::vector<Item>& items, const Hits& hits) {
  std::size_t kept = 0;
  const wordmatch::Nearest* hit = hits.begin();
  for (Item& item : items) {
    while (hit != hits.end() && hit->position < item.position) ++hit;
    if (hit == hits.end() || hit->position != item.position) continue;
    if (&items[kept] != &item) items[kept] = std::move(item);
    ++kept;
  }
  items.resize(kept);
}

}  // namespace

// Takes the new hits of distinct words into the tallies: a word held
// already, by this list or, for a slice, by its key before the block, is
// one more occurrence and no hit; another is held from its first.
void Search::tally(Found& found) const {
  Extra& x = found.more();
  if (!x.tallies) x.tallies = std::make_unique<std::unordered_map<std::string, Tally>>();
  auto& tallies = *x.tallies;
  const auto* before =
      x.before != nullptr && x.before->extra ? x.before->extra->tallies.get() : nullptr;
  std::vector<Copy>& copies = *found.copies;
  wordmatch::Nearest* const hits = found.hits.data();
  std::size_t kept = x.tallied;
  for (std::size_t i = x.tallied; i < found.hits.size(); ++i) {
    std::string& word = copies[i - x.tallied].word;
    if (const auto it = tallies.find(word); it != tallies.end()) {
      ++it->second.occurrences;
      continue;
    }
    if (before != nullptr) {
      if (const auto it = before->find(word); it != before->end()) {
        tallies.emplace(std::move(word), Tally{it->second.position, 1, it->second.distance, false});
        continue;
      }
    }
    tallies.emplace(std::move(word), Tally{hits[i].position, 1, hits[i].distance, true});
    hits[kept++] = hits[i];
  }
  found.hits.resize(kept);
  x.tallied = kept;
  copies.clear();
}

// Lets go of the distinct words behind the first count at a distance of
// their own: the words at the distance of the count-th stay, as any may yet
// rank ahead by an occurrence in a slice before, and so does the limit, so
// that the repeats of every word kept are still seen.
void Search::cut_distinct(Found& found) const {
  if (count_ == SIZE_MAX) return;
  Extra& x = found.more();
  const std::size_t held = found.hits.size();
  if (held < std::max(x.cut_at, 2 * count_)) return;
  std::vector<wordmatch::Nearest> first(found.hits.begin(), found.hits.end());
  std::int16_t limit = found.limit;
  const std::size_t kept = wordmatch::keep_nearest(first.data(), held, count_, limit);
  std::int16_t last = 0;
  for (std::size_t i = 0; i < kept; ++i) last = std::max(last, first[i].distance);
  std::size_t at = 0;
  wordmatch::Nearest* const hits = found.hits.data();
  for (std::size_t i = 0; i < held; ++i) {
    if (hits[i].distance <= last) hits[at++] = hits[i];
  }
  found.hits.resize(at);
  x.tallied = at;
  x.cut_at = 2 * at;
  found.limit = std::min(found.limit, last);
  for (auto it = x.tallies->begin(); it != x.tallies->end();) {
    it = it->second.held && it->second.distance > last ? x.tallies->erase(it) : std::next(it);
  }
}

// Takes a slice's distinct words into its key's, the slices in order.
void Search::merge_distinct(Found& from, Found& to) const {
  Extra& into = to.more();
  if (!into.tallies) into.tallies = std::make_unique<std::unordered_map<std::string, Tally>>();
  if (!from.extra || !from.extra->tallies) return;
  Extra& x = *from.extra;
  std::vector<std::size_t> repeated;  // hits of from that to holds already
  for (auto& [word, t] : *x.tallies) {
    if (const auto it = into.tallies->find(word); it != into.tallies->end()) {
      it->second.occurrences += t.occurrences;
      if (t.held) repeated.push_back(t.position);
    } else if (t.held) {
      into.tallies->emplace(word, t);
    }
  }
  std::sort(repeated.begin(), repeated.end());
  for (const wordmatch::Nearest& hit : from.hits) {
    if (!std::binary_search(repeated.begin(), repeated.end(), hit.position))
      to.hits.append(&hit, 1);
  }
  into.tallied = to.hits.size();
  x.tallies->clear();
  from.hits.resize(0);
  x.tallied = 0;
  cut_distinct(to);
}

// With places: the line of each hit of the block searched last, counted in
// the block, which is still there; or of the files searched last, each
// counted from its first line.
void Search::place_block() {
  if (!places_) return;
  if (block_lines_.data() != nullptr) {
    place(std::exchange(block_lines_, {}), block_at_, block_line_);
    line_ = line_after_;
  }
  for (const File& f : std::exchange(block_files_, {})) place(f.lines, f.at, 1);
}

// The lines of the hits in lines, whose first byte stands at at and whose
// first line is first_line; sets line_after_ to the line after them.
void Search::place(std::string_view lines, std::size_t at, std::size_t first_line) {
  const std::size_t end = at + lines.size();
  const auto hits_in = [at](const Found& found) {
    return std::lower_bound(
        found.hits.begin(), found.hits.end(), at,
        [](const wordmatch::Nearest& h, std::size_t position) { return h.position < position; });
  };
  std::vector<std::size_t> positions;
  for (const Found& key : found_) {
    for (const auto* from = hits_in(key); from != key.hits.end() && from->position < end; ++from) {
      positions.push_back(from->position);
    }
  }
  std::sort(positions.begin(), positions.end());
  positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
  std::vector<std::size_t> line_of(positions.size());
  std::size_t line = first_line;
  std::size_t done = 0;
  for (std::size_t i = 0; i < positions.size(); ++i) {
    const std::size_t offset = positions[i] - at;
    line +=
        static_cast<std::size_t>(std::count(lines.begin() + done, lines.begin() + offset, '\n'));
    done = offset;
    line_of[i] = line;
  }
  line_after_ =
      line + static_cast<std::size_t>(std::count(lines.begin() + done, lines.end(), '\n'));
  for (Found& key : found_) {
    for (const auto* from = hits_in(key); from != key.hits.end() && from->position < end; ++from) {
      const auto i = static_cast<std::size_t>(
          std::lower_bound(positions.begin(), positions.end(), from->position) - positions.begin());
      key.more().places.push_back({from->position, line_of[i]});
    }
  }
}

// What is printed for word, found in lines: the word, or for a field its
// whole line.
std::string_view Search::printed(std::string_view word, std::string_view lines) const {
  if (entries_.kind != Entries::Kind::field) return word;
  const auto start = static_cast<std::size_t>(word.data() - lines.data());
  const std::size_t newline = lines.rfind('\n', start);
  const std::size_t begin = newline == std::string_view::npos ? 0 : newline + 1;
  std::size_t end = std::min(lines.find('\n', start), lines.size());
  if (end > begin && lines[end - 1] == '\r') --end;
  return lines.substr(begin, end - begin);
}

// Keeps the first count by rank of found, once it holds twice as many, so
// that the cost stays linear in the hits, and the copies of those kept.
void Search::keep_count(Found& found) const {
  if (distinct_) {
    tally(found);
    cut_distinct(found);
    return;
  }
  const std::size_t held = found.hits.size();
  if (held < count_ || held - count_ < count_) return;
  found.hits.resize(wordmatch::keep_nearest(found.hits.data(), held, count_, found.limit));
  // In list order, as the hits: a copy or a place stays while a hit at its
  // position does.
  if (found.copies) keep_held(*found.copies, found.hits);
  if (found.extra && !found.extra->places.empty()) keep_held(found.extra->places, found.hits);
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
      found[k - first_key].limit = found_[k].limit;
      if (distinct_) found[k - first_key].more().before = &found_[k];
    }
  }
  std::size_t done = 0;  // words of lines before the piece
  wordmatch::Nearest placed[1024];

  // The keys' limits, for the search of all of them at once.
  const std::size_t key_count = end_key - first_key;
  std::vector<std::int16_t> limits(key_count);
  const auto found_of = [&](std::size_t k) -> Found& {
    return found != nullptr ? found[k - first_key] : found_[k];
  };

  // Searches the first filled words of piece.
  const auto search_piece = [&](std::size_t filled) {
    for (std::size_t k = first_key; k < end_key; ++k) limits[k - first_key] = found_of(k).limit;
    wordmatch::nearest_each_many(
        keys_.data() + first_key, key_count, limits.data(), piece.data(), filled, 0, reading_,
        [&](std::size_t key, const wordmatch::Nearest* hits, std::size_t count,
            std::int16_t& limit) {
          Found& f = found_of(first_key + key);
          for (std::size_t i = 0; i < count; ++i) {
            const std::string_view word = piece[hits[i].position];
            placed[i] = {at + static_cast<std::size_t>(word.data() - lines.data()),
                         hits[i].distance};
            if (copy_) {
              if (!f.copies) f.copies = std::make_unique<std::vector<Copy>>();
              f.copies->push_back({placed[i].position, std::string(printed(word, lines))});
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
  const auto take = [&](std::string_view word) {
    *next++ = word;
    if (next == piece_end) {
      search_piece(kPiece);
      next = piece_begin;
    }
  };
  switch (entries_.kind) {
    case Entries::Kind::lines:
      for_each_word(lines, take);
      break;
    case Entries::Kind::words:
      for (std::size_t from = 0; from < lines.size();) {
        next += split_words(lines, from, entries_.characters, next,
                            static_cast<std::size_t>(piece_end - next));
        if (next == piece_end) {
          search_piece(kPiece);
          next = piece_begin;
        }
      }
      break;
    case Entries::Kind::field:
      for_each_word(lines, [&](std::string_view line) {
        const std::string_view field = field_of(line, entries_);
        if (!field.empty()) take(field);
      });
      break;
  }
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
      Found& to = found_[k];
      if (distinct_) {
        merge_distinct(from, to);
        continue;
      }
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
  return std::any_of(found_.begin(), found_.end(), [at](const Found& k) {
    return k.hits.size() > 0 && k.hits.end()[-1].position >= at;
  });
}

void Search::add(std::string_view lines, std::size_t at, bool copy) {
  if (running_) {
    running_ = false;
    if (const std::exception_ptr error = pool_.wait()) std::rethrow_exception(error);
    merge_block();
    place_block();
  }
  if (lines.empty() || keys_.empty()) return;
  // Distinct words are told apart by their bytes, which later blocks may not
  // have: they are copied.
  copy_ = copy || distinct_;
  block_lines_ = lines;
  block_at_ = at;
  block_line_ = line_;
  // Slices of about equal size, each ending after a newline.
  const std::size_t threads = pool_threads_;
  // Many keys share the reading of a slice: the block goes in more slices,
  // and fewer groups of keys, as long as the slices are worth a thread.
  const std::size_t least = keys_.size() > 1 ? kMinSharedSlice : kMinSlice;
  const std::size_t wanted = std::clamp<std::size_t>(
      std::min(lines.size() / least, kMostLists / keys_.size()), 1, threads);
  std::size_t start = 0;
  std::size_t slices = 0;
  for (std::size_t s = 0; s < wanted && start < lines.size(); ++s) {
    std::size_t end = s + 1 == wanted ? lines.size() : lines.size() * (s + 1) / wanted;
    if (end < start) end = start;
    const std::size_t newline = lines.find('\n', end == 0 ? 0 : end - 1);
    end = newline == std::string_view::npos ? lines.size() : newline + 1;
    slice_lines_[s] = lines.substr(start, end - start);
    slice_at_[s] = at + start;
    start = end;
    slices = s + 1;
  }
  start_slices(slices, lines.size());
}

std::size_t Search::most_files() const {
  return std::max<std::size_t>(
      1, std::min(4 * pool_threads_, kMostLists / std::max<std::size_t>(keys_.size(), 1)));
}

void Search::add_files(const std::vector<File>& files) {
  add({}, 0, false);
  if (files.empty() || keys_.empty()) return;
  copy_ = true;
  if (slice_lines_.size() < files.size()) {
    slice_lines_.resize(files.size());
    slice_at_.resize(files.size());
    slice_words_.resize(files.size());
  }
  std::size_t bytes = 0;
  for (std::size_t s = 0; s < files.size(); ++s) {
    slice_lines_[s] = files[s].lines;
    slice_at_[s] = files[s].at;
    bytes += files[s].lines.size();
  }
  block_files_ = files;
  start_slices(files.size(), bytes);
}

// Starts the search of slices 0 .. slices - 1, of bytes in all.
void Search::start_slices(std::size_t slices, std::size_t bytes) {
  slices_used_ = slices;
  if (slices > 1 && slice_found_.size() < slices * keys_.size()) {
    slice_found_.resize(slices * keys_.size());
  }
  // With fewer slices than threads, each slice's keys go in groups, about
  // four tasks a thread, so that the threads have work in even shares; each
  // task splits its slice's lines itself.
  const std::size_t threads = pool_threads_;
  const std::size_t groups =
      slices >= threads ? 1 : std::clamp<std::size_t>(4 * threads / slices, 1, keys_.size());
  const auto run_task = [this, slices, groups](std::size_t task) {
    const std::size_t s = task / groups;
    const std::size_t g = task % groups;
    const std::size_t first = keys_.size() * g / groups;
    const std::size_t end = keys_.size() * (g + 1) / groups;
    search(slice_lines_[s], slice_at_[s], first, end,
           slices == 1 ? nullptr : &slice_found_[s * keys_.size() + first],
           g == 0 ? &slice_words_[s] : nullptr);
  };
  // A small block that is one task is searched here and now: handing it to
  // a thread and waiting costs more, as over many small files.
  if (slices * groups == 1 && bytes < kMinSlice) {
    run_task(0);
  } else {
    pool_.start(slices * groups, run_task);
  }
  running_ = true;
}

void Search::finish(const std::function<void(const Result& result)>& each) {
  add({}, 0, false);
  const std::vector<Place> no_places;
  for (std::size_t k = 0; k < keys_.size(); ++k) {
    Found& found = found_[k];
    std::int16_t limit = found.limit;
    found.hits.resize(wordmatch::keep_nearest(found.hits.data(), found.hits.size(), count_, limit));
    // Distinct words by the position of their first occurrence.
    std::vector<std::pair<std::size_t, const std::pair<const std::string, Tally>*>> words;
    const std::vector<Place>& places = found.extra ? found.extra->places : no_places;
    if (found.extra && found.extra->tallies) {
      for (const auto& entry : *found.extra->tallies) {
        if (entry.second.held) words.emplace_back(entry.second.position, &entry);
      }
      std::sort(words.begin(), words.end());
    }
    wordmatch::for_each_ranked(
        found.hits.begin(), found.hits.size(), [&](const wordmatch::Nearest& hit) {
          Result result{k, hit, {}, 1, 0};
          const auto at = [&hit](const auto& items) {
            return std::lower_bound(items.begin(), items.end(), hit.position,
                                    [](const auto& item, std::size_t position) {
                                      return position_of(item) < position;
                                    });
          };
          if (found.copies) {
            const auto copy = at(*found.copies);
            if (copy != found.copies->end() && copy->position == hit.position) {
              result.copy = copy->word;
            }
          }
          if (const auto word = at(words); word != words.end() && word->first == hit.position) {
            result.copy = word->second->first;
            result.occurrences = word->second->second.occurrences;
          }
          if (const auto place = at(places);
              place != places.end() && place->position == hit.position) {
            result.line = place->line;
          }
          each(result);
        });
    found.hits.release();
    found.copies.reset();
    found.extra.reset();
  }
}

}  // namespace wordfind
