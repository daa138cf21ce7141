// SPDX-License-Identifier: MIT
// wordfind.h: the nearest words to a key in word lists, as a function of the
// command line.
#ifndef WORDFIND_WORDFIND_H_
#define WORDFIND_WORDFIND_H_

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <thread>

namespace wordfind {

// How the command reads, beyond its command line.
struct Settings {
  std::size_t block = 256 << 10;                   // bytes read at a time
  bool progress = true;                            // a progress line on err when it is a terminal
  std::chrono::milliseconds progress_after{1000};  // shown once a run takes that long
  // The CPUs the search may use, at most as many threads as -j says; 0 for
  // those the process may run on.
  unsigned cpus = 0;
  // How the search starts a thread that runs body; empty for std::thread.
  std::function<std::thread(std::function<void()> body)> start;
  // --pairs searches a list through an index at -d 2 from this many entries
  // for each thread and two more, and at -d 0 and 1 from half as many: over
  // words of four dictionaries the index, built on one thread, took about
  // as long as the scan at -d 2 from 30,000 words on one thread, 60,000 on
  // four and 150,000 on fifteen, and at -d 1 from 5,000 to 8,000.
  std::size_t index_from = 10000;
  // The first positions of each piece of --pairs, at least.
  std::size_t pairs_piece = 1024;
};

// Runs `wordfind [OPTION]... WORD [FILE]...`, `wordfind [OPTION]... -f KEYS
// [FILE]...` or `wordfind [OPTION]... --pairs [FILE]...` on argv[0..argc):
// writes each key's nearest words, or the list's pairs, to out and
// errors to err, one line each. Standard input is file descriptor 0, when it
// is open. Returns 0 when a line was printed, 1 when none, 2 after any error,
// running out of memory and threads that cannot start among them. Does not
// flush out.
int run(int argc, char** argv, std::FILE* out, std::FILE* err, const Settings& settings = {});

}  // namespace wordfind

#endif  // WORDFIND_WORDFIND_H_
