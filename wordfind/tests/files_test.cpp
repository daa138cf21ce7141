// SPDX-License-Identifier: MIT
// Which files wordfind searches: --include, --exclude, --exclude-from and
// --exclude-dir, -r and -R with their links and loops, -s, and -I over
// every way a file is read; the files it reads compared with those that
// grep -l lists over the same tree, where grep is at hand.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "fixture.h"
#include "paths.h"
#include "run_process.h"

namespace {

using namespace wordfind_fixture;
using testing_support::run_process;

TEST(FileGlobs, MatchAsGrepReadsThem) {
  struct GlobCase {
    const char* glob;
    const char* name;
    bool anchored;
    bool matches;
  };
  const GlobCase cases[] = {
      {"*.txt", "a.txt", true, true},
      {"*.txt", "dir/a.txt", true, true},  // '*' takes a '/' too
      {"a.txt", "dir/a.txt", true, false},
      {"a.txt", "dir/a.txt", false, true},
      {"sub/a.txt", "top/sub/a.txt", false, true},
      {"ub/a.txt", "top/sub/a.txt", false, false},
      {"a*", "dir/a.txt", false, true},
      {"*", ".git", true, true},  // a leading '.' is no exception
      {"dir", "dir/", false, false},
      {"a\\*", "a*", true, true},
      {"a\\*", "ab", true, false},
      {"a\\b", "ab", true, true},
      {"[ab].c", "b.c", true, true},
      // A plain name is looked for after every '/', a glob after the last
      // of a run of them.
      {"/a.txt", "t//a.txt", false, true},
      {"/a*", "t//a.txt", false, false},
      {"/a.txt", "/a.txt", false, true},
      {"", "dir/", false, true},
  };
  for (const GlobCase& c : cases) {
    EXPECT_EQ(wordfind::glob_matches(c.glob, c.name, c.anchored), c.matches)
        << c.glob << " " << c.name << " anchored " << c.anchored;
  }
  // The last glob that matches decides; with none, the first one's kind.
  using Globs = std::vector<wordfind::NameGlob>;
  const Globs include_then_exclude = {{"*.c", true}, {"b*", false}};
  EXPECT_TRUE(wordfind::file_skipped(include_then_exclude, "b.c", false));
  EXPECT_FALSE(wordfind::file_skipped(include_then_exclude, "a.c", false));
  EXPECT_TRUE(wordfind::file_skipped(include_then_exclude, "a.txt", false));
  const Globs exclude_then_include = {{"b*", false}, {"*.c", true}};
  EXPECT_FALSE(wordfind::file_skipped(exclude_then_include, "b.c", false));
  EXPECT_TRUE(wordfind::file_skipped(exclude_then_include, "b.txt", false));
  EXPECT_FALSE(wordfind::file_skipped(exclude_then_include, "a.txt", false));
  EXPECT_FALSE(wordfind::file_skipped({}, "a.txt", true));
}

// The files under a tree whose names a run reads from its output: those of
// its lines ("FILE:recieve\t0") and of its notices of binary files.
std::set<std::string> files_read(const Result& r) {
  std::set<std::string> files;
  for (std::size_t at = 0; at < r.out.size();) {
    const std::size_t end = r.out.find('\n', at);
    const std::string line = r.out.substr(at, end - at);
    files.insert(line.substr(0, line.rfind(":recieve\t")));
    at = end + 1;
  }
  const std::string notice = ": binary file matches\n";
  for (std::size_t at = r.err.find("wordfind: "); at != std::string::npos;
       at = r.err.find("wordfind: ", at + 1)) {
    const std::size_t end = r.err.find('\n', at);
    const std::string line = r.err.substr(at, end + 1 - at);
    if (line.size() > notice.size() && line.ends_with(notice)) {
      files.insert(line.substr(10, line.size() - 10 - notice.size()));
    }
  }
  return files;
}

// Whether GNU grep is at hand, whose globbing wordfind follows.
bool grep_at_hand() {
  const auto r = run_process("/bin/sh", {"-c", "grep --version"});
  return r.status == 0 && r.out.find("GNU grep") != std::string::npos;
}

// The files grep -l lists for the word recieve, with the same options.
std::set<std::string> grep_lists(const std::vector<std::string>& args) {
  std::vector<std::string> words = {"-c", "exec grep -l -e recieve \"$@\"", "grep"};
  words.insert(words.end(), args.begin(), args.end());
  const auto r = run_process("/bin/sh", words);
  std::set<std::string> files;
  for (std::size_t at = 0; at < r.out.size();) {
    const std::size_t end = r.out.find('\n', at);
    files.insert(r.out.substr(at, end - at));
    at = end + 1;
  }
  return files;
}

class FilesTree : public ::testing::Test {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    fs::remove_all(dir_);
    fs::create_directories(top_ + "/sub/deep");
    fs::create_directories(top_ + "/.git");
    fs::create_directories(top_ + "/__pycache__");
    for (const char* name :
         {"a.txt", "b.c", "sub/c.txt", "sub/deep/d.txt", ".git/config", "__pycache__/m.pyc"}) {
      std::ofstream(top_ + "/" + name) << "recieve\n";
    }
    std::ofstream(top_ + "/early.bin", std::ios::binary) << std::string("recieve\0\n", 9);
    // Text over many blocks and windows, its word nearer than near.txt's,
    // before a NUL; under 4 KiB, so that a pipe takes it in one write.
    std::string late = "recieve\n";
    for (int i = 0; i < 120; ++i) late += "filler line " + std::to_string(100 + i) + "\n";
    late_ = late + std::string("\0\n", 2);
    std::ofstream(top_ + "/late.bin", std::ios::binary) << late_;
    fs::create_symlink("../a.txt", top_ + "/sub/lnk.txt");
    fs::create_directory_symlink("sub", top_ + "/dirlink");
    fs::create_directory_symlink("..", top_ + "/sub/loop");
    fs::create_symlink("nowhere", top_ + "/dangle");
    std::ofstream(dir_ + "/near.txt") << "receive\n";
    std::ofstream(dir_ + "/globs") << "*.c  \r\n\n  \nm.pyc\n";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string in(const std::string& name) const { return top_ + "/" + name; }
  // What -H -n 0 prints for the files, in order.
  std::string lines(const std::vector<std::string>& names) const {
    std::string out;
    for (const std::string& name : names) out += in(name) + ":recieve\t0\n";
    return out;
  }
  std::string note(const std::string& name, const std::string& text) const {
    return "wordfind: " + in(name) + ": " + text + "\n";
  }

