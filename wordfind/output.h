// SPDX-License-Identifier: MIT
// output.h: the parts of wordfind's lines, in grep's colours when asked.
#ifndef WORDFIND_OUTPUT_H_
#define WORDFIND_OUTPUT_H_

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace wordfind {

// The colours of the parts of a line, as SGR parameters ("01;31"), each
// empty for none: grep's names for them in GREP_COLORS, and its defaults.
struct Colors {
  std::string match = "01;31";   // ms (mt too): the word, field or line found
  std::string file = "35";       // fn: a file name
  std::string line = "32";       // ln: a line number, and a column
  std::string byte = "32";       // bn: a byte offset
  std::string separator = "36";  // se: the ':' after each of them
  bool erase = true;             // \33[K after each start and end, unless ne
};

// The colours that GREP_COLORS, value, sets over grep's defaults, read as
// grep reads it: NAME=VALUE pairs apart by ':', a VALUE of digits and ';';
// names it does not know, and their values, are passed over, and at the
// first thing that is malformed reading ends, what came before it kept.
// Null or empty: the defaults.
Colors grep_colors(const char* value);

// Whether to colour the output by --color's auto: out is a terminal, TERM
// is set and not "dumb", as grep asks, and NO_COLOR is not set to a value.
bool colour_automatically(std::FILE* out);

// Writes the parts of lines to out, coloured or not.
class Painter {
 public:
  // Colours with colors, or writes plain bytes with none (null).
  Painter(std::FILE* out, const Colors* colors) : out_(out), colors_(colors) {}

  bool colored() const { return colors_ != nullptr; }
  // text in the colour color of colors_: plain when there are none or color
  // is empty.
  void paint(std::string_view text, const std::string Colors::*color) const;
  void plain(std::string_view text) const;
  // The parts of grep's prefix: a file name, a number, and ':'.
  void name(std::string_view name) const { paint(name, &Colors::file); }
  void number(std::size_t n, const std::string Colors::*color) const;
  void separator() const { paint(":", &Colors::separator); }
  void match(std::string_view text) const { paint(text, &Colors::match); }

 private:
  std::FILE* out_;
  const Colors* colors_;
};

}  // namespace wordfind

#endif  // WORDFIND_OUTPUT_H_
