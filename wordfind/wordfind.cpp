// SPDX-License-Identifier: MIT
#include "wordfind.h"

#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "reader.h"
#include "search.h"

namespace wordfind {
namespace {

constexpr int kFound = 0;
constexpr int kNothing = 1;
constexpr int kError = 2;

const char kUsage[] =
    "Usage: wordfind [OPTION]... WORD [FILE]...\n"
    "  or:  wordfind [OPTION]... -f KEYS [FILE]...\n"
    "Print the words of the FILEs, one word a line, nearest to WORD by Levenshtein\n"
    "distance: closest first and, at equal distance, in list order, as\n"
    "WORD<TAB>DISTANCE. With -f, do so for every line of KEYS, as\n"
    "KEY<TAB>WORD<TAB>DISTANCE. With no FILE, or where FILE is -, read standard input.\n"
    "\n"
    "  -n, --count=N          print at most N words for each key (default 10);\n"
    "                         0 prints every word within the limit\n"
    "  -d, --max-distance=D   take words at most D edits away, 0 to 40, with lengths\n"
    "                         at most D apart (default: the key's threshold,\n"
    "                         (length + 2) / 4 + 1, length counted up to 40)\n"
    "  -f, --keys=KEYS        search for every line of the file KEYS\n"
    "  -j, --jobs=N           search on N threads (default: one a core)\n"
    "  -h, --help             print this help and exit\n"
    "      --version          print the version and exit\n"
    "\n"
    "Words are bytes, compared on their first 40. Exit status: 0 when a line was\n"
    "printed, 1 when none was, 2 after an error.\n";

struct Options {
  std::int16_t limit = wordmatch::KEY_THRESHOLD;
  std::size_t count = 10;
  unsigned jobs = 0;  // every core
  const char* keys_file = nullptr;
  bool help = false;
  bool version = false;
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

// Parses the options; on a bad one, writes why to err and returns nothing.
std::optional<Options> parse_options(int argc, char** argv, std::FILE* err) {
  static const option kLong[] = {
      {"count", required_argument, nullptr, 'n'},
      {"max-distance", required_argument, nullptr, 'd'},
      {"keys", required_argument, nullptr, 'f'},
      {"jobs", required_argument, nullptr, 'j'},
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'V'},
      {nullptr, 0, nullptr, 0},
  };
  Options o;
  optind = 0;  // getopt_long starts afresh on every run
  opterr = 0;
  for (;;) {
    const int c = getopt_long(argc, argv, ":n:d:f:j:h", kLong, nullptr);
    if (c == -1) break;
    const std::string arg = optarg != nullptr ? optarg : "";
    switch (c) {
      case 'n': {
        const auto n = parse_number(optarg, 1'000'000'000'000ULL);
        if (!n) return usage_error(err, "invalid count '" + arg + "'"), std::nullopt;
        o.count = static_cast<std::size_t>(*n);
        break;
      }
      case 'd': {
        const auto d = parse_number(optarg, wordmatch::MAX_WORD_LEN);
        if (!d) {
          return usage_error(err, "invalid maximum distance '" + arg + "': 0 to 40"), std::nullopt;
        }
        o.limit = static_cast<std::int16_t>(*d);
        break;
      }
      case 'j': {
        const auto j = parse_number(optarg, 1024);
        if (!j || *j == 0) {
          return usage_error(err, "invalid job count '" + arg + "': 1 to 1024"), std::nullopt;
        }
        o.jobs = static_cast<unsigned>(*j);
        break;
      }
      case 'f':
        o.keys_file = optarg;
        break;
      case 'h':
        o.help = true;
        break;
      case 'V':
        o.version = true;
        break;
      case ':':
        if (optopt != 0) {
          usage_error(err, std::string("option requires an argument -- '") +
                               static_cast<char>(optopt) + "'");
        } else {
          usage_error(err, std::string("option '") + argv[optind - 1] + "' requires an argument");
        }
        return std::nullopt;
      default:
        if (optopt != 0) {
          usage_error(err, std::string("invalid option -- '") + static_cast<char>(optopt) + "'");
        } else {
          usage_error(err, std::string("unrecognized option '") + argv[optind - 1] + "'");
        }
        return std::nullopt;
    }
  }
  return o;
}

// An input named on the command line: a file, or standard input for "-".
struct Input {
  const char* name;  // as errors name it
  int fd;            // -1 when it cannot be opened; errno's value in error
  int error;
};

bool is_stdin(const char* path) { return std::strcmp(path, "-") == 0; }

Input open_input(const char* path) {
  if (is_stdin(path)) return {"standard input", STDIN_FILENO, 0};
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  return {path, fd, fd < 0 ? errno : 0};
}

void close_input(const Input& in) {
  if (in.fd > STDIN_FILENO) ::close(in.fd);
}

void report(std::FILE* err, const char* name, int error) {
  std::fprintf(err, "wordfind: %s: %s\n", name, std::strerror(error));
}

// The size of all the inputs in bytes, when all are regular files; else 0.
std::size_t total_size(const std::vector<const char*>& paths) {
  std::size_t total = 0;
  for (const char* path : paths) {
    struct stat st {};
    const int rc = is_stdin(path) ? ::fstat(STDIN_FILENO, &st) : ::stat(path, &st);
    if (rc != 0 || !S_ISREG(st.st_mode)) return 0;
    total += static_cast<std::size_t>(st.st_size);
  }
  return total;
}

// One line on a terminal's standard error, kept up to date once a run has
// taken a second, and erased at the end.
class Progress {
 public:
  Progress(std::FILE* err, bool wanted, std::size_t total)
      : err_(err), on_(wanted && ::isatty(fileno(err)) != 0), total_(total) {}

