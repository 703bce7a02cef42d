// Test data made from a seed, for the tests, the fuzz targets' seeds and the
// benchmarks alike. The same kind, size and seed give the same bytes on every
// machine and with every compiler, and a shorter piece is the start of a
// longer one of the same kind and seed, so a test may rely on the bytes it
// asks for. Out is std::vector<uint8_t> (Bytes) or std::string; nothing here
// fails but for memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace datagen {

using Bytes = std::vector<uint8_t>;

// The words text() draws from unless given others: letters, each word ended
// by a blank but one by CR LF.
inline constexpr std::string_view kWords[] = {
    "archive ", "member ", "header ", "window ", "the ", "of ", "and ", "Huffman ",
    "block ",   "copy ",   "LHarc ",  "tree\r\n", "A ",   "is ", "to ",  "DOS "};

// Words drawn at random from `words` (not empty), the last one cut to the
// size: compresses like prose. With kWords, letters, blanks, CR and LF only,
// and no byte four times in a row.
template <class Out = Bytes>
Out text(size_t size, uint32_t seed, std::span<const std::string_view> words = kWords);

// Bytes drawn evenly from 0 to alphabet - 1 (alphabet 1 to 256, else treated
// as 256): incompressible at 256, about five bits a byte at 32.
template <class Out = Bytes>
Out noise(size_t size, uint32_t seed, unsigned alphabet = 256);

// Something like machine code: mostly small byte values with a random byte
// now and then, and about a third of the time a copy of 2 to 21 bytes from up
// to 64 KiB back, so matches come at every distance an LZH window holds.
template <class Out = Bytes>
Out machine_code(size_t size, uint32_t seed);

// `piece` `times` times over: repeats exactly piece.size() bytes apart.
template <class Out>
Out repeat(const Out& piece, size_t times) {
  Out out;
  out.reserve(piece.size() * times);
  for (size_t i = 0; i < times; ++i) out.insert(out.end(), piece.begin(), piece.end());
  return out;
}

}  // namespace datagen
