// SPDX-License-Identifier: MIT
// fixture.h: what the command's tests share: files of their own, a run of
// wordfind in this process or through the shell, and the locale it runs in.
#ifndef WORDFIND_TESTS_FIXTURE_H_
#define WORDFIND_TESTS_FIXTURE_H_

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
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

// A file of its own in the test's temporary folder, holding text.
inline std::string make_file(const std::string& name, const std::string& text) {
  std::string path =
      ::testing::TempDir() + "wordfind_test_" + std::to_string(getpid()) + "_" + name;
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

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
