// Reading the totals of an archive from the extractor's verbose listing in
// COMP.VUE: the listing's last line, cut at the fixed columns the extractor
// writes them in (outside/listing_columns.h), each slice read as a
// number the way BASIC's VAL reads it.
#pragma once

#include <string>
#include <string_view>

namespace run {

enum class ListingLayout {
  kZip,  // PKUNZIP's: outside::kZipTotals
  kArc,  // PKUNPAK's: outside::kArcTotals
};

struct ListingTotals {
  float files = 0;
  float uncompressed = 0;
};

// Reads COMP.VUE from the current directory. Throws dos::DosError when it
// cannot be read and RunError when a slice overflows (see read_number).
ListingTotals read_listing_totals(ListingLayout layout);

// The last line of a text as the listing is read: lines end at CR (a CR LF
// pair is one end); a lone LF stays in the line, and so does a CR right after
// it; NUL bytes are dropped; a Ctrl-Z ends the text for good. "XXX" when the
// text holds no line.
std::string last_line(std::string_view text);

// The totals a last line holds for a layout.
ListingTotals totals_of(std::string_view line, ListingLayout layout);

// A number read from the start of a text: blanks, tabs and LFs skipped before
// it, and blanks, tabs, LFs and CRs skipped inside a decimal number; an optional
// sign, digits with at most one point, an optional exponent (E or D, either
// case); "&H" hexadecimal, "&O" or "&" octal. No digits give 0. A "%" right
// after it requires a whole value in -32768..32767 and a "&" one in the signed
// 32-bit range; "!" and "#" are accepted. Throws RunError on a value the suffix
// does not allow or one beyond single precision.
float read_number(std::string_view text);

}  // namespace run
