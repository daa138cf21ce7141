// SPDX-License-Identifier: MIT
// <wordmatch/match.h>: edit distance, match threshold, pair test and ranked
// search of words. Self-contained; C++17 or later.
//
// The distance is the Levenshtein distance with unit costs; the list search
// and word_distance take the optimal string alignment distance in its place
// when their Reading says so (Reading::transpositions). The pair test
// and the ranked search take NUL-terminated words, compare bytes as exact
// 8-bit values (case matters, nothing is folded) and look at most at the
// MAX_WORD_LEN leading bytes of each word. The list search takes words by
// pointer and length, as bytes in the same way on their first MAX_WORD_LEN,
// or as a Reading says: UTF-8 characters, case folded, cut to another length
// or whole. No result depends on an earlier call. What allocates (Reading's
// Memory note has the figures): a list search that reads characters, folds
// case or cuts below MAX_WORD_LEN, and one of many keys, for the room in
// which a part of the list is recoded and laid out, which each thread keeps
// from its first such search until it ends; the search and the distance of
// keys past 256 units, once for the call; and nearest_each and
// nearest_each_many where a part of 1024 words holds more than 256 within
// the limit, once for the call; pairs_within and pairs_between, as they
// say; and a WordIndex, for its life, and the searches through it, for the
// call, as it says. The search of one key in bytes, cut to at most
// MAX_WORD_LEN, never allocates. No call takes more than 32 KiB of the
// calling thread's stack, so that any search runs on a thread of 64 KiB.
//
// Usage:
//
//   std::int16_t threshold = 0;
//   std::int16_t distance = 0;
//   if (wordmatch::words_alike("CANDLE", "HANDLE", threshold, distance) != 0) {
//     // alike: distance == 1, threshold == 3
//   }
//
//   const char* const names[] = {"HANDLE", "CANDLE", "CANDY", ""};
//   const char* words[4];
//   std::int16_t distances[4];
//   std::int16_t n = wordmatch::best_matches("CANDLE", names, words, distances,
//                                            4, threshold);
//   // n == 3: CANDLE 0, HANDLE 1, CANDY 2; threshold == 3
//
//   const std::string_view lines[] = {"HANDLE", "CANDLE", "CANDY"};
//   wordmatch::Nearest nearest[2];
//   std::size_t found = wordmatch::nearest_words("CANDLE", wordmatch::KEY_THRESHOLD,
//                                                lines, 3, 0, nearest, 0, 2);
//   // found == 2: position 1 at 0, position 0 at 1
#ifndef WORDMATCH_MATCH_H_
#define WORDMATCH_MATCH_H_

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

