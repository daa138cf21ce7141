// SPDX-License-Identifier: MIT
#include "output.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace wordfind {

// Turns a GREP_COLORS string into a Colors and writes pieces of output lines with it. A Painter
// keeps only a pointer to its Colors, so they must outlive it; a null pointer makes all its output
// plain. Numbers and coloured text alike end in plain, which does the raw write.
Colors grep_colors(const char* value) {
  Colors colors;
  if (value == nullptr) return colors;
  const std::string_view text = value;
  // Each capability: NAME alone, or NAME=VALUE, VALUE perhaps empty.
  std::size_t at = 0;
  // With at equal to the size, one last empty name is read, which sets nothing; so "" and a
  // trailing ':' are harmless.
  while (at <= text.size()) {
    std::size_t end = at;
    while (end < text.size() && text[end] != ':' && text[end] != '=') ++end;
    const std::string_view name = text.substr(at, end - at);
    bool has_value = false;
    std::string_view color;
    if (end < text.size() && text[end] == '=') {
      if (name.empty()) return colors;
      has_value = true;
      const std::size_t from = ++end;
      while (end < text.size() && text[end] != ':') {
        const char c = text[end];
        // grep sends nothing but digits and ';' to the terminal.
        if (c != ';' && (c < '0' || c > '9')) return colors;
        ++end;
      }
      // Stored only once the whole value is scanned: "fn=35:ln=3x" sets file to 35 and leaves line
      // at its default.
      color = text.substr(from, end - from);
    }
    // As grep: ne is a switch, whatever value it is given.
    if (name == "ne") {
      colors.erase = false;
    } else if (has_value) {
      if (name == "mt" || name == "ms") {
        colors.match = color;
      } else if (name == "fn") {
        colors.file = color;
      } else if (name == "ln") {
        colors.line = color;
      } else if (name == "bn") {
        colors.byte = color;
      } else if (name == "se") {
        colors.separator = color;
      }
    }
    at = end + 1;
  }
  return colors;
}

bool colour_automatically(std::FILE* out) {
  const char* term = std::getenv("TERM");
  const char* no_color = std::getenv("NO_COLOR");
  return ::isatty(fileno(out)) != 0 && term != nullptr && std::strcmp(term, "dumb") != 0 &&
         (no_color == nullptr || *no_color == '\0');
}

void Painter::plain(std::string_view text) const { std::fwrite(text.data(), 1, text.size(), out_); }

void Painter::paint(std::string_view text, const std::string Colors::*color) const {
  if (colors_ == nullptr || (colors_->*color).empty()) {
    plain(text);
    return;
  }
  const char* erase = colors_->erase ? "\33[K" : "";
  std::fprintf(out_, "\33[%sm%s", (colors_->*color).c_str(), erase);
  // Written by length, as text need not end in a null; "cat" in 01;31 becomes
  // \33[01;31m\33[Kcat\33[m\33[K.
  plain(text);
  std::fprintf(out_, "\33[m%s", erase);
}

void Painter::number(std::size_t n, const std::string Colors::*color) const {
  // Room for the 20 digits of the largest 64-bit value and the terminating null.
  char digits[24];
  const int size = std::snprintf(digits, sizeof digits, "%zu", n);
  paint(std::string_view(digits, static_cast<std::size_t>(size)), color);
}

}  // namespace wordfind
