// SPDX-License-Identifier: MIT
#include "reader.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace wordfind {

namespace {

constexpr std::size_t kLineBlock = byte_marks::kBlock;

}  // namespace

std::size_t split_lines(std::string_view lines, std::size_t& at, std::string_view* out,
                        std::size_t room) {
  const char* const text = lines.data();
  const std::size_t size = lines.size();
  std::string_view* next = out;
  std::string_view* const out_end = out + room;
  const char* begin = text + at;  // of the line read now
  LineBlocks blocks;
  for (std::size_t block = at; block < size; block += kLineBlock) {
    const char* const p = text + block;
    const LineEnds ends = blocks.next(p, size - block);
    std::uint64_t newlines = ends.newlines;
    const std::uint64_t empty = ends.empty;
    const std::uint64_t returned = ends.returned;
    // A block holds at most kLineBlock lines.
    if (static_cast<std::size_t>(out_end - next) >= kLineBlock) {
      if ((empty | returned) == 0) {
        for (; newlines != 0; newlines &= newlines - 1) {
          const char* const end = p + std::countr_zero(newlines);
          *next++ = std::string_view(begin, static_cast<std::size_t>(end - begin));
          begin = end + 1;
        }
      } else {
        for (; newlines != 0; newlines &= newlines - 1) {
          const int k = std::countr_zero(newlines);
          const char* const end = p + k;
          const std::size_t length = static_cast<std::size_t>(end - begin) - (returned >> k & 1);
          *next = std::string_view(begin, length);
          next += length != 0 ? 1 : 0;
          begin = end + 1;
        }
      }
      continue;
    }
    for (; newlines != 0; newlines &= newlines - 1) {
      const int k = std::countr_zero(newlines);
      const char* const end = p + k;
      const std::size_t length = static_cast<std::size_t>(end - begin) - (returned >> k & 1);
      if (length != 0) {
        if (next == out_end) {
          at = static_cast<std::size_t>(begin - text);
          return room;
        }
        *next++ = std::string_view(begin, length);
      }
      begin = end + 1;
    }
  }
  // The last line, which no newline ends.
  const char* end = text + size;
  if (end > begin && end[-1] == '\r') --end;
  if (end > begin) {
    if (next == out_end) {
      at = static_cast<std::size_t>(begin - text);
      return room;
    }
    *next++ = std::string_view(begin, static_cast<std::size_t>(end - begin));
  }
  at = size;
  return static_cast<std::size_t>(next - out);
}

ReadFunction read_fd(int fd) {
  return [fd](char* buffer, std::size_t size) -> long {
    for (;;) {
      const ssize_t n = ::read(fd, buffer, size);
      if (n >= 0 || errno != EINTR) return static_cast<long>(n);
    }
  };
}

LongLines longer_than(std::size_t longest) {
  LongLines policy;
  if (longest != SIZE_MAX) {
    policy.hopeless = [longest](std::string_view begun) { return begun.size() > longest; };
  }
  return policy;
}

LineReader::LineReader(ReadFunction read, std::size_t block, LongLines long_lines)
    : read_(std::move(read)),
      block_(block > 0 ? block : 1),
      largest_block_(16 * block_),
      long_lines_(std::move(long_lines)) {}

LineReader::~LineReader() {
  for (Buffer& b : buffers_) std::free(b.data);
}

// realloc neither fills the new bytes nor, for a large block, copies the old:
// the kernel moves its pages. So a long line costs about its own size.
void LineReader::grow(Buffer& buffer, std::size_t size, std::size_t filled) {
  if (buffer.size >= size) return;
  // Bytes past filled need not survive: a fresh block may serve as well.
  if (filled == 0) {
    std::free(buffer.data);
    buffer = {};
  }
  void* data = std::realloc(buffer.data, size);
  if (data == nullptr) throw std::bad_alloc();
  buffer = {static_cast<char*>(data), size};
}

