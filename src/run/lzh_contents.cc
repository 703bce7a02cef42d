#include "run/lzh_contents.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "dos/dos_name.h"
#include "dos/path.h"
#include "formats/lzh/lzh_error.h"
#include "run/run_error.h"

namespace run {
namespace {

// An archive on disk, read by offset.
class FileAccess : public lzh::RandomAccess {
 public:
  explicit FileAccess(int fd) : fd_(fd) {}
  size_t read_at(uint64_t offset, uint8_t* data, size_t size) const override {
    size_t done = 0;
    while (done < size) {
      ssize_t n = ::pread(fd_, data + done, size - done, off_t(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw lzh::LzhError(std::string("read error: ") + std::strerror(errno));
      if (n == 0) break;
      done += size_t(n);
    }
    return done;
  }

 private:
  int fd_;
};

bool same_member(const lzh::MemberHeader& m, const WorkFile& f) {
  return !m.directory && dos::same_dos_name(m.name, f.name);
}

}  // namespace

std::optional<std::vector<lzh::MemberHeader>> read_lzh_members(std::string_view dos_name) {
  std::optional<std::filesystem::path> host = dos::resolve(dos_name);
  if (!host) return std::nullopt;
  const std::string name(dos_name);
  int fd = ::open(host->c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) throw RunError("cannot read " + name + ": " + std::strerror(errno));
  std::vector<lzh::MemberHeader> members;
  struct stat st;
  try {
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
      throw lzh::LzhError("not an ordinary file");
    FileAccess in(fd);
    uint64_t offset = 0;
    while (auto h = lzh::read_member_header(in, offset, uint64_t(st.st_size))) {
      offset += h->member_size();
      members.push_back(std::move(*h));
    }
    if (st.st_size > 0 && members.empty()) throw lzh::LzhError("not an LZH archive");
  } catch (const lzh::LzhError& e) {
    ::close(fd);
    throw RunError("cannot read " + name + ": " + e.what());
  }
  ::close(fd);
  return members;
}

const WorkFile* first_replaced(const std::vector<lzh::MemberHeader>& members,
                               const std::vector<WorkFile>& files) {
  for (const WorkFile& f : files)
    for (const lzh::MemberHeader& m : members)
      if (same_member(m, f) && (m.original_size != f.size || m.crc != f.crc)) return &f;
  return nullptr;
}

const WorkFile* first_missing(const std::vector<lzh::MemberHeader>& members,
                              const std::vector<WorkFile>& files) {
  for (const WorkFile& f : files) {
    bool held = false;
    for (const lzh::MemberHeader& m : members)
      held = held || (same_member(m, f) && m.original_size == f.size && m.crc == f.crc);
    if (!held) return &f;
  }
  return nullptr;
}

}  // namespace run
