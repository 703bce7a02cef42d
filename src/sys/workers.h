// Threads that work beside the caller's. Starting a thread can fail (a
// process limit, no memory for a stack); Workers starts what the system
// gives, stops asking at the first refusal and says how many it has, so the
// caller does the rest of the work on fewer threads, down to its own alone.
// A refusal is never an error. Every thread started is joined, by join() or
// at the latest by the destructor, so no thread outlives its owner and
// std::terminate never ends a run.
//
// An owner whose jobs wait for work tells them to end (a flag under its
// mutex, a notify) and then calls join(); it declares its Workers after
// everything the jobs use, so that the threads start with all of it in
// place.
#pragma once

#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace sys {

class Workers {
 public:
  Workers() = default;
  // Joins every thread still running.
  ~Workers() { join(); }
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  // Starts up to `count` more threads, each running job() once, and returns
  // how many started: fewer than `count` when the system refused one.
  unsigned start(unsigned count, const std::function<void()>& job);

  // Waits until every thread started has returned. Never throws.
  void join() noexcept;

  // A job should not throw. The exception of the first that did, kept for
  // the owner (null when none did); the thread it ran on ended, the others
  // went on.
  std::exception_ptr failure();

  // Threads started and not yet joined.
  unsigned size() const { return unsigned(threads_.size()); }

 private:
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::exception_ptr failure_;  // the first job that threw
};

// The seam under Workers::start: starts one thread running job, or throws
// (std::system_error, std::bad_alloc) when the system will not. Tests put in
// one that refuses, to play a system under a process limit.
using StartThread = std::thread (*)(std::function<void()> job);

// The real one: a std::thread.
std::thread start_system_thread(std::function<void()> job);

// Makes `start` the way every Workers in the process starts threads from now
// on (nullptr: the real one again) and returns the way before.
StartThread replace_start_thread(StartThread start);

}  // namespace sys
