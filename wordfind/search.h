// SPDX-License-Identifier: MIT
// search.h: many keys searched over one list that comes in runs of lines,
// on several threads, with the same result on any number of them.
#ifndef WORDFIND_SEARCH_H_
#define WORDFIND_SEARCH_H_

#include <wordmatch/match.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "pool.h"
#include "reader.h"
#include "words.h"

namespace wordfind {

// The hits of a search in memory of their own: a small array in malloc's
// heap, a large one in pages of its own, which the kernel moves as it
// grows, so that it costs 16 bytes a hit, with no copy on the way, however
// many it holds.
class Hits {
 public:
  Hits() = default;
  ~Hits();
  Hits(Hits&& other) noexcept;
  Hits& operator=(Hits&& other) noexcept;
  Hits(const Hits&) = delete;
  Hits& operator=(const Hits&) = delete;

  // Throws std::bad_alloc when they do not fit.
  void append(const wordmatch::Nearest* hits, std::size_t count);
  // Takes from's hits after its own, and leaves from empty; the hits are
  // held about once on the way.
  void move_in(Hits& from);
  // Holds count more, not yet set, and returns the first of them.
  wordmatch::Nearest* grow_by(std::size_t count);
  // Makes room for capacity hits in all, so that appending up to them grows
  // nothing. Throws std::bad_alloc when they do not fit.
  void reserve(std::size_t capacity);
  void resize(std::size_t size) { size_ = size < size_ ? size : size_; }
  // Gives the memory back.
  void release();
  // Holds none, keeping the room of a small array, which is in malloc's heap.
  void clear();
  // Whether they are in pages of their own.
  bool paged() const { return paged_; }
  wordmatch::Nearest* data() { return data_; }
  const wordmatch::Nearest* begin() const { return data_; }
  const wordmatch::Nearest* end() const { return data_ + size_; }
  std::size_t size() const { return size_; }

 private:
  void free();

  wordmatch::Nearest* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  bool paged_ = false;  // whether data_ is pages of its own, else malloc's
};

// A copy of a word found in lines that do not stay: its position, its bytes.
struct Copy {
  std::size_t position;
  std::string word;
};

// What a search keeps of each file, in place of the ranked words: nothing
// more; how many words within each key's own limit each text file holds;
// or whether each file, text or binary, holds one, its reading ending at
// the first.
enum class PerFile { none, count, whether };

// What a search of PerFile::count or PerFile::whether found of one file and
// key: the file's position (its first byte's), the key, and how many words
// within the key's own limit (under whether, at least 1 where any).
struct FileTally {
  std::size_t at;
  std::size_t key;
  std::size_t count;
};

struct SearchOptions {
  std::int16_t limit = wordmatch::KEY_THRESHOLD;  // or a maximum distance, 0..MAX_LIMIT
  std::size_t count = 10;                         // per key; 0: every word within the limit
  unsigned jobs = 1;                              // threads
  wordmatch::Reading reading = {};                // units, case folding and the cut
  cli::Pool::ThreadStart start = {};              // how threads start
  Entries entries = {};                           // what each line gives the list
  // With words: one result a distinct word, at its first occurrence, with
  // how often it occurs; words that differ only in case are distinct.
  bool distinct = false;
  bool places = false;  // the line each result stands on
  // With places and words: the column each result stands at, in units of
  // the reading, from 1.
  bool columns = false;
  // Counts or whether each file holds a word, ranking none.
  PerFile per_file = PerFile::none;
  // With a PerFile: a binary file holds nothing, as under -I.
  bool without_binary = false;
};

// A CSV record that could not be read, no word: where it starts, its first
// line in its file, from 1, and what is wrong with it.
struct Malformed {
  std::size_t position;
  std::size_t line;
  CsvFault fault;
};

// A result as Search::finish hands it out.
struct Result {
  std::size_t key;
  wordmatch::Nearest hit;
  std::string_view copy;        // the bytes printed for it, where copied; else empty
  std::size_t occurrences = 1;  // distinct words: how often the word occurs
  std::size_t line = 0;         // with places: its line, from 1 at the file's start
  std::size_t column = 0;       // with columns: its column in the line, from 1
};

// The true nearest words of each key, by distance and then position, over the
// words of every text file of the list, in order. A word's position is that
// of its first byte in the stream of lines that the caller numbers. The
// words are the lines, the words of their text or a field of each, as the
// options' entries say; where a field is copied, its whole line is.
//
// A file's words are held apart until it is known to be text: each key
// searches a file with its own limit, so that a binary file's words neither
// lower it nor push text words out, and what a binary file holds within it
// is still known.
class Search {
 public:
  // REQUIRES: keys outlive the search.
  Search(const std::vector<std::string>& keys, SearchOptions options);
  ~Search();
  Search(const Search&) = delete;
  Search& operator=(const Search&) = delete;

