// SPDX-License-Identifier: MIT
// reader.h: an input read in blocks and handed out as runs of whole lines.
#ifndef WORDFIND_READER_H_
#define WORDFIND_READER_H_

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string_view>

#include "byte_marks.h"

namespace wordfind {

// Reads up to size bytes into buffer: returns how many (0 at the end of the
// input), or -1 with errno set.
using ReadFunction = std::function<long(char* buffer, std::size_t size)>;

// Whether bytes hold a NUL, which makes the input they come from binary.
inline bool holds_nul(std::string_view bytes) {
  return std::memchr(bytes.data(), '\0', bytes.size()) != nullptr;
}

// Whether every byte of bytes is ASCII: sixty-four at a time, as the high
// bits of their bytes ored together.
inline bool all_ascii(std::string_view bytes) {
  constexpr std::uint64_t kHigh = 0x8080808080808080;
  const char* p = bytes.data();
  const char* const end = p + bytes.size();
  for (; end - p >= 64; p += 64) {
    std::uint64_t x[8];
    std::memcpy(x, p, 64);
    if (((x[0] | x[1] | x[2] | x[3] | x[4] | x[5] | x[6] | x[7]) & kHigh) != 0) return false;
  }
  unsigned char high = 0;
  for (; p != end; ++p) high |= static_cast<unsigned char>(*p);
  return high < 0x80;
}

// A read function over a file descriptor, retrying on EINTR.
ReadFunction read_fd(int fd);

// What a reader does with a line that outgrows a buffer before its newline,
// so that a line no key can take is never held whole.
struct LongLines {
  // Whether a line that begins with these bytes can hold no word that a key
  // takes: it is then skipped to its newline, its bytes looked at only for a
  // NUL. Empty: none is.
  std::function<bool(std::string_view begun)> hopeless;
  // How many leading bytes of a line begun may go out as a run of their own,
  // without its newline, the rest coming in the runs after: 0 for none.
  // Empty: none.
  std::function<std::size_t(std::string_view begun)> cut;
  // Where nothing can be cut: how many leading bytes of a line begun, or,
  // with inside, of the bytes that go on with those passed before, are a
  // word that no key can take, to be passed over, its bytes looked at only
  // for a NUL; sets inside to whether the word goes on past them. at_end
  // says that the input ends with begun. Empty: none is.
  std::function<std::size_t(std::string_view begun, bool at_end, bool& inside)> drop;
  // Where the lines are records that may hold newlines of their own, as
  // CSV's quoted fields do: how many leading bytes of bytes, which begin at
  // a record's start, are whole records, each ended by its newline; 0 where
  // none is. A record is then held whole, however long, and the others are
  // not used. Empty: each newline ends a line.
  std::function<std::size_t(std::string_view bytes)> records;
};

// The policy of a line of more than longest bytes skipped.
LongLines longer_than(std::size_t longest);

// Reads an input in blocks and hands it out as runs of whole lines (or
// records, as long_lines says, which a "line" below stands for too). The
// first four blocks are of block bytes, and each after them twice the last,
// up to 16 times the first: a small input costs little, and a large one goes
// in few runs. Memory stays within two buffers of the largest block plus the
// longest line handed out, whatever the input's size.
class LineReader {
 public:
  // A line that does not fit in a buffer is held whole, or skipped, or cut
  // in runs, as long_lines says.
  LineReader(ReadFunction read, std::size_t block, LongLines long_lines = {});
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // The next run of lines: each ends with a newline but the input's last,
  // which may not. The run stays valid until the call after next. Returns
  // false at the end of the input, or on a read error, which error() then
  // gives (errno's value); lines read whole before the error come first.
  // Throws std::bad_alloc when a line does not fit in memory.
  bool next(std::string_view& lines);

  int error() const { return error_; }
  // Bytes read so far.
  std::size_t bytes_read() const { return bytes_read_; }
  // Bytes read past the run handed out last, held for the next: that run
  // starts at bytes_read() - carried() - its size in the input.
  std::size_t carried() const { return carried_; }
  // The lines skipped whole right before the run handed out last.
  std::size_t skipped_lines() const { return skipped_lines_; }
  // Whether a NUL byte was in a line skipped so far.
  bool skipped_nul() const { return skipped_nul_; }

