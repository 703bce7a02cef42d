#include "tools/lharc/mac_binary.h"

#include <algorithm>
#include <cstring>

namespace lharc {
namespace {

constexpr size_t kHeader = 128;
constexpr int64_t kMacEpoch = 2082844800;  // 1904-01-01 in seconds before 1970-01-01
constexpr int64_t kZoneSlack = 14 * 3600;

uint32_t be32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

}  // namespace

MacBinaryDataFork::MacBinaryDataFork(formats::ByteSink& out, uint8_t os_id, std::string base_name, uint64_t size,
                                     int64_t when)
    : out_(out), name_(std::move(base_name)), size_(size), when_(when),
      // Only a member that can hold the header is looked at; the others pass
      // through from the first byte.
      state_(os_id == 'm' && size >= kHeader && !name_.empty() && name_.size() <= 63 ? State::kHeader
                                                                                     : State::kWhole) {}

void MacBinaryDataFork::decide() {
  const uint8_t* h = header_.data();
  const uint64_t fork = be32(h + 83);
  const uint64_t resource = be32(h + 87);
  bool mac = h[0] == 0 && h[74] == 0 && h[82] == 0 && h[1] == name_.size() &&
             std::memcmp(h + 2, name_.data(), name_.size()) == 0 && resource == 0 &&
             kHeader + (fork + 127) / 128 * 128 == size_;
  const int64_t modified = int64_t{be32(h + 95)} - kMacEpoch;
  mac = mac && modified >= when_ - kZoneSlack && modified <= when_ + kZoneSlack;
  // The rest of the name field, and bytes 99 to 127 (MacBinary II's fields),
  // are zeros in what MacLHA writes.
  for (size_t i = 2 + name_.size(); mac && i < 65; ++i) mac = h[i] == 0;
  for (size_t i = 99; mac && i < kHeader; ++i) mac = h[i] == 0;
  if (mac) {
    state_ = State::kDataFork;
    fork_left_ = fork;
  } else {
    state_ = State::kWhole;
    out_.write(header_.data(), header_.size());
  }
}

void MacBinaryDataFork::write(const uint8_t* data, size_t size) {
  if (state_ == State::kHeader) {
    const size_t take = std::min(size, kHeader - header_.size());
    header_.insert(header_.end(), data, data + take);
    data += take;
    size -= take;
    if (header_.size() < kHeader) return;
    decide();
  }
  if (state_ == State::kWhole) {
    if (size != 0) out_.write(data, size);
    return;
  }
  const size_t pass = static_cast<size_t>(std::min<uint64_t>(size, fork_left_));
  if (pass != 0) out_.write(data, pass);
  fork_left_ -= pass;
}

}  // namespace lharc
