// What an LZH archive holds, read with our own header reader and decoder: the
// two checks that keep a conversion from losing data. Before LHARC runs, no
// member of an archive already there may be replaced with other bytes; after
// it ran, the new archive must hold every extracted file.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/lzh/header.h"
#include "run/work_directory.h"
#include "sys/fd.h"

namespace run {

// An LZH archive on disk, open for reading its members.
class LzhArchive {
 public:
  // The archive a DOS name names, or nullopt when there is no such file.
  // Throws RunError when it cannot be read or is damaged.
  static std::optional<LzhArchive> open(std::string_view dos_name);

  const std::vector<lzh::MemberHeader>& members() const { return members_; }

  // Whether the member decodes to exactly the bytes of the file, compared as
  // they come, up to the first that differs. Throws RunError when the member
  // cannot be decoded (a method we do not read, damaged data) or either of
  // them cannot be read.
  bool holds_same_bytes(const lzh::MemberHeader& member, const WorkFile& file) const;

 private:
  LzhArchive(std::string name, sys::Fd fd, std::vector<lzh::MemberHeader> members)
      : name_(std::move(name)), fd_(std::move(fd)), members_(std::move(members)) {}

  std::string name_;
  sys::Fd fd_;
  std::vector<lzh::MemberHeader> members_;
};

// A file LHARC would put in place of a member with other bytes.
struct Replacement {
  const WorkFile* file = nullptr;
  std::string unknown;  // empty: other bytes; else why the member could not be compared
};

// The first file that would replace a file member of the same name (letter
// case ignored) with other bytes: a member of another size, or one that
// decodes to bytes other than the file's. A member that cannot be decoded
// cannot be shown to be the same and counts as replaced. Nullopt when every
// file is new or the same bytes again.
std::optional<Replacement> first_replaced(const LzhArchive& archive,
                                          const std::vector<WorkFile>& files);

// The first file that no member holds under its name with its size and CRC;
// nullptr when the archive holds them all.
const WorkFile* first_missing(const std::vector<lzh::MemberHeader>& members,
                              const std::vector<WorkFile>& files);

}  // namespace run
