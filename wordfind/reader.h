// SPDX-License-Identifier: MIT
// reader.h: an input read in blocks and handed out as runs of whole lines.
#ifndef WORDFIND_READER_H_
#define WORDFIND_READER_H_

#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

namespace wordfind {

// Reads up to size bytes into buffer: returns how many (0 at the end of the
// input), or -1 with errno set.
using ReadFunction = std::function<long(char* buffer, std::size_t size)>;

// A read function over a file descriptor, retrying on EINTR.
ReadFunction read_fd(int fd);

// Reads an input about block bytes at a time and hands it out as runs of
// whole lines. Memory stays within two buffers of a block plus the longest
// line, whatever the input's size.
class LineReader {
 public:
  LineReader(ReadFunction read, std::size_t block);

  // The next run of lines: each ends with a newline but the input's last,
  // which may not. The run stays valid until the call after next. Returns
  // false at the end of the input, or on a read error, which error() then
  // gives (errno's value); lines read whole before the error come first.
  bool next(std::string_view& lines);

  int error() const { return error_; }
  // Bytes read so far.
  std::size_t bytes_read() const { return bytes_read_; }

 private:
  ReadFunction read_;
  std::size_t block_;
  std::vector<char> buffers_[2];
  int current_ = 0;
  std::size_t carried_ = 0;  // bytes after the last run, in buffers_[current_]
  std::size_t carried_from_ = 0;
  bool at_end_ = false;
  int error_ = 0;
  std::size_t bytes_read_ = 0;
};

// Calls word(line) for every non-empty line of lines, without its newline
// and without a carriage return right before it.
template <class F>
void for_each_word(std::string_view lines, F word) {
  while (!lines.empty()) {
    const std::size_t end = lines.find('\n');
    std::string_view line = lines.substr(0, end);
    lines.remove_prefix(end == std::string_view::npos ? lines.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) word(line);
  }
}

}  // namespace wordfind

#endif  // WORDFIND_READER_H_
