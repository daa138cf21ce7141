// SPDX-License-Identifier: MIT
// fixture.h: what the command's tests share: files of their own, a run of
// wordfind in this process or through the shell, and the locale it runs in.
#ifndef WORDFIND_TESTS_FIXTURE_H_
#define WORDFIND_TESTS_FIXTURE_H_

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "cli.h"
#include "run_process.h"
#include "wordfind.h"

namespace wordfind_fixture {

// Every test runs in the C locale, whatever the caller's, unless it sets
// another for a while with UseLocale.
inline const bool kInTheCLocale = setenv("LC_ALL", "C", 1) == 0;

class UseLocale {
 public:
  explicit UseLocale(const char* name) { setenv("LC_ALL", name, 1); }
  ~UseLocale() { setenv("LC_ALL", "C", 1); }
  UseLocale(const UseLocale&) = delete;
  UseLocale& operator=(const UseLocale&) = delete;
};

// A path of its own in the test's temporary folder.
inline std::string temporary_path(const std::string& name) {
  return ::testing::TempDir() + "wordfind_test_" + std::to_string(getpid()) + "_" + name;
}

// A file of its own in the test's temporary folder, holding text.
inline std::string make_file(const std::string& name, const std::string& text) {
  std::string path = temporary_path(name);
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// A named pipe at path that a thread of its own feeds text into once, for
// lists that are read as a stream, not mapped, and whose words found are
// copied. Its writer waits ten seconds at most for a reader.
class Fifo {
 public:
  Fifo(std::string path, std::string text) : path_(std::move(path)) {
    ::unlink(path_.c_str());
    if (mkfifo(path_.c_str(), 0600) != 0) throw std::system_error(errno, std::generic_category());
    writer_ = std::thread([this, text = std::move(text)] {
      int fd = -1;
      for (int tries = 0; fd < 0 && tries < 10000; ++tries) {
        fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      if (fd < 0) return;
      ::fcntl(fd, F_SETFL, 0);
      // Until the reader, which may stop early, closes its end.
      for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
      ::close(fd);
    });
  }
  ~Fifo() {
    writer_.join();
    ::unlink(path_.c_str());
  }
  Fifo(const Fifo&) = delete;
  Fifo& operator=(const Fifo&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::thread writer_;
};

struct Result {
  std::string out;
  std::string err;
  int status;
};

inline Result run_with(const std::vector<std::string>& args, const wordfind::Settings& settings) {
  std::vector<std::string> words{"wordfind"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const testing_support::File out = testing_support::temporary_file();
  const testing_support::File err = testing_support::temporary_file();
  const int status =
      wordfind::run(static_cast<int>(words.size()), argv.data(), out.get(), err.get(), settings);
  return {testing_support::slurp(out.get()), testing_support::slurp(err.get()),
          cli::finish_output(out.get(), err.get(), "wordfind", status)};
}

// The shell's words that run wordfind, through the build's emulator where
// it has one, each quoted.
inline std::string wordfind_in_shell() {
  std::string words;
  for (const std::string& word : testing_support::program_command(WORDFIND_PATH)) {
    words += (words.empty() ? "'" : " '") + word + "'";
  }
  return words;
}

// Runs a shell command line, which names wordfind as wordfind_in_shell()
// gives it.
inline testing_support::ProcessResult run_shell(const std::string& command) {
  return testing_support::run_process("/bin/sh", {"-c", command});
}

inline Result run_here(const std::vector<std::string>& args, std::size_t block) {
  wordfind::Settings settings;
  settings.block = block;
  settings.progress = false;
  // The work is cut as -j says, however few CPUs this machine has.
  settings.cpus = 1024;
  return run_with(args, settings);
}

}  // namespace wordfind_fixture

#endif  // WORDFIND_TESTS_FIXTURE_H_
