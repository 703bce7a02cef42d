// The CRC-32 of ZIP members (the reflected polynomial EDB88320h, initial and
// final value FFFFFFFFh), as zlib's crc32() gives it: crc32(crc32(0, a), b) is
// the CRC of a followed by b. Folds 64 bytes a step with carry-less
// multiplication where the processor has it, else leaves the work to zlib.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zip {

uint32_t crc32(uint32_t crc, const uint8_t* data, size_t size);

}  // namespace zip
