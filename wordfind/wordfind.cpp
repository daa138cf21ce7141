// SPDX-License-Identifier: MIT
#include "wordfind.h"

#include <dirent.h>
#include <fcntl.h>
#include <getopt.h>
#include <langinfo.h>
#include <strings.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "cli.h"
#include "output.h"
#include "pairs/pairs.h"
#include "paths.h"
#include "reader.h"
#include "search.h"
#include "words.h"

namespace wordfind {
namespace {

enum Status : int {
  kFound = 0,    // a line was printed, or a word of a binary file found
  kNothing = 1,  // none was
  kError = 2,    // something went wrong, whatever was printed (but with -q)
};

const char kUsage[] =
    "Usage: wordfind [OPTION]... WORD [FILE]...\n"
    "  or:  wordfind [OPTION]... -f KEYS [FILE]...\n"
    "  or:  wordfind [OPTION]... --pairs [FILE]...\n"
    "Print the words of the FILEs, one word a line, nearest to WORD by Levenshtein\n"
    "distance (with --transpositions, optimal string alignment distance): closest\n"
    "first and, at equal distance, in list order, as WORD<TAB>DISTANCE. With -f,\n"
    "do so for every line of KEYS, as KEY<TAB>WORD<TAB>DISTANCE. With --pairs,\n"
    "print every pair of the FILEs' words within the pair's limit, as\n"
    "WORD1<TAB>WORD2<TAB>DISTANCE<TAB>COUNT1<TAB>COUNT2. With no FILE, or where\n"
    "FILE is -, read standard input.\n"
    "\n"
    "Matching:\n"
    "  -n, --count=N          print at most N words for each key (default 10);\n"
    "                         0 prints every word within the limit\n"
    "  -d, --max-distance=D   take words at most D edits away, 0 to 32767, with\n"
    "                         lengths at most D apart (default: the key's\n"
    "                         threshold, (length + 2) / 4 + 1)\n"
    "      --max-length=N     compare words and keys on their first N characters,\n"
    "                         N >= 1, lengths and threshold counted on them too\n"
    "                         (default: whole; 40 gives the output of wordfind 1.4)\n"
    "      --transpositions   count the swap of two adjacent characters as one\n"
    "                         edit, not two (no character edited twice)\n"
    "  -f, --keys=KEYS        search for every line of the file KEYS; given more\n"
    "                         than once, for the lines of every KEYS, in order\n"
    "      --pairs            print every pair of distinct words of the lists,\n"
    "                         read as one, within the larger of the two words'\n"
    "                         thresholds (or -d), with how often each occurs\n"
    "  -i, --ignore-case      fold case: by Unicode's simple case folding in\n"
    "                         characters, A-Z to a-z alone in bytes\n"
    "  -w, --words            search the words of any text, not one word a line,\n"
    "                         as WORD<TAB>DISTANCE<TAB>OCCURRENCES: each word once,\n"
    "                         at its first occurrence; with -H or -N, each\n"
    "                         occurrence, with its place\n"
    "  -k, --field=N          compare field N of each line, from 1, and print the\n"
    "                         whole line in the word's place\n"
    "  -t, --field-separator=SEP  fields end at the character SEP (default: runs\n"
    "                         of blanks, leading ones ignored; with --csv, ',')\n"
    "      --csv              with -k, read CSV records: fields may be quoted,\n"
    "                         holding separators, newlines and doubled quotes\n"
    "\n"
    "Output:\n"
    "  -H, --with-filename    print FILE: before each line\n"
    "  -N, --line-number      print LINE: before each line, from 1 in each file\n"
    "      --column           print LINE:COLUMN: before each line, the column of\n"
    "                         the word or field in characters, from 1\n"
    "  -b, --byte-offset      print before each line the offset in bytes, from 0,\n"
    "                         of the word, field or line in its file\n"
    "      --null             end a file name with a NUL byte, in place of ':' or,\n"
    "                         under -l and -L, of the newline\n"
    "  -l, --files-with-matches  print only the name of each file that holds a\n"
    "                         word within a key's own limit\n"
    "  -L, --files-without-match  print only the name of each file that holds none\n"
    "  -c, --tally            print only how many words are within each key's own\n"
    "                         limit, whatever -n is (under -w, occurrences),\n"
    "                         with -H per file\n"
    "      --color[=WHEN], --colour[=WHEN]  mark the words, fields and places\n"
    "                         with colours (GREP_COLORS); WHEN is never, always\n"
    "                         or auto (the default: on a terminal, unless\n"
    "                         NO_COLOR is set)\n"
    "  -q, --quiet            print nothing, and stop reading at the first word\n"
    "                         found; the exit status says whether one was\n"
    "  -s, --no-messages      print no message for a file that is missing or\n"
    "                         cannot be read\n"
    "\n"
    "Files:\n"
    "  -r, --recursive        search every regular file under each FILE that is a\n"
    "                         folder, in sorted order, not following symbolic\n"
    "                         links below it; with no FILE, the working folder\n"
    "  -R, --dereference-recursive  as -r, following every symbolic link\n"
    "      --include=GLOB     search only files whose name matches GLOB\n"
    "      --exclude=GLOB     skip files whose name matches GLOB\n"
    "      --exclude-from=FILE  skip files whose name matches a GLOB of FILE's lines\n"
    "      --exclude-dir=GLOB  skip folders whose name matches GLOB\n"
    "  -a, --text             search binary files as text\n"
    "  -I                     skip binary files: as --binary-files=without-match\n"
    "      --binary-files=TYPE  binary (the default), text (as -a) or\n"
    "                         without-match (as -I)\n"
    "\n"
    "Running:\n"
    "  -j, --jobs=N           search on N threads, at most one a usable CPU (the\n"
    "                         default): more would gain nothing\n"
    "  -h, --help             print this help and exit\n"
    "      --version          print the version and exit\n"
    "\n"
    "In a UTF-8 locale (LC_ALL, LC_CTYPE, LANG) words are UTF-8 characters: a byte\n"
    "that is part of no well-formed character counts as one of its own, and nothing\n"
    "is normalised (e and a combining accent are two). In any other locale, words\n"
    "are bytes. Either way words are compared whole, unless --max-length cuts them,\n"
    "and printed whole.\n"
    "With -w, a word is a longest run of letters, marks, digits and connector\n"
    "punctuation (Unicode's L*, M*, Nd and Pc), an apostrophe (' or U+2019)\n"
    "between two of them included; in bytes, of ASCII letters, digits, '_' and\n"
    "bytes 0x80 and up. A file with a NUL byte anywhere is binary: its words take\n"
    "no part in the ranking, but when one is within a key's own limit,\n"
    "'wordfind: FILE: binary file matches' goes to standard error.\n"
    "On a terminal, a run that takes over a second shows its progress on\n"
    "standard error, and clears it before its results.\n"
    "Exit status: 0 when a line was printed (or with -q a word found, or a binary\n"
    "file matched; with -l, -L or -c, a word found within a key's limit), 1 when\n"
    "none was, 2 after an error.\n";

// The largest count -n takes, and the largest cut --max-length takes.
constexpr unsigned long long kMostCount = 1'000'000'000'000ULL;

// What to do with a binary file: search it for the notice, as text, or not.
enum class BinaryFiles { binary, text, without_match };
// Which files -l and -L list.
enum class FileList { none, with_matches, without_match };
enum class Color { never, always, automatic };

struct Options {
  std::int16_t limit = wordmatch::KEY_THRESHOLD;
  std::size_t max_length = wordmatch::WHOLE_WORDS;
  std::size_t count = 10;
  bool count_set = false;  // -n given
  unsigned jobs = 0;       // every usable CPU
  std::vector<const char*> key_files;
  bool words = false;
  std::size_t field = 0;  // 0 for none
  const char* separator = nullptr;
  bool with_filename = false;
  bool line_number = false;
  bool null = false;
  bool recursive = false;
  bool quiet = false;
  BinaryFiles binary_files = BinaryFiles::binary;
  bool dereference = false;  // -R: symbolic links followed
  // --include, --exclude and the lines of --exclude-from, in the order given.
  std::vector<NameGlob> name_globs;
  std::vector<std::string> exclude_dir;
  FileList file_list = FileList::none;
  bool tally = false;  // -c
  bool column = false;
  bool byte_offset = false;
  Color color = Color::never;
  bool color_set = false;  // --color given
  bool pairs = false;
  bool no_messages = false;
  bool csv = false;
  bool ignore_case = false;
  bool transpositions = false;
  bool help = false;
  bool version = false;
};

// getopt's codes for the long options that have no letter.
enum LongOnly : int {
  kTranspositions = 256,
  kMaxLength,
  kBinaryFiles,
  kInclude,
  kExclude,
  kExcludeDir,
  kExcludeFrom,
  kColumn,
  kColor,
  kCsv,
  kPairs,
};

const option kLong[] = {
    {"count", required_argument, nullptr, 'n'},
    {"max-distance", required_argument, nullptr, 'd'},
    {"max-length", required_argument, nullptr, kMaxLength},
    {"keys", required_argument, nullptr, 'f'},
    {"jobs", required_argument, nullptr, 'j'},
    {"ignore-case", no_argument, nullptr, 'i'},
    {"words", no_argument, nullptr, 'w'},
    {"field", required_argument, nullptr, 'k'},
    {"field-separator", required_argument, nullptr, 't'},
    {"with-filename", no_argument, nullptr, 'H'},
    {"line-number", no_argument, nullptr, 'N'},
    {"null", no_argument, nullptr, 'Z'},
    {"recursive", no_argument, nullptr, 'r'},
    {"quiet", no_argument, nullptr, 'q'},
    {"text", no_argument, nullptr, 'a'},
    {"transpositions", no_argument, nullptr, kTranspositions},
    {"binary-files", required_argument, nullptr, kBinaryFiles},
    {"include", required_argument, nullptr, kInclude},
    {"exclude", required_argument, nullptr, kExclude},
    {"exclude-dir", required_argument, nullptr, kExcludeDir},
    {"exclude-from", required_argument, nullptr, kExcludeFrom},
    {"dereference-recursive", no_argument, nullptr, 'R'},
    {"files-with-matches", no_argument, nullptr, 'l'},
    {"files-without-match", no_argument, nullptr, 'L'},
    {"tally", no_argument, nullptr, 'c'},
    {"column", no_argument, nullptr, kColumn},
    {"byte-offset", no_argument, nullptr, 'b'},
    {"color", optional_argument, nullptr, kColor},
    {"colour", optional_argument, nullptr, kColor},
    {"no-messages", no_argument, nullptr, 's'},
    {"csv", no_argument, nullptr, kCsv},
    {"pairs", no_argument, nullptr, kPairs},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

// A whole number of digits alone, at most most; nothing otherwise.
std::optional<unsigned long long> parse_number(const char* text, unsigned long long most) {
  if (*text < '0' || *text > '9') return std::nullopt;
  errno = 0;
  char* end = nullptr;
  const unsigned long long n = std::strtoull(text, &end, 10);
  if (*end != '\0' || errno != 0 || n > most) return std::nullopt;
  return n;
}

void usage_error(std::FILE* err, const std::string& what) {
  std::fprintf(err, "wordfind: %s (see 'wordfind --help')\n", what.c_str());
}

// The number an option takes, least to most; on another, writes why to err
// and returns nothing.
std::optional<unsigned long long> option_number(const char* text, const char* what,
                                                unsigned long long least, unsigned long long most,
                                                std::FILE* err) {
  const auto n = parse_number(text, most);
  if (n && *n >= least) return n;
  std::fprintf(err, "wordfind: invalid %s '%s': %llu to %llu (see 'wordfind --help')\n", what, text,
               least, most);
  return std::nullopt;
}

// The name of a long option that the argument word is, or begins, when it
// is one: the part after "--" and before any "=".
std::string_view typed_name(const char* word) {
  if (std::strncmp(word, "--", 2) != 0) return {};
  return std::string_view(word + 2).substr(0, std::strcspn(word + 2, "="));
}

// Whether typed is o's name or a beginning of it.
bool abbreviates(std::string_view typed, const option& o) {
  return !typed.empty() && std::string_view(o.name).substr(0, typed.size()) == typed;
}

// The long option that the argument word names, when it is one and getopt
// found it as the option whose value is val: the name the user's
// abbreviation stands for. Else null.
const char* long_option_named(const char* word, int val) {
  const std::string_view typed = typed_name(word);
  for (const option* o = kLong; o->name != nullptr; ++o) {
    if (o->val == val && abbreviates(typed, *o)) return o->name;
  }
  return nullptr;
}

// The long options that the argument word may stand for, when it stands for
// more than one, as getopt's message lists them; else empty.
std::string ambiguous_names(const char* word) {
  const std::string_view typed = typed_name(word);
  std::string list;
  const option* first = nullptr;
  bool ambiguous = false;
  for (const option* o = kLong; o->name != nullptr; ++o) {
    if (!abbreviates(typed, *o)) continue;
    if (o->name == typed) return {};
    // As getopt: names of one option (--color, --colour) are not ambiguous.
    if (first == nullptr) {
      first = o;
    } else if (o->val != first->val || o->has_arg != first->has_arg) {
      ambiguous = true;
    } else {
      continue;
    }
    list += " '--" + std::string(o->name) + "'";
  }
  return ambiguous ? list : std::string();
}

// Why getopt_long stopped at an option it could not take, as its own
// messages say it. word is the argument it finished with, or null when it
// stopped inside a group of short options.
std::string option_error(const char* word, int c) {
  const char* name = optopt != 0 && word != nullptr ? long_option_named(word, optopt) : nullptr;
  const std::string opt(1, static_cast<char>(optopt));
  if (c == ':') {
    return name != nullptr ? "option '--" + std::string(name) + "' requires an argument"
                           : "option requires an argument -- '" + opt + "'";
  }
  if (name != nullptr) return "option '--" + std::string(name) + "' doesn't allow an argument";
  if (optopt != 0) return "invalid option -- '" + opt + "'";
  const std::string arg = word != nullptr ? word : "";
  const std::string possible = ambiguous_names(arg.c_str());
  if (possible.empty()) return "unrecognized option '" + arg + "'";
  return "option '--" + std::string(typed_name(arg.c_str())) +
         "' is ambiguous; possibilities:" + possible;
}

// Parses the options; on a bad one, writes why to err and returns nothing.
std::optional<Options> parse_options(int argc, char** argv, std::FILE* err) {
  Options o;
  optind = 0;  // getopt_long starts afresh on every run
  opterr = 0;
  for (;;) {
    const int before = optind;
    const int c = getopt_long(argc, argv, ":n:d:f:j:ihwk:t:HNrqaIRlLcbs", kLong, nullptr);
    if (c == -1) break;
    switch (c) {
      case 'n': {
        const auto n = option_number(optarg, "count", 0, kMostCount, err);
        if (!n) return std::nullopt;
        o.count = static_cast<std::size_t>(*n);
        o.count_set = true;
        break;
      }
      case 'd': {
        const auto d = option_number(optarg, "maximum distance", 0, wordmatch::MAX_LIMIT, err);
        if (!d) return std::nullopt;
        o.limit = static_cast<std::int16_t>(*d);
        break;
      }
      case kMaxLength: {
        const auto n = option_number(optarg, "maximum length", 1, kMostCount, err);
        if (!n) return std::nullopt;
        o.max_length = static_cast<std::size_t>(*n);
        break;
      }
      case 'j': {
        const auto j = option_number(optarg, "job count", 1, 1024, err);
        if (!j) return std::nullopt;
        o.jobs = static_cast<unsigned>(*j);
        break;
      }
      case 'f':
        o.key_files.push_back(optarg);
        break;
      case 'k': {
        // One field: a range, as sort takes them, is not taken.
        const auto n = parse_number(optarg, kMostCount);
        if (!n || *n < 1) {
          std::fprintf(err,
                       "wordfind: invalid field '%s': one field number, 1 or more, without a"
                       " range (see 'wordfind --help')\n",
                       optarg);
          return std::nullopt;
        }
        o.field = static_cast<std::size_t>(*n);
        break;
      }
      case 't':
        o.separator = optarg;
        break;
      case 'w':
        o.words = true;
        break;
      case 'H':
        o.with_filename = true;
        break;
      case 'N':
        o.line_number = true;
        break;
      case 'Z':
        o.null = true;
        break;
      case 'r':
        o.recursive = true;
        break;
      case 'q':
        o.quiet = true;
        break;
      case 'a':
        o.binary_files = BinaryFiles::text;
        break;
      case 'I':
        o.binary_files = BinaryFiles::without_match;
        break;
      case kBinaryFiles: {
        const std::string_view type = optarg;
        if (type == "binary") {
          o.binary_files = BinaryFiles::binary;
        } else if (type == "text") {
          o.binary_files = BinaryFiles::text;
        } else if (type == "without-match") {
          o.binary_files = BinaryFiles::without_match;
        } else {
          std::fprintf(err,
                       "wordfind: invalid binary files type '%s': binary, text or without-match"
                       " (see 'wordfind --help')\n",
                       optarg);
          return std::nullopt;
        }
        break;
      }
      case kInclude:
      case kExclude:
        o.name_globs.push_back({optarg, c == kInclude});
        break;
      case kExcludeDir:
        o.exclude_dir.push_back(without_trailing_slashes(optarg));
        break;
      case kExcludeFrom:
        // Read now, as grep reads it: a file that cannot be read ends the run.
        if (const int error = read_globs(optarg, o.name_globs); error != 0) {
          std::fprintf(err, "wordfind: %s: %s\n", optarg, error_text(error));
          return std::nullopt;
        }
        break;
      case 'R':
        o.recursive = true;
        o.dereference = true;
        break;
      // As grep's: the last of -l and -L holds.
      case 'l':
        o.file_list = FileList::with_matches;
        break;
      case 'L':
        o.file_list = FileList::without_match;
        break;
      case 'c':
        o.tally = true;
        break;
      case kColumn:
        o.column = true;
        break;
      case 'b':
        o.byte_offset = true;
        break;
      case kColor: {
        // grep's words for each, in any case, and auto with no word. The
        // locale is still C's, so case is ASCII's.
        o.color_set = true;
        const char* const when = optarg != nullptr ? optarg : "auto";
        const auto is = [when](const char* word) { return ::strcasecmp(when, word) == 0; };
        if (is("always") || is("yes") || is("force")) {
          o.color = Color::always;
        } else if (is("never") || is("no") || is("none")) {
          o.color = Color::never;
        } else if (is("auto") || is("tty") || is("if-tty")) {
          o.color = Color::automatic;
        } else {
          std::fprintf(err,
                       "wordfind: invalid color choice '%s': never, always or auto"
                       " (see 'wordfind --help')\n",
                       optarg);
          return std::nullopt;
        }
        break;
      }
      case 's':
        o.no_messages = true;
        break;
      case kCsv:
        o.csv = true;
        break;
      case kPairs:
        o.pairs = true;
        break;
      case 'i':
        o.ignore_case = true;
        break;
      case kTranspositions:
        o.transpositions = true;
        break;
      case 'h':
        o.help = true;
        break;
      case 'V':
        o.version = true;
        break;
      default:
        usage_error(err, option_error(optind > before ? argv[optind - 1] : nullptr, c));
        return std::nullopt;
    }
  }
  return o;
}

// Standard input's name in messages and in the output.
const char kStandardInput[] = "(standard input)";

// Standard error: one line a message, and on a terminal a progress line,
// kept up to date once a run has taken a while, cleared before any message
// and at the end. Under -s (no file_messages), inputs that cannot be read
// go unsaid.
class Messages {
 public:
  Messages(std::FILE* err, bool progress, std::chrono::milliseconds after,
           bool file_messages = true)
      : err_(err),
        progress_(progress && ::isatty(fileno(err)) != 0),
        after_(after),
        file_messages_(file_messages) {}
  ~Messages() { clear(); }
  Messages(const Messages&) = delete;
  Messages& operator=(const Messages&) = delete;

  // wordfind: NAME: REASON
  void report(const char* name, int error) { note(name, error_text(error)); }

  // The same for an input that cannot be opened or read, or a folder that
  // cannot be walked, unless -s asks for silence. A file that shrank is
  // said all the same: it ends the run with nothing printed.
  void report_input(const char* name, int error) {
    if (file_messages_ || error == kShrank) report(name, error);
  }

  // wordfind: NAME: warning: recursive directory loop, unless -s, as grep.
  void report_loop(const char* name) {
    if (file_messages_) note(name, "warning: recursive directory loop");
  }

  // wordfind: NAME: TEXT
  void note(const char* name, const char* text) {
    clear();
    std::fprintf(err_, "wordfind: %s: %s\n", name, text);
  }

  // Whether the progress line may be shown.
  bool shows_progress() const { return progress_; }

  // Clears the progress line, for output that comes next on a terminal.
  void clear() {
    if (shown_) {
      std::fputs("\r\033[K", err_);
      std::fflush(err_);
    }
    shown_ = false;
  }

  // Shows how far the search has got: bytes of total, or words when the
  // total is unknown (0).
  void progress(std::size_t bytes, std::size_t total, std::size_t words) {
    if (!progress_) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - start_ < after_ || now - shown_at_ < std::chrono::milliseconds(200)) {
      return;
    }
    shown_at_ = now;
    shown_ = true;
    if (total > 0) {
      std::fprintf(
          err_, "\rwordfind: %3d%%",
          static_cast<int>(100.0 * static_cast<double>(bytes) / static_cast<double>(total)));
    } else {
      std::fprintf(err_, "\rwordfind: %zu words", words);
    }
    std::fflush(err_);
  }

 private:
  std::FILE* err_;
  bool progress_;
  std::chrono::milliseconds after_;
  bool file_messages_;
  bool shown_ = false;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point shown_at_{};
};

// The inputs named on the command line: files, and standard input for "-".
// Whether "-" is standard input is decided by what the process was given,
// not by a descriptor's number: a file opened while standard input is
// closed takes descriptor 0.
class Inputs {
 public:
  Inputs() : stdin_open_(::fcntl(STDIN_FILENO, F_GETFD) != -1) {}