  const std::string dir_ = ::testing::TempDir() + "files_test_" + std::to_string(getpid());
  const std::string top_ = dir_ + "/t";
  std::string late_;
};

struct FileCase {
  const char* what;
  std::vector<std::string> args;  // options and files, as grep takes them too
  std::vector<std::string> out;   // the files under the tree printed, in order
  std::string err;
  int status;
  bool like_grep = true;  // whether grep -l lists the same files
};

TEST_F(FilesTree, SelectsTheFilesGrepWould) {
  const std::string binary =
      note("early.bin", "binary file matches") + note("late.bin", "binary file matches");
  const std::string loops = note("dirlink/loop", "warning: recursive directory loop") +
                            note("sub/loop", "warning: recursive directory loop");
  const std::string dangle = note("dangle", "No such file or directory");
  const std::vector<std::string> every = {".git/config", "__pycache__/m.pyc", "a.txt",
                                          "b.c",         "sub/c.txt",         "sub/deep/d.txt"};
  const std::vector<std::string> linked = {
      ".git/config",    "__pycache__/m.pyc",  "a.txt",           "b.c",
      "dirlink/c.txt",  "dirlink/deep/d.txt", "dirlink/lnk.txt", "sub/c.txt",
      "sub/deep/d.txt", "sub/lnk.txt"};
  const std::string missing = dir_ + "/missing";
  const FileCase cases[] = {
      {"-r passes links by", {"-r", top_}, every, binary, 0},
      {"-I: no notice", {"-r", "-I", top_}, every, "", 0},
      {"its long name", {"-r", "--binary-files=without-match", top_}, every, "", 0},
      // Loops and a link to nothing are said in walking order, before the
      // notices; only the link to nothing is an error.
      {"-R follows every link", {"-R", top_}, linked, dangle + loops + binary, 2},
      {"-R -s", {"-R", "-s", "-I", top_}, linked, "", 2},
      {"a loop is no error", {"-R", "-I", "--exclude=dangle", top_}, linked, loops, 0},
      {"a loop skipped",
       {"-R", "-I", "--exclude=dangle", "--exclude-dir=loop", top_},
       linked,
       "",
       0},
      {"folders by name",
       {"-r", "-I", "--exclude-dir=.git", "--exclude-dir=__pycache__", top_},
       {"a.txt", "b.c", "sub/c.txt", "sub/deep/d.txt"},
       "",
       0},
      {"a trailing slash",
       {"-r", "-I", "--exclude-dir=sub/", top_},
       {".git/config", "__pycache__/m.pyc", "a.txt", "b.c"},
       "",
       0},
      {"a folder's path is no name", {"-r", "-I", "--exclude-dir=sub/deep", top_}, every, "", 0},
      {"a file's path is no name", {"-r", "-I", "--exclude=sub/c.txt", top_}, every, "", 0},
      {"include",
       {"-r", "-I", "--include=*.txt", top_},
       {"a.txt", "sub/c.txt", "sub/deep/d.txt"},
       "",
       0},
      {"include, then exclude",
       {"-r", "-I", "--include=*.txt", "--exclude=c*", top_},
       {"a.txt", "sub/deep/d.txt"},
       "",
       0},
      {"exclude, then include",
       {"-r", "-I", "--exclude=c*", "--include=*.txt", top_},
       {"__pycache__/m.pyc", "a.txt", "b.c", "sub/c.txt", "sub/deep/d.txt"},
       "",
       0},
      {"exclude-from",
       {"-r", "-I", "--exclude-from=" + dir_ + "/globs", top_},
       {".git/config", "a.txt", "sub/c.txt", "sub/deep/d.txt"},
       "",
       0},
      {"include before exclude-from",
       {"-r", "-I", "--include=*.c", "--exclude-from=" + dir_ + "/globs", top_},
       {},
       "",
       1},
      {"exclude-from cannot be read",
       {"-r", "-s", "--exclude-from=" + missing, top_},
       {},
       "wordfind: " + missing + ": No such file or directory\n",
       2,
       false},
      {"the command line by the name's end",
       {"--exclude=a.txt", "--exclude=sub/c.txt", in("a.txt"), in("sub/c.txt"), in("b.c")},
       {"b.c"},
       "",
       0},
      {"a name's end begins after a slash",
       {"--exclude=ub/c.txt", in("sub/c.txt")},
       {"sub/c.txt"},
       "",
       0},
      {"include on the command line", {"--include=*.c", in("a.txt"), in("b.c")}, {"b.c"}, "", 0},
      {"nothing left", {"--include=*.c", in("a.txt")}, {}, "", 1},
      {"a folder on the command line",
       {"-r", "--exclude-dir=sub", in("sub"), in("b.c")},
       {"b.c"},
       "",
       0},
      {"a folder skipped is not read, even without -r",
       {"--exclude-dir=sub", in("sub")},
       {},
       "",
       1},
      {"a file in it still is", {"-r", "--exclude-dir=sub", in("sub/c.txt")}, {"sub/c.txt"}, "", 0},
      {"a missing file skipped is still said",
       {"--exclude=missing", missing, in("b.c")},
       {"b.c"},
       "wordfind: " + missing + ": No such file or directory\n",
       2},
      {"-s", {"-s", missing, top_, in("b.c")}, {"b.c"}, "", 2},
      {"a late NUL", {"-I", in("late.bin"), in("b.c")}, {"b.c"}, "", 0},
      {"alone", {"-I", in("late.bin")}, {}, "", 1},
      // A file's word counts once it is known text.
      {"-q", {"-q", "-I", in("early.bin"), in("late.bin")}, {}, "", 1, false},
      {"-q, one file", {"-q", "-I", in("late.bin")}, {}, "", 1, false},
      // Its words before the NUL are no answer: the file after is read.
      {"-q past it", {"-q", "-I", in("late.bin"), in("b.c")}, {}, "", 0, false},
  };
  const bool grep = grep_at_hand();
  for (const std::size_t block : {std::size_t{16}, std::size_t{256} << 10}) {
    for (const FileCase& c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", block " + std::to_string(block));
      std::vector<std::string> args = {"-H", "-n", "0", "recieve"};
      args.insert(args.end(), c.args.begin(), c.args.end());
      const Result r = run_here(args, block);
      EXPECT_EQ(r.out, lines(c.out));
      EXPECT_EQ(r.err, c.err);
      EXPECT_EQ(r.status, c.status);
      if (grep && c.like_grep && block == 16) {
        std::set<std::string> expected = grep_lists(c.args);
        EXPECT_EQ(files_read(r), expected);
      }
    }
  }
}