  // How a file's words are searched: ranked, each key from the limit the
  // list's words let in; ranked, each key from its own limit, for a file
  // that may yet turn out binary and cannot be read again, so that its
  // search still tells whether it holds a word within that limit; or only
  // to tell that, each key's first such word ending its search.
  enum class FileSearch { ranked, from_own_limits, whether_any };
  // Begins a file whose lines come through add, after every position added
  // before, at at at the earliest; with places, its lines count from 1.
  // With a PerFile, each key starts from its own limit, and under whether
  // it searches only to tell whether the file holds a word within it.
  void start_file(FileSearch how, std::size_t at = 0);
  // Searches the words of lines, whole lines as a reader gives them, as the
  // next words of the file begun last, lines[0] at position at, past every
  // position added before; skipped_lines whole lines, which no key can take,
  // were passed over right before them. With copy, the words found are
  // copied, for lines that do not stay until finish. Returns while the
  // search still runs: lines must stay valid until the next call of a
  // method but words, holds_from and longest_line. Rethrows what a search of
  // the lines before threw.
  void add(std::string_view lines, std::size_t at, bool copy, std::size_t skipped_lines = 0);
  // Ends the file begun last, once its search is done: a text file's words
  // found join the list's; a binary file's are dropped. Returns whether a
  // key found a word within its own limit in the file, never for a binary
  // file under without_binary.
  bool end_file(bool binary);
  // Whether a key found a word in the file begun last: waits for its search.
  bool file_holds_any();

  // Lines that are a file's whole, the first at position at; a binary
  // file's words are only looked for, to tell whether it matches.
  struct File {
    std::string_view lines;
    std::size_t at;
    bool binary;
  };
  // Searches files, each a file of its own (with places, its lines count
  // from 1) and all after every position added before, in order, at once:
  // each on a thread, so that many small files keep the threads busy. Their
  // words found are copied. As add, returns while the search still runs;
  // the files' lines must stay valid until the next call of a method but
  // words, holds_from and longest_line.
  void add_files(const std::vector<File>& files);
  // The most files add_files takes at once: files_at_once(), or fewer, as
  // many as keep the threads busy, for a caller that asks soon what they
  // held.
  std::size_t most_files() const;
  // The most files add_files takes at once, as many as keep the keys'
  // results in the memory bounded for them.
  std::size_t files_at_once() const;
  // Whether the search of what was added last is done, without waiting for
  // it: what is added next would not wait.
  bool idle() const;
  // Starts every thread of the search now, and returns while they start,
  // for a caller that knows they will all be needed, before it starts more
  // work of its own that would slow their start. A thread that cannot
  // start is left to start, or to fail, when a search needs it.
  void start_threads();
  // The positions (File::at) of the binary files given to add_files that
  // found a word within a key's own limit, in order, each once: taken, they
  // are let go. Waits for the search running.
  std::vector<std::size_t> take_binary_matches();

