// SPDX-License-Identifier: MIT
#include "pool.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <utility>

namespace cli {

// At least one thread is allowed: with none, busy_ would be 0 at once and wait would return with
// no task run.
Pool::Pool(unsigned threads, ThreadStart start)
    : most_(std::max(threads, 1u)), start_(std::move(start)) {
  if (!start_) {
    start_ = [](std::function<void()> body) { return std::thread(std::move(body)); };
  }
  // With room for every thread up front, push_back never has to reallocate once a thread is
  // running.
  threads_.reserve(most_);
}

Pool::~Pool() {
  {
    // The lock is let go before the joins, since each worker needs it to see stopping_ and leave.
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void Pool::start(std::size_t tasks, std::function<void(std::size_t)> task) {
  {
    const std::lock_guard lock(mutex_);
    // A thread takes part in the jobs after the one it was started in, so
    // that one started for a job that then could not begin counts right.
    while (threads_.size() < std::min<std::size_t>(tasks, most_)) {
      try {
        // seen takes the job number before it is raised below. The new thread blocks on the mutex
        // held here, then finds job_ != seen and joins this job.
        threads_.push_back(start_([this, seen = job_] { work(seen); }));
      } catch (const std::system_error& e) {
        throw std::system_error(e.code(), "cannot start a thread");
      }
    }
    task_ = std::move(task);
    tasks_ = tasks;
    next_ = 0;
    error_ = nullptr;
    // Every thread is counted, even when there are fewer tasks: one with nothing to take still
    // wakes and counts itself off.
    busy_ = threads_.size();
    ++job_;
  }
  wake_.notify_all();
}

std::exception_ptr Pool::wait(const std::function<void()>& now_and_then) {
  std::unique_lock lock(mutex_);
  const auto done = [this] { return busy_ == 0; };
  if (now_and_then) {
    while (!done_.wait_for(lock, std::chrono::milliseconds(50), done)) {
      // Unlocked during the call, so that workers can go on taking tasks and finishing.
      lock.unlock();
      now_and_then();
      lock.lock();
    }
  } else {
    done_.wait(lock, done);
  }
  return std::exchange(error_, nullptr);
}

void Pool::work(std::uint64_t seen) {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stopping_ || job_ != seen; });
    if (stopping_) return;
    seen = job_;
    while (next_ < tasks_) {
      const std::size_t task = next_++;
      lock.unlock();
      std::exception_ptr error;
      try {
        task_(task);
      } catch (...) {
        error = std::current_exception();
      }
      lock.lock();
      if (error && !error_) {
        error_ = error;
        // No index is left to hand out, so tasks not yet begun are dropped while running ones
        // finish.
        next_ = tasks_;
      }
    }
    if (--busy_ == 0) done_.notify_all();
  }
}

}  // namespace cli