// -I: a binary file's words, known binary late, through a mapped window,
// a pipe or a small file read whole, neither rank nor draw a notice.
TEST_F(FilesTree, BinaryFilesSkippedHoldNoWords) {
  const std::string near = dir_ + "/near.txt";
  const std::string fifo = dir_ + "/fifo";
  for (const std::size_t block : {std::size_t{16}, std::size_t{1} << 16}) {
    SCOPED_TRACE(block);
    for (const char* skip : {"-I", "--binary-files=without-match"}) {
      for (const std::string& file : {in("late.bin"), in("early.bin"), fifo}) {
        SCOPED_TRACE(file);
        std::optional<Fifo> pipe;
        if (file == fifo) pipe.emplace(fifo, late_);
        const Result r = run_here({skip, "-n", "1", "recieve", file, near}, block);
        EXPECT_EQ(r.out, "receive\t2\n");
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
      }
    }
    // -q stops at a pipe's first word, a NUL further on unseen, as grep;
    // in blocks that take the NUL at once, it is seen.
    {
      Fifo pipe(fifo, late_);
      EXPECT_EQ(run_here({"-q", "-I", "recieve", fifo}, block).status, block == 16 ? 0 : 1);
    }
    // So do -l and -L: a pipe may never end.
    for (const char* list : {"-l", "-L"}) {
      Fifo pipe(fifo, late_);
      const bool listed = (block == 16) == (std::string_view(list) == "-l");
      const Result r = run_here({list, "-I", "recieve", fifo, near}, block);
      EXPECT_EQ(r.out, (listed ? fifo + "\n" : "") + (list[1] == 'l' ? near + "\n" : ""));
    }
    // Without it, the notice, and -a searches it as text.
    {
      Fifo pipe(fifo, late_);
      const Result r = run_here({"-n", "1", "recieve", fifo, near}, block);
      EXPECT_EQ(r.out, "receive\t2\n");
      EXPECT_EQ(r.err, "wordfind: " + fifo + ": binary file matches\n");
    }
    const Result text = run_here({"-I", "-a", "-n", "1", "recieve", in("late.bin"), near}, block);
    EXPECT_EQ(text.out, "recieve\t0\n");
  }
}

