// SPDX-License-Identifier: MIT
#include "reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace wordfind {

ReadFunction read_fd(int fd) {
  return [fd](char* buffer, std::size_t size) -> long {
    for (;;) {
      const ssize_t n = ::read(fd, buffer, size);
      if (n >= 0 || errno != EINTR) return static_cast<long>(n);
    }
  };
}

LineReader::LineReader(ReadFunction read, std::size_t block, std::size_t longest)
    : read_(std::move(read)),
      block_(block > 0 ? block : 1),
      largest_block_(16 * block_),
      longest_(longest) {}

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
  const Buffer& from = buffers_[current_];
  current_ ^= 1;
  Buffer& buffer = buffers_[current_];
  grow(buffer, block_ + carried_, 0);
  if (carried_ > 0) std::memmove(buffer.data, from.data + carried_from_, carried_);
  std::size_t filled = carried_;
  std::size_t scanned = 0;  // bytes known to hold no newline
  bool skipping = false;    // whether buffer[0..filled) is the middle of a line skipped
  for (;;) {
    filled = fill(buffer, filled);
    const std::string_view data(buffer.data, filled);
    const std::size_t last = data.substr(scanned).rfind('\n');
    if (last != std::string_view::npos && skipping) {
      // The skipped line ends at its newline; what follows is kept.
      const std::size_t rest = data.find('\n', scanned) + 1;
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
    if (!skipping && filled > longest_) skipping = true;
    if (at_end_ || error_ != 0) {
      // The input's last line, without a newline; after an error, a part
      // line is no line.
      carried_ = 0;
      lines = skipping ? data.substr(0, 0) : data;
      return at_end_ && error_ == 0 && !lines.empty();
    }
    if (skipping) {
      filled = 0;
      scanned = 0;
    } else {
      scanned = filled;
      grow(buffer, 2 * buffer.size, filled);
    }
  }
}

}  // namespace wordfind
