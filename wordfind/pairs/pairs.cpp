// SPDX-License-Identifier: MIT
#include "pairs/pairs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <deque>
#include <exception>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <utility>

#include "pool.h"
#include "reader.h"

namespace wordfind {
namespace {

using wordmatch::Pair;

// The order the library hands pairs in.
bool pair_before(const Pair& a, const Pair& b) {
  if (a.first != b.first) return a.first < b.first;
  if (a.distance != b.distance) return a.distance < b.distance;
  return a.second < b.second;
}

bool stop_requested(void* context) {
  return static_cast<const std::atomic<bool>*>(context)->load(std::memory_order_relaxed);
}

// The pairs of the first positions from..to - 1, in order, appended to out:
// through the indexes of the list's parts, the piece's own and those after
// it, or with none by the scan of the piece and of the piece against the
// words after it, merged.
// REQUIRES: the piece lies within one part.
bool piece_pairs(const std::string_view* words, std::size_t count,
                 const std::vector<wordmatch::WordIndex>& parts, std::size_t from, std::size_t to,
                 const PairSearch& how, const wordmatch::Interrupt& interrupt,
                 std::vector<Pair>& out) {
  const auto gather = [](std::vector<Pair>& into) {
    return [&into](const Pair* pairs, std::size_t n) { into.insert(into.end(), pairs, pairs + n); };
  };
  if (!parts.empty()) {
    std::size_t part = 0;
    while (part + 1 < parts.size() && parts[part + 1].first() <= from) ++part;
    const std::size_t held = out.size();
    auto sink = gather(out);
    const auto call = [](void* context, const Pair* pairs, std::size_t n) {
      (*static_cast<decltype(sink)*>(context))(pairs, n);
    };
    const std::size_t base = parts[part].first();
    if (!wordmatch::pairs_within(parts[part], from - base, to - base, how.limit, how.reading, call,
                                 &sink, interrupt)) {
      return false;
    }
    for (std::size_t later = part + 1; later < parts.size(); ++later) {
      if (!wordmatch::pairs_between(words + from, to - from, from, parts[later], how.limit,
                                    how.reading, call, &sink, interrupt)) {
        return false;
      }
    }
    if (part + 1 < parts.size()) {
      std::sort(out.begin() + static_cast<std::ptrdiff_t>(held), out.end(), pair_before);
    }
    return true;
  }
  std::vector<Pair> within;
  std::vector<Pair> between;
  if (!wordmatch::pairs_within(words + from, to - from, from, how.limit, how.reading,
                               gather(within), interrupt)) {
    return false;
  }
  if (to < count &&
      !wordmatch::pairs_between(words + from, to - from, from, words + to, count - to, to,
                                how.limit, how.reading, gather(between), interrupt)) {
    return false;
  }
  out.reserve(out.size() + within.size() + between.size());
  std::merge(within.begin(), within.end(), between.begin(), between.end(), std::back_inserter(out),
             pair_before);
  return true;
}

}  // namespace

bool list_pairs(const std::string_view* words, std::size_t count, const PairSearch& how,
                const std::function<bool(const Pair* pairs, std::size_t n)>& each) {
  std::atomic<bool> stop{false};
  const wordmatch::Interrupt interrupt{stop_requested, &stop};
  const unsigned jobs = std::max(how.jobs, 1u);
  const bool indexed = how.limit >= 0 && how.limit <= wordmatch::MAX_INDEX_BOUND && count > 0 &&
                       count >= how.index_from;
  const std::size_t least = std::max<std::size_t>(how.least_piece, 1);
  std::vector<wordmatch::WordIndex> parts;
  if (jobs == 1) {
    if (indexed) parts.emplace_back(words, count, 0, how.reading, how.limit, interrupt);
    std::vector<Pair> pairs;
    for (std::size_t from = 0; from < count; from += least) {
      const std::size_t to = std::min(count, from + least);
      pairs.clear();
      if (!piece_pairs(words, count, parts, from, to, how, interrupt, pairs)) return false;
      if (!pairs.empty() && !each(pairs.data(), pairs.size())) return false;
    }
    return true;
  }
  // Several pieces a thread, so that those of the early first positions,
  // which the scan finds most pairs after, do not hold up the rest; handed
  // out in order, and each printed once those before it are.
  const std::size_t pieces_wanted = std::size_t{8} * jobs;
  const std::size_t blocks = (count + least - 1) / least;
  const std::size_t piece = least * std::max<std::size_t>(1, blocks / pieces_wanted);
  const std::size_t pieces = (count + piece - 1) / piece;
  cli::Pool pool(jobs, how.start);
  if (indexed) {
    // The index in parts of whole pieces, built at once on threads of their
    // own: a piece then goes through its part's index and those after it,
    // which costs more than one index, but less than a build on one thread
    // (over a million words of four dictionaries on 15 threads, 0.7 of the
    // time at -d 1 in two parts, 0.75 at -d 2 in four).
    const std::size_t wanted = std::min<std::size_t>(jobs, how.limit < 2 ? 2 : 4);
    const std::size_t span = (pieces + wanted - 1) / wanted * piece;
    parts.resize((count + span - 1) / span);
    pool.start(parts.size(), [&](std::size_t k) {
      const std::size_t start = k * span;
      parts[k] = wordmatch::WordIndex(words + start, std::min(span, count - start), start,
                                      how.reading, how.limit, interrupt);
    });
    if (const std::exception_ptr error = pool.wait()) std::rethrow_exception(error);
  }
  std::vector<std::vector<Pair>> done(pieces);
  std::vector<char> ready(pieces, 0);
  std::size_t next = 0;
  bool whole = true;
  bool handing = false;  // a thread is handing pieces out
  std::mutex mutex;
  pool.start(pieces, [&](std::size_t p) {
    if (stop.load(std::memory_order_relaxed)) return;
    std::vector<Pair> pairs;
    const std::size_t from = p * piece;
    const std::size_t to = std::min(count, from + piece);
    try {
      if (!piece_pairs(words, count, parts, from, to, how, interrupt, pairs)) return;
    } catch (...) {
      stop = true;
      throw;
    }
    // One thread at a time hands the pieces that are next, the lock let go
    // meanwhile, so that the others go on with theirs.
    std::unique_lock<std::mutex> lock(mutex);
    done[p] = std::move(pairs);
    ready[p] = 1;
    if (handing) return;
    handing = true;
    while (whole && next < pieces && ready[next] != 0) {
      const std::vector<Pair> handed = std::move(done[next]);
      ++next;
      lock.unlock();
      bool more = true;
      try {
        more = handed.empty() || each(handed.data(), handed.size());
      } catch (...) {
        stop = true;
        throw;
      }
      lock.lock();
      if (!more) {
        whole = false;
        stop = true;
      }
    }
    handing = false;
  });
  if (const std::exception_ptr error = pool.wait()) std::rethrow_exception(error);
  return whole && next == pieces;
}

bool any_pair(const std::string_view* words, std::size_t count, const PairSearch& how) {
  std::atomic<bool> found{false};
  const wordmatch::Interrupt interrupt{stop_requested, &found};
  const auto sink = [&found](const Pair* /*pairs*/, std::size_t /*n*/) { found = true; };
  // Pieces of the least size in order, so that a pair near the start is
  // found first, whatever the threads.
  const std::size_t piece = std::max<std::size_t>(how.least_piece, 1);
  const std::size_t pieces = (count + piece - 1) / piece;
  const auto task = [&](std::size_t p) {
    const std::size_t from = p * piece;
    const std::size_t to = std::min(count, from + piece);
    if (found || !wordmatch::pairs_within(words + from, to - from, from, how.limit, how.reading,
                                          sink, interrupt)) {
      return;
    }
    if (to < count) {
      wordmatch::pairs_between(words + from, to - from, from, words + to, count - to, to, how.limit,
                               how.reading, sink, interrupt);
    }
  };
  if (how.jobs <= 1) {
    for (std::size_t p = 0; p < pieces && !found; ++p) task(p);
    return found;
  }
  cli::Pool pool(how.jobs, how.start);
  pool.start(pieces, task);
  if (const std::exception_ptr error = pool.wait()) std::rethrow_exception(error);
  return found;
}

namespace {

const char kStandardInput[] = "(standard input)";

// An entry of the list: the words equal under the reading, as one.
struct Entry {
  std::string_view printed;  // the first occurrence's word, line or record
  std::size_t source;        // the input it is in
  std::size_t line;          // its first line there, from 1
  std::size_t count;         // occurrences
};

// The units of words as a reading reads them, as bytes, so that words equal
// under it have equal keys: a unit below 0x80 as one byte, any other as
// three, the first with its high bit set.
class UnitKeys {
 public:
  explicit UnitKeys(wordmatch::Reading reading) : reading_(reading) {}

