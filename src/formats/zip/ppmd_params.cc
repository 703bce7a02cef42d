#include "formats/zip/ppmd_params.h"

#include <string>

#include "formats/zip/zip_error.h"

namespace zip {

PpmdParams read_ppmd_params(std::span<const uint8_t> in) {
  if (in.size() < kPpmdParamsSize) throw ZipError("PPMd data ends early, before its parameters");
  const unsigned word = unsigned(in[0]) | unsigned(in[1]) << 8;
  PpmdParams p;
  p.order = (word & 0x0F) + 1;
  p.memory_mib = ((word >> 4) & 0xFF) + 1;
  const unsigned restoration = word >> 12;
  // An order of 1 is a plain frequency count the variant does not build: the
  // field's 0 is a damaged word, not a model to decode.
  if (p.order < kPpmdMinOrder) {
    throw ZipError("PPMd model order " + std::to_string(p.order) + " is below " +
                   std::to_string(kPpmdMinOrder));
  }
  if (restoration > unsigned(PpmdRestoration::kFreeze)) {
    throw ZipError("PPMd restoration method " + std::to_string(restoration) + " is unknown");
  }
  p.restoration = PpmdRestoration(restoration);
  return p;
}

}  // namespace zip
