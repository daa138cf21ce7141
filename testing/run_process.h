// SPDX-License-Identifier: MIT
// run_process.h: runs a program as a real child process and collects what it
// wrote to standard output and standard error, and how it ended.
#ifndef TESTING_RUN_PROCESS_H_
#define TESTING_RUN_PROCESS_H_

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace testing_support {

struct ProcessResult {
  std::string out;
  std::string err;
  int status = -1;  // exit status, or -1 when the program did not exit
};

// How the child's standard streams are set up.
struct ProcessIo {
  std::string input;                  // what standard input holds
  const char* stdout_path = nullptr;  // opened for writing in place of capture (/dev/full)
  bool close_stdout = false;          // the child starts with standard output closed
  bool close_stdin = false;           // the child starts with standard input closed
};

// Reads a whole file from its start.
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

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

inline File temporary_file() {
  File file(std::tmpfile(), &std::fclose);
  if (!file) throw std::runtime_error("tmpfile");
  return file;
}

// Runs path (looked up on PATH when it has no slash) with args (argv[0] is
// path) in this process's environment, so
// that settings such as ASAN_OPTIONS reach it. Output goes to temporary
// files, so a large output cannot fill a pipe.
inline ProcessResult run_process(const std::string& path, const std::vector<std::string>& args,
                                 const ProcessIo& io) {
  const File in = temporary_file();
  const File out = temporary_file();
  const File err = temporary_file();
  if (std::fwrite(io.input.data(), 1, io.input.size(), in.get()) != io.input.size() ||
      std::fflush(in.get()) != 0) {
    throw std::runtime_error("writing the input");
  }
  std::rewind(in.get());

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (io.close_stdin) {
    posix_spawn_file_actions_addclose(&actions, 0);
  } else {
    posix_spawn_file_actions_adddup2(&actions, fileno(in.get()), 0);
  }
  if (io.close_stdout) {
    posix_spawn_file_actions_addclose(&actions, 1);
  } else if (io.stdout_path != nullptr) {
    posix_spawn_file_actions_addopen(&actions, 1, io.stdout_path, O_WRONLY, 0);
  } else {
    posix_spawn_file_actions_adddup2(&actions, fileno(out.get()), 1);
  }
  posix_spawn_file_actions_adddup2(&actions, fileno(err.get()), 2);

  std::vector<std::string> words{path};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("posix_spawn " + path);

  int wstatus = 0;
  while (waitpid(pid, &wstatus, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("waitpid " + path);
  }
  ProcessResult result;
  result.out = slurp(out.get());
  result.err = slurp(err.get());
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  return result;
}

// Standard output to path, opened for writing (for example /dev/full).
inline ProcessIo output_to(const char* path) {
  ProcessIo io;
  io.stdout_path = path;
  return io;
}

// The command that runs one of this tree's programs: the program itself, or
// in a cross build the emulator the build names, then the program.
inline std::vector<std::string> program_command(const std::string& path) {
  std::vector<std::string> command;
#ifdef WORDMATCH_TEST_EMULATOR
  const std::string emulator = WORDMATCH_TEST_EMULATOR;  // words separated by '|'
  for (std::size_t start = 0; start <= emulator.size();) {
    const std::size_t end = std::min(emulator.find('|', start), emulator.size());
    command.push_back(emulator.substr(start, end - start));
    start = end + 1;
  }
#endif
  command.push_back(path);
  return command;
}

// Runs one of this tree's programs, as run_process does.
inline ProcessResult run_program(const std::string& path, const std::vector<std::string>& args,
                                 const ProcessIo& io = {}) {
  std::vector<std::string> command = program_command(path);
  command.insert(command.end(), args.begin(), args.end());
  return run_process(command.front(), {command.begin() + 1, command.end()}, io);
}

// The same with empty standard input; stdout_path, when given, is opened for
// writing in place of capture (for example /dev/full).
inline ProcessResult run_process(const std::string& path, const std::vector<std::string>& args,
                                 const char* stdout_path = nullptr) {
  ProcessIo io;
  io.stdout_path = stdout_path;
  return run_process(path, args, io);
}

}  // namespace testing_support

#endif  // TESTING_RUN_PROCESS_H_