  // The key of word, valid until the next call unless kept.
  std::string_view key(std::string_view word) {
    in_scratch_ = false;
    // Bytes as they are, and characters unfolded, whose units come of
    // their bytes alone and give them back: the bytes of the units read
    // will do, those of a word cut as of one whole.
    if (!reading_.fold_case && !reading_.characters) {
      return word.substr(0, std::min(word.size(), reading_.max_length));
    }
    if (!reading_.fold_case && reading_.max_length >= word.size()) return word;
    units_.resize(word.size());
    const std::size_t n = wordmatch::read_units(word, reading_, units_.data(), units_.size());
    if (!reading_.fold_case) {
      std::size_t bytes = 0;
      for (std::size_t i = 0; i < n && i < units_.size(); ++i) bytes += utf8_bytes(units_[i]);
      return word.substr(0, bytes);
    }
    std::string& bytes = scratch_;
    bytes.clear();
    for (std::size_t i = 0; i < n && i < units_.size(); ++i) {
      const char32_t u = units_[i];
      if (u < 0x80) {
        bytes += static_cast<char>(u);
      } else {
        bytes += static_cast<char>(0x80 | (u >> 14));
        bytes += static_cast<char>((u >> 7) & 0x7f);
        bytes += static_cast<char>(u & 0x7f);
      }
    }
    in_scratch_ = true;
    return bytes;
  }

