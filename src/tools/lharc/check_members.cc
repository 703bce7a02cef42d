#include "tools/lharc/check_members.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "formats/lzh/decoder.h"
#include "formats/lzh/header.h"
#include "formats/lzh/lhasa_check.h"
#include "formats/lzh/lzh_error.h"
#include "formats/printable/printable.h"
#include "tools/common/tool_main.h"
#include "tools/lharc/fd_io.h"

namespace lharc {
namespace {

// One member's bytes from the archive, then the end mark: an archive of its own.
class MemberSource : public lzh::ByteSource {
 public:
  MemberSource(int fd, const std::string& name, uint64_t offset, uint64_t size)
      : in_(fd, name), at_(offset), end_(offset + size) {}
  size_t read(uint8_t* data, size_t size) override {
    if (at_ == end_) {
      if (mark_sent_ || size == 0) return 0;
      mark_sent_ = true;
      data[0] = 0;
      return 1;
    }
    size_t n = in_.read_at(at_, data, static_cast<size_t>(std::min<uint64_t>(size, end_ - at_)));
    if (n == 0) throw tools::ToolError("the new archive is shorter than written");
    at_ += n;
    return n;
  }

 private:
  FdAccess in_;
  uint64_t at_, end_;
  bool mark_sent_ = false;
};

}  // namespace

MemberChecker::MemberChecker(int fd, std::string archive_name, unsigned threads)
    : fd_(fd), name_(std::move(archive_name)) {
  workers_.start(threads, [this] { work(); });
}

MemberChecker::~MemberChecker() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
    queue_.clear();
  }
  changed_.notify_all();
  workers_.join();
}

void MemberChecker::add(uint64_t offset, uint64_t size, uint16_t crc, uint64_t length, bool directory,
                        bool carried) {
  if (workers_.size() == 0) {
    std::string failure = failure_of({offset, size, length, crc, directory, carried});
    if (failure_.empty()) failure_ = failure;
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back({offset, size, length, crc, directory, carried});
  }
  changed_.notify_all();
}

void MemberChecker::finish() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return queue_.empty() && busy_ == 0; });
  if (!failure_.empty()) throw tools::ToolError("check of the new " + formats::printable(name_) + " failed: " + failure_);
}

void MemberChecker::work() {
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [&] { return closing_ || !queue_.empty(); });
      if (queue_.empty()) return;
      job = queue_.front();
      queue_.pop_front();
      ++busy_;
    }
    std::string failure = failure_of(job);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      --busy_;
      if (failure_.empty()) failure_ = failure;
    }
    changed_.notify_all();
  }
}

std::string MemberChecker::failure_of(const Job& job) {
  try {
    check(job);
  } catch (const std::exception& e) {
    return e.what();
  }
  return {};
}

void MemberChecker::check(const Job& job) {
  if (job.carried) {
    FdAccess in(fd_, name_);
    std::optional<lzh::MemberHeader> h = lzh::read_member_header(in, job.offset, job.offset + job.size);
    if (!h) throw lzh::LzhError("a member at offset " + std::to_string(job.offset) + " is unreadable");
    if (h->directory) return;
    if (lzh::method_decodable(h->method)) {
      lzh::RangeSource packed(in, job.offset + h->header_size, h->packed_size);
      formats::NullSink sink;
      lzh::DecodeResult result = lzh::decode_member(h->method, packed, h->original_size, sink);
      if (result.crc != job.crc || h->original_size != job.length)
        throw lzh::LzhError("member " + formats::printable(h->name) + " differs from what was written");
      return;
    }
  }
  MemberSource source(fd_, name_, job.offset, job.size);
  std::vector<lzh::CheckedMember> checked = lzh::check_with_lhasa(source);
  if (checked.size() != 1) throw lzh::LzhError("a member at offset " + std::to_string(job.offset) + " is unreadable");
  const lzh::CheckedMember& m = checked[0];
  if (m.directory || m.link) return;  // nothing decoded: a folder entry or a link
  if (job.directory || m.crc != job.crc || m.length != job.length)
    throw lzh::LzhError("member " + formats::printable(m.path) + " differs from what was written");
}

}  // namespace lharc
