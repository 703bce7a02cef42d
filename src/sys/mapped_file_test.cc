#include "sys/mapped_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dos/scoped_temp_dir.h"
#include "sys/fd.h"
#include "testing/datagen.h"

namespace sys {
namespace {

struct Mapped {
  Fd fd;
  MappedFile file;
};

Mapped map_file(const std::string& name, MapWindows windows, const std::string& note = "note\n") {
  Mapped m{Fd(::open(name.c_str(), O_RDONLY | O_CLOEXEC)), {}};
  EXPECT_TRUE(m.fd.valid()) << name;
  const off_t size = ::lseek(m.fd.get(), 0, SEEK_END);
  m.file = MappedFile::map(m.fd.get(), size_t(size), note, windows);
  EXPECT_TRUE(bool(m.file)) << name;
  return m;
}

// Kilobytes resident in the mappings inside [begin, end), from the kernel's
// own account of this process.
size_t resident_kb(const uint8_t* begin, const uint8_t* end) {
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  size_t total = 0;
  bool inside = false;
  while (std::getline(smaps, line)) {
    uintptr_t from = 0, to = 0;
    char dash = 0;
    std::istringstream range(line);
    if (range >> std::hex >> from >> dash >> to && dash == '-') {
      inside = from >= uintptr_t(begin) && to <= uintptr_t(end);
    } else if (inside && line.rfind("Rss:", 0) == 0) {
      total += std::stoul(line.substr(4));
    }
  }
  return total;
}

// Whichever way the bytes are read (in order, at random, from several threads
// at once, windows coming and going under them), they are the file's; and
// only the windows allowed stay resident, however much has been read.
TEST(MappedFile, ReadsTheFileWithFewWindowsResident) {
  dos::ScopedTempDir dir;
  const std::string content = datagen::noise<std::string>(3 << 20, 1);
  dos::ScopedTempDir::write("F", content);
  const struct {
    size_t window;
    unsigned resident;
    unsigned threads;
  } cases[] = {{64 << 10, 2, 1}, {64 << 10, 3, 1}, {16 << 10, 8, 4}, {size_t(8) << 20, 4, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE("window " + std::to_string(c.window) + ", resident " + std::to_string(c.resident) + ", threads " +
                 std::to_string(c.threads));
    Mapped m = map_file("F", {c.window, c.resident});
    const std::span<const uint8_t> bytes = m.file.bytes();
    ASSERT_EQ(bytes.size(), content.size());

    size_t differ = 0;
    for (size_t i = 0; i < bytes.size(); ++i) differ += bytes[i] != uint8_t(content[i]);
    EXPECT_EQ(differ, 0u) << "in order";
    const size_t window_kb = c.window / 1024;
    EXPECT_LE(resident_kb(bytes.data(), bytes.data() + bytes.size()), c.resident * window_kb);

    std::vector<size_t> wrong(c.threads, 0);
    std::vector<std::thread> readers;
    for (unsigned t = 0; t < c.threads; ++t)
      readers.emplace_back([&, t] {
        std::mt19937 random(t);
        for (int n = 0; n < 3000; ++n) {
          const size_t at = random() % bytes.size();
          wrong[t] += bytes[at] != uint8_t(content[at]);
        }
      });
    for (std::thread& r : readers) r.join();
    for (unsigned t = 0; t < c.threads; ++t) EXPECT_EQ(wrong[t], 0u) << "at random, thread " << t;
    EXPECT_FALSE(m.file.shrunk());

    MappedFile moved = std::move(m.file);
    EXPECT_EQ(moved.bytes().data(), bytes.data()) << "the same memory after a move";
    EXPECT_FALSE(bool(m.file));
  }
}

// A file cut short under the mapping: what it lost reads as zeros, once
// noted on standard error, and no SIGBUS ends the program.
TEST(MappedFile, AFileCutShortReadsAsZerosPastItsNewEnd) {
  dos::ScopedTempDir dir;
  const std::string content = datagen::noise<std::string>(1 << 20, 2);
  dos::ScopedTempDir::write("F", content);
  Mapped m = map_file("F", {64 << 10, 3}, "F got shorter\n");
  const std::span<const uint8_t> bytes = m.file.bytes();
  EXPECT_EQ(bytes[1000], uint8_t(content[1000]));
  const size_t new_end = 300000;
  ASSERT_EQ(::truncate("F", off_t(new_end)), 0);

  Fd err(::open(".err", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  Fd saved(::dup(2));
  ::dup2(err.get(), 2);
  size_t differ = 0, nonzero = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i < new_end) differ += bytes[i] != uint8_t(content[i]);
    else nonzero += bytes[i] != 0;
  }
  ::dup2(saved.get(), 2);

  EXPECT_EQ(differ, 0u) << "before the new end, the file's bytes";
  EXPECT_EQ(nonzero, 0u) << "past it, zeros";
  EXPECT_TRUE(m.file.shrunk());
  EXPECT_EQ(dos::ScopedTempDir::read(".err"), "F got shorter\n");
}

// Faults that are not a window to open still end the program as they would
// without a mapping (by SIGSEGV, or through a sanitizer's report): a write
// into the read-only bytes, a null pointer. None loops for ever.
TEST(MappedFileDeathTest, OtherFaultsStillEndTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  dos::ScopedTempDir dir;
  dos::ScopedTempDir::write("F", datagen::noise<std::string>(200000, 3));
  EXPECT_DEATH(
      {
        Mapped m = map_file("F", {64 << 10, 2});
        volatile uint8_t* p = const_cast<uint8_t*>(m.file.bytes().data()) + 70000;
        *p = 1;
      },
      "");
  EXPECT_DEATH(
      {
        Mapped m = map_file("F", {64 << 10, 2});
        volatile int* null = nullptr;
        *null = m.file.bytes()[0];
      },
      "");
}

}  // namespace
}  // namespace sys
