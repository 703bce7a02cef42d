// Adding files when the system refuses threads part of the way: PackAhead's
// workers, the encoders' second threads and the member checkers all start
// through sys::Workers, whose start is swapped here for one that gives only a
// few. Every file is packed and checked all the same, every thread started is
// joined, and the archive has the bytes of one made on a single thread.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "dos/scoped_temp_dir.h"
#include "sys/workers.h"
#include "tools/lharc/add_files.h"
#include "testing/datagen.h"

namespace lharc {
namespace {

using dos::ScopedTempDir;

std::atomic<int> starts_allowed{0};
std::atomic<int> starts_asked{0};

std::thread start_while_allowed(std::function<void()> job) {
  starts_asked.fetch_add(1);
  if (starts_allowed.fetch_sub(1) <= 0)
    throw std::system_error(EAGAIN, std::generic_category(), "Resource temporarily unavailable");
  return sys::start_system_thread(std::move(job));
}

TEST(ThreadsRefused, TheArchiveIsTheOneOfASingleThread) {
  ScopedTempDir dir;
  std::vector<dos::DirEntry> files;
  auto add = [&](const std::string& name, const std::string& content) {
    ScopedTempDir::write(name, content);
    dos::DirEntry e;
    e.name = name;
    e.host = name;
    e.host_size = content.size();
    e.size = int32_t(content.size());
    e.written = {0x2821, 0x6000};
    files.push_back(e);
  };
  add("LARGE1.TXT", datagen::text<std::string>(1500000, 1));  // spilled, and two threads for its encode
  add("LARGE2.TXT", datagen::text<std::string>(1200000, 2));
  for (int i = 0; i < 6; ++i) add("SMALL" + std::to_string(i) + ".TXT", datagen::text<std::string>(20000 + 5000 * i, 10 + i));

  std::ostringstream lines;
  add_files("ONE.LZH", "ONE.LZH", files, lzh::Method::kLh5, 1, lines);
  const std::string one = ScopedTempDir::read("ONE.LZH");
  ASSERT_FALSE(one.empty());

  // A budget of 16: 13 lent to PackAhead, 1 checker; of the threads asked
  // for, the system gives none, some, or all.
  for (int allowed : {0, 1, 2, 5, 100}) {
    starts_allowed = allowed;
    starts_asked = 0;
    const sys::StartThread before = sys::replace_start_thread(start_while_allowed);
    const std::string name = "T" + std::to_string(allowed) + ".LZH";
    EXPECT_NO_THROW(add_files(name, name, files, lzh::Method::kLh5, 16, lines)) << allowed << " threads given";
    sys::replace_start_thread(before);
    if (allowed < 100) {
      EXPECT_GT(starts_asked.load(), allowed) << "no start was refused";
    }
    EXPECT_TRUE(ScopedTempDir::read(name) == one) << allowed << " threads given: the archive differs";
  }
}

}  // namespace
}  // namespace lharc
