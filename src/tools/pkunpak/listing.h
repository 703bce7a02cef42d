// PKUNPAK's verbose listing. Lines end in CR LF; the last line is the totals
// line, whose member count and total length stand in outside::kArcTotals'
// columns, so a reader can take them by fixed columns. Names are shown
// printable (formats::printable).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formats/arc/archive.h"

namespace pkunpak {

// The whole listing of an archive's members; archive_name heads it.
std::string verbose_listing(std::string_view archive_name,
                            const std::vector<arc::MemberHeader>& members);

}  // namespace pkunpak
