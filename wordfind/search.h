// SPDX-License-Identifier: MIT
// search.h: many keys searched over one list that comes in runs of lines,
// on several threads, with the same result on any number of them.
#ifndef WORDFIND_SEARCH_H_
#define WORDFIND_SEARCH_H_

#include <wordmatch/match.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace wordfind {

// A word found for a key: its position in the list, its distance, its bytes.
struct Found {
  std::size_t position;
  std::int16_t distance;
  std::string word;
};

// Up to a number of threads that run the tasks of one job at a time, each
// task once. A thread starts when a job first has a task for it.
class Pool {
 public:
  explicit Pool(unsigned threads);
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // Starts task(0) .. task(tasks - 1) and returns at once.
  // REQUIRES: the job before has been waited for.
  void start(std::size_t tasks, std::function<void(std::size_t)> task);
  // Returns when every task of the job started last has returned.
  void wait();

 private:
  void work();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::function<void(std::size_t)> task_;
  std::size_t tasks_ = 0;
  std::size_t next_ = 0;
  unsigned busy_ = 0;
  std::uint64_t job_ = 0;
  bool stopping_ = false;
  unsigned most_;
  std::vector<std::thread> threads_;
};

struct SearchOptions {
  std::int16_t limit = wordmatch::KEY_THRESHOLD;  // or a maximum distance, 0..40
  std::size_t count = 10;                         // per key; 0: every word within the limit
  unsigned jobs = 1;                              // threads
};

// The true nearest words of each key, by distance and then position, over the
// words of every run of lines added, in order.
class Search {
 public:
  Search(std::vector<std::string> keys, SearchOptions options);
  ~Search();
  Search(const Search&) = delete;
  Search& operator=(const Search&) = delete;

  // Searches the words of lines, whole lines as a LineReader gives them, as
  // the list's next words. Returns while the search still runs: lines must
  // stay valid until the next call of add or finish.
  void add(std::string_view lines);
  // Waits for the search and returns each key's words, in key order.
  std::vector<std::vector<Found>> finish();
  // The list's words added so far and searched.
  std::size_t words() const { return words_; }

 private:
  struct Hit;
  struct Slice;
  void search_slice(Slice& slice, std::size_t first_key, std::size_t end_key) const;
  void merge_key(std::size_t key);
  void merge_block();

  std::vector<std::string> keys_;
  SearchOptions options_;
  std::vector<std::vector<Found>> found_;
  std::vector<Slice> slices_;
  std::size_t slices_used_ = 0;
  std::size_t words_ = 0;  // in the blocks merged
  bool running_ = false;
  Pool pool_;
};

}  // namespace wordfind

#endif  // WORDFIND_SEARCH_H_