  // The key that key last gave, valid while this lives: a word's key is
  // held only for a new entry, not for each of its repeats.
  std::string_view keep(std::string_view key) {
    if (!in_scratch_) return key;
    in_scratch_ = false;
    return keys_.emplace_back(scratch_);
  }

 private:
  // The bytes of a unit read as characters: its UTF-8, or the byte that
  // is part of no character.
  static std::size_t utf8_bytes(char32_t u) {
    if (u < 0x80 || u >= 0x110000) return 1;
    return u < 0x800 ? 2 : u < 0x10000 ? 3 : 4;
  }

  wordmatch::Reading reading_;
  std::vector<char32_t> units_;
  std::deque<std::string> keys_;
  std::string scratch_;  // the key last made
  bool in_scratch_ = false;
};

// The entries of a list, in the order of their first occurrence, found by
// their keys in a table of open addressing: each slot 0, or the top half of
// a key's hash above its entry's number plus 1.
class EntryList {
 public:
  explicit EntryList(wordmatch::Reading reading) : keys_(reading), slots_(std::size_t{1} << 12) {}

  void add(std::string_view word, std::string_view printed, std::size_t source, std::size_t line) {
    const std::string_view key = keys_.key(word);
    const std::uint64_t hash = std::hash<std::string_view>{}(key);
    const std::uint64_t tag = hash & ~std::uint64_t{0xffffffff};
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
      const std::uint64_t slot = slots_[at];
      if (slot == 0) {
        slots_[at] = tag | (entries_.size() + 1);
        entries_.push_back({printed, source, line, 1});
        words_.push_back(word);
        entry_keys_.push_back(keys_.keep(key));
        if (2 * entries_.size() > slots_.size()) grow();
        return;
      }
      if ((slot & ~std::uint64_t{0xffffffff}) == tag &&
          entry_keys_[(slot & 0xffffffff) - 1] == key) {
        ++entries_[(slot & 0xffffffff) - 1].count;
        return;
      }
    }
  }