std::size_t LineReader::fill(Buffer& buffer, std::size_t filled) {
  while (!at_end_ && error_ == 0 && filled < buffer.size) {
    const long n = read_(buffer.data + filled, buffer.size - filled);
    if (n < 0) {
      error_ = errno;
    } else if (n == 0) {
      at_end_ = true;
    } else {
      filled += static_cast<std::size_t>(n);
      bytes_read_ += static_cast<std::size_t>(n);
    }
  }
  return filled;
}

// The buffer not handed out last time takes the bytes carried over from it,
// then is filled to a block; when no newline is in it yet, it grows, so that
// a line longer than a block still comes whole, or, when the line is longer
// than the longest wanted, its bytes are dropped up to its newline.
bool LineReader::next(std::string_view& lines) {
  skipped_lines_ = 0;
  // Nothing is left: no buffer need be made for it.
  if ((at_end_ || error_ != 0) && carried_ == 0) return false;
  const Buffer& from = buffers_[current_];
  current_ ^= 1;
  Buffer& buffer = buffers_[current_];
  grow(buffer, block_ + carried_, 0);
  if (carried_ > 0) std::memmove(buffer.data, from.data + carried_from_, carried_);
  std::size_t filled = carried_;
  std::size_t scanned = 0;  // bytes known to hold no newline
  bool skipping = false;    // whether buffer[0..filled) is the middle of a line skipped
  bool passing = false;     // whether it goes on with a word passed over
  for (;;) {
    filled = fill(buffer, filled);
    if (passing) {
      // The word passed over goes on: its bytes go, up to its end.
      const std::string_view data(buffer.data, filled);
      const bool ends = at_end_ || error_ != 0;
      const std::size_t passed = long_lines_.drop(data, ends, passing);
      skipped_nul_ = skipped_nul_ || holds_nul(data.substr(0, passed));
      std::memmove(buffer.data, buffer.data + passed, filled - passed);
      filled -= passed;
      scanned = 0;
      if (passing) {
        // Too few bytes to tell where it ends: more are read.
        if (passed == 0) grow(buffer, 2 * buffer.size, filled);
        continue;
      }
      if (ends && filled == 0) return false;
    }
    const std::string_view data(buffer.data, filled);
    if (long_lines_.records) {
      // Records are read from the buffer's start, a record's, each time it
      // has grown: twice the bytes at most, as it doubles.
      const std::size_t whole = long_lines_.records(data);
      if (whole > 0) {
        lines = data.substr(0, whole);
        carried_from_ = whole;
        carried_ = filled - whole;
        if (++runs_ >= 4) block_ = std::min(2 * block_, largest_block_);
        return true;
      }
      if (at_end_ || error_ != 0) {
        // The input's last record, without a newline, or with a quote that
        // never closes; after an error, a part record is none.
        carried_ = 0;
        lines = data;
        return at_end_ && error_ == 0 && !lines.empty();
      }
      grow(buffer, 2 * buffer.size, filled);
      continue;
    }
    const std::size_t last = data.substr(scanned).rfind('\n');
    if (last != std::string_view::npos && skipping) {
      // The skipped line ends at its newline; what follows is kept.
      const std::size_t rest = data.find('\n', scanned) + 1;
      skipped_nul_ = skipped_nul_ || holds_nul(data.substr(0, rest));
      ++skipped_lines_;
      std::memmove(buffer.data, buffer.data + rest, filled - rest);
      filled -= rest;
      scanned = 0;
      skipping = false;
      continue;
    }
    if (last != std::string_view::npos) {
      lines = data.substr(0, scanned + last + 1);
      carried_from_ = lines.size();
      carried_ = filled - lines.size();
      if (++runs_ >= 4) block_ = std::min(2 * block_, largest_block_);
      return true;
    }
    if (!skipping && long_lines_.hopeless && long_lines_.hopeless(data)) skipping = true;
    if (at_end_ || error_ != 0) {
      // The input's last line, without a newline; after an error, a part
      // line is no line.
      carried_ = 0;
      if (skipping) skipped_nul_ = skipped_nul_ || holds_nul(data);
      lines = skipping ? data.substr(0, 0) : data;
      return at_end_ && error_ == 0 && !lines.empty();
    }
    if (skipping) {
      skipped_nul_ = skipped_nul_ || holds_nul(data);
      filled = 0;
      scanned = 0;
    } else if (const std::size_t cut = long_lines_.cut ? long_lines_.cut(data) : 0; cut > 0) {
      // A full buffer of one line goes out to where it may be cut.
      lines = data.substr(0, cut);
      carried_from_ = cut;
      carried_ = filled - cut;
      return true;
    } else if (const std::size_t passed =
                   long_lines_.drop ? long_lines_.drop(data, false, passing) : 0;
               passed > 0) {
      // A word that no key can take begins it and goes on: it is passed over.
      skipped_nul_ = skipped_nul_ || holds_nul(data.substr(0, passed));
      std::memmove(buffer.data, buffer.data + passed, filled - passed);
      filled -= passed;
      scanned = 0;
    } else {
      scanned = filled;
      grow(buffer, 2 * buffer.size, filled);
    }
  }
}