  void update(std::size_t bytes, std::size_t words) {
    if (!on_) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - start_ < std::chrono::seconds(1) ||
        now - shown_at_ < std::chrono::milliseconds(200)) {
      return;
    }
    shown_at_ = now;
    shown_ = true;
    if (total_ > 0) {
      std::fprintf(
          err_, "\rwordfind: %3d%%",
          static_cast<int>(100.0 * static_cast<double>(bytes) / static_cast<double>(total_)));
    } else {
      std::fprintf(err_, "\rwordfind: %zu words", words);
    }
    std::fflush(err_);
  }

  ~Progress() {
    if (shown_) std::fputs("\r\033[K", err_);
  }

  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

 private:
  std::FILE* err_;
  bool on_;
  std::size_t total_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point shown_at_{};
  bool shown_ = false;
};

void write_bytes(std::string_view bytes, std::FILE* out) {
  std::fwrite(bytes.data(), 1, bytes.size(), out);
}

}  // namespace

int run(int argc, char** argv, std::FILE* out, std::FILE* err, const Settings& settings) {
  const std::optional<Options> options = parse_options(argc, argv, err);
  if (!options) return kError;
  if (options->help) {
    std::fputs(kUsage, out);
    return kFound;
  }
  if (options->version) {
    std::fputs("wordfind (wordmatch) " WORDMATCH_VERSION "\n", out);
    return kFound;
  }

  std::vector<std::string> keys;
  if (options->keys_file == nullptr) {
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
  if (options->keys_file != nullptr) {
    if (is_stdin(options->keys_file)) {
      for (const char* path : paths) {
        if (is_stdin(path)) {
          usage_error(err, "standard input cannot hold both the keys and the list");
          return kError;
        }
      }
    }
    const Input in = open_input(options->keys_file);
    if (in.fd < 0) {
      report(err, in.name, in.error);
      return kError;
    }
    LineReader reader(read_fd(in.fd), settings.block);
    std::string_view lines;
    while (reader.next(lines)) {
      for_each_word(lines, [&](std::string_view key) { keys.emplace_back(key); });
    }
    close_input(in);
    if (reader.error() != 0) {
      report(err, in.name, reader.error());
      return kError;
    }
  }

  const unsigned cores = std::thread::hardware_concurrency();
  Search search(keys, {options->limit, options->count,
                       options->jobs > 0 ? options->jobs : (cores > 0 ? cores : 1)});
  bool failed = false;
  {
    Progress progress(err, settings.progress, total_size(paths));
    std::size_t bytes_before = 0;
    for (const char* path : paths) {
      const Input in = open_input(path);
      if (in.fd < 0) {
        report(err, in.name, in.error);
        failed = true;
        continue;
      }
      LineReader reader(read_fd(in.fd), settings.block);
      std::string_view lines;
      while (reader.next(lines)) {
        search.add(lines);
        progress.update(bytes_before + reader.bytes_read(), search.words());
      }
      // The reader's buffers go with it: the search must be done with them.
      search.add({});
      bytes_before += reader.bytes_read();
      close_input(in);
      if (reader.error() != 0) {
        report(err, in.name, reader.error());
        failed = true;
      }
    }
  }

  bool printed = false;
  const std::vector<std::vector<Found>> found = search.finish();
  for (std::size_t k = 0; k < keys.size(); ++k) {
    for (const Found& f : found[k]) {
      if (options->keys_file != nullptr) {
        write_bytes(keys[k], out);
        std::fputc('\t', out);
      }
      write_bytes(f.word, out);
      std::fprintf(out, "\t%d\n", f.distance);
      printed = true;
    }
  }
  if (failed) return kError;
  return printed ? kFound : kNothing;
}

}  // namespace wordfind
