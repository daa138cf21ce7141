// SPDX-License-Identifier: MIT
#include "wordfind.h"

#include <fcntl.h>
#include <getopt.h>
#include <langinfo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "cli.h"
#include "reader.h"
#include "search.h"

namespace wordfind {
namespace {

enum Status : int {
  kFound = 0,    // a line was printed
  kNothing = 1,  // none was
  kError = 2,    // something went wrong, whatever was printed
};

const char kUsage[] =
    "Usage: wordfind [OPTION]... WORD [FILE]...\n"
    "  or:  wordfind [OPTION]... -f KEYS [FILE]...\n"
    "Print the words of the FILEs, one word a line, nearest to WORD by Levenshtein\n"
    "distance: closest first and, at equal distance, in list order, as\n"
    "WORD<TAB>DISTANCE. With -f, do so for every line of KEYS, as\n"
    "KEY<TAB>WORD<TAB>DISTANCE. With no FILE, or where FILE is -, read standard\n"
    "input.\n"
    "\n"
    "  -n, --count=N          print at most N words for each key (default 10);\n"
    "                         0 prints every word within the limit\n"
    "  -d, --max-distance=D   take words at most D edits away, 0 to 32767, with\n"
    "                         lengths at most D apart (default: the key's\n"
    "                         threshold, (length + 2) / 4 + 1)\n"
    "      --max-length=N     compare words and keys on their first N characters,\n"
    "                         N >= 1, lengths and threshold counted on them too\n"
    "                         (default: whole; 40 gives the output of wordfind 1.4)\n"
    "  -f, --keys=KEYS        search for every line of the file KEYS; given more\n"
    "                         than once, for the lines of every KEYS, in order\n"
    "  -i, --ignore-case      fold case: by Unicode's simple case folding in\n"
    "                         characters, A-Z to a-z alone in bytes\n"
    "  -j, --jobs=N           search on N threads (default: one a usable CPU)\n"
    "  -h, --help             print this help and exit\n"
    "      --version          print the version and exit\n"
    "\n"
    "In a UTF-8 locale (LC_ALL, LC_CTYPE, LANG) words are UTF-8 characters: a byte\n"
    "that is part of no well-formed character counts as one of its own, and nothing\n"
    "is normalised (e and a combining accent are two). In any other locale, words\n"
    "are bytes. Either way words are compared whole, unless --max-length cuts them,\n"
    "and printed whole.\n"
    "Exit status: 0 when a line was printed, 1 when none was, 2 after an error.\n";

// The largest count -n takes, and the largest cut --max-length takes.
constexpr unsigned long long kMostCount = 1'000'000'000'000ULL;

struct Options {
  std::int16_t limit = wordmatch::KEY_THRESHOLD;
  std::size_t max_length = wordmatch::WHOLE_WORDS;
  std::size_t count = 10;
  unsigned jobs = 0;  // every usable CPU
  std::vector<const char*> key_files;
  bool ignore_case = false;
  bool help = false;
  bool version = false;
};

const option kLong[] = {
    {"count", required_argument, nullptr, 'n'},
    {"max-distance", required_argument, nullptr, 'd'},
    {"max-length", required_argument, nullptr, 'L'},
    {"keys", required_argument, nullptr, 'f'},
    {"jobs", required_argument, nullptr, 'j'},
    {"ignore-case", no_argument, nullptr, 'i'},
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
  int found = 0;
  for (const option* o = kLong; o->name != nullptr; ++o) {
    if (!abbreviates(typed, *o)) continue;
    if (o->name == typed) return {};
    list += " '--" + std::string(o->name) + "'";
    ++found;
  }
  return found > 1 ? list : std::string();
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
    const int c = getopt_long(argc, argv, ":n:d:f:j:ih", kLong, nullptr);
    if (c == -1) break;
    switch (c) {
      case 'n': {
        const auto n = option_number(optarg, "count", 0, kMostCount, err);
        if (!n) return std::nullopt;
        o.count = static_cast<std::size_t>(*n);
        break;
      }
      case 'd': {
        const auto d = option_number(optarg, "maximum distance", 0, wordmatch::MAX_LIMIT, err);
        if (!d) return std::nullopt;
        o.limit = static_cast<std::int16_t>(*d);
        break;
      }
      case 'L': {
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
      case 'i':
        o.ignore_case = true;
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

bool is_stdin(const char* path) { return std::strcmp(path, "-") == 0; }

// Standard error: one line a message, and on a terminal a progress line,
// kept up to date once a run has taken a while, cleared before any message
// and at the end.
class Messages {
 public:
  Messages(std::FILE* err, bool progress, std::chrono::milliseconds after)
      : err_(err), progress_(progress && ::isatty(fileno(err)) != 0), after_(after) {}
  ~Messages() { clear(); }
  Messages(const Messages&) = delete;
  Messages& operator=(const Messages&) = delete;

  // wordfind: NAME: REASON
  void report(const char* name, int error) {
    clear();
    std::fprintf(err_, "wordfind: %s: %s\n", name, error_text(error));
  }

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
    const char* name;
    int fd;     // -1 when it cannot be read, with errno's value in error
    int error;  // 0 when it can
    bool own;   // whether close must close fd
  };

  Input open(const char* path) const {
    if (is_stdin(path)) {
      return stdin_open_ ? Input{path, STDIN_FILENO, 0, false} : Input{path, -1, EBADF, false};
    }
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    return {path, fd, fd < 0 ? errno : 0, fd >= 0};
  }

  static void close(const Input& in) {
    if (in.own) ::close(in.fd);
  }

  // The size of all the inputs in bytes, when all are regular files; else 0.
  std::size_t total_size(const std::vector<const char*>& paths) const {
    std::size_t total = 0;
    for (const char* path : paths) {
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

// Searches the lists, one file after another, reporting each that cannot be
// read, and adds to files those mapped that words found may be in.
Read search_lists(const std::vector<const char*>& paths, const Inputs& inputs, std::size_t block,
                  Messages& messages, Search& search, std::vector<ListFile>& files) {
  bool all_read = true;
  const std::size_t total = inputs.total_size(paths);
  std::size_t bytes_before = 0;
  std::size_t position = 0;  // of the next byte read, over all the lists
  for (const char* path : paths) {
    const Inputs::Input in = inputs.open(path);
    if (in.fd < 0) {
      messages.report(in.name, in.error);
      all_read = false;
      continue;
    }
    // Lines that no key can take need not be held whole. A regular file is
    // mapped, a window at a time, each window searched before the next is
    // mapped, and its words found are printed from the file; any other input
    // is read while the block before is searched, and its words found are
    // copied, and so is a file that tells no size (as in /proc) or cannot be
    // mapped.
    struct stat st {};
    bool mapped = ::fstat(in.fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
    std::size_t bytes_read = 0;
    int error = 0;
    bool kept = false;
    if (mapped) {
      MappedLines reader(in.fd, in.name, 16 * block, search.longest_line());
      const Settle settle(search);
      const std::size_t base = position;
      std::string_view lines;
      bool any = false;
      while (reader.next(lines)) {
        any = true;
        search.add(lines, base + reader.run_offset(), false);
        search.add({}, 0, false);
        messages.progress(bytes_before + reader.bytes_read(), total, search.words());
      }
      mapped = any || reader.error() == 0;
      bytes_read = reader.bytes_read();
      error = reader.error();
      if (mapped) {
        position = base + reader.end_offset();
        if (search.holds_from(base)) {
          files.push_back({base, position, in});
          kept = true;
        }
      }
    }
    if (!mapped) {
      LineReader reader(read_fd(in.fd), block, search.longest_line());
      const Settle settle(search);
      std::string_view lines;
      while (reader.next(lines)) {
        search.add(lines, position, true);
        position += lines.size();
        messages.progress(bytes_before + reader.bytes_read(), total, search.words());
      }
      search.add({}, 0, false);
      bytes_read = reader.bytes_read();
      error = reader.error();
    }
    bytes_before += bytes_read;
    if (!kept) Inputs::close(in);
    if (error != 0) {
      messages.report(in.name, error);
      // Words of a file that shrank may have been read as zeros: the run
      // ends, as when it shrinks by whole pages, with nothing printed.
      if (error == kShrank) return Read::shrank;
      all_read = false;
    }
  }
  return all_read ? Read::all : Read::not_all;
}

void write_bytes(std::string_view bytes, std::FILE* out) {
  std::fwrite(bytes.data(), 1, bytes.size(), out);
}

// Prints each key's words, in key order, those of mapped files from the
// files, after checking that none has shrunk since it was read. Sets printed
// to whether a line was printed; returns false, printing nothing, after
// reporting a file that shrank or cannot be mapped again.
bool print(const std::vector<std::string>& keys, bool keyed, Search& search,
           const std::vector<ListFile>& files, Messages& messages, std::FILE* out, bool& printed) {
  std::vector<std::unique_ptr<MappedFile>> maps(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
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
  printed = false;
  search.finish([&](std::size_t k, const wordmatch::Nearest& hit, std::string_view copy) {
    if (keyed) {
      write_bytes(keys[k], out);
      std::fputc('\t', out);
    }
    if (copy.data() != nullptr) {
      write_bytes(copy, out);
    } else {
      // The last file that starts at or before the word's position.
      const auto file = std::upper_bound(
          files.begin(), files.end(), hit.position,
          [](std::size_t position, const ListFile& f) { return position < f.base; });
      const auto i = static_cast<std::size_t>(file - files.begin()) - 1;
      write_bytes(maps[i]->word_at(hit.position - files[i].base), out);
    }
    std::fprintf(out, "\t%d\n", hit.distance);
    printed = true;
  });
  return true;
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
  if (!keyed) {
    if (optind >= argc) {
      usage_error(err, "no word to search for");
      return kError;
    }
    keys.emplace_back(argv[optind++]);
  }
  static const char* const kStandardInput[] = {"-"};
  const std::vector<const char*> paths =
      optind < argc
          ? std::vector<const char*>(argv + optind, argv + argc)
          : std::vector<const char*>(std::begin(kStandardInput), std::end(kStandardInput));
  for (const char* file : options->key_files) {
    for (const char* path : paths) {
      if (is_stdin(file) && is_stdin(path)) {
        usage_error(err, "standard input cannot hold both the keys and the list");
        return kError;
      }
    }
  }

  // Characters or bytes, as the locale says, the way grep decides.
  std::setlocale(LC_ALL, "");
  const wordmatch::Reading reading = {std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0,
                                      options->ignore_case, options->max_length};
  const Inputs inputs;
  Messages messages(err, settings.progress, settings.progress_after);
  if (!load_keys(options->key_files, inputs, settings.block, messages, keys)) return kError;
  Search search(
      keys, {options->limit, options->count, options->jobs > 0 ? options->jobs : cli::usable_cpus(),
             reading, settings.start});
  std::vector<ListFile> files;
  const Read read = search_lists(paths, inputs, settings.block, messages, search, files);
  bool printed = false;
  const bool sound =
      read != Read::shrank && print(keys, keyed, search, files, messages, out, printed);
  for (const ListFile& f : files) Inputs::close(f.input);
  if (read != Read::all || !sound) return kError;
  return printed ? kFound : kNothing;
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
