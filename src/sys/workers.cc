#include "sys/workers.h"

#include <atomic>
#include <new>
#include <system_error>
#include <utility>

namespace sys {
namespace {

std::atomic<StartThread> start_thread{start_system_thread};

}  // namespace

std::thread start_system_thread(std::function<void()> job) { return std::thread(std::move(job)); }

StartThread replace_start_thread(StartThread start) {
  return start_thread.exchange(start != nullptr ? start : start_system_thread);
}

unsigned Workers::start(unsigned count, const std::function<void()>& job) {
  // A job that throws must not end the program through std::terminate: its
  // failure waits for the owner.
  auto guarded = [this, job] {
    try {
      job();
    } catch (...) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!failure_) failure_ = std::current_exception();
    }
  };
  unsigned started = 0;
  try {
    // Room first, so that a thread once started always has its place.
    threads_.reserve(threads_.size() + count);
    for (; started < count; ++started) threads_.push_back(start_thread.load()(guarded));
  } catch (const std::system_error&) {
    // EAGAIN under a process limit, or no memory for a stack: the threads
    // started so far do the work with the caller's.
  } catch (const std::bad_alloc&) {
  }
  return started;
}

void Workers::join() noexcept {
  for (std::thread& t : threads_) {
    if (!t.joinable()) continue;
    try {
      t.join();
    } catch (const std::system_error&) {
      t.detach();  // a thread joining itself: its owner is being destroyed from within a job
    }
  }
  threads_.clear();
}

std::exception_ptr Workers::failure() {
  std::lock_guard<std::mutex> lock(mutex_);
  return failure_;
}

}  // namespace sys
