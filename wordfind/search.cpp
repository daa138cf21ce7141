// SPDX-License-Identifier: MIT
#include "search.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <utility>

#include "reader.h"

namespace wordfind {

namespace {

// From this many bytes on, hits live in pages of their own, which grow by
// mremap, with no copy: in malloc's heap, each array that outgrew a chunk
// would leave it behind, and many arrays growing at once, as a run's slices
// do, would hold about as much again in chunks let go.
constexpr std::size_t kPagedHits = std::size_t{16} << 10;

std::size_t page_size() {
  static const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return page;
}

// ThreadSanitizer does not follow the pages that mremap moves: under it,
// pages of hits grow by a copy into new ones.
#if defined(__SANITIZE_THREAD__)
constexpr bool kRemap = false;
#else
constexpr bool kRemap = true;
#endif

}  // namespace

Hits::~Hits() { free(); }

void Hits::free() {
  if (paged_) {
    ::munmap(data_, capacity_ * sizeof(wordmatch::Nearest));
  } else {
    std::free(data_);
  }
}

Hits::Hits(Hits&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      paged_(std::exchange(other.paged_, false)) {}

Hits& Hits::operator=(Hits&& other) noexcept {
  if (this != &other) {
    free();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    paged_ = std::exchange(other.paged_, false);
  }
  return *this;
}

void Hits::reserve(std::size_t capacity) {
  if (capacity <= capacity_) return;
  if (capacity > SIZE_MAX / sizeof(wordmatch::Nearest) / 2) throw std::bad_alloc();
  std::size_t bytes = capacity * sizeof(wordmatch::Nearest);
  if (bytes < kPagedHits) {
    void* data = std::realloc(data_, bytes);
    if (data == nullptr) throw std::bad_alloc();
    data_ = static_cast<wordmatch::Nearest*>(data);
    capacity_ = capacity;
    return;
  }
  bytes = (bytes + page_size() - 1) / page_size() * page_size();
  void* data =
      paged_ && kRemap
          ? ::mremap(data_, capacity_ * sizeof(wordmatch::Nearest), bytes, MREMAP_MAYMOVE)
          : ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (data == MAP_FAILED) throw std::bad_alloc();
  if (!paged_ || !kRemap) {
    if (size_ > 0) std::memcpy(data, data_, size_ * sizeof(wordmatch::Nearest));
    if (paged_) {
      ::munmap(data_, capacity_ * sizeof(wordmatch::Nearest));
    } else {
      std::free(data_);
    }
    paged_ = true;
  }
  data_ = static_cast<wordmatch::Nearest*>(data);
  capacity_ = bytes / sizeof(wordmatch::Nearest);
}

void Hits::append(const wordmatch::Nearest* hits, std::size_t count) {
  std::copy(hits, hits + count, grow_by(count));
}

wordmatch::Nearest* Hits::grow_by(std::size_t count) {
  if (count > capacity_ - size_) reserve(std::max({2 * capacity_, size_ + count, std::size_t{16}}));
  size_ += count;
  return data_ + size_ - count;
}

void Hits::release() { *this = Hits(); }

void Hits::move_in(Hits& from) {
  reserve(size_ + from.size_);
  // A piece at a time, the pages of from that are copied whole going back
  // as it goes, so that the hits are held about once on the way.
  constexpr std::size_t kPieceHits = std::size_t{1} << 16;
  std::size_t given_back = 0;  // bytes of from's pages given back
  for (std::size_t done = 0; done < from.size_;) {
    const std::size_t n = std::min(kPieceHits, from.size_ - done);
    std::copy(from.data_ + done, from.data_ + done + n, data_ + size_);
    size_ += n;
    done += n;
    const std::size_t copied = done * sizeof(wordmatch::Nearest) / page_size() * page_size();
    if (from.paged_ && copied > given_back) {
      ::madvise(reinterpret_cast<char*>(from.data_) + given_back, copied - given_back,
                MADV_DONTNEED);
      given_back = copied;
    }
  }
  from.release();
}

void Hits::clear() {
  if (paged_) {
    release();
  } else {
    size_ = 0;
  }
}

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

// A slice's copies of this many words or more move whole into what the
// slice goes into, when that holds none.
constexpr std::size_t kMovedCopies = 1024;

// The room of a piece's unquoted copies of CSV fields, at least.
constexpr std::size_t kRoom = std::size_t{64} << 10;

}  // namespace

Search::Search(const std::vector<std::string>& keys, SearchOptions options)
    : count_(options.count == 0 ? SIZE_MAX : options.count),
      reading_(options.reading),
      entries_(std::move(options.entries)),
      distinct_(options.distinct && entries_.kind == Entries::Kind::words),
      places_(options.places),
      columns_(options.places && options.columns && entries_.kind == Entries::Kind::words),
      per_file_(options.per_file),
      without_binary_(options.without_binary),
      pool_threads_(std::max(options.jobs, 1u)),
      pool_(std::max(options.jobs, 1u), std::move(options.start)) {
  keys_.reserve(keys.size());
  own_limits_.reserve(keys.size());
  keys_past_ascii_.assign(1, 0);
  list_.resize(keys.size());
  file_.resize(keys.size());
  // A key of n units and limit L takes words of at most n + L units; when
  // that reaches the cut, every word cut to it, however long the line.
  std::size_t longest_units = 0;
  for (const std::string& key : keys) {
    const std::int16_t limit = wordmatch::search_limit(key, options.limit, reading_);
    const std::size_t units =
        wordmatch::unit_length(key, reading_) + static_cast<std::size_t>(limit);
    longest_units = std::max(longest_units, units >= reading_.max_length ? SIZE_MAX : units);
    list_[keys_.size()].limit = limit;
    own_limits_.push_back(limit);
    keys_.push_back(key);
    keys_past_ascii_.push_back(keys_past_ascii_.back() + (all_ascii(key) ? 0 : 1));
  }
  // A character is at most four bytes; a carriage return may end the line.
  const std::size_t unit_bytes = reading_.characters ? 4 : 1;
  longest_word_ = longest_units == SIZE_MAX ? SIZE_MAX : unit_bytes * longest_units + 1;
  // A line of words or fields holds words of its own, however long it is.
  longest_line_ = entries_.kind == Entries::Kind::lines ? longest_word_ : SIZE_MAX;
  slices_.resize(pool_threads_);
}

LongLines Search::long_lines() const {
  switch (entries_.kind) {
    case Entries::Kind::lines:
      return longer_than(longest_line_);
    case Entries::Kind::field: {
      LongLines policy;
      if (entries_.csv) {
        // A record is held whole, however long: its fields are known only
        // when it is read from its start.
        policy.records = [this](std::string_view bytes) {
          return csv_whole_records(bytes, entries_);
        };
        return policy;
      }
      if (longest_word_ != SIZE_MAX) {
        policy.hopeless = [this](std::string_view begun) {
          return field_of(begun, entries_).size() > longest_word_;
        };
      }
      return policy;
    }
    case Entries::Kind::words: {
      LongLines policy;
      policy.cut = [characters = entries_.characters](std::string_view begun) {
        return word_break(begun, characters);
      };
      if (longest_word_ != SIZE_MAX && columns_) {
        // The units passed over count for the columns of the words after.
        policy.drop = [this](std::string_view begun, bool at_end, bool& inside) {
          const std::size_t passed =
              passed_word(begun, entries_.characters, longest_word_, at_end, inside);
          const wordmatch::Reading units = {reading_.characters, false, wordmatch::WHOLE_WORDS,
                                            false};
          passed_units_ += wordmatch::unit_length(begun.substr(0, passed), units);
          return passed;
        };
      } else if (longest_word_ != SIZE_MAX) {
        policy.drop = [characters = entries_.characters, longest = longest_word_](
                          std::string_view begun, bool at_end, bool& inside) {
          return passed_word(begun, characters, longest, at_end, inside);
        };
      }
      return policy;
    }
  }
  return {};
}

Search::~Search() {
  if (running_.kind != Running::Kind::none) pool_.wait();
}

void Search::settle() {
  if (running_.kind != Running::Kind::none) pool_.wait();
  running_ = {};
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
void Search::tally(KeyFinds& found) const {
  TalliesAndPlaces& x = found.tallies_and_places();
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
void Search::cut_distinct(KeyFinds& found) const {
  if (count_ == SIZE_MAX) return;
  TalliesAndPlaces& x = found.tallies_and_places();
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
void Search::merge_distinct(KeyFinds& from, KeyFinds& to) const {
  TalliesAndPlaces& into = to.tallies_and_places();
  if (!into.tallies) into.tallies = std::make_unique<std::unordered_map<std::string, Tally>>();
  if (!from.extra || !from.extra->tallies) return;
  TalliesAndPlaces& x = *from.extra;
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

// The lines of the hits of found in lines, whose first byte stands at at and
// whose first line is first_line; returns the number of the line after them.
// With columns, their columns too, the first line holding first_column
// units before lines; *next_column, when asked for, is set to the units of
// the last line before the lines that come next.
std::size_t Search::place(std::vector<KeyFinds>& found, std::string_view lines, std::size_t at,
                          std::size_t first_line, std::size_t first_column,
                          std::size_t* next_column) {
  const std::size_t end = at + lines.size();
  const auto hits_in = [at](const KeyFinds& key) {
    return std::lower_bound(
        key.hits.begin(), key.hits.end(), at,
        [](const wordmatch::Nearest& h, std::size_t position) { return h.position < position; });
  };
  std::vector<std::size_t> positions;
  for (const KeyFinds& key : found) {
    for (const auto* from = hits_in(key); from != key.hits.end() && from->position < end; ++from) {
      positions.push_back(from->position);
    }
  }
  std::sort(positions.begin(), positions.end());
  positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
  std::vector<std::size_t> line_of(positions.size());
  std::vector<std::size_t> column_of(columns_ ? positions.size() : 0);
  // Units are counted from the start of a hit's line, or from the hit
  // before on the same line, so that each byte is counted once.
  const wordmatch::Reading units = {reading_.characters, false, wordmatch::WHOLE_WORDS, false};
  std::size_t column = first_column;  // units of the line before counted_to
  std::size_t counted_to = 0;
  std::size_t line = first_line;
  std::size_t done = 0;
  for (std::size_t i = 0; i < positions.size(); ++i) {
    const std::size_t offset = positions[i] - at;
    line +=
        static_cast<std::size_t>(std::count(lines.begin() + done, lines.begin() + offset, '\n'));
    if (columns_) {
      // Only the bytes since the hit before are looked at, so that many
      // hits on a long line cost a pass over it, not one each.
      const std::size_t newline = lines.substr(counted_to, offset - counted_to).rfind('\n');
      if (newline != std::string_view::npos) {
        column = 0;
        counted_to += newline + 1;
      }
      column += wordmatch::unit_length(lines.substr(counted_to, offset - counted_to), units);
      counted_to = offset;
      column_of[i] = column + 1;
    }
    done = offset;
    line_of[i] = line;
  }
  for (KeyFinds& key : found) {
    for (const auto* from = hits_in(key); from != key.hits.end() && from->position < end; ++from) {
      const auto i = static_cast<std::size_t>(
          std::lower_bound(positions.begin(), positions.end(), from->position) - positions.begin());
      TalliesAndPlaces& x = key.tallies_and_places();
      x.places.push_back({from->position, line_of[i]});
      if (columns_) x.columns.push_back({from->position, column_of[i]});
    }
  }
  if (next_column != nullptr && columns_) {
    const std::size_t newline = lines.substr(counted_to).rfind('\n');
    if (newline != std::string_view::npos) {
      column = 0;
      counted_to += newline + 1;
    }
    *next_column = column + wordmatch::unit_length(lines.substr(counted_to), units);
  }
  return line + static_cast<std::size_t>(std::count(lines.begin() + done, lines.end(), '\n'));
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
void Search::keep_count(KeyFinds& found) const {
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
  if (found.extra && !found.extra->columns.empty()) keep_held(found.extra->columns, found.hits);
}

// Searches keys first_key .. end_key - 1 over the slice's lines a piece at a
// time, into[0..end_key - first_key) taking their hits. A slice's Founds
// start afresh: with the limits of what they go into, parents[0..), or with
// the keys' own limits; those that are not a slice's go on as they stand.
// The count of words goes to *words, and the CSV records that cannot be read
// to *malformed, when they are asked for.
void Search::search(const Slice& slice, std::size_t first_key, std::size_t end_key, KeyFinds* into,
                    Start start, const KeyFinds* parents, std::size_t* words,
                    std::vector<Malformed>* malformed) {
  const std::string_view lines = slice.lines;
  const std::size_t at = slice.at;
  const bool copy = running_.copy;
  std::vector<std::string_view> piece(kPiece);
  // CSV fields: the record of each word of the piece, which the hit stands
  // at and prints.
  const bool csv = entries_.kind == Entries::Kind::field && entries_.csv;
  std::vector<std::string_view> piece_records(csv ? kPiece : 0);
  // A quoted field with a doubled quote is compared unquoted, from a copy in
  // room of the piece's own, which is free again once the piece has been
  // searched.
  std::unique_ptr<char[]> room;
  std::size_t room_size = 0;
  std::size_t room_used = 0;
  const std::size_t key_count = end_key - first_key;
  if (start != Start::as_is) {
    for (std::size_t j = 0; j < key_count; ++j) {
      into[j].clear();
      if (start == Start::own_limits) {
        into[j].limit = own_limits_[first_key + j];
      } else {
        into[j].limit = parents[j].limit;
        if (distinct_) into[j].tallies_and_places().before = &parents[j];
      }
    }
  }
  std::size_t done = 0;  // words of lines before the piece

  // The keys' limits, for the search of all of them at once.
  std::vector<std::int16_t> limits(key_count);
  // Words of ASCII read as characters are their bytes, folded or not, and
  // so are keys of ASCII: a piece whose words and keys are all ASCII is
  // searched as bytes, which spares the kernels a look at each word for
  // units past ASCII. A piece's words stand in order in the lines, but for
  // CSV fields copied unquoted, so the bytes from its first word's to its
  // last word's end hold them all.
  const bool ascii_keys =
      reading_.characters && !csv && keys_past_ascii_[first_key] == keys_past_ascii_[end_key];
  const auto reading_of = [&](std::size_t filled) {
    wordmatch::Reading reading = reading_;
    if (ascii_keys && filled > 0) {
      const char* const first = piece[0].data();
      const char* const end = piece[filled - 1].data() + piece[filled - 1].size();
      if (all_ascii({first, static_cast<std::size_t>(end - first)})) reading.characters = false;
    }
    return reading;
  };

  // Searches the first filled words of piece.
  // Whether a key still takes words: once none does, the rest is passed by.
  bool searching = true;
  // A binary file's search only tells whether it matches: each key's first
  // word within its limit ends it.
  const bool first_only = start == Start::own_limits || (running_.kind == Running::Kind::run &&
                                                         file_search_ == FileSearch::whether_any);
  // Counted, each key's words within its own limit are tallied and none held.
  const bool counting = per_file_ == PerFile::count;
  // Whether a file holds any: once a key has found one, it does.
  const bool any_ends = per_file_ == PerFile::whether;
  const auto search_piece = [&](std::size_t filled) {
    done += filled;
    if (!searching) return;
    for (std::size_t j = 0; j < key_count; ++j) limits[j] = into[j].limit;
    wordmatch::nearest_each_many(
        keys_.data() + first_key, key_count, limits.data(), piece.data(), filled, 0,
        reading_of(filled),
        [&](std::size_t key, const wordmatch::Nearest* hits, std::size_t count,
            std::int16_t& limit) {
          KeyFinds& f = into[key];
          if (first_only) {
            f.hits.append(hits, 1);
            limit = -1;
            return;
          }
          if (counting) {
            f.count(count);
            return;
          }
          // The hits at their positions in the list.
          wordmatch::Nearest* const placed = f.hits.grow_by(count);
          for (std::size_t i = 0; i < count; ++i) {
            const std::string_view word = piece[hits[i].position];
            const std::string_view record = csv ? piece_records[hits[i].position] : word;
            placed[i] = {at + static_cast<std::size_t>(record.data() - lines.data()),
                         hits[i].distance};
            if (copy) {
              if (!f.copies) f.copies = std::make_unique<std::vector<Copy>>();
              f.copies->push_back(
                  {placed[i].position, std::string(csv ? record : printed(word, lines))});
            }
          }
          f.limit = limit;
          keep_count(f);
          limit = f.limit;
        });
    for (std::size_t j = 0; j < key_count; ++j) into[j].limit = limits[j];
    searching = std::any_of(limits.begin(), limits.end(), [](std::int16_t l) { return l >= 0; });
    if (any_ends &&
        std::any_of(into, into + key_count, [](const KeyFinds& f) { return f.hits.size() > 0; })) {
      searching = false;
    }
  };
  std::string_view* const piece_begin = piece.data();
  std::string_view* const piece_end = piece_begin + kPiece;
  std::string_view* next = piece_begin;
  const auto take = [&](std::string_view word) {
    if (!searching) return;
    *next++ = word;
    if (next == piece_end) {
      search_piece(kPiece);
      next = piece_begin;
    }
  };
  switch (entries_.kind) {
    case Entries::Kind::lines:
      for (std::size_t from = 0; searching && from < lines.size();) {
        next += split_lines(lines, from, next, static_cast<std::size_t>(piece_end - next));
        if (next == piece_end) {
          search_piece(kPiece);
          next = piece_begin;
        }
      }
      break;
    case Entries::Kind::words:
      for (std::size_t from = 0; searching && from < lines.size();) {
        next += split_words(lines, from, entries_.characters, next,
                            static_cast<std::size_t>(piece_end - next));
        if (next == piece_end) {
          search_piece(kPiece);
          next = piece_begin;
        }
      }
      break;
    case Entries::Kind::field:
      if (csv) {
        CsvRecords records(lines, entries_);
        CsvRecord record;
        while (searching && records.next(record)) {
          if (record.bytes.empty()) continue;
          if (record.fault != CsvFault::none) {
            if (malformed != nullptr) malformed->push_back({at + record.start, 0, record.fault});
            continue;
          }
          std::string_view field = csv_field_as_written(record.bytes, entries_);
          if (!field.empty() && field[0] == '"') {
            field = field.substr(1, field.size() - 2);
            if (field.find('"') != std::string_view::npos) {
              if (field.size() > room_size - room_used) {
                if (next != piece_begin) {
                  search_piece(static_cast<std::size_t>(next - piece_begin));
                  next = piece_begin;
                }
                room_used = 0;
                if (field.size() > room_size) {
                  room_size = std::max(field.size(), kRoom);
                  room = std::make_unique_for_overwrite<char[]>(room_size);
                }
              }
              char* const out = room.get() + room_used;
              const std::size_t n = csv_unquote(field, out);
              room_used += n;
              field = {out, n};
            }
          }
          if (field.empty()) continue;
          piece_records[static_cast<std::size_t>(next - piece_begin)] = record.bytes;
          take(field);
          if (next == piece_begin) room_used = 0;
        }
        break;
      }
      for_each_word(lines, [&](std::string_view line) {
        const std::string_view field = field_of(line, entries_);
        if (!field.empty()) take(field);
      });
      break;
  }
  search_piece(static_cast<std::size_t>(next - piece_begin));
  if (words != nullptr) *words = done;
}

void Search::KeyFinds::clear() {
  hits.clear();
  if (copies) copies->clear();
  if (extra) {
    if (extra->tallies) extra->tallies->clear();
    extra->tallied = 0;
    extra->cut_at = 0;
    extra->before = nullptr;
    extra->places.clear();
    extra->columns.clear();
    extra->counted = 0;
  }
  limit = 0;
}

// Takes what a slice found into what it goes into, which holds only words
// before it, and lets the slice's go. Each hit is held once: hits in pages
// of their own move when to holds none, and are appended into room made for
// them otherwise; a slice keeps the room of a few for the next.
void Search::merge(KeyFinds& from, KeyFinds& to) const {
  if (distinct_) {
    merge_distinct(from, to);
    from.clear();
    return;
  }
  to.count(from.counted());
  if (to.hits.size() == 0 && from.hits.paged()) {
    to.hits = std::move(from.hits);
  } else if (from.hits.paged()) {
    to.hits.move_in(from.hits);
  } else {
    to.hits.reserve(to.hits.size() + from.hits.size());
    to.hits.append(from.hits.begin(), from.hits.size());
  }
  if (from.copies) {
    if ((!to.copies || to.copies->empty()) && from.copies->size() >= kMovedCopies) {
      to.copies = std::move(from.copies);
    } else {
      if (!to.copies) to.copies = std::make_unique<std::vector<Copy>>();
      std::move(from.copies->begin(), from.copies->end(), std::back_inserter(*to.copies));
    }
  }
  if (from.extra && !from.extra->places.empty()) {
    std::vector<Place>& places = to.tallies_and_places().places;
    places.insert(places.end(), from.extra->places.begin(), from.extra->places.end());
  }
  if (from.extra && !from.extra->columns.empty()) {
    std::vector<Column>& columns = to.tallies_and_places().columns;
    columns.insert(columns.end(), from.extra->columns.begin(), from.extra->columns.end());
  }
  // What from let in after its words, to lets in after them too.
  to.limit = std::min(to.limit, from.limit);
  from.clear();
  keep_count(to);
}

// Waits for the search running, and takes in what it found: a run's slices
// into the file read now, small files' into the list's, or for a binary
// one whether it matches.
void Search::take_in() {
  if (running_.kind == Running::Kind::none) return;
  const std::exception_ptr error = pool_.wait();
  Running run = std::exchange(running_, Running());
  if (error) std::rethrow_exception(error);
  const std::size_t keys = keys_.size();
  for (std::size_t s = 0; s < run.slices; ++s) words_ += slices_[s].words;
  if (run.kind == Running::Kind::run) {
    if (run.slices > 1) {
      for (std::size_t k = 0; k < keys; ++k) {
        // Room for all the slices' hits at once, so that each is held once.
        std::size_t total = file_[k].hits.size();
        for (std::size_t s = 0; s < run.slices; ++s)
          total += slice_found_[s * keys + k].hits.size();
        if (!distinct_) file_[k].hits.reserve(total);
        for (std::size_t s = 0; s < run.slices; ++s) merge(slice_found_[s * keys + k], file_[k]);
      }
    }
    if (entries_.csv) {
      std::size_t line = run.first_line;
      std::size_t done = 0;
      for (std::size_t s = 0; s < run.slices; ++s) {
        lines_of_malformed(run.lines, run.at, line, done, slices_[s].malformed, file_malformed_);
      }
      // The line of a record that cannot be read is known with or without
      // -N.
      if (!places_) {
        next_line_ = line + static_cast<std::size_t>(
                                std::count(run.lines.begin() + static_cast<std::ptrdiff_t>(done),
                                           run.lines.end(), '\n'));
      }
    }
    if (places_) {
      next_line_ = place(file_, run.lines, run.at, run.first_line, run.first_column, &next_column_);
    }
    return;
  }
  for (std::size_t s = 0; s < run.slices; ++s) {
    const File& file = run.files[s];
    KeyFinds* const found = &slice_found_[s * keys];
    if (per_file_ != PerFile::none) {
      tally_file(file.at, found, file.binary);
      for (std::size_t k = 0; k < keys; ++k) found[k].clear();
      if (file.binary) continue;
    } else if (file.binary) {
      if (std::any_of(found, found + keys, [](const KeyFinds& f) { return f.hits.size() > 0; })) {
        binary_matches_.push_back(file.at);
        binary_matched_ = true;
      }
      for (std::size_t k = 0; k < keys; ++k) found[k].clear();
      continue;
    } else {
      for (std::size_t k = 0; k < keys; ++k) merge(found[k], list_[k]);
      if (places_) place(list_, file.lines, file.at, 1, 0, nullptr);
    }
    std::size_t line = 1;
    std::size_t done = 0;
    lines_of_malformed(file.lines, file.at, line, done, slices_[s].malformed, malformed_);
  }
}

// Takes in what found, one for each key, holds of the file at at, under a
// PerFile: its tallies, and for a binary file whether it matches; a text
// file's counts (under whether, whether it held one) join each key's.
void Search::tally_file(std::size_t at, KeyFinds* found, bool binary) {
  const auto holds = [](const KeyFinds& f) { return f.holds(); };
  if (binary && without_binary_) return;
  if (binary && std::any_of(found, found + keys_.size(), holds)) {
    binary_matches_.push_back(at);
    binary_matched_ = true;
  }
  if (binary && per_file_ == PerFile::count) return;
  for (std::size_t k = 0; k < keys_.size(); ++k) {
    const std::size_t count = found[k].counted() + found[k].hits.size();
    if (count == 0) continue;
    file_tallies_.push_back({at, k, count});
    // Under whether too, so that found_any knows of it.
    list_[k].count(count);
  }
}

// Moves the records of from, which stand in lines at position at, in order,
// to to with their lines: line is that of lines[done], and both move on to
// the last record's.
void Search::lines_of_malformed(std::string_view lines, std::size_t at, std::size_t& line,
                                std::size_t& done, std::vector<Malformed>& from,
                                std::vector<Malformed>& to) const {
  for (Malformed m : from) {
    const std::size_t offset = m.position - at;
    line += static_cast<std::size_t>(std::count(lines.begin() + static_cast<std::ptrdiff_t>(done),
                                                lines.begin() + static_cast<std::ptrdiff_t>(offset),
                                                '\n'));
    done = offset;
    m.line = line;
    to.push_back(m);
  }
  from.clear();
}

std::vector<Malformed> Search::take_malformed() {
  // Only CSV records can be malformed: with none, the search need not be
  // waited for.
  if (!entries_.csv) return {};
  take_in();
  std::sort(malformed_.begin(), malformed_.end(),
            [](const Malformed& a, const Malformed& b) { return a.position < b.position; });
  return std::exchange(malformed_, {});
}

bool Search::holds_from(std::size_t at) const {
  return std::any_of(list_.begin(), list_.end(), [at](const KeyFinds& k) {
    return k.hits.size() > 0 && k.hits.end()[-1].position >= at;
  });
}

void Search::start_file(FileSearch how, std::size_t at) {
  take_in();
  next_line_ = 1;
  next_column_ = 0;
  passed_units_ = 0;
  file_at_ = at;
  if (per_file_ == PerFile::whether) how = FileSearch::whether_any;
  if (per_file_ == PerFile::count && how == FileSearch::ranked) how = FileSearch::from_own_limits;
  file_malformed_.clear();
  file_search_ = how;
  for (std::size_t k = 0; k < keys_.size(); ++k) {
    file_[k].clear();
    file_[k].limit = how == FileSearch::ranked ? list_[k].limit : own_limits_[k];
  }
}

bool Search::file_holds_any() {
  take_in();
  return std::any_of(file_.begin(), file_.end(), [](const KeyFinds& f) { return f.holds(); });
}

bool Search::end_file(bool binary) {
  take_in();
  const bool matches =
      std::any_of(file_.begin(), file_.end(), [](const KeyFinds& f) { return f.holds(); });
  // With a PerFile, the file's tallies, and no words for the ranking; a
  // binary file's match is said by what this returns.
  if (per_file_ != PerFile::none) tally_file(file_at_, file_.data(), binary);
  for (std::size_t k = 0; k < keys_.size(); ++k) {
    if (!binary && per_file_ == PerFile::none) merge(file_[k], list_[k]);
    file_[k].clear();
  }
  if (!binary) malformed_.insert(malformed_.end(), file_malformed_.begin(), file_malformed_.end());
  file_malformed_.clear();
  // Under -I a binary file holds nothing, whatever its lines before the NUL
  // held: -q reads on past it.
  if (binary && without_binary_) return false;
  if (binary && matches) binary_matched_ = true;
  return matches;
}

bool Search::found_any() {
  take_in();
  const auto holds = [](const KeyFinds& f) { return f.holds(); };
  return binary_matched_ || std::any_of(list_.begin(), list_.end(), holds) ||
         std::any_of(file_.begin(), file_.end(), holds);
}

std::vector<std::size_t> Search::take_binary_matches() {
  take_in();
  return std::exchange(binary_matches_, {});
}

void Search::add(std::string_view lines, std::size_t at, bool copy, std::size_t skipped_lines) {
  take_in();
  next_line_ += skipped_lines;
  // Lines skipped whole end the line the run before left open; a word
  // passed over goes on with it.
  next_column_ += std::exchange(passed_units_, 0);
  if (skipped_lines > 0) next_column_ = 0;
  if (lines.empty() || keys_.empty()) return;
  // Distinct words are told apart by their bytes, which later runs may not
  // have: they are copied.
  running_.kind = Running::Kind::run;
  running_.lines = lines;
  running_.at = at;
  running_.first_line = next_line_;
  running_.first_column = next_column_;
  running_.copy = copy || distinct_;
  // Slices of about equal size, each ending after a newline.
  const std::size_t threads = pool_threads_;
  // Many keys share the reading of a slice: the run goes in more slices,
  // and fewer groups of keys, as long as the slices are worth a thread.
  const std::size_t least = keys_.size() > 1 ? kMinSharedSlice : kMinSlice;
  const std::size_t wanted = std::clamp<std::size_t>(
      std::min(lines.size() / least, kMostLists / keys_.size()), 1, threads);
  std::size_t start = 0;
  std::size_t slices = 0;
  for (std::size_t s = 0; s < wanted && start < lines.size(); ++s) {
    std::size_t end = s + 1 == wanted ? lines.size() : lines.size() * (s + 1) / wanted;
    if (end < start) end = start;
    if (entries_.csv) {
      // A record's end, which only a reading from a record's start finds.
      if (end < lines.size()) {
        end = start + csv_record_end(lines.substr(start), end - start, entries_);
      }
    } else {
      const std::size_t newline = lines.find('\n', end == 0 ? 0 : end - 1);
      end = newline == std::string_view::npos ? lines.size() : newline + 1;
    }
    slices_[s] = {lines.substr(start, end - start), at + start, 0};
    start = end;
    slices = s + 1;
  }
  start_slices(slices, lines.size());
}

std::size_t Search::most_files() const { return std::min(4 * pool_threads_, files_at_once()); }

std::size_t Search::files_at_once() const {
  return std::max<std::size_t>(1, kMostLists / std::max<std::size_t>(keys_.size(), 1));
}

void Search::start_threads() {
  take_in();
  try {
    // A job of no slices, which take_in waits for and takes nothing of.
    tasks_left_.store(pool_threads_, std::memory_order_relaxed);
    pool_.start(pool_threads_,
                [this](std::size_t) { tasks_left_.fetch_sub(1, std::memory_order_release); });
    running_.kind = Running::Kind::files;
  } catch (const std::system_error&) {
    tasks_left_.store(0, std::memory_order_relaxed);
  }
}

bool Search::idle() const {
  return running_.kind == Running::Kind::none || tasks_left_.load(std::memory_order_acquire) == 0;
}

void Search::add_files(const std::vector<File>& files) {
  take_in();
  if (files.empty() || keys_.empty()) return;
  running_.kind = Running::Kind::files;
  running_.files = files;
  running_.copy = true;
  if (slices_.size() < files.size()) slices_.resize(files.size());
  std::size_t bytes = 0;
  for (std::size_t s = 0; s < files.size(); ++s) {
    slices_[s] = {files[s].lines, files[s].at, 0};
    bytes += files[s].lines.size();
  }
  start_slices(files.size(), bytes);
}

// Starts the search of slices 0 .. slices - 1, of bytes in all. A run that is
// one slice is searched into the file's own Founds; else each slice into its
// own, taken in once all are done.
void Search::start_slices(std::size_t slices, std::size_t bytes) {
  running_.slices = slices;
  const bool files = running_.kind == Running::Kind::files;
  const bool direct = !files && slices == 1;
  if (!direct && slice_found_.size() < slices * keys_.size()) {
    slice_found_.resize(slices * keys_.size());
  }
  // With fewer slices than threads, each slice's keys go in groups, about
  // four tasks a thread, so that the threads have work in even shares; each
  // task splits its slice's lines itself.
  const std::size_t threads = pool_threads_;
  const std::size_t groups =
      slices >= threads ? 1 : std::clamp<std::size_t>(4 * threads / slices, 1, keys_.size());
  const auto run_task = [this, groups, files, direct](std::size_t task) {
    const std::size_t s = task / groups;
    const std::size_t g = task % groups;
    const std::size_t first = keys_.size() * g / groups;
    const std::size_t end = keys_.size() * (g + 1) / groups;
    std::size_t* const words = g == 0 ? &slices_[s].words : nullptr;
    // Every group reads the slice's records: the first alone tells of
    // those that cannot be read.
    std::vector<Malformed>* const malformed = g == 0 ? &slices_[s].malformed : nullptr;
    if (direct) {
      search(slices_[s], first, end, &file_[first], Start::as_is, nullptr, words, malformed);
      return;
    }
    KeyFinds* const into = &slice_found_[s * keys_.size() + first];
    if (!files) {
      search(slices_[s], first, end, into, Start::from_parents, &file_[first], words, malformed);
    } else if (running_.files[s].binary || per_file_ == PerFile::whether) {
      search(slices_[s], first, end, into, Start::own_limits, nullptr, words, malformed);
    } else {
      search(slices_[s], first, end, into, Start::from_parents, &list_[first], words, malformed);
    }
  };
  // A small run that is one task is searched here and now: handing it to a
  // thread and waiting costs more, as over many small files.
  if (slices * groups == 1 && bytes < kMinSlice) {
    tasks_left_.store(0, std::memory_order_relaxed);
    run_task(0);
  } else {
    // Each task that returns says so, for idle; one that throws leaves the
    // search busy until it is waited for.
    tasks_left_.store(slices * groups, std::memory_order_relaxed);
    pool_.start(slices * groups, [this, run_task](std::size_t task) {
      run_task(task);
      tasks_left_.fetch_sub(1, std::memory_order_release);
    });
  }
}

void Search::finish(const std::function<void(const Result& result)>& each) {
  take_in();
  const std::vector<Place> no_places;
  for (std::size_t k = 0; k < keys_.size(); ++k) {
    KeyFinds& found = list_[k];
    std::int16_t limit = found.limit;
    found.hits.resize(wordmatch::keep_nearest(found.hits.data(), found.hits.size(), count_, limit));
    // Distinct words by the position of their first occurrence.
    std::vector<std::pair<std::size_t, const std::pair<const std::string, Tally>*>> words;
    const std::vector<Place>& places = found.extra ? found.extra->places : no_places;
    const std::vector<Column> no_columns;
    const std::vector<Column>& columns = found.extra ? found.extra->columns : no_columns;
    if (found.extra && found.extra->tallies) {
      for (const auto& entry : *found.extra->tallies) {
        if (entry.second.held) words.emplace_back(entry.second.position, &entry);
      }
      std::sort(words.begin(), words.end());
    }
    wordmatch::for_each_ranked(
        found.hits.begin(), found.hits.size(), [&](const wordmatch::Nearest& hit) {
          Result result{k, hit, {}, 1, 0, 0};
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
          if (columns_) {
            if (const auto column = at(columns);
                column != columns.end() && column->position == hit.position) {
              result.column = column->column;
            }
          }
          each(result);
        });
    found.hits.release();
    found.copies.reset();
    found.extra.reset();
  }
}

}  // namespace wordfind
