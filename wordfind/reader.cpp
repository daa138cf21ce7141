// SPDX-License-Identifier: MIT
#include "reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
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

LineReader::LineReader(ReadFunction read, std::size_t block)
    : read_(std::move(read)), block_(block > 0 ? block : 1), largest_block_(16 * block_) {}

// The buffer not handed out last time takes the bytes carried over from it,
// then is filled to a block; when no newline is in it yet, it grows, so that
// a line longer than a block still comes whole.
bool LineReader::next(std::string_view& lines) {
  std::vector<char>& from = buffers_[current_];
  current_ ^= 1;
  std::vector<char>& buffer = buffers_[current_];
  if (buffer.size() < block_ + carried_) buffer.resize(block_ + carried_);
  if (carried_ > 0) std::memmove(buffer.data(), from.data() + carried_from_, carried_);
  std::size_t filled = carried_;
  std::size_t scanned = 0;  // bytes known to hold no newline
  for (;;) {
    while (!at_end_ && error_ == 0 && filled < buffer.size()) {
      const long n = read_(buffer.data() + filled, buffer.size() - filled);
      if (n < 0) {
        error_ = errno;
      } else if (n == 0) {
        at_end_ = true;
      } else {
        filled += static_cast<std::size_t>(n);
        bytes_read_ += static_cast<std::size_t>(n);
      }
    }
    const std::string_view data(buffer.data(), filled);
    const std::size_t last = data.substr(scanned).rfind('\n');
    if (last != std::string_view::npos) {
      lines = data.substr(0, scanned + last + 1);
      carried_from_ = lines.size();
      carried_ = filled - lines.size();
      if (++runs_ >= 4) block_ = std::min(2 * block_, largest_block_);
      return true;
    }
    if (at_end_ || error_ != 0) {
      // The input's last line, without a newline; after an error, a part
      // line is no line.
      carried_ = 0;
      lines = data;
      return at_end_ && error_ == 0 && !data.empty();
    }
    scanned = filled;
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace wordfind