 private:
  struct Buffer {
    char* data = nullptr;
    std::size_t size = 0;
  };
  void grow(Buffer& buffer, std::size_t size, std::size_t filled);
  // Reads into buffer[filled..size) until it is full, the input ends or a
  // read fails; returns the new filled.
  std::size_t fill(Buffer& buffer, std::size_t filled);

  ReadFunction read_;
  std::size_t block_;
  std::size_t largest_block_;
  LongLines long_lines_;
  std::size_t runs_ = 0;
  Buffer buffers_[2];
  int current_ = 0;
  std::size_t carried_ = 0;  // bytes after the last run, in buffers_[current_]
  std::size_t carried_from_ = 0;
  bool at_end_ = false;
  int error_ = 0;
  std::size_t bytes_read_ = 0;
  std::size_t skipped_lines_ = 0;
  bool skipped_nul_ = false;
};

// The error of a mapped file found shorter than what was read from it.
inline constexpr int kShrank = -1;

// An error's text: strerror's, or for kShrank "the file shrank while it was
// read".
const char* error_text(int error);

// While one lives, a SIGBUS, which a mapped file that shrank raises on the
// pages cut off, ends the process with a message that names the file given
// last, and status 2, in place of a crash.
class ShrinkGuard {
 public:
  ShrinkGuard();
  ~ShrinkGuard();
  ShrinkGuard(const ShrinkGuard&) = delete;
  ShrinkGuard& operator=(const ShrinkGuard&) = delete;

  // The file that is read now.
  static void reading(const char* name);
};

// A regular file's lines, mapped a window at a time in place of read, so
// that no block is copied and the threads that search a window fault its
// pages in themselves, all at once. A window is at most window bytes, more
// only while one line goes on, which is skipped or cut as LineReader does
// it. Memory stays within one window and the longest line
// handed out.
//
// A file that shrinks while mapped would fault with SIGBUS on the pages cut
// off; while a MappedLines lives, a ShrinkGuard ends the process then. The
// rest of a page cut in part reads as zeros: so once the last window has
// been searched, the next call checks the size again, and a file shorter
// than what was read is the error kShrank.
class MappedLines {
 public:
  // Maps fd's lines from its current offset to its size at the start.
  // REQUIRES: fd is a regular file's.
  MappedLines(int fd, const char* name, std::size_t window, LongLines long_lines = {});
  // Leaves fd's offset at the end of what was read, as read would.
  ~MappedLines();
  MappedLines(const MappedLines&) = delete;
  MappedLines& operator=(const MappedLines&) = delete;

  // The next run of whole lines, as LineReader::next gives it, but valid
  // only until the next call: the window before goes then.
  bool next(std::string_view& lines);

  int error() const { return error_; }
  std::size_t bytes_read() const { return offset_ - first_; }
  // Where the run handed out last starts in the file, and where what was
  // read ends.
  std::size_t run_offset() const { return run_offset_; }
  std::size_t end_offset() const { return offset_; }
  // As LineReader's.
  std::size_t skipped_lines() const { return skipped_lines_; }
  bool skipped_nul() const { return skipped_nul_; }

 private:
  bool map(std::size_t from, std::size_t length);
  void unmap();

  ShrinkGuard guard_;
  int fd_;
  std::size_t run_offset_ = 0;
  std::size_t window_;
  LongLines long_lines_;
  std::size_t first_ = 0;   // where the file's offset was
  std::size_t offset_ = 0;  // the file's bytes before it are handed out or skipped
  std::size_t size_ = 0;
  char* map_ = nullptr;
  std::size_t mapped_ = 0;
  int error_ = 0;
  std::size_t skipped_lines_ = 0;
  bool skipped_nul_ = false;
};

// A regular file's first size bytes, mapped whole, to print the words found
// in it from; a ShrinkGuard is in force while it lives.
class MappedFile {
 public:
  // REQUIRES: fd is a regular file's, of at least size bytes, size > 0.
  MappedFile(int fd, const char* name, std::size_t size);
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  // errno's value when it could not be mapped, else 0.
  int error() const { return error_; }
  // The word of the line that starts at offset: up to its newline, or the
  // end, without a carriage return before either.
  std::string_view word_at(std::size_t offset) const;
  // All of its bytes.
  std::string_view bytes() const;

