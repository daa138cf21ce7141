// SPDX-License-Identifier: MIT
// word_chars.h: which characters make words, for splitting text into words.
#ifndef WORDMATCH_WORD_CHARS_H_
#define WORDMATCH_WORD_CHARS_H_

namespace wordmatch::detail {

// Whether the code point c is of one of Unicode's general categories L*
// (letters), M* (marks), Nd (decimal digits) or Pc (connector punctuation),
// as UnicodeData.txt gives them; false for every other value, strays among
// them.
bool is_word_character(char32_t c);

}  // namespace wordmatch::detail

#endif  // WORDMATCH_WORD_CHARS_H_
