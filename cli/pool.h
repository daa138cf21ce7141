// SPDX-License-Identifier: MIT
// pool.h: a pool of threads for the programs and the Python module, which
// run a search's tasks on it; the library itself starts no thread.
#ifndef CLI_POOL_H_
#define CLI_POOL_H_

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace cli {

// Up to a number of threads that run the tasks of one job at a time, each
// task once. A thread starts when a job first has a task for it.
class Pool {
 public:
  // How the pool starts a thread that runs body; tests make it fail.
  using ThreadStart = std::function<std::thread(std::function<void()> body)>;

  explicit Pool(unsigned threads, ThreadStart start = {});
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // Starts task(0) .. task(tasks - 1) and returns at once. Throws
  // std::system_error when a thread the job needs cannot start; then no task
  // runs, and the threads started so far wait for the next job.
  // REQUIRES: the job before has been waited for.
  void start(std::size_t tasks, std::function<void(std::size_t)> task);
  // Returns when every task of the job started last has returned or been
  // dropped: after a task throws, the tasks not yet begun are. Returns what
  // the first that threw threw, or null. While it waits, it calls
  // now_and_then(), when given, on the waiting thread about every 50 ms: a
  // caller that must answer signals, say, looks at them there and tells its
  // tasks to stop.
  std::exception_ptr wait(const std::function<void()>& now_and_then = {});

 private:
  void work(std::uint64_t seen);

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::function<void(std::size_t)> task_;
  std::size_t tasks_ = 0;
  std::size_t next_ = 0;
  std::size_t busy_ = 0;  // threads not yet done with the job
  std::uint64_t job_ = 0;
  bool stopping_ = false;
  std::exception_ptr error_;
  unsigned most_;
  ThreadStart start_;
  std::vector<std::thread> threads_;
};

}  // namespace cli

#endif  // CLI_POOL_H_