 private:
  ShrinkGuard guard_;
  const char* name_;
  char* map_ = nullptr;
  std::size_t size_;
  int error_ = 0;
};

// Writes to out the non-empty lines of lines from at on, each without its
// newline and without a carriage return right before it, up to room of
// them, and moves at past the newline of the last (or to the end); returns
// how many it wrote, fewer than room only at the end of lines. at is where a
// line starts. Newlines and carriage returns are found 64 bytes at a time,
// as a bit a byte (byte_marks.h), and the lines of a block where none is
// empty or ends in a carriage return go out with no test of each.
// REQUIRES: room > 0.
std::size_t split_lines(std::string_view lines, std::size_t& at, std::string_view* out,
                        std::size_t room);

// The newlines and the carriage returns of a block, a bit a byte; the
// latter, which are rare, only in a block that holds one.
struct LineMarks {
  std::uint64_t newlines = 0;
  std::uint64_t returns = 0;
};

inline LineMarks line_marks(const byte_marks::Block& block) {
  LineMarks marks;
  marks.newlines = byte_marks::equal(block, '\n');
  if (byte_marks::any_equal(block, '\r')) marks.returns = byte_marks::equal(block, '\r');
  return marks;
}

// The newlines of a block of lines, a bit a byte, and among them those that
// end an empty line or follow a carriage return, which the line leaves out.
struct LineEnds {
  std::uint64_t newlines = 0;
  std::uint64_t empty = 0;
  std::uint64_t returned = 0;
};

// The line ends of the blocks of lines, one after another from where a line
// starts: it carries from each block to the next whether the byte before is
// a newline and whether it is a carriage return.
class LineBlocks {
 public:
  // The ends in the block at p, of left bytes or more; the last bytes are
  // read from a copy padded with bytes that are neither.
  LineEnds next(const char* p, std::size_t left) {
    const LineMarks marks = line_marks(
        left >= byte_marks::kBlock ? byte_marks::load(p) : byte_marks::load_short(p, left));
    LineEnds ends;
    ends.newlines = marks.newlines;
    ends.empty = marks.newlines & (marks.newlines << 1 | newline_before_);
    ends.returned = marks.newlines & (marks.returns << 1 | return_before_);
    newline_before_ = marks.newlines >> 63;
    return_before_ = marks.returns >> 63;
    return ends;
  }

 private:
  // As bit 0; a line starts where the blocks do.
  std::uint64_t newline_before_ = 1;
  std::uint64_t return_before_ = 0;
};

// Calls word(line) for every non-empty line of lines, as split_lines gives
// them, and as it finds them.
template <class F>
void for_each_word(std::string_view lines, F word) {
  const char* const text = lines.data();
  const std::size_t size = lines.size();
  const char* begin = text;
  LineBlocks blocks;
  for (std::size_t block = 0; block < size; block += byte_marks::kBlock) {
    const char* const p = text + block;
    const LineEnds ends = blocks.next(p, size - block);
    std::uint64_t newlines = ends.newlines;
    if ((ends.empty | ends.returned) == 0) {
      for (; newlines != 0; newlines &= newlines - 1) {
        const char* const end = p + std::countr_zero(newlines);
        word(std::string_view(begin, static_cast<std::size_t>(end - begin)));
        begin = end + 1;
      }
      continue;
    }
    for (; newlines != 0; newlines &= newlines - 1) {
      const int k = std::countr_zero(newlines);
      const char* const end = p + k;
      const std::size_t length = static_cast<std::size_t>(end - begin) - (ends.returned >> k & 1);
      if (length != 0) word(std::string_view(begin, length));
      begin = end + 1;
    }
  }
  const char* end = text + size;
  if (end > begin && end[-1] == '\r') --end;
  if (end > begin) word(std::string_view(begin, static_cast<std::size_t>(end - begin)));
}

}  // namespace wordfind

#endif  // WORDFIND_READER_H_
