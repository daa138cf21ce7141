// SPDX-License-Identifier: MIT
// run_process.h: runs a program as a real child process and collects what it
// wrote to standard output and standard error, and how it ended.
#ifndef TESTING_RUN_PROCESS_H_
#define TESTING_RUN_PROCESS_H_

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace testing_support {

struct ProcessResult {
  std::string out;
  std::string err;
  int status = -1;  // exit status, or -1 when the program did not exit
};

// Reads a whole temporary file from its start.
inline std::string slurp(std::FILE* file) {
  std::string text;
  std::rewind(file);
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
    text.append(buffer, n);
  }
  return text;
}

// Runs path with args (argv[0] is path). Output goes to temporary files, so
// a large output cannot fill a pipe; stdout_path, when given, is opened for
// writing in its place (for example /dev/full). Standard input is /dev/null.
inline ProcessResult run_process(const std::string& path, const std::vector<std::string>& args,
                                 const char* stdout_path = nullptr) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  if (out == nullptr || err == nullptr) throw std::runtime_error("tmpfile");

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (stdout_path != nullptr) {
    posix_spawn_file_actions_addopen(&actions, 1, stdout_path, O_WRONLY, 0);
  } else {
    posix_spawn_file_actions_adddup2(&actions, fileno(out), 1);
  }
  posix_spawn_file_actions_adddup2(&actions, fileno(err), 2);

  std::vector<std::string> words{path};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  char* envp[] = {nullptr};

  pid_t pid = 0;
  const int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("posix_spawn " + path);

  int wstatus = 0;
  while (waitpid(pid, &wstatus, 0) < 0) {
  }
  ProcessResult result;
  result.out = slurp(out);
  result.err = slurp(err);
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  std::fclose(out);
  std::fclose(err);
  return result;
}

}  // namespace testing_support

#endif  // TESTING_RUN_PROCESS_H_
