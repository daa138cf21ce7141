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
  // --pairs searches a list of at least this many entries through an index,
  // at -d 2 and under: over words of four dictionaries the index, built in
  // parts on threads, took about as long as the scan at 6,000 to 10,000
  // words, at -d 1 and 2, on 1 and on 15 threads (the index of 8a7e6a1).
  std::size_t index_from = 8000;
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
