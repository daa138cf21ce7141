// SPDX-License-Identifier: MIT
// The index of a list: its positions in order of length, so that a key
// reads only the lengths its length test lets through, and the strings left
// by deleting up to bound units of each word, hashed into buckets, so that a
// key within the bound reads only the words that share one with it.
//
// Why the deletions find every word within a limit L <= bound. Take an
// alignment of key and word of d <= L edits. Delete from the key its units
// that are substituted or deleted, and from the word its units that are
// substituted or inserted: what is left of each is the units the alignment
// keeps, in order, the same string, and neither side lost more than d units.
// A swap of two adjacent units ("ab" against "ba") is one edit of the
// optimal string alignment distance, and deleting one of the two on each
// side leaves the same unit: one deletion a side for one edit, so the same
// holds for that distance. Folding case maps units to units, one to one in
// length, and an alignment of the words unfolded costs no more folded: an
// index that folds finds every word that a search that does not fold can
// find, and the search's own test then drops those it would not take.
#include <wordmatch/match.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

namespace wordmatch {

struct WordIndex::Tables {
  const std::string_view* words = nullptr;
  std::size_t count = 0;
  std::size_t first = 0;
  Reading reading;
  std::int16_t bound = LENGTHS_ONLY;

  // The length order: the words by their whole length in units (of
  // reading.characters), then by position.
  bool ordered = false;
  std::vector<std::string_view> sorted;
  std::vector<std::uint32_t> positions;  // the list index of each of sorted
  std::vector<std::size_t> lengths;      // the distinct lengths, ascending
  std::vector<std::uint32_t> starts;     // where each length starts in sorted, then the end