  struct Input {
    const char* name;  // as messages and the output name it
    int fd;            // -1 when it cannot be read, with errno's value in error
    int error;         // 0 when it can
    bool own;          // whether close must close fd
    bool standard;     // whether it is standard input
  };

  Input open(const char* path) const {
    if (is_stdin(path)) {
      return {kStandardInput, stdin_open_ ? STDIN_FILENO : -1, stdin_open_ ? 0 : EBADF, false,
              true};
    }
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    return {path, fd, fd < 0 ? errno : 0, fd >= 0, false};
  }

  static void close(const Input& in) {
    if (in.own) ::close(in.fd);
  }

  // The size of all the inputs in bytes, when all are regular files; else 0.
  template <class Paths>
  std::size_t total_size(const Paths& paths) const {
    std::size_t total = 0;
    for (const auto& entry : paths) {
      const char* path = entry.name.c_str();
      struct stat st {};
      const bool standard = is_stdin(path);
      if (standard && !stdin_open_) return 0;
      const int rc = standard ? ::fstat(STDIN_FILENO, &st) : ::stat(path, &st);
      if (rc != 0 || !S_ISREG(st.st_mode)) return 0;
      total += static_cast<std::size_t>(st.st_size);
    }
    return total;
  }

 private:
  bool stdin_open_;
};

// Adds the lines of each key file to keys, in order. Returns false after
// reporting one that cannot be read.
bool load_keys(const std::vector<const char*>& files, const Inputs& inputs, std::size_t block,
               Messages& messages, std::vector<std::string>& keys) {
  for (const char* file : files) {
    const Inputs::Input in = inputs.open(file);
    if (in.fd < 0) {
      messages.report(in.name, in.error);
      return false;
    }
    LineReader reader(read_fd(in.fd), block);
    std::string_view lines;
    while (reader.next(lines)) {
      for_each_word(lines, [&](std::string_view key) { keys.emplace_back(key); });
    }
    Inputs::close(in);
    if (reader.error() != 0) {
      messages.report(in.name, reader.error());
      return false;
    }
  }
  return true;
}

// What the output says of each input: where its words' positions start, its
// name, and whether it is binary and holds a word within a key's own limit.
struct Source {
  std::size_t base;
  const char* name;
  bool binary_matches;
  // Where in the file reading began, its offset 0 for -b, as grep counts
  // it (standard input may start past a file's start), past base.
  std::size_t start = 0;
};

// A regular file that was mapped to be searched, kept open while a key may
// hold a word of it, which is printed from the file. Its words' positions
// are base plus their offsets in the file.
struct ListFile {
  std::size_t base;
  std::size_t end;  // position of the end of what was read
  Inputs::Input input;
};

// Waits for a search on the way out of a scope: declared after the buffers
// that the search reads, it is done with them before they go, on every path.
class Settle {
 public:
  explicit Settle(Search& search) : search_(search) {}
  ~Settle() { search_.settle(); }
  Settle(const Settle&) = delete;
  Settle& operator=(const Settle&) = delete;

