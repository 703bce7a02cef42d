// LArc's methods, plain LZSS over a ring buffer whose copies name an absolute
// place in the ring rather than a distance back:
//   -lzs-  2 KiB ring; a 1-bit flag, then a literal byte (flag 1) or an
//          11-bit place and a 4-bit length of 2 to 17 bytes.
//   -lz5-  4 KiB ring; a flag byte for the next eight items, least
//          significant bit first, each a literal byte (flag 1) or two bytes
//          holding a 12-bit place (the low 8 bits, then the high 4 in the
//          second byte's upper half) and a length of 3 to 18 bytes.
// Both start writing at ring size minus the longest copy, in a ring filled
// beforehand that the writers may copy from, any place of it: all spaces for
// -lzs-; for -lz5- a fixed pattern up to where writing starts and zeros in
// the 18 places from there to the ring's end (LArc 3.33 copies from those).
#include "formats/lzh/method_decoders.h"

namespace lzh::detail {
namespace {

// ring is a power of two, so the sums may wrap round 32 bits. The preset
// fills the whole ring, so every place can be read from the first byte on.
void copy_from_place(const BitReader& in, SlidingWindow& out, uint32_t ring, uint32_t start, uint32_t place,
                     uint32_t written, uint32_t length, uint32_t left) {
  // The place of the next byte to write is (start + written) mod ring; a copy
  // from the very place to be written reads the byte a whole ring back.
  const uint32_t next = (start + written) % ring;
  uint32_t distance = (next - place) % ring;
  if (distance == 0) distance = ring;
  if (length > left) in.damaged("a copy past the member's size");
  if (!out.reaches(distance)) in.damaged("a copy from a part of the ring not yet written");
  out.copy(distance, length);
}

}  // namespace

const std::array<uint8_t, kLzsRing>& lzs_preset() {
  static const std::array<uint8_t, kLzsRing> kPreset = [] {
    std::array<uint8_t, kLzsRing> p;
    p.fill(' ');
    return p;
  }();
  return kPreset;
}

const std::array<uint8_t, kLz5Ring>& lz5_preset() {
  static const std::array<uint8_t, kLz5Ring> kPreset = [] {
    std::array<uint8_t, kLz5Ring> p;
    size_t at = 0;
    // The places kLz5Start to the ring's end come first: they are the oldest.
    while (at < kLz5Ring - kLz5Start) p[at++] = 0;
    for (int b = 0; b < 256; ++b)
      for (int k = 0; k < 13; ++k) p[at++] = static_cast<uint8_t>(b);
    for (int b = 0; b < 256; ++b) p[at++] = static_cast<uint8_t>(b);
    for (int b = 255; b >= 0; --b) p[at++] = static_cast<uint8_t>(b);
    for (int k = 0; k < 128; ++k) p[at++] = 0;
    while (at < p.size()) p[at++] = ' ';
    return p;
  }();
  return kPreset;
}

void decode_lzs(BitReader& in, SlidingWindow& out, uint32_t size) {
  uint32_t written = 0;
  while (written < size) {
    out.make_room();
    in.refill();
    if (in.bits(1)) {
      out.put(static_cast<uint8_t>(in.bits(8)));
      ++written;
      continue;
    }
    const uint32_t place = in.bits(11);
    const uint32_t length = in.bits(4) + 2;
    copy_from_place(in, out, kLzsRing, kLzsStart, place, written, length, size - written);
    written += length;
  }
}

void decode_lz5(BitReader& in, SlidingWindow& out, uint32_t size) {
  uint32_t written = 0;
  uint32_t flags = 0;  // the flag byte's bits still to use, above a marker bit
  while (written < size) {
    out.make_room();
    in.refill();
    if (flags <= 1) flags = in.bits(8) | 0x100;
    const bool literal = flags & 1;
    flags >>= 1;
    if (literal) {
      out.put(static_cast<uint8_t>(in.bits(8)));
      ++written;
      continue;
    }
    const uint32_t low = in.bits(8);
    const uint32_t high = in.bits(8);
    const uint32_t place = low | (high & 0xF0) << 4;
    const uint32_t length = (high & 0x0F) + 3;
    copy_from_place(in, out, kLz5Ring, kLz5Start, place, written, length, size - written);
    written += length;
  }
}

}  // namespace lzh::detail