  // Waits for the search of the lines added last, whatever comes of it, and
  // drops what it found: for when they must go away on an error.
  void settle();
  // Whether a word within a key's limit has been found in what was added,
  // text or binary: waits for the search running.
  bool found_any();
  // The CSV records of text files searched so far that could not be read,
  // by position, each once: taken, they are let go. Those of a file found
  // binary are dropped. Waits for the search running, but for entries other
  // than CSV records, which are never malformed.
  std::vector<Malformed> take_malformed();
  // Whether a file's reading may end at its first word within a key's own
  // limit, as under PerFile::whether.
  bool first_word_ends_file() const { return per_file_ == PerFile::whether; }
  PerFile per_file() const { return per_file_; }
  // With a PerFile: what each file held, by file and then key, the files
  // with none left out; under count, binary files are left out too.
  const std::vector<FileTally>& file_tallies() const { return file_tallies_; }
  // Under PerFile::count: how many words within its own limit key found
  // over every text file.
  std::size_t key_tally(std::size_t key) const { return list_[key].counted(); }
  // Whether every word found is copied, so that no file need stay open for
  // them to be printed from.
  bool copies_all() const { return distinct_; }
  // Waits for the search, then calls each(result) for the words of each key,
  // keys in order, each key's words in ranking order. A key's words are let
  // go once they have been through each.
  void finish(const std::function<void(const Result& result)>& each);
  // The list's words searched so far.
  std::size_t words() const { return words_; }
  // Whether any key holds a word of a text file at position at or after it.
  bool holds_from(std::size_t at) const;
  // The most bytes a line may have and still hold a word that a key can
  // take; longer lines need not be read whole.
  std::size_t longest_line() const { return longest_line_; }
  // What a reader may do with a line longer than a buffer: skip one that no
  // key can take, or whose field no key can, and cut a line of text in runs
  // between its words.
  LongLines long_lines() const;

 private:
  // A distinct word held: where it first stands, at what distance, how often
  // it occurs, and whether a hit of the list that holds it stands for it
  // (else it counts the repeats, in one slice, of a word the key held
  // before the block).
  struct Tally {
    std::size_t position;
    std::size_t occurrences;
    std::int16_t distance;
    bool held;
  };
  // A hit's line, with places.
  struct Place {
    std::size_t position;
    std::size_t line;
  };
  // A hit's column, with columns.
  struct Column {
    std::size_t position;
    std::size_t column;
  };
  // What a key has found, over the text files, over the file read now, or
  // over one slice of a block: hits in list order, copies of the words of
  // those that were copied, by position, and the largest distance a later
  // word can still enter at. Distinct words are tallied: hits past the first
  // tallied are new, each with its copy, until tally goes through them. What
  // distinct words and places need is made only for them, so that a key
  // costs little else.
  struct KeyFinds;
  struct TalliesAndPlaces {
    std::unique_ptr<std::unordered_map<std::string, Tally>> tallies;
    std::size_t tallied = 0;
    std::size_t cut_at = 0;            // distinct words: the hits held that call for a cut
    const KeyFinds* before = nullptr;  // for a slice: what it goes into, as it stood before
    std::vector<Place> places;         // by position
    std::vector<Column> columns;       // by position
    std::size_t counted = 0;           // under PerFile::count, in place of hits
  };
  struct KeyFinds {
    Hits hits;
    std::unique_ptr<std::vector<Copy>> copies;  // made for the first
    std::unique_ptr<TalliesAndPlaces> extra;
    std::int16_t limit = 0;
    TalliesAndPlaces& tallies_and_places() {
      if (!extra) extra = std::make_unique<TalliesAndPlaces>();
      return *extra;
    }
    // Under PerFile::count, the words found within the limit, kept with the
    // tallies so that a key costs no more without it.
    std::size_t counted() const { return extra ? extra->counted : 0; }
    void count(std::size_t n) {
      if (n > 0) tallies_and_places().counted += n;
    }
    // Whether it found a word, held or counted.
    bool holds() const { return hits.size() > 0 || counted() > 0; }
    // Holds nothing, keeping such room as is worth keeping for the next.
    void clear();
  };
  // What is searched now, on the pool or done and not yet taken in: a run of
  // the file read now, in slices, or small files, a slice each.
  struct Running {
    enum class Kind { none, run, files };
    Kind kind = Kind::none;
    std::size_t slices = 0;
    std::string_view lines;  // a run: its lines, at position at
    std::size_t at = 0;
    std::size_t first_line = 1;    // a run: its first line's number
    std::size_t first_column = 0;  // a run: its first line's units before it
    std::vector<File> files;       // files: the files
    bool copy = false;             // whether the words found are copied
  };
  // A slice of what is searched: its lines, at position at.
  struct Slice {
    std::string_view lines;
    std::size_t at = 0;
    std::size_t words = 0;  // words searched, counted by the task of the first keys
    // CSV records that could not be read, found by that task, their lines
    // not yet known.
    std::vector<Malformed> malformed = {};
  };