 private:
  Search& search_;
};

// How the lists were read: all of them, not all, or one shrank while read.
enum class Read { all, not_all, shrank };

// Files kept open to print from, at most: the words found in files after
// them are copied, so that a search of many files holds few descriptors.
constexpr std::size_t kMostKept = 64;
// Descriptors left free, past those kept, for the files still to be read.
constexpr std::size_t kSpareDescriptors = 8;
// Threads that read small files ahead, at most: each holds one descriptor at
// a time, and they spend their time in the kernel, which more would share.
constexpr unsigned kMostReaders = 4;

// How many more descriptors the process may open: its limit less those it
// holds already, those it inherited among them (and the one that counts
// them); SIZE_MAX with no limit.
std::size_t free_descriptors() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return SIZE_MAX;
  std::size_t open = 0;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    while (const dirent* entry = ::readdir(dir)) open += entry->d_name[0] != '.';
    ::closedir(dir);
  } else {
    for (int fd = 0; fd < static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 4096)); ++fd) {
      open += ::fcntl(fd, F_GETFD) != -1;
    }
  }
  const auto most = static_cast<std::size_t>(limit.rlim_cur);
  return most > open ? most - open : 0;
}

// How many files may be kept open to print from, of free descriptors:
// kMostKept, or fewer when the limit leaves less room.
std::size_t files_to_keep(std::size_t free) {
  return free > kSpareDescriptors ? std::min(kMostKept, free - kSpareDescriptors) : 0;
}

