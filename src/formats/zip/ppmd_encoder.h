// A PPMd variant I revision 1 encoder on the decoder's own model, for the
// tests and the fuzz target: streams of parameters no installed writer makes
// (a model cut off when full), held to other decoders, and round trips. The
// programs never encode PPMd.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "formats/zip/ppmd_params.h"

namespace zip {

// A method 98 member's compressed bytes for `data`: the parameter word, then
// the range-coded symbols and the end mark, as 7-Zip writes them.
std::string ppmd_pack(std::span<const uint8_t> data, unsigned order, unsigned memory_mib,
                      PpmdRestoration restoration);

}  // namespace zip