// The process: the working folder under -r, which is never skipped, and
// standard input, which never is.
TEST_F(FilesTree, TheWorkingFolderAndStandardInputAreNeverSkipped) {
  std::vector<std::string> words = {
      "-c", "cd \"$0\" && exec \"$@\" -r -I -H -n 0 --exclude-dir=. --exclude-dir=sub recieve",
      top_};
  for (const std::string& word : testing_support::program_command(WORDFIND_PATH)) {
    words.push_back(word);
  }
  const auto here = run_process("/bin/sh", words);
  EXPECT_EQ(here.out,
            ".git/config:recieve\t0\n__pycache__/m.pyc:recieve\t0\na.txt:recieve\t0\n"
            "b.c:recieve\t0\n");
  EXPECT_EQ(here.err, "");
  EXPECT_EQ(here.status, 0);
  testing_support::ProcessIo io;
  io.input = "recieve\n";
  const auto piped =
      testing_support::run_program(WORDFIND_PATH, {"--exclude=*", "recieve", "-"}, io);
  EXPECT_EQ(piped.out, "recieve\t0\n");
  EXPECT_EQ(piped.status, 0);
  // Globs read from standard input.
  io.input = "*.txt\n";
  const auto globs = testing_support::run_program(
      WORDFIND_PATH, {"-r", "-H", "--exclude-from=-", "recieve", in("sub")}, io);
  EXPECT_EQ(globs.out, "");
  EXPECT_EQ(globs.status, 1);
}