  // The deletions: bucket b holds entries offsets[b] to offsets[b + 1], each
  // a word's list index in its low bits (those under id_mask) and, in the
  // bits above, those of the string's hash that the upper half of the hash
  // has there.
  bool deletions = false;
  std::uint64_t buckets = 0;
  std::uint32_t id_mask = 0;
  std::vector<std::uint32_t> offsets;
  std::vector<std::uint32_t> entries;
};

namespace {

constexpr std::size_t kPart = 1 << 16;
constexpr std::size_t kBlock = 1024;
constexpr std::size_t kMaxUnits = static_cast<std::size_t>(MAX_WORD_LEN);

bool stop_asked(const Interrupt& interrupt) {
  return interrupt.poll != nullptr && interrupt.poll(interrupt.context);
}

// A word within the limit: its list index and distance.
struct Hit {
  std::uint32_t index;
  std::int16_t distance;
};

// The hash of strings of units: a polynomial in an odd base, over units
// spread by a multiplier, so that a string with one or two units taken out
// is hashed from the prefix and suffix sums of the whole, then mixed with
// its length.
constexpr std::uint64_t kBase = 0x100000001B3ull * 2 + 1;

std::uint64_t spread(char32_t unit) { return (std::uint64_t{unit} + 1) * 0x9E3779B97F4A7C15ull; }

std::uint64_t mix(std::uint64_t h, std::size_t length) {
  h ^= length * 0xD6E8FEB86659FD93ull;
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9ull;
  h ^= h >> 32;
  return h;
}

// Sets out to the hashes of every string left by deleting up to bound of
// units[0..n), n <= MAX_WORD_LEN, each once: a string is made from the
// deletions that keep its leftmost copy in the word, those where no deleted
// unit equals the next unit kept.
void deletion_hashes(const char32_t* units, std::size_t n, int bound,
                     std::vector<std::uint64_t>& out) {
  out.clear();
  // Set only as far as the word's units reach, all that is read.
  std::array<std::uint64_t, kMaxUnits + 1> power;   // kBase to the i
  std::array<std::uint64_t, kMaxUnits + 1> prefix;  // of units[0..i), last unit weighted 1
  std::array<std::uint64_t, kMaxUnits + 2> suffix;  // of units[i..n), as in the whole
  power[0] = 1;
  prefix[0] = 0;
  suffix[n] = 0;
  for (std::size_t i = 0; i < n; ++i) {
    power[i + 1] = power[i] * kBase;
    prefix[i + 1] = prefix[i] * kBase + spread(units[i]);
  }
  for (std::size_t i = n; i-- > 0;) suffix[i] = suffix[i + 1] + spread(units[i]) * power[n - 1 - i];
  out.push_back(mix(prefix[n], n));
  // Whether deleting p keeps the leftmost copy when the next unit kept is
  // at next.
  const auto keeps = [&](std::size_t p, std::size_t next) {
    return next >= n || units[p] != units[next];
  };
  if (bound >= 1) {
    for (std::size_t p = 0; p < n; ++p) {
      if (keeps(p, p + 1)) out.push_back(mix(prefix[p] * power[n - 1 - p] + suffix[p + 1], n - 1));
    }
  }
  if (bound >= 2) {
    for (std::size_t p = 0; p < n; ++p) {
      for (std::size_t q = p + 1; q < n; ++q) {
        const bool leftmost =
            q == p + 1 ? keeps(p, q + 1) && keeps(q, q + 1) : keeps(p, p + 1) && keeps(q, q + 1);
        if (!leftmost) continue;
        // units[p + 1..q) weighted for a string of n - 2 units.
        const std::uint64_t middle = prefix[q] - prefix[p + 1] * power[q - p - 1];
        out.push_back(
            mix(prefix[p] * power[n - 2 - p] + middle * power[n - 1 - q] + suffix[q + 1], n - 2));
      }
    }
  }
}

// The distance of a[0..n) and b[0..m), at most MAX_WORD_LEN units each, when
// it is at most limit, else limit + 1: the full table, ended once a row
// holds nothing within the limit (a swap's cell is never below the cell
// diagonally before it, so that holds with swaps too).
int units_within(const char32_t* a, std::size_t n, const char32_t* b, std::size_t m, int limit,
                 bool swaps) {
  const int over = limit + 1;
  if (static_cast<int>(n > m ? n - m : m - n) > limit) return over;
  std::array<std::array<int, kMaxUnits + 1>, 3> rows;
  for (std::size_t j = 0; j <= m; ++j) rows[0][j] = std::min(static_cast<int>(j), over);
  for (std::size_t i = 1; i <= n; ++i) {
    std::array<int, kMaxUnits + 1>& row = rows[i % 3];
    const std::array<int, kMaxUnits + 1>& up = rows[(i + 2) % 3];
    const std::array<int, kMaxUnits + 1>& two_up = rows[(i + 1) % 3];
    row[0] = std::min(static_cast<int>(i), over);
    int least = row[0];
    for (std::size_t j = 1; j <= m; ++j) {
      int v = std::min({up[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1), up[j] + 1, row[j - 1] + 1});
      if (swaps && i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        v = std::min(v, two_up[j - 2] + 1);
      }
      row[j] = std::min(v, over);
      least = std::min(least, row[j]);
    }
    if (least > limit) return over;
  }
  return rows[n % 3][m];
}

// The range of t.sorted whose words' lengths, cut to max_length, lie within
// lo..hi.
std::pair<std::size_t, std::size_t> length_slice(const WordIndex::Tables& t, std::size_t max_length,
                                                 std::size_t lo, std::size_t hi) {
  if (lo > hi || lo > max_length) return {0, 0};
  const auto at = [&](std::size_t length) {
    const auto it = std::lower_bound(t.lengths.begin(), t.lengths.end(), length);
    return static_cast<std::size_t>(t.starts[static_cast<std::size_t>(it - t.lengths.begin())]);
  };
  // A word of max_length units or more is cut to max_length.
  if (hi >= max_length) return {at(lo), t.count};
  return {at(lo), at(hi + 1)};
}

// The lengths within limit of a key of n units: n - limit to n + limit.
std::pair<std::size_t, std::size_t> band(std::size_t n, int limit) {
  const auto l = static_cast<std::size_t>(limit);
  return {n > l ? n - l : 0, n + l};
}

// Whether a search reads units as the index's deletions do.
bool deletions_serve(const WordIndex::Tables& t, Reading reading, int limit) {
  return t.deletions && limit >= 0 && limit <= t.bound &&
         reading.characters == t.reading.characters && reading.max_length == t.reading.max_length &&
         (reading.fold_case == t.reading.fold_case || t.reading.fold_case);
}

// Whether the length order counts lengths as the search does.
bool lengths_serve(const WordIndex::Tables& t, Reading reading) {
  return t.ordered && reading.characters == t.reading.characters;
}

// Appends to out the words of t.sorted[from..to) within limit of key, by the
// list search, as list indices; false when interrupt, polled between parts
// of the slice, stopped it.
bool scan_slice(const WordIndex::Tables& t, std::string_view key, int limit, Reading reading,
                std::size_t from, std::size_t to, std::vector<Hit>& out,
                const Interrupt* interrupt) {
  for (std::size_t start = from; start < to; start += kPart) {
    if (start > from && interrupt != nullptr && stop_asked(*interrupt)) return false;
    const std::size_t size = std::min(kPart, to - start);
    nearest_each(key, static_cast<std::int16_t>(limit), t.sorted.data() + start, size, 0, reading,
                 [&](const Nearest* hits, std::size_t n, std::int16_t&) {
                   for (std::size_t i = 0; i < n; ++i) {
                     out.push_back({t.positions[start + hits[i].position], hits[i].distance});
                   }
                 });
  }
  return true;
}

// The bucket of a string's hash, of buckets: its low 32 bits scaled.
std::size_t bucket_of(std::uint64_t h, std::uint64_t buckets) {
  return static_cast<std::size_t>(((h & 0xFFFFFFFFu) * buckets) >> 32);
}

// Scratch of one search through the deletions.
struct Probe {
  std::vector<std::uint64_t> hashes;
  std::vector<std::uint32_t> buckets;
  std::vector<std::uint32_t> candidates;
};

// Appends to out every word of the index within limit of key, as the list
// search measures them with reading, from list index least on (the words
// past MAX_WORD_LEN units from any); false when interrupt stopped it.
// REQUIRES: deletions_serve.
bool find_by_deletions(const WordIndex::Tables& t, std::string_view key, int limit, Reading reading,
                       Probe& probe, std::vector<Hit>& out, std::size_t least = 0,
                       const Interrupt* interrupt = nullptr) {
  std::array<char32_t, kMaxUnits> index_units;
  std::array<char32_t, kMaxUnits> key_units;
  const std::size_t n = read_units(key, t.reading, index_units.data(), kMaxUnits);
  if (n > kMaxUnits) {
    // A key past MAX_WORD_LEN units has no deletions: the lengths its test
    // lets through, all past the words that have them.
    const auto [lo, hi] = band(n, limit);
    const auto [from, to] = length_slice(t, reading.max_length, lo, hi);
    return scan_slice(t, key, limit, reading, from, to, out, interrupt);
  }
  read_units(key, reading, key_units.data(), kMaxUnits);
  deletion_hashes(index_units.data(), n, limit, probe.hashes);
  // The buckets, their entries and the words found are each asked of
  // memory for all the key's strings before any is read, so that their
  // misses overlap.
  probe.buckets.clear();
  for (const std::uint64_t h : probe.hashes) {
    probe.buckets.push_back(static_cast<std::uint32_t>(bucket_of(h, t.buckets)));
    __builtin_prefetch(&t.offsets[probe.buckets.back()]);
  }
  for (const std::uint32_t b : probe.buckets) __builtin_prefetch(t.entries.data() + t.offsets[b]);
  probe.candidates.clear();
  for (std::size_t s = 0; s < probe.hashes.size(); ++s) {
    const std::uint32_t b = probe.buckets[s];
    const std::uint32_t tag = static_cast<std::uint32_t>(probe.hashes[s] >> 32) & ~t.id_mask;
    for (std::uint32_t e = t.offsets[b]; e < t.offsets[b + 1]; ++e) {
      const std::uint32_t entry = t.entries[e];
      const std::uint32_t id = entry & t.id_mask;
      if ((entry & ~t.id_mask) == tag && id >= least) probe.candidates.push_back(id);
    }
  }
  std::sort(probe.candidates.begin(), probe.candidates.end());
  probe.candidates.erase(std::unique(probe.candidates.begin(), probe.candidates.end()),
                         probe.candidates.end());
  for (const std::uint32_t id : probe.candidates) __builtin_prefetch(&t.words[id]);
  for (const std::uint32_t id : probe.candidates) __builtin_prefetch(t.words[id].data());
  std::array<char32_t, kMaxUnits> word_units;
  for (const std::uint32_t id : probe.candidates) {
    const std::size_t m = read_units(t.words[id], reading, word_units.data(), kMaxUnits);
    const int d =
        units_within(key_units.data(), n, word_units.data(), m, limit, reading.transpositions);
    if (d <= limit) out.push_back({id, static_cast<std::int16_t>(d)});
  }
  // The words past MAX_WORD_LEN units that the length test lets through.
  const auto [lo, hi] = band(n, limit);
  if (hi > kMaxUnits) {
    const auto [from, to] = length_slice(t, reading.max_length, std::max(lo, kMaxUnits + 1), hi);
    return scan_slice(t, key, limit, reading, from, to, out, interrupt);
  }
  return true;
}

// Every word within limit of key through the deletions or the length
// order, in out, unordered; false when neither serves the search or the
// lengths it reads are too many a share of the list to pay. stopped tells
// whether interrupt stopped it.
bool find_through(const WordIndex::Tables& t, std::string_view key, int limit, Reading reading,
                  Probe& probe, std::vector<Hit>& out, const Interrupt& interrupt, bool& stopped) {
  if (deletions_serve(t, reading, limit)) {
    stopped = !find_by_deletions(t, key, limit, reading, probe, out, 0, &interrupt);
    return true;
  }
  if (!lengths_serve(t, reading)) return false;
  const auto [lo, hi] = band(unit_length(key, reading), limit);
  const auto [from, to] = length_slice(t, reading.max_length, lo, hi);
  if (to - from > t.count / 2) return false;
  stopped = !scan_slice(t, key, limit, reading, from, to, out, &interrupt);
  return true;
}

bool by_position(const Hit& a, const Hit& b) { return a.index < b.index; }

bool pair_order(const Pair& x, const Pair& y) {
  if (x.first != y.first) return x.first < y.first;
  if (x.distance != y.distance) return x.distance < y.distance;
  return x.second < y.second;
}

// The number of strings a word of n units leaves within bound deletions, at
// most.
std::uint64_t deletion_count(std::size_t n, int bound) {
  std::uint64_t c = 1;
  if (bound >= 1) c += n;
  if (bound >= 2) c += n * (n > 0 ? n - 1 : 0) / 2;
  return c;
}

// Builds the length order; false when stopped.
bool build_lengths(WordIndex::Tables& t, const Interrupt& interrupt) {
  Reading whole = t.reading;
  whole.max_length = WHOLE_WORDS;
  std::vector<std::pair<std::size_t, std::uint32_t>> order(t.count);
  for (std::size_t i = 0; i < t.count; ++i) {
    if (i % kPart == 0 && stop_asked(interrupt)) return false;
    order[i] = {unit_length(t.words[i], whole), static_cast<std::uint32_t>(i)};
  }
  // By length, then position: counted out where the lengths are few (as
  // in a list of words), else sorted.
  std::size_t longest = 0;
  for (const auto& o : order) longest = std::max(longest, o.first);
  if (longest < 4096) {
    std::vector<std::uint32_t> at(longest + 2, 0);
    for (const auto& o : order) ++at[o.first + 1];
    for (std::size_t n = 1; n < at.size(); ++n) at[n] += at[n - 1];
    std::vector<std::pair<std::size_t, std::uint32_t>> by_length(t.count);
    for (const auto& o : order) by_length[at[o.first]++] = o;
    order.swap(by_length);
  } else {
    std::sort(order.begin(), order.end());
  }
  t.sorted.resize(t.count);
  t.positions.resize(t.count);
  for (std::size_t i = 0; i < t.count; ++i) {
    t.sorted[i] = t.words[order[i].second];
    t.positions[i] = order[i].second;
    if (i == 0 || order[i].first != order[i - 1].first) {
      t.lengths.push_back(order[i].first);
      t.starts.push_back(static_cast<std::uint32_t>(i));
    }
  }
  t.starts.push_back(static_cast<std::uint32_t>(t.count));
  t.lengths.shrink_to_fit();
  t.starts.shrink_to_fit();
  t.ordered = true;
  return true;
}

// Builds the deletions, in two passes over the words: one counts each
// bucket's entries, one fills them. False when stopped.
bool build_deletions(WordIndex::Tables& t, const Interrupt& interrupt) {
  std::array<char32_t, kMaxUnits> units;
  // The strings at most, from the length order: a word's units are its
  // whole length cut to max_length.
  std::uint64_t most = 0;
  for (std::size_t l = 0; l < t.lengths.size(); ++l) {
    const std::size_t n = std::min(t.lengths[l], t.reading.max_length);
    if (n <= kMaxUnits) most += deletion_count(n, t.bound) * (t.starts[l + 1] - t.starts[l]);
  }
  // About 8 entries a bucket; with the 12 bits of hash that a million
  // words leave beside their ids, a probe meets a word that does not share
  // its string about once in 500.
  const std::uint64_t buckets = std::clamp<std::uint64_t>(most / 8, 1, UINT32_MAX);
  t.buckets = buckets;
  std::uint64_t ids = 1;
  while (ids < t.count) ids *= 2;
  t.id_mask = static_cast<std::uint32_t>(ids - 1);
  t.offsets.assign(buckets + 1, 0);
  std::uint64_t entries = 0;
  // Each word's buckets are asked of memory while the word before is put
  // in its own, so that their misses overlap.
  std::vector<std::uint64_t> hashes;
  std::vector<std::uint64_t> before;
  std::size_t before_id = 0;
  const auto put = [&](int pass) {
    for (const std::uint64_t h : before) {
      const std::size_t b = bucket_of(h, buckets);
      if (pass == 0) {
        ++t.offsets[b + 1];
        ++entries;
      } else {
        t.entries[t.offsets[b]++] = static_cast<std::uint32_t>(before_id) |
                                    (static_cast<std::uint32_t>(h >> 32) & ~t.id_mask);
      }
    }
    before.clear();
  };
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t i = 0; i < t.count; ++i) {
      if (i % 4096 == 0 && stop_asked(interrupt)) return false;
      const std::size_t n = read_units(t.words[i], t.reading, units.data(), kMaxUnits);
      if (n > kMaxUnits) continue;
      deletion_hashes(units.data(), n, t.bound, hashes);
      for (const std::uint64_t h : hashes) __builtin_prefetch(&t.offsets[bucket_of(h, buckets)], 1);
      put(pass);
      std::swap(hashes, before);
      before_id = i;
    }
    put(pass);
    if (pass == 0) {
      // Entries counted in 32 bits: past them, the index keeps no deletions.
      if (entries > UINT32_MAX) {
        t.offsets = {};
        return true;
      }
      for (std::size_t b = 0; b < buckets; ++b) t.offsets[b + 1] += t.offsets[b];
      t.entries.resize(entries);
    }
  }
  // Each offsets[b] now stands at its bucket's end: one place back.
  for (std::size_t b = buckets; b > 0; --b) t.offsets[b] = t.offsets[b - 1];
  t.offsets[0] = 0;
  t.deletions = true;
  return true;
}

