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

// split_words as it reads one unit after another, with neither vectors nor
// tables: the twin its tests hold it to.
std::size_t split_words_by_units(std::string_view text, std::size_t& at, bool characters,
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
// the record has fewer fields. A quote opens a quoted field only as its
// first byte; in one, a separator, a newline and a doubled quote are data,
// and the field runs to the separator after its closing quote.
std::string_view csv_field_as_written(std::string_view record, const Entries& entries);

// The inside of a quoted field, its quotes taken off, with each doubled
// quote in it read as one, written to out, which has room for inside.size()
// bytes; returns the bytes written.
std::size_t csv_unquote(std::string_view inside, char* out);

// The field of a CSV record that entries names, as it is compared: an
// unquoted one as it stands, a quoted one without its quotes, each doubled
// quote read as one.
std::string csv_field(std::string_view record, const Entries& entries);

// What makes a CSV record malformed: a quote that no quote closes before
// the end of the text, or bytes after a closing quote other than the
// separator or the record's end.
enum class CsvFault { none, unterminated, after_quote };

// A CSV record as CsvRecords reads it.
struct CsvRecord {
  // Its lines, without the newline that ends it or a carriage return
  // before that newline or the end of the text.
  std::string_view bytes;
  std::size_t start = 0;            // where it begins in the text
  std::size_t next = 0;             // where the next begins: past its newline, or the text's end
  bool ended = false;               // whether a newline outside quotes ends it, else the text's end
  CsvFault fault = CsvFault::none;  // the first fault in it
};

// Reads CSV text, which begins at a record's start, record by record, with
// the separator of entries (one character; ',' where it is empty). A record
// ends at a newline outside quotes. Quotes and newlines are found by memchr,
// a quote outside a quoted field only up to the next newline, and what was
// found is kept: so a text is read about once, however many records it
// holds, and a record alone costs about its own bytes.
class CsvRecords {
 public:
  CsvRecords(std::string_view text, const Entries& entries);

  // The next record, empty ones among them; false at the text's end.
  bool next(CsvRecord& record);

 private:
  // Where the first c of text_[from, limit) stands, or limit: found is
  // where one was found or how far none was (a c when is_c), kept from the
  // last look, whose from was at most this one's.
  std::size_t look(char c, std::size_t from, std::size_t limit, std::size_t& found,
                   bool& is_c) const;
  bool separator_at(std::size_t at) const;

  std::string_view text_;
  std::string_view separator_;
  bool whole_units_;
  std::size_t at_ = 0;
  std::size_t quote_ = 0;
  std::size_t newline_ = 0;
  bool quote_found_ = false;
  bool newline_found_ = false;
};

// How many leading bytes of text, which begins at a record's start, are
// whole CSV records, each ended by its newline: 0 where none is.
std::size_t csv_whole_records(std::string_view text, const Entries& entries);

// Where the first CSV record of text, which begins at a record's start,
// that ends at or after least ends: past its newline, or text.size() where
// none ends before the text's end.
std::size_t csv_record_end(std::string_view text, std::size_t least, const Entries& entries);

}  // namespace wordfind

#endif  // WORDFIND_WORDS_H_
