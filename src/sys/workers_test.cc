#include "sys/workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <exception>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace sys {
namespace {

// A system that gives `allowed_starts` threads and refuses every start after.
std::atomic<int> allowed_starts{0};
std::atomic<int> refused_starts{0};

std::thread start_while_allowed(std::function<void()> job) {
  if (allowed_starts.fetch_sub(1) <= 0) {
    refused_starts.fetch_add(1);
    throw std::system_error(EAGAIN, std::generic_category(), "Resource temporarily unavailable");
  }
  return start_system_thread(std::move(job));
}

class RefusingSystem {
 public:
  explicit RefusingSystem(int allowed) {
    allowed_starts = allowed;
    refused_starts = 0;
    before_ = replace_start_thread(start_while_allowed);
  }
  ~RefusingSystem() { replace_start_thread(before_); }

 private:
  StartThread before_;
};

// Work shared out as its owners do: items taken one at a time by the workers
// and by the caller, who does what is left. Every item is done exactly once
// whatever number of threads the system gave.
TEST(Workers, AStartRefusedLeavesFewerThreadsAndTheWorkStillDone) {
  for (int allowed : {0, 1, 3, 8}) {
    RefusingSystem system(allowed);
    std::vector<std::atomic<int>> done(1000);
    std::atomic<size_t> next{0};
    auto work = [&] {
      for (size_t i; (i = next.fetch_add(1)) < done.size();) done[i].fetch_add(1);
    };
    unsigned started;
    {
      Workers workers;
      started = workers.start(8, work);
      EXPECT_EQ(workers.size(), started);
      work();
    }  // joined here
    EXPECT_EQ(started, unsigned(std::min(allowed, 8))) << "allowed " << allowed;
    EXPECT_EQ(refused_starts.load(), allowed < 8 ? 1 : 0) << "no start asked for after the first refusal";
    for (size_t i = 0; i < done.size(); ++i) ASSERT_EQ(done[i].load(), 1) << "item " << i << ", allowed " << allowed;
  }
}

TEST(Workers, StartsMoreLaterAndJoinsThemAll) {
  std::atomic<int> ran{0};
  Workers workers;
  EXPECT_EQ(workers.start(2, [&] { ran.fetch_add(1); }), 2u);
  EXPECT_EQ(workers.start(3, [&] { ran.fetch_add(10); }), 3u);
  EXPECT_EQ(workers.size(), 5u);
  workers.join();
  EXPECT_EQ(workers.size(), 0u);
  EXPECT_EQ(ran.load(), 32);
  workers.join();  // nothing left: no effect
}

// A job that throws ends its own thread, not the program through
// std::terminate; the owner finds its failure after the join.
TEST(Workers, AJobsFailureIsKeptForTheOwner) {
  std::atomic<int> ran{0};
  Workers workers;
  workers.start(3, [&] {
    if (ran.fetch_add(1) == 1) throw std::runtime_error("job failed");
  });
  workers.join();
  EXPECT_EQ(ran.load(), 3);
  ASSERT_TRUE(workers.failure());
  EXPECT_THROW(std::rethrow_exception(workers.failure()), std::runtime_error);

  Workers sound;
  sound.start(2, [] {});
  sound.join();
  EXPECT_FALSE(sound.failure());
}

}  // namespace
}  // namespace sys