// The tables of an index moved from: of no words, never written, never
// deleted.
WordIndex::Tables* no_tables() {
  static WordIndex::Tables none;
  return &none;
}

}  // namespace

WordIndex::WordIndex() : tables_(new Tables) {}

WordIndex::WordIndex(const std::string_view* words, std::size_t count, std::size_t first,
                     Reading reading, std::int16_t bound, const Interrupt& interrupt)
    : tables_(new Tables{}) {
  Tables& t = *tables_;
  t.words = words;
  t.count = count;
  t.first = first;
  t.reading = reading;
  t.bound = bound;
  if (stop_asked(interrupt)) {
    t = Tables{};
    return;
  }
  // Positions are held in 32 bits: a longer list is only ever scanned.
  if (count > UINT32_MAX) return;
  if (!build_lengths(t, interrupt) ||
      (bound >= 0 && bound <= MAX_INDEX_BOUND && !build_deletions(t, interrupt))) {
    t = Tables{};
  }
}

WordIndex::WordIndex(WordIndex&& other) noexcept
    : tables_(std::exchange(other.tables_, no_tables())) {}

WordIndex& WordIndex::operator=(WordIndex&& other) noexcept {
  std::swap(tables_, other.tables_);
  return *this;
}

WordIndex::~WordIndex() {
  if (tables_ != no_tables()) delete tables_;
}

