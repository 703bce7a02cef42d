#include "tools/pkunpak/listing.h"

#include <cstdio>

#include "formats/printable/printable.h"
#include "outside/listing_columns.h"
#include "tools/common/column_number.h"

namespace pkunpak {
namespace {

using formats::printable;
using tools::fit_number;
using outside::kArcTotals;

constexpr const char* kEnd = "\r\n";
// The word after the count on the totals line, between the totals' columns.
constexpr outside::Column kMembersWord{kArcTotals.files.last() + 3, 7};
static_assert(kMembersWord.last() < kArcTotals.uncompressed.first);

// Percent saved by packing, as the DOS archivers showed it.
int saved_percent(uint64_t length, uint64_t packed) {
  if (length == 0) return 0;
  const long double saved = (static_cast<long double>(length) - static_cast<long double>(packed)) *
                            100 / static_cast<long double>(length);
  return static_cast<int>(saved >= 0 ? saved + 0.5L : saved - 0.5L);
}

std::string dos_date(dos::DosStamp stamp) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d-%02d-%02d", stamp.month(), stamp.day(), stamp.year() % 100);
  return text;
}

std::string dos_time(dos::DosStamp stamp) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d", stamp.hour(), stamp.minute());
  return text;
}

}  // namespace

std::string verbose_listing(std::string_view archive_name,
                            const std::vector<arc::MemberHeader>& members) {
  // Columns: name 1-12, length 15-22, method 25-32, saved 35-38, size now
  // 41-48, date 51-58, time 61-65, CRC 68-71.
  std::string out;
  // Names go out printable: a Ctrl-Z would end the listing for a reader and a
  // CR would break its line.
  out += "Archive: " + printable(archive_name) + kEnd;
  out += kEnd;
  out += "Name            Length  Method      SF  Size now  Date      Time   CRC";
  out += kEnd;
  out += "============  ========  ========  ====  ========  ========  =====  ====";
  out += kEnd;
  uint64_t length = 0, packed = 0;
  for (const arc::MemberHeader& m : members) {
    char line[160];
    // The name is padded by the columns it takes, not its bytes.
    std::snprintf(line, sizeof line, "%s  %8lu  %-8s  %3d%%  %8lu  %s  %s  %04X",
                  formats::padded(printable(m.name), 12).c_str(), static_cast<unsigned long>(m.original_size),
                  arc::method_name(m.method), saved_percent(m.original_size, m.packed_size),
                  static_cast<unsigned long>(m.packed_size), dos_date(m.modified).c_str(),
                  dos_time(m.modified).c_str(), m.crc);
    out += line;
    out += kEnd;
    length += m.original_size;
    packed += m.packed_size;
  }
  out += "====          ========            ====  ========";
  out += kEnd;
  char ratio[16];
  std::snprintf(ratio, sizeof ratio, "%3d%%", saved_percent(length, packed));
  std::string totals;
  outside::put(totals, kArcTotals.files, fit_number(members.size(), kArcTotals.files.width));
  outside::put(totals, kMembersWord, "members");
  outside::put(totals, kArcTotals.uncompressed, fit_number(length, kArcTotals.uncompressed.width));
  // The ratio and the packed total follow under their columns (saved 35-38,
  // size now 41-48); a ratio too wide moves them right, never the totals.
  totals += std::string(12, ' ') + ratio + "  " + fit_number(packed, 8);
  out += totals + kEnd;
  return out;
}

}  // namespace pkunpak