const char* error_text(int error) {
  return error == kShrank ? "the file shrank while it was read" : std::strerror(error);
}

// The file read now, for the SIGBUS handler's message, and the handler that
// the guards set aside.
const char* g_mapped_name = nullptr;
int g_guards = 0;
struct sigaction g_old_bus {};

}  // namespace wordfind

// Ends the process when a mapped file shrank under it: only async-signal-safe
// calls here.
extern "C" void wordfind_on_bus(int /*signal*/) {
  const char* parts[] = {"wordfind: ", wordfind::g_mapped_name,
                         ": the file shrank while it was read\n"};
  for (const char* text : parts) {
    if (text == nullptr) continue;
    std::size_t left = 0;
    while (text[left] != '\0') ++left;
    while (left > 0) {
      const ssize_t n = ::write(STDERR_FILENO, text, left);
      if (n <= 0) break;
      text += n;
      left -= static_cast<std::size_t>(n);
    }
  }
  ::_exit(2);
}

namespace wordfind {

ShrinkGuard::ShrinkGuard() {
  if (g_guards++ > 0) return;
  struct sigaction bus {};
  bus.sa_handler = wordfind_on_bus;
  sigemptyset(&bus.sa_mask);
  ::sigaction(SIGBUS, &bus, &g_old_bus);
}

ShrinkGuard::~ShrinkGuard() {
  if (--g_guards > 0) return;
  ::sigaction(SIGBUS, &g_old_bus, nullptr);
  g_mapped_name = nullptr;
}

void ShrinkGuard::reading(const char* name) { g_mapped_name = name; }

MappedLines::MappedLines(int fd, const char* name, std::size_t window, LongLines long_lines)
    : fd_(fd), window_(std::max<std::size_t>(window, 1)), long_lines_(std::move(long_lines)) {
  struct stat st {};
  const off_t at = ::lseek(fd, 0, SEEK_CUR);
  if (::fstat(fd, &st) != 0 || at < 0) {
    error_ = errno;
    fd_ = -1;
    return;
  }
  size_ = static_cast<std::size_t>(st.st_size);
  first_ = offset_ = run_offset_ = std::min(static_cast<std::size_t>(at), size_);
  ShrinkGuard::reading(name);
}

MappedLines::~MappedLines() {
  unmap();
  if (fd_ >= 0) ::lseek(fd_, static_cast<off_t>(offset_), SEEK_SET);
}

bool MappedLines::map(std::size_t from, std::size_t length) {
  void* data = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd_, static_cast<off_t>(from));
  if (data == MAP_FAILED) {
    error_ = errno;
    return false;
  }
  map_ = static_cast<char*>(data);
  mapped_ = length;
  return true;
}

void MappedLines::unmap() {
  if (map_ != nullptr) ::munmap(map_, mapped_);
  map_ = nullptr;
}

