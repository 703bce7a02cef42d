// The check of a new archive by liblhasa, member by member while the archive
// is still being written: each member, once complete in the file, is decoded
// from its own bytes, on a checker thread or, with none, at once on the
// caller's, and its CRC and length compared with what was written. Failures
// throw tools::ToolError from finish().
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "sys/workers.h"

namespace lharc {

class MemberChecker {
 public:
  // fd: the archive being written, read with pread only. Starts up to
  // `threads` checker threads, as many as the system gives; with none, each
  // member is checked in add().
  MemberChecker(int fd, std::string archive_name, unsigned threads);
  ~MemberChecker();
  MemberChecker(const MemberChecker&) = delete;
  MemberChecker& operator=(const MemberChecker&) = delete;

  // The member occupying [offset, offset + size) must decode to `length`
  // bytes with CRC `crc` (a folder entry: to nothing at all). A member
  // carried over from the old archive as it was is decoded by our own
  // decoder where it takes the method: liblhasa would strip a MacLHA
  // member's MacBinary header and find it short.
  void add(uint64_t offset, uint64_t size, uint16_t crc, uint64_t length, bool directory,
           bool carried = false);

  // Waits for every check; throws for the first member that failed.
  void finish();

 private:
  struct Job {
    uint64_t offset, size, length;
    uint16_t crc;
    bool directory;
    bool carried;
  };
  void work();
  void check(const Job& job);
  std::string failure_of(const Job& job);  // empty when the member is sound

  int fd_;
  std::string name_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Job> queue_;
  size_t busy_ = 0;
  bool closing_ = false;
  std::string failure_;
  sys::Workers workers_;  // last, so that they start with everything above in place
};

}  // namespace lharc
