// The verbose listing of a ZIP archive: a header, one line per member (length,
// method, packed size, ratio, date, time, CRC-32, name), a dashed rule and a
// totals line, every line ending in CR LF. The totals line comes last, its
// uncompressed total and member count in outside::kZipTotals' columns.
#pragma once

#include <string>
#include <string_view>

#include "formats/zip/archive.h"

namespace pkunzip {

std::string verbose_listing(const zip::Archive& archive, std::string_view archive_name);

// The seven-letter method label of the listing: "Stored", "Shrunk",
// "Reduce1".."Reduce4", "Implode", "DeflatN", "DeflatX", "DeflatF", "DeflatS".
std::string method_label(const zip::Entry& entry);

}  // namespace pkunzip