  const std::vector<Entry>& entries() const { return entries_; }
  const std::vector<std::string_view>& words() const { return words_; }

  // Room for words more entries, in a table of twice as many slots taken
  // at once, so that it seldom grows as they come.
  void reserve(std::size_t words) {
    std::size_t slots = slots_.size();
    while (slots < 2 * (entries_.size() + words)) slots *= 2;
    if (slots > slots_.size()) grow(slots);
  }

 private:
  void grow() { grow(2 * slots_.size()); }

  void grow(std::size_t size) {
    std::vector<std::uint64_t> slots(size);
    const std::size_t mask = slots.size() - 1;
    for (std::size_t e = 0; e < entry_keys_.size(); ++e) {
      const std::uint64_t hash = std::hash<std::string_view>{}(entry_keys_[e]);
      std::size_t at = hash & mask;
      while (slots[at] != 0) at = (at + 1) & mask;
      slots[at] = (hash & ~std::uint64_t{0xffffffff}) | (e + 1);
    }
    slots_ = std::move(slots);
  }

  UnitKeys keys_;
  std::vector<std::uint64_t> slots_;
  std::vector<Entry> entries_;
  std::vector<std::string_view> words_;       // the compared word of each
  std::vector<std::string_view> entry_keys_;  // the key of each
};

// An input read whole.
struct Input {
  std::string name;
  std::string bytes;
  bool binary = false;
};

// Reads fd to its end into bytes; returns 0, or errno's value.
int read_whole(int fd, std::string& bytes) {
  struct stat st {};
  std::size_t room = 64 << 10;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    room = static_cast<std::size_t>(st.st_size) + 1;
  }
  const ReadFunction read = read_fd(fd);
  std::size_t filled = 0;
  for (;;) {
    if (filled == bytes.size()) bytes.resize(std::max(room, 2 * bytes.size()));
    const long n = read(bytes.data() + filled, bytes.size() - filled);
    if (n < 0) {
      bytes.resize(filled);
      return errno;
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  bytes.resize(filled);
  bytes.shrink_to_fit();
  return 0;
}

// Calls line(text, number) for each line of bytes, without its newline and
// a carriage return before it, empty ones among them.
template <class F>
void for_each_line(std::string_view bytes, F line) {
  std::size_t number = 1;
  for (std::size_t at = 0; at < bytes.size(); ++number) {
    std::size_t end = bytes.find('\n', at);
    if (end == std::string_view::npos) end = bytes.size();
    std::string_view text = bytes.substr(at, end - at);
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    line(text, number);
    at = end + 1;
  }
}

// The run: the inputs, their entries, and what went wrong.
class PairsRun {
 public:
  PairsRun(const PairsOptions& options, std::FILE* out, std::FILE* err)
      : options_(options), out_(out), err_(err), list_(options.search.reading) {}

  int run(const std::vector<Path>& paths) {
    for (const Path& path : paths) read(path);
    bool found = false;
    for (std::size_t b = 0; b < binary_.size(); ++b) {
      if (!binary_matches(binary_[b])) continue;
      found = true;
      if (!options_.quiet) note(inputs_[binary_[b].source].name.c_str(), "binary file matches");
    }
    const std::vector<std::string_view>& words = list_.words();
    if (options_.quiet) {
      if (!found) found = any_pair(words.data(), words.size(), options_.search);
      return found ? 0 : failed_ ? 2 : 1;
    }
    list_pairs(words.data(), words.size(), options_.search, [&](const Pair* pairs, std::size_t n) {
      found = true;
      print(pairs, n);
      // A failed write ends the run; its message comes when out is flushed.
      return std::ferror(out_) == 0;
    });
    if (failed_) return 2;
    return found ? 0 : 1;
  }

 private:
  // A binary file's distinct words, which do not pair.
  struct Binary {
    std::size_t source;
    std::vector<std::string_view> words;
  };

  void note(const char* name, const char* text) {
    std::fprintf(err_, "wordfind: %s: %s\n", name, text);
  }

  void report_input(const char* name, int error) {
    failed_ = true;
    if (!options_.no_messages) note(name, error_text(error));
  }

  void read(const Path& path) {
    if (path.loop) {
      if (!options_.no_messages) note(path.name.c_str(), "warning: recursive directory loop");
      return;
    }
    if (path.error != 0) {
      report_input(path.name.c_str(), path.error);
      return;
    }
    const bool standard = is_stdin(path.name.c_str());
    const char* name = standard ? kStandardInput : path.name.c_str();
    const int fd = standard ? (::fcntl(STDIN_FILENO, F_GETFD) != -1 ? STDIN_FILENO : -1)
                            : ::open(path.name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      report_input(name, standard ? EBADF : errno);
      return;
    }
    Input& in = inputs_.emplace_back();
    in.name = name;
    const int error = read_whole(fd, in.bytes);
    if (!standard) ::close(fd);
    if (error != 0) report_input(name, error);
    in.binary = options_.binary_files != PairsBinary::text && holds_nul(in.bytes);
    if (in.binary && options_.binary_files == PairsBinary::without_match) {
      in.bytes.clear();
      in.bytes.shrink_to_fit();
      return;
    }
    const std::size_t source = inputs_.size() - 1;
    if (in.binary) {
      // Its words, each once, to tell whether it matches.
      Binary& b = binary_.emplace_back();
      b.source = source;
      EntryList own(options_.search.reading);
      add_entries(in.bytes, source, own);
      b.words = own.words();
      return;
    }
    // A line holds at most one entry, unless -w splits it.
    if (options_.entries.kind != Entries::Kind::words) {
      list_.reserve(static_cast<std::size_t>(std::count(in.bytes.begin(), in.bytes.end(), '\n')) +
                    1);
    }
    add_entries(in.bytes, source, list_);
  }

  // Adds the words of bytes, the input source, to list as the entries say.
  void add_entries(std::string_view bytes, std::size_t source, EntryList& list) {
    const Entries& entries = options_.entries;
    switch (entries.kind) {
      case Entries::Kind::lines:
        for_each_line(bytes, [&](std::string_view line, std::size_t number) {
          if (!line.empty()) list.add(line, line, source, number);
        });
        return;
      case Entries::Kind::words:
        for_each_line(bytes, [&](std::string_view line, std::size_t number) {
          std::string_view found[64];
          std::size_t at = 0;
          for (;;) {
            const std::size_t n = split_words(line, at, entries.characters, found, 64);
            for (std::size_t i = 0; i < n; ++i) list.add(found[i], found[i], source, number);
            if (n < 64) break;
          }
        });
        return;
      case Entries::Kind::field:
        if (entries.csv) {
          add_records(bytes, source, list);
          return;
        }
        for_each_line(bytes, [&](std::string_view line, std::size_t number) {
          const std::string_view field = field_of(line, entries);
          if (!field.empty()) list.add(field, line, source, number);
        });
        return;
    }
  }

  // The CSV records of bytes: each compared on its field unquoted, printed
  // whole; a malformed one is reported and is no word.
  void add_records(std::string_view bytes, std::size_t source, EntryList& list) {
    CsvRecords records(bytes, options_.entries);
    CsvRecord record;
    std::size_t line = 1;
    std::size_t counted = 0;  // the newlines before it are counted
    while (records.next(record)) {
      line += static_cast<std::size_t>(
          std::count(bytes.begin() + static_cast<std::ptrdiff_t>(counted),
                     bytes.begin() + static_cast<std::ptrdiff_t>(record.start), '\n'));
      counted = record.start;
      if (record.fault != CsvFault::none) {
        failed_ = true;
        const std::string where = inputs_[source].name + ":" + std::to_string(line);
        note(where.c_str(), record.fault == CsvFault::unterminated ? "unterminated quoted field"
                                                                   : "text after a closing quote");
        continue;
      }
      if (record.bytes.empty()) continue;
      std::string field = csv_field(record.bytes, options_.entries);
      if (field.empty()) continue;
      const std::string_view word = fields_.emplace_back(std::move(field));
      list.add(word, record.bytes, source, line);
    }
  }

  // Whether a word of a binary file is within the pair's limit of a word of
  // the text files, or of another of its own.
  bool binary_matches(const Binary& b) {
    std::atomic<bool> hit{false};
    const wordmatch::Interrupt interrupt{stop_requested, &hit};
    const auto sink = [&hit](const Pair* /*pairs*/, std::size_t /*n*/) { hit = true; };
    const std::vector<std::string_view>& text = list_.words();
    const PairSearch& how = options_.search;
    wordmatch::pairs_within(b.words.data(), b.words.size(), 0, how.limit, how.reading, sink,
                            interrupt);
    if (!hit && !text.empty()) {
      wordmatch::pairs_between(b.words.data(), b.words.size(), 0, text.data(), text.size(),
                               b.words.size(), how.limit, how.reading, sink, interrupt);
    }
    return hit;
  }

  // FILE:LINE: as -H and -N ask, then the entry's word, line or record.
  void add_entry(const Entry& e, std::string& line) const {
    if (options_.with_filename) {
      line += inputs_[e.source].name;
      line += options_.null ? '\0' : ':';
    }
    if (options_.line_number) {
      add_number(e.line, line);
      line += ':';
    }
    line += e.printed;
  }

  static void add_number(std::size_t n, std::string& line) {
    char digits[24];
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, n);
    line.append(digits, end);
  }

  // Prints pairs[0..n), a line each, a few thousand at a time.
  void print(const Pair* pairs, std::size_t n) {
    const std::vector<Entry>& entries = list_.entries();
    printing_.clear();
    for (std::size_t i = 0; i < n; ++i) {
      const Entry& a = entries[pairs[i].first];
      const Entry& b = entries[pairs[i].second];
      add_entry(a, printing_);
      printing_ += '\t';
      add_entry(b, printing_);
      printing_ += '\t';
      add_number(static_cast<std::size_t>(pairs[i].distance), printing_);
      printing_ += '\t';
      add_number(a.count, printing_);
      printing_ += '\t';
      add_number(b.count, printing_);
      printing_ += '\n';
      if (printing_.size() >= kPrinted || i + 1 == n) {
        std::fwrite(printing_.data(), 1, printing_.size(), out_);
        printing_.clear();
      }
    }
  }

  // Bytes of lines gathered before they are written.
  static constexpr std::size_t kPrinted = 64 << 10;

  const PairsOptions& options_;
  std::FILE* out_;
  std::FILE* err_;
  std::deque<Input> inputs_;
  std::deque<std::string> fields_;  // CSV fields unquoted
  EntryList list_;
  std::vector<Binary> binary_;
  std::string printing_;  // lines to write
  bool failed_ = false;
};

}  // namespace

int run_pairs(const std::vector<Path>& paths, const PairsOptions& options, std::FILE* out,
              std::FILE* err) {
  PairsRun run(options, out, err);
  return run.run(paths);
}

}  // namespace wordfind