// -s: a file that cannot be opened goes unsaid, and the status is still 2.
// As root every file can be opened.
TEST_F(FilesTree, NoMessagesForAFileThatCannotBeOpened) {
  if (geteuid() == 0) GTEST_SKIP() << "as root every file is readable";
  const std::string locked = dir_ + "/locked";
  std::ofstream(locked) << "recieve\n";
  ASSERT_EQ(chmod(locked.c_str(), 0), 0);
  const std::string near = dir_ + "/near.txt";
  const Result said = run_here({"-n", "1", "recieve", locked, near}, 16);
  EXPECT_EQ(said.err, "wordfind: " + locked + ": Permission denied\n");
  const Result quiet = run_here({"-s", "-n", "1", "recieve", locked, near}, 16);
  EXPECT_EQ(quiet.out, "receive\t2\n");
  EXPECT_EQ(quiet.err, "");
  EXPECT_EQ(quiet.status, 2);
}

// Many small files, read ahead on threads of their own beside a search on
// several, among files that go another way: an empty one, read as a
// stream, a large one, mapped, binary ones and ones that cannot be opened.
// What each says, and where, is as a model of the tree says, in the order
// of the walk: the messages of files that cannot be opened as they are
// come to, the notices of binary files after them, whatever the threads
// and however few descriptors the process may open.
class ManySmallFiles : public ::testing::Test {
 protected:
  enum class Kind { text, binary, locked, empty, large };
  struct File {
    std::string path;
    Kind kind;
    int distance;  // of its word from recieve: 'x's after it
    std::size_t line;
    std::size_t offset;
  };

