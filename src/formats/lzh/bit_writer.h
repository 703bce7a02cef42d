// Bits most significant first into a ByteSink, through a buffer; flush() pads
// the last byte with zero bits.
#pragma once

#include <cstdint>
#include <memory>

#include "formats/lzh/stream.h"

namespace lzh {

class BitWriter {
 public:
  explicit BitWriter(ByteSink& sink) : sink_(sink), buffer_(new uint8_t[kFlushAt + 8]) {}

  // Writes the low `bits` bits of value (bits <= 32). Whole 32-bit words go
  // to the buffer, so most calls only shift.
  void put(int bits, uint32_t value) {
    acc_ = (acc_ << bits) | (value & ((uint64_t{1} << bits) - 1));
    pending_ += bits;
    if (pending_ >= 32) {
      pending_ -= 32;
      const uint32_t word = static_cast<uint32_t>(acc_ >> pending_);
      uint8_t* const p = buffer_.get() + used_;
      p[0] = static_cast<uint8_t>(word >> 24);
      p[1] = static_cast<uint8_t>(word >> 16);
      p[2] = static_cast<uint8_t>(word >> 8);
      p[3] = static_cast<uint8_t>(word);
      used_ += 4;
      if (used_ >= kFlushAt) drain();
    }
  }

  // Pads to a byte boundary with zeros and hands everything to the sink.
  void flush() {
    for (; pending_ >= 8; pending_ -= 8) buffer_[used_++] = static_cast<uint8_t>(acc_ >> (pending_ - 8));
    if (pending_ > 0) buffer_[used_++] = static_cast<uint8_t>(acc_ << (8 - pending_));
    pending_ = 0;
    drain();
  }

  // Bytes completed so far (handed to the sink, waiting in the buffer, or
  // whole in the bits not yet in it).
  uint64_t bytes() const { return written_ + used_ + static_cast<uint64_t>(pending_ / 8); }

 private:
  static constexpr size_t kFlushAt = 1 << 16;
  void drain() {
    if (used_ == 0) return;
    sink_.write(buffer_.get(), used_);
    written_ += used_;
    used_ = 0;
  }

  ByteSink& sink_;
  std::unique_ptr<uint8_t[]> buffer_;  // kFlushAt and room for a word and the last bytes
  size_t used_ = 0;
  uint64_t acc_ = 0;  // the low pending_ bits are not yet in the buffer
  int pending_ = 0;   // below 32 between calls
  uint64_t written_ = 0;
};

}  // namespace lzh