namespace wordmatch {

// Leading bytes of each word that the edit distance looks at.
inline constexpr std::int16_t MAX_WORD_LEN = 40;

// The distance words_alike reports when the lengths alone rule a pair out.
inline constexpr std::int16_t NO_DISTANCE = 32767;

// The longest word words_alike accepts: its length plus 2 must fit in 16 bits.
inline constexpr std::int16_t MAX_PAIR_WORD_LEN = 32765;

// The number of edits allowed for a word of n bytes: (n + 2) / 4 + 1.
// 1 for n = 0..1, 2 for 2..5, 3 for 6..9, ..., 11 for 38..41.
// REQUIRES: 0 <= n <= MAX_PAIR_WORD_LEN.
constexpr std::int16_t match_threshold(std::int16_t n) {
  return static_cast<std::int16_t>((n + 2) / 4 + 1);
}

// Returns the Levenshtein distance between the first ls bytes of s and the
// first lt bytes of t, in 0..MAX_WORD_LEN. Symmetric in (s, ls) and (t, lt).
// Reads only s[0..ls) and t[0..lt): no NUL is looked for, no word measured.
// REQUIRES: 0 <= ls, lt <= MAX_WORD_LEN, with that many readable bytes.
// A length out of range asserts in debug builds and is clamped otherwise.
std::int16_t edit_distance(const char* s, const char* t, std::int16_t ls, std::int16_t lt);

// The pair test. Sets threshold to match_threshold(strlen(first)) and
// distance to NO_DISTANCE, on every call. Returns 0 when the full lengths
// differ by more than threshold. Otherwise sets distance to the edit distance
// of the two words, each clamped to MAX_WORD_LEN bytes, and returns 1 when
// distance <= threshold, else 0. Not symmetric: first sets the threshold.
// REQUIRES: strlen of each word <= MAX_PAIR_WORD_LEN.
std::int16_t words_alike(const char* first, const char* second, std::int16_t& threshold,
                         std::int16_t& distance);

// The ranked search. list is an array of words ended by an empty string.
// With n the key's length clamped to MAX_WORD_LEN, sets threshold to
// match_threshold(n) on every call, then scans the list once, in order. An
// entry passes when its clamped length differs from n by at most threshold
// and its edit distance to the key is at most threshold.
//
// Returns the count of slots filled, 0..max. out_words[0..count) holds the
// list's own pointers and out_distances[0..count) their distances, ordered by
// ascending distance, ties in list order. Slots at and above the count are
// never written.
//
// Capacity rule: a passing entry that would go behind every held entry is
// taken only while fewer than max - 1 are held; one strictly closer than a
// held entry is always taken, dropping the last slot when all max are held.
// So the result is the first max - 1 or max entries of the ranking of all
// passing entries, depending on list order, and 0 whenever max < 2.
//
// REQUIRES: out_words and out_distances have room for max entries each;
// threshold is none of their slots.
std::int16_t best_matches(const char* key, const char* const* list, const char** out_words,
                          std::int16_t* out_distances, std::int16_t max, std::int16_t& threshold);

// A word that nearest_words found: its position in the list and its distance
// to the key. The ranking order is by distance, then by position.
struct Nearest {
  std::size_t position;
  std::int16_t distance;
};

// The ranking order of the list search: whether a comes before b.
constexpr bool ranks_before(const Nearest& a, const Nearest& b) {
  return a.distance < b.distance || (a.distance == b.distance && a.position < b.position);
}

// The limit nearest_words takes when the caller sets none: the key's threshold.
inline constexpr std::int16_t KEY_THRESHOLD = -1;

// The list search for words given by pointer and length, such as lines of a
// file: every byte value, NUL included, is an ordinary byte, and no byte
// outside a word is read. With n the key's length clamped to MAX_WORD_LEN and
// L = limit, or match_threshold(n) when limit is KEY_THRESHOLD, a word of
// clamped length m is within the limit when |n - m| <= L and its edit distance
// to the key, over n and m bytes, is at most L.
//
// Searches words[0..count), word i standing at position first + i of the
// list, and merges the words within the limit into the result of earlier
// calls, result[0..held), which holds at most k in ranking order. Returns the
// new count: result[0..count) is the first min(k, all) of the ranking of every
// word within the limit of all calls so far. No slot at or above that count
// is written, so k == 0 writes nothing.
//
// A list fed in pieces, of any sizes and in any order, gives what one call
// over the whole list gives, positions included; pieces searched into results
// of their own, on other threads for example, combine with merge_nearest.
//
// REQUIRES: limit is KEY_THRESHOLD or 0..MAX_LIMIT (asserts in debug
// builds; otherwise another negative value acts as KEY_THRESHOLD; a limit
// over MAX_WORD_LEN acts as MAX_WORD_LEN, as no two words of at most that
// many units are further apart); held <= k; result has room for k and
// holds what earlier calls with the same key and limit left there; no
// position is searched twice.
std::size_t nearest_words(std::string_view key, std::int16_t limit, const std::string_view* words,
                          std::size_t count, std::size_t first, Nearest* result, std::size_t held,
                          std::size_t k);

// The largest limit, and the largest threshold: a key's threshold reaches
// it at 131,062 units, and stays there for every longer key.
inline constexpr std::int16_t MAX_LIMIT = 32767;

// Reading::max_length for words compared whole.
inline constexpr std::size_t WHOLE_WORDS = SIZE_MAX;

// How the list search reads words. As bytes, exactly, by default, on their
// first MAX_WORD_LEN.
struct Reading {
  // UTF-8 characters in place of bytes: each well-formed sequence (no
  // overlong form, no surrogate, nothing past U+10FFFF) is one character,
  // and each byte that is part of none is one of its own, equal only to the
  // same byte. Nothing is rejected or normalised. Lengths, the clamp to
  // MAX_WORD_LEN, the threshold and the length test then count characters.
  bool characters = false;
  // Case folded: characters compare by Unicode's simple case folding
  // (CaseFolding.txt, statuses C and S: one character to one), bytes by A-Z
  // folded to a-z alone.
  bool fold_case = false;
  // The units of each word, and of the key, that are compared: their first
  // max_length, or all of them with WHOLE_WORDS. Lengths, the threshold, the
  // length test and the distance then count the units kept, so the default
  // is the search above, and a limit past MAX_WORD_LEN can matter only with
  // more. REQUIRES: max_length >= 1.
  //
  // Memory: bytes as they are, cut to MAX_WORD_LEN or more, take only
  // automatic storage, about 11 KiB, for a key of up to 256 units. Characters,
  // folding, a cut below MAX_WORD_LEN, and many keys at once, take about
  // 110 KiB on the heap, which the calling thread keeps for its next such
  // search and gives back when it ends (a search made from a sink while it
  // is in use takes its own for the call). With max_length over MAX_WORD_LEN, a
  // key of more than 256 units takes room on the heap for the call: 4 bytes a
  // unit for its units, a bit a unit for each unit that makes up 1/128 of it
  // or more, 8 bytes for each place of the others, and a table of its
  // distinct characters; about 9 to 12 bytes a unit for text, at most about
  // 40 where nearly every unit differs (of many keys, each such key once for
  // the call).
  std::size_t max_length = MAX_WORD_LEN;
  // The optimal string alignment distance in place of Levenshtein's: the
  // swap of two adjacent units is one edit too, beside an insertion, a
  // deletion and a substitution, and no unit is edited twice ("ca" to "abc"
  // is 3). Lengths, the threshold and the length test are as they are.
  bool transpositions = false;
};

// The length of word in reading's units, clamped to MAX_WORD_LEN.
std::int16_t clamped_length(std::string_view word, Reading reading);

// The length of word in reading's units, up to reading.max_length.
std::size_t unit_length(std::string_view word, Reading reading);

// The distance of a and b as reading reads them (Levenshtein's, or with
// reading.transpositions the optimal string alignment distance), with no
// limit. Works a band of the table that doubles until the distance it finds
// lies within it, so that near strings cost far less than the whole table.
// Takes room on the heap where both are longer than 256 units.
std::size_t word_distance(std::string_view a, std::string_view b, Reading reading);

// A caller's way to stop a long call: poll(context) is called between rows (or blocks) of
// the work, about every 4 million cells of the distance table, and once it returns true the
// call returns at once. With no poll, nothing is polled.
struct Interrupt {
  bool (*poll)(void* context) = nullptr;
  void* context = nullptr;
};

// word_distance that interrupt may stop: returns SIZE_MAX when stopped, else
// what word_distance returns.
std::size_t word_distance(std::string_view a, std::string_view b, Reading reading,
                          const Interrupt& interrupt);  // returns SIZE_MAX when stopped

// The distance of a and b as reading reads them when it is at most limit,
// else limit + 1; SIZE_MAX when interrupt stops it. Works only the band of
// the table that the limit lets a path through, and ends once no path can
// come back within it. REQUIRES: limit < SIZE_MAX - 1.
std::size_t distance_within(std::string_view a, std::string_view b, Reading reading,
                            std::size_t limit, const Interrupt& interrupt = {});

// nearest_words with the key and the words read as reading says: the same
// contract, in reading's units, each word and the key cut to
// reading.max_length in place of MAX_WORD_LEN, and a limit of 0..MAX_LIMIT.
// With the default reading, the same search.
std::size_t nearest_words(std::string_view key, std::int16_t limit, const std::string_view* words,
                          std::size_t count, std::size_t first, Nearest* result, std::size_t held,
                          std::size_t k, Reading reading);

// The units of word as reading reads them, as numbers: bytes as their
// values (A-Z as a-z when case is folded), or characters as their code
// points (case folded as the Reading says) and each byte that is part of
// no character as 0x110000 plus its value. Writes the first min(n, room)
// of its n units, up to reading.max_length, to out, and returns n. Two
// words are equal as reading reads them when their units are.
std::size_t read_units(std::string_view word, Reading reading, char32_t* out, std::size_t room);

// The limit a search for key takes: limit, or with KEY_THRESHOLD the key's
// threshold, (n + 2) / 4 + 1 for its unit_length n, up to MAX_LIMIT.
// REQUIRES: limit as nearest_words has it.
std::int16_t search_limit(std::string_view key, std::int16_t limit, Reading reading = {});

// For callers that hold the words within the limit themselves: more of them
// than a result of k slots should, or all. A sink takes hits[0..count), in
// list order, and may lower limit, the one in force, for the words after
// them; below 0, the search ends.
using NearestSink = void (*)(void* context, const Nearest* hits, std::size_t count,
                             std::int16_t& limit);

// Searches words[0..count), word i at position first + i, as nearest_words
// does with reading, and hands every word within the limit to
// sink(context, ...), in list order, up to 1024 at a time, never none. The
// limit starts as search_limit(key, limit, reading). Returns the limit in
// force at the end. Hands more than 256 at once from room on the heap,
// taken once for the call. REQUIRES: limit as nearest_words has it.
std::int16_t nearest_each(std::string_view key, std::int16_t limit, const std::string_view* words,
                          std::size_t count, std::size_t first, Reading reading, NearestSink sink,
                          void* context);

// nearest_each with any callable sink(hits, count, limit).
template <class Sink>
std::int16_t nearest_each(std::string_view key, std::int16_t limit, const std::string_view* words,
                          std::size_t count, std::size_t first, Reading reading, Sink&& sink) {
  using Callable = std::remove_reference_t<Sink>;
  return nearest_each(
      key, limit, words, count, first, reading,
      [](void* context, const Nearest* hits, std::size_t n, std::int16_t& l) {
        (*static_cast<Callable*>(context))(hits, n, l);
      },
      const_cast<void*>(static_cast<const void*>(&sink)));
}

// A sink of many keys' hits: those of key, the index of the key among them.
using NearestKeysSink = void (*)(void* context, std::size_t key, const Nearest* hits,
                                 std::size_t count, std::int16_t& limit);

// Many keys searched over one list at once, the words of each part of the
// list read, and laid out for the kernels, once for all the keys: for each
// key j of keys[0..key_count), what nearest_each gives, with the limit in
// force limits[j], handed to sink(context, j, ...), which may lower it. A
// key whose limit is below 0 is passed over. On return limits[j] is the
// limit in force at the end. Sinks are called part by part of the list, in
// each part key by key.
// REQUIRES: each limits[j] is search_limit(keys[j], ...) with reading, or
// lower.
void nearest_each_many(const std::string_view* keys, std::size_t key_count, std::int16_t* limits,
                       const std::string_view* words, std::size_t count, std::size_t first,
                       Reading reading, NearestKeysSink sink, void* context);

// nearest_each_many with any callable sink(key, hits, count, limit).
template <class Sink>
void nearest_each_many(const std::string_view* keys, std::size_t key_count, std::int16_t* limits,
                       const std::string_view* words, std::size_t count, std::size_t first,
                       Reading reading, Sink&& sink) {
  using Callable = std::remove_reference_t<Sink>;
  nearest_each_many(
      keys, key_count, limits, words, count, first, reading,
      [](void* context, std::size_t key, const Nearest* hits, std::size_t n, std::int16_t& l) {
        (*static_cast<Callable*>(context))(key, hits, n, l);
      },
      const_cast<void*>(static_cast<const void*>(&sink)));
}

// Two positions of a list, first < second, whose words are within their
// pair's limit, and their distance.
struct Pair {
  std::size_t first;
  std::size_t second;
  std::int16_t distance;
};

// A sink of pairs: takes pairs[0..count), never none. A caller that wants
// no more stops the call through its interrupt.
using PairSink = void (*)(void* context, const Pair* pairs, std::size_t count);

// Every pair of positions first + i < first + j of words[0..count) whose
// words are within the pair's limit, each pair once, read as reading says
// and measured as nearest_words measures a word against a key. The pair's
// limit is limit, or with KEY_THRESHOLD the larger of the two words'
// thresholds (search_limit of each as a key), so that a pair is found when
// the search of either word as a key finds the other; a pair is within it
// when the length test and the distance are, as in nearest_words.
//
// The list goes in blocks of 1024 first positions, each over the words
// after its first: sink(context, ...) takes the pairs of one block when it
// is done, in order by first position, then distance, then second position,
// so that the blocks one after the other hand every pair in that order.
// A list in pieces gives what one call gives with pairs_within of each
// piece and pairs_between of each two: the pairs of first position p are
// those of every call whose first piece holds p.
//
// interrupt is polled before each part of 1024 words that a block goes
// over, and there after every 64 of the block's words (before each of more
// than MAX_WORD_LEN units); once it says to stop the call returns false at
// once, the pairs of the block it was in not handed. Returns true when
// every pair was handed.
//
// Allocates for the call: a word's length in units and the words in order
// by length (48 bytes a word), the pairs of a block twice over (24 bytes a
// pair) and a table of a block's distances; the room of many keys
// (Reading's Memory note) in the thread's kept room, and the units of each
// word that meets words of more than MAX_WORD_LEN units, or has more
// itself, for its block.
// REQUIRES: limit as nearest_words has it with reading.
bool pairs_within(const std::string_view* words, std::size_t count, std::size_t first,
                  std::int16_t limit, Reading reading, PairSink sink, void* context,
                  const Interrupt& interrupt = {});

// The pairs of a word of a[0..a_count), at positions a_first + i, with one
// of b[0..b_count), at b_first + j, as pairs_within gives them: every word
// of a with every word of b, blocks of a's words over all of b.
// REQUIRES: a's positions all before b's: a_first + a_count <= b_first.
bool pairs_between(const std::string_view* a, std::size_t a_count, std::size_t a_first,
                   const std::string_view* b, std::size_t b_count, std::size_t b_first,
                   std::int16_t limit, Reading reading, PairSink sink, void* context,
                   const Interrupt& interrupt = {});

// pairs_within with any callable sink(pairs, count).
template <class Sink>
bool pairs_within(const std::string_view* words, std::size_t count, std::size_t first,
                  std::int16_t limit, Reading reading, Sink&& sink,
                  const Interrupt& interrupt = {}) {
  using Callable = std::remove_reference_t<Sink>;
  return pairs_within(
      words, count, first, limit, reading,
      [](void* context, const Pair* pairs, std::size_t n) {
        (*static_cast<Callable*>(context))(pairs, n);
      },
      const_cast<void*>(static_cast<const void*>(&sink)), interrupt);
}

// pairs_between with any callable sink(pairs, count).
template <class Sink>
bool pairs_between(const std::string_view* a, std::size_t a_count, std::size_t a_first,
                   const std::string_view* b, std::size_t b_count, std::size_t b_first,
                   std::int16_t limit, Reading reading, Sink&& sink,
                   const Interrupt& interrupt = {}) {
  using Callable = std::remove_reference_t<Sink>;
  return pairs_between(
      a, a_count, a_first, b, b_count, b_first, limit, reading,
      [](void* context, const Pair* pairs, std::size_t n) {
        (*static_cast<Callable*>(context))(pairs, n);
      },
      const_cast<void*>(static_cast<const void*>(&sink)), interrupt);
}

// The largest bound of a WordIndex's deletions: each word is indexed by
// every string that deleting up to bound of its units leaves, and past 2
// those grow too many to hold (a word of 10 units has 56 within 2, 176
// within 3).
inline constexpr std::int16_t MAX_INDEX_BOUND = 2;

// WordIndex's bound for no deletions: the words grouped by length alone.
inline constexpr std::int16_t LENGTHS_ONLY = -1;

// An index of a list for the searches of many keys over it, and for its
// pairs: its positions grouped by length in its reading's units, and, with
// a bound of 0..MAX_INDEX_BOUND, the strings left by deleting up to bound
// units of each word (symmetric deletions: two words within distance L of
// each other, by Levenshtein's measure or with swaps, leave a common string
// after at most L deletions each), so that a key's search with a limit up
// to the bound reads only the words that share one with it.
//
// A search through an index gives exactly what the scan of its words with
// the same key, limit and reading gives, for any reading and limit. It goes
// through the deletions when the search's limit is within the bound and its
// reading reads units as the index's does (characters, max_length, and
// fold_case unless the index folds case; transpositions may differ); else
// it reads the words of the lengths that its length test lets through,
// where its reading counts lengths as the index's (characters) and those
// are at most half the list; else it scans them all. Words of more than
// MAX_WORD_LEN units are not given deletions and are measured by length
// alone. A list of 2^32 words or more is only ever scanned, and one whose
// words leave 2^32 strings or more gets the length order alone.
//
// The index holds views of the words, not copies: they must outlive it,
// unchanged. It never changes once built, so any number of threads may
// search through it at once.
//
// Memory, on the heap for the index's life: 20 bytes a word for the length
// order (a view and a position); with deletions, about 4.5 bytes for each
// distinct string a word leaves (at most 1 + n within 1 of n units,
// 1 + n + n (n - 1) / 2 within 2): 4 for the word's id, and a bucket's start
// of 4 bytes for about 8 of them. Over 1,031,453 words of four dictionaries
// (English, German, French), about 319 bytes a word at bound 2 and 72 at 1;
// over a million Unicode character names with a few edits each, longer
// words, 1,586 and 135. Its searches take room on the heap for the call,
// for the words within the limit that they gather before handing them in
// list order, and the pairs of a block of 1024 first positions.
class WordIndex {
 public:
  // An empty index, of no words.
  WordIndex();
  // The index of words[0..count), word i at position first + i, read as
  // reading reads them, with deletions up to bound (LENGTHS_ONLY for
  // none). interrupt is polled while it is built; once it says to stop,
  // the index is left empty. REQUIRES: bound is LENGTHS_ONLY or
  // 0..MAX_INDEX_BOUND.
  WordIndex(const std::string_view* words, std::size_t count, std::size_t first, Reading reading,
            std::int16_t bound = LENGTHS_ONLY, const Interrupt& interrupt = {});
  // The index moved from is left empty, of no words, as WordIndex() is.
  WordIndex(WordIndex&& other) noexcept;
  // Swaps the two indexes.
  WordIndex& operator=(WordIndex&& other) noexcept;
  WordIndex(const WordIndex&) = delete;
  WordIndex& operator=(const WordIndex&) = delete;
  ~WordIndex();

