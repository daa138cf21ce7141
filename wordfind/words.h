// SPDX-License-Identifier: MIT
// words.h: the entries a line gives the search: the line itself, the words
// of its text, or one field of it.
#ifndef WORDFIND_WORDS_H_
#define WORDFIND_WORDS_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace wordfind {

// What each line of a list is to the search.
struct Entries {
  enum class Kind {
    lines,  // one word, the line
    words,  // the words of its text
    field,  // one field
  };
  Kind kind = Kind::lines;
  bool characters = false;  // words: read as UTF-8 characters, else as bytes
  std::string separator;    // field: the fields' separator; empty for runs of blanks
  std::size_t field = 1;    // field: which, from 1
  bool csv = false;         // field: lines are CSV records, their fields perhaps quoted
};

// Writes to out the words of text from at on, up to room of them, and moves
// at past the last; returns how many it wrote, fewer than room only at the
// end of text. A word is a longest run of word characters: in characters,
// those of Unicode's general categories L*, M*, Nd and Pc, with an
// apostrophe (' or U+2019) between two of them taken in, a stray byte being
// none; in bytes, ASCII letters, digits and '_', and bytes 0x80 and up. No
// newline is one, so a word never runs from one line into the next.
// REQUIRES: room > 0.
std::size_t split_words(std::string_view text, std::size_t& at, bool characters,
                        std::string_view* out, std::size_t room);

// How many bytes of text's beginning, a part of a stream that begins at a
// unit's start and goes on past it, may be split apart from the rest without
// cutting a word or a character in two: up to its last byte that no word can
// go on over (in bytes, one that is no word byte; in characters, an ASCII
// byte that is no word character and no apostrophe), else up to the start of
// its last word, or past that word once it surely ended; 0 where none may.
std::size_t word_break(std::string_view text, bool characters);

// For a word of more than longest bytes, which no key can take, passed over
// as the stream goes by: how many leading bytes of text may go. With inside
// false, text is a part of the stream that begins at a word and goes on past
// it; the word is passed over when it runs through the whole of text and is
// longer than longest. With inside true, text goes on with a word passed
// over before it, from a unit's start. at_end says that the stream ends
// with text. Sets inside to whether the word may go on past the bytes that
// go. Units are kept whole.
std::size_t passed_word(std::string_view text, bool characters, std::size_t longest, bool at_end,
                        bool& inside);

// The word that begins at text[0], as split_words ends it.
// REQUIRES: text[0] starts a word.
std::string_view word_at_start(std::string_view text, bool characters);

// The field of line, a line without its newline, that entries names, split
// at entries.separator, or at runs of blanks (space, tab) with leading ones
// ignored; empty when the line has fewer fields.
std::string_view field_of(std::string_view line, const Entries& entries);

// With csv: the field of a record, its lines without the last newline, that
// entries names, as it stands in the record, its quotes included; empty when
// the record has fewer fields.
std::string_view csv_field_as_written(std::string_view record, const Entries& entries);

}  // namespace wordfind

#endif  // WORDFIND_WORDS_H_
