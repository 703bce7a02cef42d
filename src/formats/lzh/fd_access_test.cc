// The reader over a descriptor: every byte asked for up to the end of the
// file, the walk over it the same as over the bytes in memory, and a read that
// fails reported with the file's name rather than taken for the archive's end.
#include "formats/lzh/fd_access.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

#include "formats/lzh/header.h"

namespace lzh {
namespace {

// A file of the given bytes, open for reading and gone once closed.
class TempFile {
 public:
  explicit TempFile(const std::vector<uint8_t>& bytes) {
    char path[] = "/tmp/fd_access_test-XXXXXX";
    fd_ = ::mkstemp(path);
    ::unlink(path);
    if (fd_ >= 0 && !bytes.empty()) {
      EXPECT_EQ(::write(fd_, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
  }
  ~TempFile() { ::close(fd_); }
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

TEST(FdAccess, ReadsWhatIsThereAndWalksLikeMemory) {
  // A stored member "A" of 3 bytes, level 1, then the end mark.
  std::vector<uint8_t> archive = make_level1_header({"-lh0-", "A", 3, 3, 0x1234, {0x21, 0}});
  archive.insert(archive.end(), {'x', 'y', 'z', 0});
  TempFile file(archive);
  ASSERT_GE(file.fd(), 0);
  FdAccess in(file.fd(), "T.LZH");

  const struct {
    uint64_t offset;
    size_t size, got;
  } reads[] = {{0, 4, 4}, {archive.size() - 2, 10, 2}, {archive.size(), 5, 0}, {archive.size() + 7, 1, 0}};
  for (const auto& r : reads) {
    std::vector<uint8_t> buffer(r.size);
    ASSERT_EQ(in.read_at(r.offset, buffer.data(), r.size), r.got) << "offset=" << r.offset;
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + long(r.got), archive.begin() + long(r.offset)))
        << "offset=" << r.offset;
  }

  const std::vector<MemberHeader> on_disk = read_members(in, archive.size());
  const std::vector<MemberHeader> in_memory = read_members(archive);
  ASSERT_EQ(on_disk.size(), 1u);
  ASSERT_EQ(in_memory.size(), 1u);
  EXPECT_EQ(on_disk[0].name, in_memory[0].name);
  EXPECT_EQ(on_disk[0].member_size(), in_memory[0].member_size());
  EXPECT_EQ(on_disk[0].crc, 0x1234);
}

TEST(FdAccess, AFailedReadNamesTheFile) {
  // A directory opens for reading, but reading it fails (EISDIR).
  const int dir = ::open("/tmp", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(dir, 0);
  FdAccess in(dir, "T.LZH");
  uint8_t byte;
  try {
    in.read_at(0, &byte, 1);
    ADD_FAILURE() << "a directory was read";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code().value(), EISDIR);
    EXPECT_EQ(std::string(e.what()), "cannot read T.LZH: " + std::generic_category().message(EISDIR));
  }
  ::close(dir);
}

}  // namespace
}  // namespace lzh