  // The words indexed, words()[i] at position first() + i.
  const std::string_view* words() const;
  std::size_t size() const;
  std::size_t first() const;
  Reading reading() const;
  std::int16_t bound() const;
  // The bytes it holds on the heap.
  std::size_t memory() const;

  // What it holds, for the searches through it.
  struct Tables;
  const Tables& tables() const { return *tables_; }

 private:
  Tables* tables_;
};

// The first min(k, all) by rank of the index's words within the limit of
// key, as nearest_words over index.words() from index.first() gives them
// into an empty result, in result[0..count), in ranking order; returns the
// count. interrupt is polled between parts of the work; once it says to
// stop, returns at once what it holds.
// REQUIRES: limit as nearest_words has it; result has room for k.
std::size_t nearest_words(const WordIndex& index, std::string_view key, std::int16_t limit,
                          Reading reading, Nearest* result, std::size_t k,
                          const Interrupt& interrupt = {});

// nearest_each over index.words() from index.first(), through the index:
// every word within the limit, handed to sink in list order, up to 1024 at a
// time, the limit lowered as the sink says. Returns the limit in force at
// the end. interrupt as for nearest_words above.
std::int16_t nearest_each(const WordIndex& index, std::string_view key, std::int16_t limit,
                          Reading reading, NearestSink sink, void* context,
                          const Interrupt& interrupt = {});

// The pairs of pairs_within over index.words() from index.first() whose
// first position is index.first() + i for i in from..to - 1, handed as
// pairs_within hands them (blocks of first positions, each in order by
// first position, distance and second position), through the index.
// Returns false when interrupt stopped it. REQUIRES: from <= to <= size().
bool pairs_within(const WordIndex& index, std::size_t from, std::size_t to, std::int16_t limit,
                  Reading reading, PairSink sink, void* context, const Interrupt& interrupt = {});

// pairs_between of a[0..a_count) at a_first and the index's words, through
// the index. REQUIRES: a_first + a_count <= index.first().
bool pairs_between(const std::string_view* a, std::size_t a_count, std::size_t a_first,
                   const WordIndex& index, std::int16_t limit, Reading reading, PairSink sink,
                   void* context, const Interrupt& interrupt = {});

// nearest_each through the index with any callable sink(hits, count, limit).
template <class Sink>
std::int16_t nearest_each(const WordIndex& index, std::string_view key, std::int16_t limit,
                          Reading reading, Sink&& sink, const Interrupt& interrupt = {}) {
  using Callable = std::remove_reference_t<Sink>;
  return nearest_each(
      index, key, limit, reading,
      [](void* context, const Nearest* hits, std::size_t n, std::int16_t& l) {
        (*static_cast<Callable*>(context))(hits, n, l);
      },
      const_cast<void*>(static_cast<const void*>(&sink)), interrupt);
}

// pairs_within through the index with any callable sink(pairs, count).
template <class Sink>
bool pairs_within(const WordIndex& index, std::size_t from, std::size_t to, std::int16_t limit,
                  Reading reading, Sink&& sink, const Interrupt& interrupt = {}) {
  using Callable = std::remove_reference_t<Sink>;
  return pairs_within(
      index, from, to, limit, reading,
      [](void* context, const Pair* pairs, std::size_t n) {
        (*static_cast<Callable*>(context))(pairs, n);
      },
      const_cast<void*>(static_cast<const void*>(&sink)), interrupt);
}

// pairs_between through the index with any callable sink(pairs, count).
template <class Sink>
bool pairs_between(const std::string_view* a, std::size_t a_count, std::size_t a_first,
                   const WordIndex& index, std::int16_t limit, Reading reading, Sink&& sink,
                   const Interrupt& interrupt = {}) {
  using Callable = std::remove_reference_t<Sink>;
  return pairs_between(
      a, a_count, a_first, index, limit, reading,
      [](void* context, const Pair* pairs, std::size_t n) {
        (*static_cast<Callable*>(context))(pairs, n);
      },
      const_cast<void*>(static_cast<const void*>(&sink)), interrupt);
}

// Keeps, in place and in their order, the first k by rank of hits[0..count),
// which are in list order, and returns how many it kept: min(k, count). When
// count >= k, lowers limit below the distance of the last kept: a word after
// them ranks behind every kept word at its own distance, so only a nearer one
// can still be among the first k.
std::size_t keep_nearest(Nearest* hits, std::size_t count, std::size_t k, std::int16_t& limit);

// Calls each(hit) for the hits[0..count), which are in list order, in
// ranking order: one pass over them for each distance they hold.
template <class Each>
void for_each_ranked(const Nearest* hits, std::size_t count, Each&& each) {
  // Each pass takes the hits at distance d and finds the next distance.
  int d = count > 0 ? 0 : MAX_LIMIT + 1;
  for (std::size_t i = 0; i < count; ++i) d = hits[i].distance < d ? hits[i].distance : d;
  while (d <= MAX_LIMIT) {
    int next = MAX_LIMIT + 1;
    for (std::size_t i = 0; i < count; ++i) {
      if (hits[i].distance == d) {
        each(hits[i]);
      } else if (hits[i].distance > d && hits[i].distance < next) {
        next = hits[i].distance;
      }
    }
    d = next;
  }
}

// Which kernels the list searches run on, as this process chose them:
// "avx2", "sse2", "neon" or "portable". On x86-64, AVX2 where the CPU has it,
// unless the environment variable WORDMATCH_VECTORS is "sse2"; any other
// value keeps that default.
const char* search_kernels();

// Writes to out the first min(k, na + nb) of a[0..na) and b[0..nb) together,
// in ranking order, and returns that count.
// REQUIRES: a and b each in ranking order, no position in both; out has room
// for k and overlaps neither.
std::size_t merge_nearest(const Nearest* a, std::size_t na, const Nearest* b, std::size_t nb,
                          Nearest* out, std::size_t k);

}  // namespace wordmatch

#endif  // WORDMATCH_MATCH_H_