  // How a search's Founds start: as they stand, afresh from the limits of
  // what they go into, or afresh from the keys' own limits.
  enum class Start { as_is, from_parents, own_limits };
  void search(const Slice& slice, std::size_t first_key, std::size_t end_key, KeyFinds* into,
              Start start, const KeyFinds* parents, std::size_t* words,
              std::vector<Malformed>* malformed);
  void lines_of_malformed(std::string_view lines, std::size_t at, std::size_t& line,
                          std::size_t& done, std::vector<Malformed>& from,
                          std::vector<Malformed>& to) const;
  void keep_count(KeyFinds& found) const;
  void tally(KeyFinds& found) const;
  void cut_distinct(KeyFinds& found) const;
  void merge_distinct(KeyFinds& from, KeyFinds& to) const;
  void merge(KeyFinds& from, KeyFinds& to) const;
  void take_in();
  std::size_t place(std::vector<KeyFinds>& found, std::string_view lines, std::size_t at,
                    std::size_t first_line, std::size_t first_column, std::size_t* next_column);
  void tally_file(std::size_t at, KeyFinds* found, bool binary);
  void start_slices(std::size_t slices, std::size_t bytes);
  std::string_view printed(std::string_view word, std::string_view lines) const;

  std::size_t count_;  // SIZE_MAX for every word
  // The keys, their own limits, what each has found in the text files, and
  // in the file read now, in order.
  std::vector<std::string_view> keys_;
  // The keys past ASCII before each key, and after the last: the keys from i
  // to j are ASCII when the counts at i and j are the same.
  std::vector<std::size_t> keys_past_ascii_;
  std::vector<std::int16_t> own_limits_;
  std::vector<KeyFinds> list_;
  std::vector<KeyFinds> file_;
  Running running_;
  std::vector<Slice> slices_;
  // Per slice and key, what a slice found, while a run is cut in several
  // slices or small files are searched.
  std::vector<KeyFinds> slice_found_;
  std::vector<std::size_t> binary_matches_;  // not yet taken
  std::vector<Malformed> malformed_;         // of text files, not yet taken
  std::vector<Malformed> file_malformed_;    // of the file read now
  bool binary_matched_ = false;              // whether any binary file matched
  std::size_t words_ = 0;                    // in the runs taken in
  std::size_t next_line_ = 1;                // with places: the number of the next run's first line
  std::size_t next_column_ = 0;              // with columns: the units of its line before it
  // With columns: the units of the words a reader passed over since the run
  // added last, which the reader's policy counts as it passes them.
  mutable std::size_t passed_units_ = 0;
  std::size_t file_at_ = 0;  // the position of the file begun last
  std::vector<FileTally> file_tallies_;
  FileSearch file_search_ = FileSearch::ranked;
  wordmatch::Reading reading_;
  std::size_t longest_line_ = 0;
  std::size_t longest_word_ = 0;  // bytes, a carriage return after it included
  Entries entries_;
  bool distinct_ = false;
  bool places_ = false;
  bool columns_ = false;
  PerFile per_file_ = PerFile::none;
  bool without_binary_ = false;
  std::size_t pool_threads_ = 1;
  // The tasks of the search running on the pool that have not returned.
  std::atomic<std::size_t> tasks_left_ = 0;
  cli::Pool pool_;
};

}  // namespace wordfind

#endif  // WORDFIND_SEARCH_H_