const std::string_view* WordIndex::words() const { return tables_->words; }
std::size_t WordIndex::size() const { return tables_->count; }
std::size_t WordIndex::first() const { return tables_->first; }
Reading WordIndex::reading() const { return tables_->reading; }
std::int16_t WordIndex::bound() const { return tables_->bound; }

std::size_t WordIndex::memory() const {
  if (tables_ == no_tables()) return 0;
  const Tables& t = *tables_;
  return sizeof(Tables) + t.sorted.capacity() * sizeof(std::string_view) +
         t.positions.capacity() * sizeof(std::uint32_t) +
         t.lengths.capacity() * sizeof(std::size_t) + t.starts.capacity() * sizeof(std::uint32_t) +
         t.offsets.capacity() * sizeof(std::uint32_t) +
         t.entries.capacity() * sizeof(std::uint32_t);
}

std::size_t nearest_words(const WordIndex& index, std::string_view key, std::int16_t limit,
                          Reading reading, Nearest* result, std::size_t k,
                          const Interrupt& interrupt) {
  const WordIndex::Tables& t = index.tables();
  if (k == 0 || t.count == 0 || stop_asked(interrupt)) return 0;
  const int l = search_limit(key, limit, reading);
  std::vector<Hit> hits;
  Probe probe;
  const auto rank = [](const Hit& a, const Hit& b) {
    return a.distance < b.distance || (a.distance == b.distance && a.index < b.index);
  };
  const auto give = [&]() {
    const std::size_t n = std::min(k, hits.size());
    std::partial_sort(hits.begin(), hits.begin() + static_cast<std::ptrdiff_t>(n), hits.end(),
                      rank);
    for (std::size_t i = 0; i < n; ++i) result[i] = {t.first + hits[i].index, hits[i].distance};
    return n;
  };
  if (deletions_serve(t, reading, l)) {
    find_by_deletions(t, key, l, reading, probe, hits, 0, &interrupt);
    return give();
  }
  if (lengths_serve(t, reading)) {
    const auto [lo, hi] = band(unit_length(key, reading), l);
    const auto [from, to] = length_slice(t, reading.max_length, lo, hi);
    if (to - from <= t.count / 2) {
      // The first k by distance and position, kept while the slice is read
      // in any order: the limit comes down to the k-th distance held, no
      // further, as a later word at that distance may stand before it.
      std::int16_t working = static_cast<std::int16_t>(l);
      for (std::size_t start = from; start < to; start += kPart) {
        if (start > from && stop_asked(interrupt)) break;
        const std::size_t size = std::min(kPart, to - start);
        working = nearest_each(
            key, working, t.sorted.data() + start, size, 0, reading,
            [&](const Nearest* found, std::size_t n, std::int16_t& in_force) {
              for (std::size_t i = 0; i < n; ++i) {
                if (found[i].distance <= in_force) {
                  hits.push_back({t.positions[start + found[i].position], found[i].distance});
                }
              }
              if (hits.size() >= 2 * k) {
                const auto kth = hits.begin() + static_cast<std::ptrdiff_t>(k);
                std::nth_element(hits.begin(), kth - 1, hits.end(), rank);
                hits.erase(kth, hits.end());
                in_force = std::min(in_force, hits[k - 1].distance);
              }
            });
      }
      return give();
    }
  }
  std::size_t held = 0;
  for (std::size_t start = 0; start < t.count; start += kPart) {
    if (start > 0 && stop_asked(interrupt)) break;
    held = nearest_words(key, limit, t.words + start, std::min(kPart, t.count - start),
                         t.first + start, result, held, k, reading);
  }
  return held;
}