  void SetUp() override {
    namespace fs = std::filesystem;
    fs::remove_all(dir_);
    // As root, files are locked for a run as another user, where one can be:
    // not under an emulator, which does not run as one here.
    if (geteuid() != 0) {
      as_user_ = "";
    } else if (!kEmulated &&
               run_process("/bin/sh", {"-c", std::string(kNobody) + " true"}).status == 0) {
      as_user_ = std::string(kNobody) + " ";
    }
    for (int i = 0; i < 150; ++i) {
      const std::string folder = dir_ + "/d" + std::to_string(i / 50);
      fs::create_directories(folder);
      File f{folder + "/f" + std::to_string(100 + i), Kind::text, i % 5, 1, 0};
      if (i % 11 == 5 && as_user_) {
        f.kind = Kind::locked;
      } else if (i % 7 == 3) {
        f.kind = Kind::binary;
      } else if (i % 13 == 8) {
        f.kind = Kind::empty;
      } else if (i == 61) {
        f.kind = Kind::large;
      }
      const std::string word = "recieve" + std::string(static_cast<std::size_t>(f.distance), 'x');
      std::string text = word + "\n";
      if (f.kind == Kind::binary) text += std::string("\0\n", 2);
      if (f.kind == Kind::empty) text.clear();
      if (f.kind == Kind::large) {
        const std::string filler = repeat_line("filler", 300 << 10);
        f.line = 1 + static_cast<std::size_t>(std::count(filler.begin(), filler.end(), '\n'));
        f.offset = filler.size();
        text.insert(0, filler);
      }
      std::ofstream(f.path, std::ios::binary) << text;
      if (f.kind == Kind::locked) ::chmod(f.path.c_str(), 0);
      files_.push_back(f);
    }
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  static std::string repeat_line(const std::string& line, std::size_t bytes) {
    std::string text;
    while (text.size() < bytes) text += line + "\n";
    return text;
  }
  static bool matches(const File& f) {
    return (f.kind == Kind::text || f.kind == Kind::large || f.kind == Kind::binary) &&
           f.distance <= 3;
  }
  static bool read(const File& f) { return f.kind != Kind::locked; }

  // What a run prints on standard error: the files that cannot be opened,
  // then with notices the binary files that match.
  std::string errors(bool notices) const {
    std::string err;
    for (const File& f : files_) {
      if (f.kind == Kind::locked) err += "wordfind: " + f.path + ": Permission denied\n";
    }
    for (const File& f : files_) {
      if (notices && f.kind == Kind::binary && matches(f)) {
        err += "wordfind: " + f.path + ": binary file matches\n";
      }
    }
    return err;
  }

  static constexpr const char* kNobody = "setpriv --reuid=65534 --regid=65534 --clear-groups";
#if defined(WORDMATCH_TEST_EMULATOR)
  static constexpr bool kEmulated = true;
#else
  static constexpr bool kEmulated = false;
#endif
  const std::string dir_ = ::testing::TempDir() + "many_files_" + std::to_string(getpid());
  std::optional<std::string> as_user_;  // how a run is made as a user; none: no file is locked
  std::vector<File> files_;
};

TEST_F(ManySmallFiles, SayWhatTheyHoldInOrder) {
  // -H -N -b -n 0: every word within the key's limit, nearest first, then
  // in the order of the walk, with its file, line and offset.
  std::string ranked;
  for (int d = 0; d <= 3; ++d) {
    for (const File& f : files_) {
      if (f.distance != d || !matches(f) || f.kind == Kind::binary) continue;
      ranked += f.path + ":" + std::to_string(f.line) + ":" + std::to_string(f.offset) +
                ":recieve" + std::string(static_cast<std::size_t>(d), 'x') + "\t" +
                std::to_string(d) + "\n";
    }
  }
  std::string with;
  std::string without;
  std::string tallies;
  for (const File& f : files_) {
    if (!read(f)) continue;
    (matches(f) ? with : without) += f.path + "\n";
    const bool counted = matches(f) && f.kind != Kind::binary;
    tallies += f.path + ":" + (counted ? "1" : "0") + "\n";
  }
  const bool locked =
      std::any_of(files_.begin(), files_.end(), [](const File& f) { return !read(f); });
  const int status = locked ? 2 : 0;
  struct Case {
    std::vector<std::string> options;
    std::string out;
    bool notices;
  };
  const Case cases[] = {
      {{"-H", "-N", "-b", "-n", "0"}, ranked, true},
      {{"-l"}, with, false},
      {{"-L"}, without, false},
      {{"-c", "-H"}, tallies, true},
  };
  for (const char* limit : {"", "ulimit -n 16 && "}) {
#if defined(WORDMATCH_TEST_EMULATOR) || defined(__SANITIZE_ADDRESS__) || \
    defined(__SANITIZE_THREAD__)
    // (An emulator holds descriptors of its own, and a sanitizer's runtime
    // opens some as it runs: a pipe to tell whether memory it looks at can
    // be read, which under a limit the search uses up may fail, and the
    // check with it.)
    if (*limit != '\0') continue;
#endif
    for (const char* jobs : {"1", "7"}) {
      for (const Case& c : cases) {
        std::string command =
            std::string(limit) + as_user_.value_or("") + wordfind_in_shell() + " -r -j " + jobs;
        for (const std::string& option : c.options) command += " " + option;
        command += " recieve '" + dir_ + "'";
        SCOPED_TRACE(command);
        const auto r = run_shell(command);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, errors(c.notices));
        EXPECT_EQ(r.status, status);
      }
      // -q stops at its first word found: the messages of the files read
      // before it, which the threads decide, are the first of them.
      const auto quiet =
          run_shell(std::string(limit) + as_user_.value_or("") + wordfind_in_shell() +
                    " -r -q -j " + jobs + " recieve '" + dir_ + "'");
      EXPECT_EQ(quiet.out, "");
      EXPECT_TRUE(errors(false).starts_with(quiet.err)) << quiet.err;
      EXPECT_EQ(quiet.status, 0);
    }
  }
}

}  // namespace
