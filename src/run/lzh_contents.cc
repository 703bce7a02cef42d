#include "run/lzh_contents.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <unordered_map>

#include "dos/dos_name.h"
#include "dos/path.h"
#include "formats/lzh/decoder.h"
#include "formats/lzh/fd_access.h"
#include "formats/lzh/lzh_error.h"
#include "run/run_error.h"

namespace run {
namespace {

// Thrown by the comparing sink at the first byte that differs.
struct Differs {};

// Takes a member's decoded bytes and compares them with a file's, in order.
class ComparingSink : public lzh::ByteSink {
 public:
  ComparingSink(int fd, const std::string& name) : file_(fd, name) {}
  void write(const uint8_t* data, size_t size) override {
    while (size > 0) {
      size_t n = std::min(size, buffer_.size());
      if (file_.read_at(at_, buffer_.data(), n) != n || std::memcmp(buffer_.data(), data, n) != 0)
        throw Differs{};
      at_ += n;
      data += n;
      size -= n;
    }
  }
  // Whether the file ends where the member did.
  bool at_end() const {
    uint8_t byte;
    return file_.read_at(at_, &byte, 1) == 0;
  }

 private:
  lzh::FdAccess file_;
  uint64_t at_ = 0;
  std::vector<uint8_t> buffer_ = std::vector<uint8_t>(1 << 16);
};

// A read that failed, in the words of the run's messages: "read error: <cause>".
std::string read_error(const std::system_error& e) { return "read error: " + e.code().message(); }

}  // namespace

std::optional<LzhArchive> LzhArchive::open(std::string_view dos_name) {
  std::optional<std::filesystem::path> host = dos::resolve(dos_name);
  if (!host) return std::nullopt;
  std::string name(dos_name);
  sys::Fd file(::open(host->c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!file) throw RunError("cannot read " + name + ": " + std::strerror(errno));
  std::vector<lzh::MemberHeader> members;
  struct stat st;
  try {
    if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode))
      throw lzh::LzhError("not an ordinary file");
    members = lzh::read_members(lzh::FdAccess(file.get(), name), uint64_t(st.st_size));
    if (st.st_size > 0 && members.empty()) throw lzh::LzhError("not an LZH archive");
  } catch (const lzh::LzhError& e) {
    throw RunError("cannot read " + name + ": " + e.what());
  } catch (const std::system_error& e) {
    throw RunError("cannot read " + name + ": " + read_error(e));
  }
  return LzhArchive(std::move(name), std::move(file), std::move(members));
}

bool LzhArchive::holds_same_bytes(const lzh::MemberHeader& member, const WorkFile& file) const {
  if (member.original_size != file.size) return false;
  sys::Fd extracted(::open(file.host.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!extracted) throw RunError("cannot read " + file.name + ": " + std::strerror(errno));
  ComparingSink compare(extracted.get(), file.name);
  try {
    lzh::FdAccess in(fd_.get(), name_);
    lzh::RangeSource packed(in, member.offset + member.header_size, member.packed_size);
    lzh::decode_member(member.method, packed, member.original_size, compare);
    return compare.at_end();
  } catch (const Differs&) {
    return false;
  } catch (const lzh::LzhError& e) {
    throw RunError("member " + member.name + " of " + name_ + ": " + e.what());
  } catch (const std::system_error& e) {
    throw RunError("member " + member.name + " of " + name_ + ": " + read_error(e));
  }
}

namespace {

// The file members of an archive by DOS name (a-z as A-Z), as LHARC matches
// them; an archive of many thousand members is checked without pairing every
// file with every member.
std::unordered_multimap<std::string, const lzh::MemberHeader*> by_name(
    const std::vector<lzh::MemberHeader>& members) {
  std::unordered_multimap<std::string, const lzh::MemberHeader*> index;
  index.reserve(members.size());
  for (const lzh::MemberHeader& m : members)
    if (!m.directory) index.emplace(dos::dos_upper(m.name), &m);
  return index;
}

}  // namespace

std::optional<Replacement> first_replaced(const LzhArchive& archive,
                                          const std::vector<WorkFile>& files) {
  auto index = by_name(archive.members());
  for (const WorkFile& f : files) {
    auto [from, to] = index.equal_range(dos::dos_upper(f.name));
    for (auto it = from; it != to; ++it) {
      try {
        if (!archive.holds_same_bytes(*it->second, f)) return Replacement{&f, ""};
      } catch (const RunError& e) {
        return Replacement{&f, e.what()};
      }
    }
  }
  return std::nullopt;
}

const WorkFile* first_missing(const std::vector<lzh::MemberHeader>& members,
                              const std::vector<WorkFile>& files) {
  auto index = by_name(members);
  for (const WorkFile& f : files) {
    auto [from, to] = index.equal_range(dos::dos_upper(f.name));
    if (std::none_of(from, to, [&](const auto& entry) {
          return entry.second->original_size == f.size && entry.second->crc == f.crc;
        }))
      return &f;
  }
  return nullptr;
}

}  // namespace run