// How many threads may read ahead, beside a search on jobs threads, of free
// descriptors, keep of which go to files kept: none on one thread, and as
// many as leave one descriptor for the file the main thread reads and one
// more.
unsigned readers(unsigned jobs, std::size_t free, std::size_t keep) {
  if (jobs < 2 || free < keep + 2) return 0;
  return static_cast<unsigned>(std::min<std::size_t>({kMostReaders, jobs - 1, free - keep - 2}));
}

// Among several lists, a regular file of at most this many bytes, and no
// more than a window of the mapped files, is read whole, with others as
// small, and searched with them at once, each on a thread: a search of many
// small files, as of a folder's, then keeps every thread busy, where each
// would be one task. Its words found are copied.
constexpr std::size_t kSmallFile = std::size_t{256} << 10;
// The bytes of small files held at most, waiting for their search.
constexpr std::size_t kSmallFilesHeld = std::size_t{16} << 20;

// A regular file's bytes from where its descriptor stands to its end, read
// whole.
struct WholeFile {
  std::unique_ptr<char[]> data;
  std::size_t size = 0;  // bytes read
  int error = 0;         // errno's value when a read failed, else 0
  bool binary = false;   // whether a NUL byte is in them, unless binary_files says text
};

// Reads the rest of the file at fd, of size bytes when it was measured,
// whole, as it stands when read: more when it grew, less when it shrank.
WholeFile read_whole(int fd, std::size_t size, BinaryFiles binary_files) {
  WholeFile file;
  std::size_t room = size + 1;  // one more, to see the end without a second read
  file.data = std::make_unique_for_overwrite<char[]>(room);
  const ReadFunction read = read_fd(fd);
  for (;;) {
    if (file.size == room) {
      // The file grew since it was measured.
      auto more = std::make_unique_for_overwrite<char[]>(2 * room);
      std::memcpy(more.get(), file.data.get(), file.size);
      file.data = std::move(more);
      room *= 2;
    }
    const long n = read(file.data.get() + file.size, room - file.size);
    if (n < 0) file.error = errno;
    if (n <= 0) break;
    file.size += static_cast<std::size_t>(n);
  }
  file.binary =
      binary_files != BinaryFiles::text && holds_nul(std::string_view(file.data.get(), file.size));
  return file;
}

// Small files read and waiting for their search, in order.
class SmallFiles {
 public:
  explicit SmallFiles(Search& search) : search_(search) {}
  SmallFiles(const SmallFiles&) = delete;
  SmallFiles& operator=(const SmallFiles&) = delete;

  bool empty() const { return files_.empty(); }
  std::size_t count() const { return files_.size(); }
  std::size_t bytes() const { return bytes_; }

  // Takes a file read whole as the lines at position at, a binary file's
  // unless binary_files says text; under without_match a binary file is
  // let go, unsearched.
  void take(WholeFile&& file, std::size_t at, BinaryFiles binary_files) {
    if (file.size == 0 || (file.binary && binary_files == BinaryFiles::without_match)) return;
    files_.push_back({std::string_view(file.data.get(), file.size), at, file.binary});
    bytes_ += file.size;
    texts_.push_back(std::move(file.data));
  }

  // Searches the files read, most at a time, and returns while the last of
  // them are searched: they are let go at the next call, once the search
  // that waits for them has, and the files read before them now.
  void search(std::size_t most) {
    if (files_.empty()) return;
    for (std::size_t first = 0; first < files_.size(); first += most) {
      const auto begin = files_.begin() + static_cast<std::ptrdiff_t>(first);
      search_.add_files(
          {begin, begin + static_cast<std::ptrdiff_t>(std::min(most, files_.size() - first))});
    }
    searched_ = std::move(texts_);
    texts_.clear();
    files_.clear();
    bytes_ = 0;
  }

 private:
  Search& search_;
  std::vector<Search::File> files_;
  std::deque<std::unique_ptr<char[]>> texts_;
  std::deque<std::unique_ptr<char[]>> searched_;  // the files searched last
  std::size_t bytes_ = 0;
};

// Small files read ahead of the main thread, on threads of their own, in
// the order of the paths: their opening and reading, mostly the kernel's
// work, then overlap with each other and with the search of the files
// before. A thread takes a path the walk or the operand's stat found a
// regular file, opens it not blocking, in case it has become a named pipe
// or a device since, and reads it whole when it is still a regular file of
// at least a byte and at most most bytes. Any other, and any that cannot be
// opened, is left to the main thread, which opens and reads it itself in
// its turn, as it would have: so every message says what it said and comes
// when it came. So does a path that no thread has taken yet when the main
// thread comes to it. Each thread holds at most one descriptor at a time.
class ReadAhead {
 public:
  // The paths ahead of the main thread's that are read at most, and the
  // bytes read and not yet taken, at most (a thread that has begun a file
  // reads it whole).
  static constexpr std::size_t kPaths = 256;
  static constexpr std::size_t kBytes = kSmallFilesHeld / 2;

  // Starts up to threads threads, as start starts one (std::thread for an
  // empty start); none when none can start.
  ReadAhead(const std::vector<Path>& paths, std::size_t most, BinaryFiles binary_files,
            unsigned threads, const cli::Pool::ThreadStart& start)
      : paths_(paths), most_(most), binary_files_(binary_files), slots_(kPaths) {
    for (unsigned t = 0; t < threads; ++t) {
      try {
        std::function<void()> body = [this] { work(); };
        threads_.push_back(start ? start(std::move(body)) : std::thread(std::move(body)));
      } catch (const std::system_error&) {
        break;  // the threads started read them all, or the main thread does
      } catch (const std::bad_alloc&) {
        break;
      }
    }
  }
  ~ReadAhead() {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
  }
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // Whether a thread may read the path: the main thread asks take for it.
  static bool wanted(const Path& path) {
    return path.regular && path.error == 0 && !path.loop && !is_stdin(path.name.c_str());
  }