// A window starts at the page that holds the next byte and ends at the
// window's size or the file's end; the run is its whole lines. A line that
// the window cuts short is mapped again in a window twice as large, or,
// once it is longer than the longest wanted, skipped to its newline.
bool MappedLines::next(std::string_view& lines) {
  unmap();
  skipped_lines_ = 0;
  static const auto kPage = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  std::size_t window = window_;
  bool skipping = false;
  bool passing = false;  // whether the next byte goes on with a word passed over
  while (error_ == 0 && offset_ < size_) {
    const std::size_t from = offset_ / kPage * kPage;
    const std::size_t length = std::min(size_ - from, window + (offset_ - from));
    if (!map(from, length)) return false;
    const char* const data = map_ + (offset_ - from);
    const std::size_t bytes = from + length - offset_;
    const bool at_end = from + length == size_;
    if (passing) {
      // The word passed over goes on: its bytes go, up to its end.
      const std::size_t passed = long_lines_.drop({data, bytes}, at_end, passing);
      skipped_nul_ = skipped_nul_ || std::memchr(data, '\0', passed) != nullptr;
      offset_ += passed;
      // Too few bytes to tell where it ends: a larger window tells.
      if (passing && passed == 0) window *= 2;
      unmap();
      continue;
    }
    if (skipping) {
      const void* newline = std::memchr(data, '\n', bytes);
      const std::size_t skipped =
          newline == nullptr ? bytes
                             : static_cast<std::size_t>(static_cast<const char*>(newline) - data);
      skipped_nul_ = skipped_nul_ || std::memchr(data, '\0', skipped) != nullptr;
      offset_ += newline == nullptr ? skipped : skipped + 1;
      skipped_lines_ += newline != nullptr;
      skipping = newline == nullptr;
      unmap();
      continue;
    }
    std::size_t whole = 0;
    if (long_lines_.records) {
      whole = long_lines_.records({data, bytes});
    } else if (const void* last = ::memrchr(data, '\n', bytes)) {
      whole = static_cast<std::size_t>(static_cast<const char*>(last) - data) + 1;
    }
    if (whole > 0) {
      lines = std::string_view(data, whole);
      run_offset_ = offset_;
      offset_ += whole;
      return true;
    }
    const std::string_view begun(data, bytes);
    const std::size_t cut = at_end || !long_lines_.cut ? 0 : long_lines_.cut(begun);
    if (long_lines_.hopeless && long_lines_.hopeless(begun)) {
      skipping = true;
      skipped_nul_ = skipped_nul_ || std::memchr(data, '\0', bytes) != nullptr;
      offset_ = from + length;
    } else if (cut > 0) {
      // A window of one line goes out to where it may be cut.
      lines = begun.substr(0, cut);
      run_offset_ = offset_;
      offset_ += cut;
      return true;
    } else if (const std::size_t passed =
                   at_end || !long_lines_.drop ? 0 : long_lines_.drop(begun, false, passing);
               passed > 0) {
      // A word that no key can take begins it and goes on: it is passed over.
      skipped_nul_ = skipped_nul_ || std::memchr(data, '\0', passed) != nullptr;
      offset_ += passed;
    } else if (at_end) {
      // The file's last line, without a newline.
      lines = std::string_view(data, bytes);
      run_offset_ = offset_;
      offset_ = size_;
      return true;
    } else {
      window *= 2;
    }
    unmap();
  }
  // The last window has been searched: the rest of a page cut off in part
  // would have read as zeros.
  struct stat st {};
  if (error_ == 0 && ::fstat(fd_, &st) == 0 && static_cast<std::size_t>(st.st_size) < offset_) {
    error_ = kShrank;
  }
  return false;
}

MappedFile::MappedFile(int fd, const char* name, std::size_t size) : name_(name), size_(size) {
  void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (data == MAP_FAILED) {
    error_ = errno;
    return;
  }
  map_ = static_cast<char*>(data);
}

MappedFile::~MappedFile() {
  if (map_ != nullptr) ::munmap(map_, size_);
}

std::string_view MappedFile::bytes() const {
  ShrinkGuard::reading(name_);
  return {map_, size_};
}

std::string_view MappedFile::word_at(std::size_t offset) const {
  ShrinkGuard::reading(name_);
  const char* const begin = map_ + offset;
  const auto* newline = static_cast<const char*>(std::memchr(begin, '\n', size_ - offset));
  const char* end = newline != nullptr ? newline : map_ + size_;
  if (end > begin && end[-1] == '\r') --end;
  return {begin, static_cast<std::size_t>(end - begin)};
}

}  // namespace wordfind