std::int16_t nearest_each(const WordIndex& index, std::string_view key, std::int16_t limit,
                          Reading reading, NearestSink sink, void* context,
                          const Interrupt& interrupt) {
  const WordIndex::Tables& t = index.tables();
  std::int16_t l = search_limit(key, limit, reading);
  if (t.count == 0 || stop_asked(interrupt)) return l;
  std::vector<Hit> hits;
  Probe probe;
  bool stopped = false;
  if (find_through(t, key, l, reading, probe, hits, interrupt, stopped)) {
    if (stopped) return l;
    // In list order, in pieces of up to 1024, each of those within the
    // limit the sink left in force.
    std::sort(hits.begin(), hits.end(), by_position);
    std::vector<Nearest> piece;
    piece.reserve(std::min(hits.size(), kBlock));
    for (std::size_t i = 0; i < hits.size() && l >= 0;) {
      piece.clear();
      for (; i < hits.size() && piece.size() < kBlock; ++i) {
        if (hits[i].distance <= l) piece.push_back({t.first + hits[i].index, hits[i].distance});
      }
      if (!piece.empty()) sink(context, piece.data(), piece.size(), l);
    }
    return l;
  }
  for (std::size_t start = 0; start < t.count && l >= 0; start += kPart) {
    if (start > 0 && stop_asked(interrupt)) break;
    l = nearest_each(key, l, t.words + start, std::min(kPart, t.count - start), t.first + start,
                     reading, sink, context);
  }
  return l;
}