  // The file at paths[i], a path wanted, read whole; nothing when the main
  // thread is to open and read it itself. Paths are taken in order.
  std::optional<WholeFile> take(std::size_t i) {
    std::unique_lock lock(mutex_);
    std::optional<WholeFile> file;
    if (i >= next_) {
      // No thread has come to it: the threads go on after it.
      next_ = i + 1;
    } else {
      Slot& slot = slots_[i % kPaths];
      done_.wait(lock, [&slot] { return slot.done; });
      file = std::move(slot.file);
      slot = Slot();
      if (file) held_ -= file->size;
    }
    taken_ = i + 1;
    // Threads that found no room are woken once there is room for a
    // quarter of what they may read ahead, not for every path taken.
    const bool wake = next_ + kPaths / 4 <= taken_ + kPaths && held_ + kBytes / 4 <= kBytes;
    lock.unlock();
    if (wake) wake_.notify_all();
    return file;
  }

 private:
  struct Slot {
    bool done = false;
    std::optional<WholeFile> file;  // nothing: left to the main thread
  };

  void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] {
        return stopping_ || next_ >= paths_.size() || (next_ < taken_ + kPaths && held_ < kBytes);
      });
      if (stopping_ || next_ >= paths_.size()) return;
      const std::size_t i = next_++;
      if (!wanted(paths_[i])) continue;
      slots_[i % kPaths] = Slot();
      lock.unlock();
      std::optional<WholeFile> file = read(paths_[i].name.c_str());
      lock.lock();
      Slot& slot = slots_[i % kPaths];
      if (file) held_ += file->size;
      slot.file = std::move(file);
      slot.done = true;
      done_.notify_all();
    }
  }

  // The file at path read whole, or nothing for the main thread to read.
  std::optional<WholeFile> read(const char* path) const {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    std::optional<WholeFile> file;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
        static_cast<std::size_t>(st.st_size) <= most_) {
      try {
        file = read_whole(fd, static_cast<std::size_t>(st.st_size), binary_files_);
      } catch (const std::bad_alloc&) {
        file.reset();
      }
    }
    ::close(fd);
    return file;
  }

  const std::vector<Path>& paths_;
  std::size_t most_;
  BinaryFiles binary_files_;
  std::mutex mutex_;
  std::condition_variable wake_;  // for the threads: room ahead, or the end
  std::condition_variable done_;  // for the main thread: a file read
  std::vector<Slot> slots_;       // paths[i]'s at i % kPaths
  std::size_t next_ = 0;          // the next path a thread takes
  std::size_t taken_ = 0;         // the paths the main thread is done with
  std::size_t held_ = 0;          // bytes read and not yet taken
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// What reading one input came to.
struct InputRead {
  std::size_t bytes = 0;  // read
  int error = 0;          // errno's value, or kShrank, when reading it failed
  bool binary = false;    // whether a NUL byte is in it
  bool matches = false;   // whether it holds a word within a key's own limit
  std::size_t start = 0;  // where in the file reading began, past its base
};

// Reads the lists into the search, one input after another, each as its
// kind is read: a regular file mapped a window at a time, a small one among
// several lists whole with others, any other input as a stream. Reports
// each input that cannot be read, adds to files those mapped that words
// found may be in, and to sources every input read.
class ListsReader {
 public:
  // Small files are read ahead on threads of their own, beside a search on
  // jobs threads, each started as start starts one.
  ListsReader(const Inputs& inputs, std::size_t block, BinaryFiles binary_files, bool quiet,
              Messages& messages, Search& search, unsigned jobs, cli::Pool::ThreadStart start)
      : inputs_(inputs),
        block_(block),
        binary_files_(binary_files),
        text_(binary_files == BinaryFiles::text),
        skip_binary_(binary_files == BinaryFiles::without_match),
        quiet_(quiet),
        free_(free_descriptors()),
        keep_(files_to_keep(free_)),
        readers_(readers(jobs, free_, keep_)),
        start_(std::move(start)),
        messages_(messages),
        search_(search),
        small_(search) {}