namespace {

// The pairs of a[0..count) at a_first, each as a key through the index,
// with the words of the index at list index after after(i), by blocks of
// kBlock keys. REQUIRES: deletions_serve with limit.
template <class After>
bool pairs_by_deletions(const WordIndex::Tables& t, const std::string_view* a, std::size_t count,
                        std::size_t a_first, int limit, Reading reading, PairSink sink,
                        void* context, const Interrupt& interrupt, After after) {
  std::vector<Pair> block;
  std::vector<Hit> hits;
  Probe probe;
  for (std::size_t b = 0; b < count; b += kBlock) {
    const std::size_t size = std::min(kBlock, count - b);
    block.clear();
    for (std::size_t i = b; i < b + size; ++i) {
      if ((i - b) % 64 == 0 && stop_asked(interrupt)) return false;
      hits.clear();
      const std::size_t from = after(i);
      find_by_deletions(t, a[i], limit, reading, probe, hits, from);
      for (const Hit& h : hits) {
        if (h.index >= from) block.push_back({a_first + i, t.first + h.index, h.distance});
      }
    }
    std::sort(block.begin(), block.end(), pair_order);
    if (!block.empty()) sink(context, block.data(), block.size());
  }
  return true;
}

}  // namespace

bool pairs_within(const WordIndex& index, std::size_t from, std::size_t to, std::int16_t limit,
                  Reading reading, PairSink sink, void* context, const Interrupt& interrupt) {
  const WordIndex::Tables& t = index.tables();
  const std::string_view* words = t.words;
  if (limit != KEY_THRESHOLD && deletions_serve(t, reading, search_limit({}, limit, reading))) {
    return pairs_by_deletions(t, words + from, to - from, t.first + from,
                              search_limit({}, limit, reading), reading, sink, context, interrupt,
                              [from](std::size_t i) { return from + i + 1; });
  }
  std::vector<Pair> block;
  const auto gather = [&](const Pair* pairs, std::size_t n) {
    block.insert(block.end(), pairs, pairs + n);
  };
  for (std::size_t b = from; b < to; b += kBlock) {
    const std::size_t size = std::min(kBlock, to - b);
    block.clear();
    if (!pairs_within(words + b, size, t.first + b, limit, reading, gather, interrupt) ||
        !pairs_between(words + b, size, t.first + b, words + b + size, t.count - b - size,
                       t.first + b + size, limit, reading, gather, interrupt)) {
      return false;
    }
    std::sort(block.begin(), block.end(), pair_order);
    if (!block.empty()) sink(context, block.data(), block.size());
  }
  return true;
}

bool pairs_between(const std::string_view* a, std::size_t a_count, std::size_t a_first,
                   const WordIndex& index, std::int16_t limit, Reading reading, PairSink sink,
                   void* context, const Interrupt& interrupt) {
  const WordIndex::Tables& t = index.tables();
  if (limit != KEY_THRESHOLD && deletions_serve(t, reading, search_limit({}, limit, reading))) {
    return pairs_by_deletions(t, a, a_count, a_first, search_limit({}, limit, reading), reading,
                              sink, context, interrupt, [](std::size_t) { return std::size_t{0}; });
  }
  return pairs_between(a, a_count, a_first, t.words, t.count, t.first, limit, reading, sink,
                       context, interrupt);
}

}  // namespace wordmatch