  Read read(const std::vector<Path>& paths, std::vector<ListFile>& files,
            std::vector<Source>& sources) {
    bool all_read = true;
    // The total is only shown, and its stat of every file only needed, on a
    // terminal.
    total_ = messages_.shows_progress() ? inputs_.total_size(paths) : 0;
    const Settle settle_small(search_);  // after small_: done with its files first
    // Small files are read whole among several lists, ahead on threads of
    // their own when there are any to spare, and descriptors for them.
    const std::size_t most_small = std::min(kSmallFile, 16 * block_);
    // Only for enough of them to keep every thread of the search busy,
    // which are all started first: the threads that read would slow their
    // start, as both ask the kernel for memory.
    std::optional<ReadAhead> ahead;
    if (paths.size() > 1 && readers_ > 0 &&
        static_cast<std::size_t>(std::count_if(paths.begin(), paths.end(), ReadAhead::wanted)) >=
            search_.most_files()) {
      search_.start_threads();
      ahead.emplace(paths, most_small, binary_files_, readers_, start_);
    }
    for (std::size_t p = 0; p < paths.size(); ++p) {
      const Path& path = paths[p];
      // A loop of folders is warned of, and is no error, as with grep.
      if (path.loop) {
        messages_.report_loop(path.name.c_str());
        continue;
      }
      if (path.error != 0) {
        messages_.report_input(path.name.c_str(), path.error);
        all_read = false;
        continue;
      }
      InputRead got;
      std::optional<WholeFile> whole;
      if (ahead && ReadAhead::wanted(path)) whole = ahead->take(p);
      if (whole) {
        sources.push_back({position_, path.name.c_str(), false});
        got = small(std::move(*whole));
      } else {
        const Inputs::Input in = inputs_.open(path.name.c_str());
        if (in.fd < 0) {
          messages_.report_input(in.name, in.error);
          all_read = false;
          continue;
        }
        sources.push_back({position_, in.name, false});
        struct stat st {};
        const bool regular = ::fstat(in.fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
        const auto size = static_cast<std::size_t>(st.st_size);
        bool kept = false;
        if (regular && paths.size() > 1 && !in.standard && size <= most_small) {
          got = small(read_whole(in.fd, size, binary_files_));
        } else {
          search_small();
          // A file that tells no size (as in /proc), or cannot be mapped (as
          // in /sys), is read as a stream.
          if (!(regular && mapped(in, files, kept, got))) got = stream(in);
        }
        if (!kept) Inputs::close(in);
      }
      bytes_before_ += got.bytes;
      if (got.binary && got.matches) sources.back().binary_matches = true;
      sources.back().start = got.start;
      if (got.error != 0) {
        messages_.report_input(sources.back().name, got.error);
        // Words of a file that shrank may have been read as zeros: the run
        // ends, as when it shrinks by whole pages, with nothing printed.
        if (got.error == kShrank) return Read::shrank;
        all_read = false;
      }
      // -q asks after as few as keep the threads busy; else as many go to
      // the threads as were read while they searched the files before.
      if (small_.bytes() >= kSmallFilesHeld ||
          (small_.count() >= search_.most_files() && (quiet_ || search_.idle()))) {
        search_small();
      }
      if (!report_malformed(sources)) all_read = false;
      if (stopped_) break;
    }
    search_small();
    if (!report_malformed(sources)) all_read = false;
    for (const std::size_t at : search_.take_binary_matches()) {
      sources[last_at(sources, at)].binary_matches = true;
    }
    return all_read ? Read::all : Read::not_all;
  }

  // Whether -q has its answer, so that no more need be read.
  bool stopped() const { return stopped_; }

  // The last of items, by base, that starts at or before position.
  template <class Items>
  static std::size_t last_at(const Items& items, std::size_t position) {
    const auto after =
        std::upper_bound(items.begin(), items.end(), position,
                         [](std::size_t p, const auto& item) { return p < item.base; });
    return static_cast<std::size_t>(after - items.begin()) - 1;
  }

 private:
  // Reports the CSV records searched since the last call that cannot be
  // read, in order, each at its file and first line; returns whether none
  // was.
  bool report_malformed(const std::vector<Source>& sources) {
    const std::vector<Malformed> malformed = search_.take_malformed();
    for (const Malformed& m : malformed) {
      const std::string where =
          std::string(sources[last_at(sources, m.position)].name) + ":" + std::to_string(m.line);
      messages_.note(where.c_str(), m.fault == CsvFault::unterminated
                                        ? "unterminated quoted field"
                                        : "text after a closing quote");
    }
    return malformed.empty();
  }

  // A small file, read whole, searched with others later.
  InputRead small(WholeFile&& file) {
    InputRead got;
    got.bytes = file.size;
    got.error = file.error;
    small_.take(std::move(file), position_, binary_files_);
    position_ += got.bytes;
    messages_.progress(bytes_before_ + got.bytes, total_, search_.words());
    return got;
  }

  // A regular file, mapped a window at a time, each window searched before
  // the next is mapped, its words found printed from the file, which is
  // kept open for it while fewer than keep_ are; once that many are, they
  // are copied. Its keys start from the limits the list's words let in; a
  // file found binary, whose words found then do not tell whether it holds
  // one within a key's own limit, is read again to tell, unless -I skips
  // it. Returns false, having read nothing, when it cannot be mapped.
  bool mapped(const Inputs::Input& in, std::vector<ListFile>& files, bool& kept, InputRead& got) {
    const std::size_t base = position_;
    const off_t start = ::lseek(in.fd, 0, SEEK_CUR);
    got.start = start > 0 ? static_cast<std::size_t>(start) : 0;
    const bool copy = files.size() >= keep_ || search_.copies_all();
    const auto pass = [&](Search::FileSearch how) {
      MappedLines reader(in.fd, in.name, 16 * block_, search_.long_lines());
      const Settle settle(search_);
      search_.start_file(how, base);
      std::string_view lines;
      bool any = false;
      while (!stopped_ && reader.next(lines)) {
        any = true;
        got.binary = got.binary || (!text_ && (reader.skipped_nul() || holds_nul(lines)));
        // -I: a file known binary is searched no further.
        if (got.binary && skip_binary_) break;
        search_.add(lines, base + reader.run_offset(), copy, reader.skipped_lines());
        search_.add({}, 0, false);
        messages_.progress(bytes_before_ + reader.bytes_read(), total_, search_.words());
        // Under -I a word counts once the file is known text, at its end.
        if (!skip_binary_) stop_when_found();
        // A binary file that matches has said all it can, and so has any
        // file under -l, unless -I must read on for a NUL.
        if ((got.binary || ends_at_first()) && search_.file_holds_any()) break;
      }
      if (!any && reader.error() != 0 && reader.error() != kShrank) return false;
      got.binary = got.binary || (!text_ && reader.skipped_nul());
      // Under -I a binary file holds nothing, whatever its lines before the
      // NUL held: its words found are dropped as any binary file's are.
      got.matches = search_.end_file(got.binary) && !(got.binary && skip_binary_);
      if (skip_binary_) stop_when_found();
      got.bytes = reader.bytes_read();
      got.error = reader.error();
      position_ = base + reader.end_offset();
      return true;
    };
    if (!pass(Search::FileSearch::ranked)) return false;
    // Under -l and -c the first pass read it from the keys' own limits.
    if (got.binary && !skip_binary_ && !got.matches && got.error == 0 && !stopped_ && start >= 0 &&
        search_.per_file() == PerFile::none && ::lseek(in.fd, start, SEEK_SET) == start) {
      pass(Search::FileSearch::whether_any);
    }
    if (!copy && !got.binary && search_.holds_from(base)) {
      files.push_back({base, position_, in});
      kept = true;
    }
    return true;
  }

  // Any other input, read while the run before is searched, its words
  // found copied.
  InputRead stream(const Inputs::Input& in) {
    InputRead got;
    LineReader reader(read_fd(in.fd), block_, search_.long_lines());
    const Settle settle(search_);
    // Its keys start from their own limits, as it cannot be read again.
    const std::size_t base = position_;
    search_.start_file(Search::FileSearch::from_own_limits, base);
    std::string_view lines;
    while (!stopped_ && reader.next(lines)) {
      got.binary = got.binary || (!text_ && (reader.skipped_nul() || holds_nul(lines)));
      // -I: an input known binary is read no further.
      if (got.binary && skip_binary_) break;
      // At its offset in the input, past lines skipped, which -b counts.
      const std::size_t offset = reader.bytes_read() - reader.carried() - lines.size();
      search_.add(lines, base + offset, true, reader.skipped_lines());
      position_ = base + offset + lines.size();
      messages_.progress(bytes_before_ + reader.bytes_read(), total_, search_.words());
      // An input that may never end: -q, under -I too, stops at its first
      // word found, as grep does, with no NUL further on looked for.
      stop_when_found();
      // A binary input that matches has said all it can, and so has any
      // input under -l and -L: under -I too, as for -q, since it may never
      // end.
      if ((got.binary || search_.first_word_ends_file()) && search_.file_holds_any()) break;
    }
    got.binary = got.binary || (!text_ && reader.skipped_nul());
    got.matches = search_.end_file(got.binary) && !(got.binary && skip_binary_);
    got.bytes = reader.bytes_read();
    got.error = reader.error();
    return got;
  }

  // Whether a mapped file's reading ends at its first word found: under -l,
  // but for -I, which must read it all to know it is not binary.
  bool ends_at_first() const { return search_.first_word_ends_file() && !skip_binary_; }

  void search_small() {
    if (small_.empty()) return;
    small_.search(quiet_ ? search_.most_files() : search_.files_at_once());
    messages_.progress(bytes_before_, total_, search_.words());
    stop_when_found();
  }

  // -q has its answer once any word within a limit is found.
  void stop_when_found() {
    if (quiet_ && !stopped_) stopped_ = search_.found_any();
  }

  const Inputs& inputs_;
  std::size_t block_;
  BinaryFiles binary_files_;
  bool text_;         // -a: binary files searched as text
  bool skip_binary_;  // -I: binary files not searched
  bool quiet_;
  std::size_t free_;  // descriptors
  std::size_t keep_;
  unsigned readers_;
  cli::Pool::ThreadStart start_;
  Messages& messages_;
  Search& search_;
  SmallFiles small_;
  std::size_t total_ = 0;
  std::size_t bytes_before_ = 0;
  std::size_t position_ = 0;  // of the next byte read, over all the lists
  bool stopped_ = false;
};

void write_bytes(std::string_view bytes, std::FILE* out) {
  std::fwrite(bytes.data(), 1, bytes.size(), out);
}

// How results are printed.
struct Printing {
  bool keyed;
  bool distinct;  // with how often each word occurs
  bool with_filename;
  bool line_number;
  bool column;
  bool byte_offset;
  bool null;
  bool quiet;
  FileList file_list;    // -l, -L: the files' names alone
  bool tally;            // -c: counts alone
  const Colors* colors;  // null for none
  Entries entries;
};

// The part of what is printed for a hit, printed, that the hit is: for a
// field, the field as the line or record printed holds it; else all of it.
std::string_view found_part(std::string_view printed, const Entries& entries) {
  if (entries.kind != Entries::Kind::field) return printed;
  const std::string_view field =
      entries.csv ? csv_field_as_written(printed, entries) : field_of(printed, entries);
  // A field is a part of printed; anything else would be a fault, and the
  // whole is shown in its place.
  if (field.empty() || field.data() < printed.data() ||
      field.data() + field.size() > printed.data() + printed.size()) {
    return printed;
  }
  return field;
}

// Prints the names of the files that -l or -L lists, each once, in the
// order read; returns whether a file held a word within a key's own limit.
bool print_file_list(const Printing& how, const Search& search, const std::vector<Source>& sources,
                     std::FILE* out) {
  std::vector<bool> holds(sources.size());
  for (const FileTally& t : search.file_tallies()) {
    holds[ListsReader::last_at(sources, t.at)] = true;
  }
  bool found = false;
  for (std::size_t s = 0; s < sources.size(); ++s) {
    if (sources[s].binary_matches) holds[s] = true;
    found = found || holds[s];
  }
  if (how.quiet) return found;
  const Painter paint(out, how.colors);
  for (std::size_t s = 0; s < sources.size(); ++s) {
    if (holds[s] != (how.file_list == FileList::with_matches)) continue;
    paint.name(sources[s].name);
    std::fputc(how.null ? '\0' : '\n', out);
  }
  return found;
}

// Prints how many words each key found within its own limit, in key order:
// over all the text files, or with -H in each file, files in the order
// read. Returns whether any count is above 0.
bool print_tallies(const std::vector<std::string>& keys, const Printing& how, const Search& search,
                   const std::vector<Source>& sources, std::FILE* out) {
  bool found = false;
  for (std::size_t k = 0; k < keys.size(); ++k) found = found || search.key_tally(k) > 0;
  if (how.quiet) return found;
  const Painter paint(out, how.colors);
  const auto key_column = [&](std::size_t k) {
    if (!how.keyed) return;
    paint.plain(keys[k]);
    std::fputc('\t', out);
  };
  if (!how.with_filename) {
    for (std::size_t k = 0; k < keys.size(); ++k) {
      key_column(k);
      std::fprintf(out, "%zu\n", search.key_tally(k));
    }
    return found;
  }
  // The files' counts, by key and then file; those of none are 0.
  struct Count {
    std::size_t key;
    std::size_t source;
    std::size_t count;
  };
  std::vector<Count> counts;
  counts.reserve(search.file_tallies().size());
  for (const FileTally& t : search.file_tallies()) {
    counts.push_back({t.key, ListsReader::last_at(sources, t.at), t.count});
  }
  std::sort(counts.begin(), counts.end(), [](const Count& a, const Count& b) {
    return a.key != b.key ? a.key < b.key : a.source < b.source;
  });
  auto next = counts.begin();
  for (std::size_t k = 0; k < keys.size(); ++k) {
    for (std::size_t s = 0; s < sources.size(); ++s) {
      std::size_t count = 0;
      // Two tallies of one file and key would come of one file read twice.
      for (; next != counts.end() && next->key == k && next->source == s; ++next) {
        count += next->count;
      }
      paint.name(sources[s].name);
      if (how.null) {
        std::fputc('\0', out);
      } else {
        paint.separator();
      }
      key_column(k);
      std::fprintf(out, "%zu\n", count);
    }
  }
  return found;
}

// Prints what goes before a result's word, field or line: its file, line,
// column and offset, each with its ':', as grep prints and colours them,
// and -f's key column.
void print_place(const Printing& how, const Painter& paint, const char* name, std::size_t line,
                 std::size_t column, std::size_t offset, std::string_view key, std::FILE* out) {
  if (how.with_filename) {
    paint.name(name);
    if (how.null) {
      std::fputc('\0', out);
    } else {
      paint.separator();
    }
  }
  if (how.line_number) {
    paint.number(line, &Colors::line);
    paint.separator();
  }
  if (how.column) {
    paint.number(column, &Colors::line);
    paint.separator();
  }
  if (how.byte_offset) {
    paint.number(offset, &Colors::byte);
    paint.separator();
  }
  if (how.keyed) {
    paint.plain(key);
    std::fputc('\t', out);
  }
}

// What is printed for a word found at offset in a mapped file: the word, or
// for a field its whole line.
std::string_view printed_from(const MappedFile& map, std::size_t offset, const Entries& entries) {
  const std::string_view bytes = map.bytes();
  switch (entries.kind) {
    case Entries::Kind::lines:
      return map.word_at(offset);
    case Entries::Kind::words:
      return word_at_start(bytes.substr(offset), entries.characters);
    case Entries::Kind::field: {
      // A CSV record, which its hits stand at the start of, may hold
      // newlines of its own.
      if (entries.csv) {
        CsvRecords records(bytes.substr(offset), entries);
        CsvRecord record;
        return records.next(record) ? record.bytes : std::string_view();
      }
      const std::size_t newline =
          offset == 0 ? std::string_view::npos : bytes.rfind('\n', offset - 1);
      return map.word_at(newline == std::string_view::npos ? 0 : newline + 1);
    }
  }
  return {};
}

// Says of each binary file that holds a word within a key's own limit that
// it matches, then prints each key's words, in key order, those of mapped
// files from the files, after checking that none has shrunk since it was
// read, each with its place and in its colours as how says. Under -l and
// -L prints the files' names alone, with no notice, and under -c the
// counts. Sets found to whether a word was found, in a text file or a
// binary one; returns false, printing nothing, after reporting a file that
// shrank or cannot be mapped again. Quiet, only sets found.
bool print(const std::vector<std::string>& keys, const Printing& how, Search& search,
           const std::vector<ListFile>& files, const std::vector<Source>& sources,
           Messages& messages, std::FILE* out, bool& found) {
  std::vector<std::unique_ptr<MappedFile>> maps(files.size());
  // Quiet, nothing is printed from the files: they need no second look.
  for (std::size_t i = 0; i < files.size() && !how.quiet; ++i) {
    const ListFile& f = files[i];
    struct stat st {};
    const std::size_t size = f.end - f.base;
    if (::fstat(f.input.fd, &st) != 0 || static_cast<std::size_t>(st.st_size) < size) {
      messages.report(f.input.name, kShrank);
      return false;
    }
    maps[i] = std::make_unique<MappedFile>(f.input.fd, f.input.name, size);
    if (maps[i]->error() != 0) {
      messages.report(f.input.name, maps[i]->error());
      return false;
    }
  }
  messages.clear();
  // -l and -L name the files, binary ones among them, with no notice.
  if (how.file_list != FileList::none) {
    found = print_file_list(how, search, sources, out);
    return true;
  }
  found = false;
  for (const Source& source : sources) {
    if (!source.binary_matches) continue;
    found = true;
    if (!how.quiet) messages.note(source.name, "binary file matches");
  }
  if (how.tally) {
    found = print_tallies(keys, how, search, sources, out) || found;
    return true;
  }
  const auto last_at = [](const auto& items, std::size_t position) {
    return ListsReader::last_at(items, position);
  };
  const Painter paint(out, how.colors);
  // Units of a line's start, for the column of a field.
  const wordmatch::Reading units = {how.entries.characters, false, wordmatch::WHOLE_WORDS, false};
  const bool field = how.entries.kind == Entries::Kind::field;
  const bool marked = how.colors != nullptr || how.column || how.byte_offset;
  const auto print_distance = [&](const Result& r) {
    if (how.distinct) {
      std::fprintf(out, "\t%d\t%zu\n", r.hit.distance, r.occurrences);
    } else {
      std::fprintf(out, "\t%d\n", r.hit.distance);
    }
  };
  search.finish([&](const Result& r) {
    found = true;
    if (how.quiet) return;
    const std::size_t s = last_at(sources, r.hit.position);
    std::string_view printed = r.copy;
    if (printed.data() == nullptr) {
      const std::size_t i = last_at(files, r.hit.position);
      printed = printed_from(*maps[i], r.hit.position - files[i].base, how.entries);
    }
    // With no colour, column or offset, nothing more need be known of it.
    if (!marked) {
      if (how.with_filename || how.line_number || how.keyed) {
        print_place(how, paint, sources[s].name, r.line, 0, 0, keys[r.key], out);
      }
      write_bytes(printed, out);
      print_distance(r);
      return;
    }
    // A field's offset is its record's, under --csv, and the field's place
    // in it; a hit of another kind stands at its own first byte.
    const std::string_view part = field ? found_part(printed, how.entries) : printed;
    const auto before = static_cast<std::size_t>(part.data() - printed.data());
    const std::size_t offset =
        r.hit.position - sources[s].base - sources[s].start + (how.entries.csv ? before : 0);
    std::size_t column = how.entries.kind == Entries::Kind::words ? r.column : 1;
    if (field && how.column) {
      const std::size_t newline = printed.substr(0, before).rfind('\n');
      const std::size_t start = newline == std::string_view::npos ? 0 : newline + 1;
      column = 1 + wordmatch::unit_length(printed.substr(start, before - start), units);
    }
    print_place(how, paint, sources[s].name, r.line, column, offset, keys[r.key], out);
    if (paint.colored()) {
      paint.plain(printed.substr(0, before));
      paint.match(part);
      paint.plain(printed.substr(before + part.size()));
    } else {
      write_bytes(printed, out);
    }
    print_distance(r);
  });
  return true;
}

// The option of a search that --pairs does not take, named as the user
// would know it; null when there is none.
const char* refused_with_pairs(const Options& o) {
  if (!o.key_files.empty()) return "-f";
  if (o.count_set) return "-n";
  if (o.file_list == FileList::with_matches) return "-l";
  if (o.file_list == FileList::without_match) return "-L";
  if (o.tally) return "-c";
  if (o.column) return "--column";
  if (o.byte_offset) return "-b";
  if (o.color_set) return "--color";
  return nullptr;
}

// Whether --pairs may search through an index: unless WORDMATCH_INDEX is
// off, to compare the two.
bool index_wanted() {
  const char* value = std::getenv("WORDMATCH_INDEX");
  return value == nullptr || std::strcmp(value, "off") != 0;
}

int run_command(int argc, char** argv, std::FILE* out, std::FILE* err, const Settings& settings) {
  const std::optional<Options> options = parse_options(argc, argv, err);
  if (!options) return kError;
  if (options->help) {
    std::fputs(kUsage, out);
    return kFound;
  }
  if (options->version) {
    std::fputs("wordfind (wordmatch) " WORDMATCH_VERSION "\n", out);
    std::fprintf(out, "vectors: %s\n", wordmatch::search_kernels());
    return kFound;
  }

  std::vector<std::string> keys;
  const bool keyed = !options->key_files.empty();
  if (options->pairs) {
    if (const char* refused = refused_with_pairs(*options)) {
      usage_error(err, std::string("--pairs and ") + refused + " cannot go together");
      return kError;
    }
  } else if (!keyed) {
    if (optind >= argc) {
      usage_error(err, "no word to search for");
      return kError;
    }
    keys.emplace_back(argv[optind++]);
  }
  if (options->separator != nullptr && options->field == 0) {
    usage_error(err, "a field separator needs a field, -k N");
    return kError;
  }
  if (options->words && options->field != 0) {
    usage_error(err, "-w and -k cannot go together");
    return kError;
  }
  if (options->csv && options->words) {
    usage_error(err, "--csv and -w cannot go together");
    return kError;
  }
  if (options->csv && options->field == 0) {
    usage_error(err, "--csv needs a field, -k N");
    return kError;
  }
  const std::vector<Path> paths = input_paths(
      std::vector<const char*>(argv + optind, argv + argc),
      {options->name_globs, options->exclude_dir, options->recursive, options->dereference});
  for (const char* file : options->key_files) {
    for (const Path& path : paths) {
      if (is_stdin(file) && is_stdin(path.name.c_str())) {
        usage_error(err, "standard input cannot hold both the keys and the list");
        return kError;
      }
    }
  }

  // Characters or bytes, as the locale says, the way grep decides; and
  // messages in its language. Only these two of the locale's categories are
  // loaded, as nothing else here depends on it.
  std::setlocale(LC_CTYPE, "");
  std::setlocale(LC_MESSAGES, "");
  const wordmatch::Reading reading = {std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0,
                                      options->ignore_case, options->max_length,
                                      options->transpositions};
  Entries entries;
  entries.characters = reading.characters;
  if (options->words) entries.kind = Entries::Kind::words;
  if (options->field != 0) {
    entries.kind = Entries::Kind::field;
    entries.field = options->field;
    if (options->separator != nullptr) {
      // One character: a byte, or in characters one UTF-8 character whole.
      const std::size_t size = std::strlen(options->separator);
      std::mbstate_t state{};
      const bool one =
          size == 1 || (reading.characters && size > 1 &&
                        std::mbrtowc(nullptr, options->separator, size, &state) == size);
      if (!one || options->separator[0] == '\n') {
        std::fprintf(err,
                     "wordfind: invalid field separator '%s': one character, not a newline"
                     " (see 'wordfind --help')\n",
                     options->separator);
        return kError;
      }
      // Under --csv, a quote quotes, and a carriage return is part of a
      // newline.
      if (options->csv && (options->separator[0] == '"' || options->separator[0] == '\r')) {
        std::fprintf(err,
                     "wordfind: invalid field separator '%s': under --csv, not a quote or a"
                     " carriage return (see 'wordfind --help')\n",
                     options->separator);
        return kError;
      }
      entries.separator = options->separator;
    }
    entries.csv = options->csv;
    if (entries.csv && entries.separator.empty()) entries.separator.assign(1, ',');
  }
  if (options->pairs) {
    const unsigned cpus = settings.cpus > 0 ? settings.cpus : cli::usable_cpus();
    PairsOptions pairs;
    pairs.search = {options->limit,
                    reading,
                    options->jobs > 0 ? std::min(options->jobs, cpus) : cpus,
                    index_wanted() ? settings.index_from : SIZE_MAX,
                    settings.pairs_piece,
                    settings.start};
    pairs.entries = entries;
    pairs.binary_files = options->binary_files == BinaryFiles::text ? PairsBinary::text
                         : options->binary_files == BinaryFiles::without_match
                             ? PairsBinary::without_match
                             : PairsBinary::binary;
    pairs.with_filename = options->with_filename;
    pairs.line_number = options->line_number;
    pairs.null = options->null;
    pairs.quiet = options->quiet;
    pairs.no_messages = options->no_messages;
    return run_pairs(paths, pairs, out, err);
  }
  // As ripgrep's, --column goes with line numbers.
  const bool line_number = options->line_number || options->column;
  // -l and -L take precedence over -c, as in grep; either ranks nothing.
  const PerFile per_file = options->file_list != FileList::none ? PerFile::whether
                           : options->tally                     ? PerFile::count
                                                                : PerFile::none;
  const bool places = options->with_filename || line_number || options->byte_offset;
  const Inputs inputs;
  Messages messages(err, settings.progress, settings.progress_after, !options->no_messages);
  if (!load_keys(options->key_files, inputs, settings.block, messages, keys)) return kError;
  const bool distinct = options->words && !places && per_file == PerFile::none;
  // More threads than CPUs would only cut the work finer: the shared layout
  // of many keys would be lost, for nothing.
  const unsigned cpus = settings.cpus > 0 ? settings.cpus : cli::usable_cpus();
  const unsigned jobs = options->jobs > 0 ? std::min(options->jobs, cpus) : cpus;
  SearchOptions search_options = {
      options->limit, options->count, jobs,     reading,
      settings.start, entries,        distinct, line_number && per_file == PerFile::none};
  search_options.columns = options->column;
  search_options.per_file = per_file;
  search_options.without_binary = options->binary_files == BinaryFiles::without_match;
  Search search(keys, std::move(search_options));
  std::vector<ListFile> files;
  std::vector<Source> sources;
  ListsReader lists(inputs, settings.block, options->binary_files, options->quiet, messages, search,
                    jobs, settings.start);
  const Read read = lists.read(paths, files, sources);
  bool found = false;
  const bool colored = options->color == Color::always ||
                       (options->color == Color::automatic && colour_automatically(out));
  const Colors colors = colored ? grep_colors(std::getenv("GREP_COLORS")) : Colors();
  const Printing how = {keyed,
                        distinct,
                        options->with_filename,
                        line_number,
                        options->column,
                        options->byte_offset,
                        options->null,
                        options->quiet,
                        options->file_list,
                        options->tally,
                        colored ? &colors : nullptr,
                        entries};
  const bool sound =
      read != Read::shrank && print(keys, how, search, files, sources, messages, out, found);
  for (const ListFile& f : files) Inputs::close(f.input);
  // As grep -q: a word found is success, whatever went wrong.
  if (options->quiet && found) return kFound;
  if (read != Read::all || !sound) return kError;
  return found ? kFound : kNothing;
}

}  // namespace

int run(int argc, char** argv, std::FILE* out, std::FILE* err, const Settings& settings) {
  try {
    return run_command(argc, argv, out, err, settings);
  } catch (const std::bad_alloc&) {
    std::fputs("wordfind: memory exhausted\n", err);
  } catch (const std::system_error& e) {
    std::fprintf(err, "wordfind: %s\n", e.what());
  }
  return kError;
}

}  // namespace wordfind
