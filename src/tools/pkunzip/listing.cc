#include "tools/pkunzip/listing.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "formats/zip/zip_error.h"
#include "outside/listing_columns.h"
#include "tools/common/column_number.h"

namespace pkunzip {
namespace {

using outside::kZipTotals;

// Columns, counted from 1. Fields that end at a column are right-aligned. The
// length and count columns are the totals' (outside/listing_columns.h).
constexpr size_t kLengthEnd = kZipTotals.uncompressed.last();
constexpr size_t kMethodAt = 10;
constexpr size_t kSizeEnd = 24;
constexpr size_t kRatioEnd = 29;
constexpr size_t kDateAt = 31;
constexpr size_t kTimeAt = 40;
constexpr size_t kCrcAt = 46;
constexpr size_t kNameAt = 55;
constexpr size_t kCountEnd = kZipTotals.files.last();
constexpr size_t kTotalWidth = kZipTotals.uncompressed.width;  // the totals of length and size

const char* const kLineEnd = "\r\n";

// A line built left to right. A field goes in at its column, or further
// right when the field before it reaches that far (a length of 100 MB or
// more, say): one blank always parts two fields, and a wide number pushes the
// rest of its row rather than running into the next column.
class Line {
 public:
  Line& at(size_t column, std::string_view text) {
    const size_t free = text_.empty() ? 1 : text_.size() + 2;
    outside::put(text_, {std::max(column, free), text.size()}, text);
    return *this;
  }
  // Exactly in the column, for the totals a reader takes apart by column
  // (they are kept inside it with tools::fit_number).
  Line& in(outside::Column column, std::string_view text) {
    outside::put(text_, column, text);
    return *this;
  }
  Line& ending_at(size_t column, std::string_view text) {
    return at(text.size() >= column ? 1 : column - text.size() + 1, text);
  }
  std::string str() const { return text_ + kLineEnd; }

 private:
  std::string text_;
};

std::string ratio(uint64_t packed, uint64_t length) {
  // The share saved by packing in whole percent, cut toward zero so that 100%
  // means nothing is left; kept inside its column.
  long percent = 0;
  if (length > 0) {
    double saved = 100.0 - double(packed) * 100.0 / double(length);
    percent = std::clamp(long(saved), -99L, 100L);
  }
  return std::to_string(percent) + "%";
}

std::string two_digits(int a, int b, int c, char separator) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d%c%02d%c%02d", a % 100, separator, b % 100, separator,
                c % 100);
  return text;
}

}  // namespace

std::string method_label(const zip::Entry& e) {
  switch (e.method) {
    case 0: return "Stored";
    case 1: return "Shrunk";
    case 2: case 3: case 4: case 5: return "Reduce" + std::to_string(e.method - 1);
    case 6: return "Implode";
    case 8: return std::string("Deflat") + "NXFS"[(e.flags >> 1) & 3];
    default: return zip::method_name(e.method).substr(0, 7);
  }
}

std::string verbose_listing(const zip::Archive& archive, std::string_view archive_name) {
  std::string out;
  out += "Archive: " + zip::printable(archive_name) + kLineEnd;
  out += kLineEnd;
  out += Line()
             .ending_at(kLengthEnd, "Length")
             .at(kMethodAt, "Method")
             .ending_at(kSizeEnd, "Size")
             .ending_at(kRatioEnd, "Cmpr")
             .at(kDateAt, "Date")
             .at(kTimeAt, "Time")
             .at(kCrcAt, "CRC-32")
             .at(kNameAt, "Name")
             .str();
  out += Line()
             .at(1, "--------")
             .at(kMethodAt, "-------")
             .ending_at(kSizeEnd, "-------")
             .ending_at(kRatioEnd, "----")
             .at(kDateAt, "--------")
             .at(kTimeAt, "-----")
             .at(kCrcAt, "--------")
             .at(kNameAt, "--------")
             .str();
  uint64_t total_length = 0, total_packed = 0;
  for (const zip::Entry& e : archive.entries()) {
    total_length += e.uncompressed_size;
    total_packed += e.compressed_size;
    char crc[12];
    std::snprintf(crc, sizeof crc, "%08x", unsigned(e.crc32));
    const dos::DosStamp& m = e.modified;
    int year = m.year(), month = m.month(), day = m.day(), hour = m.hour(), minute = m.minute();
    std::string name = e.shown_name();
    if (e.encrypted()) name += " (encrypted)";
    out += Line()
               .ending_at(kLengthEnd, std::to_string(e.uncompressed_size))
               .at(kMethodAt, method_label(e))
               .ending_at(kSizeEnd, std::to_string(e.compressed_size))
               .ending_at(kRatioEnd, ratio(e.compressed_size, e.uncompressed_size))
               .at(kDateAt, two_digits(month, day, year, '-'))
               .at(kTimeAt, two_digits(hour, minute, 0, ':').substr(0, 5))
               .at(kCrcAt, crc)
               .at(kNameAt, name)
               .str();
  }
  out += Line()
             .at(1, "--------")
             .ending_at(kSizeEnd, "-------")
             .ending_at(kRatioEnd, "----")
             .ending_at(kCountEnd, "---")
             .str();
  // The totals stay inside their columns, however large, for a reader that
  // takes them apart by column.
  out += Line()
             .in(kZipTotals.uncompressed, tools::fit_number(total_length, kTotalWidth))
             .ending_at(kSizeEnd, tools::fit_number(total_packed, kTotalWidth))
             .ending_at(kRatioEnd, ratio(total_packed, total_length))
             .in(kZipTotals.files,
                 tools::fit_number(archive.entries().size(), kZipTotals.files.width))
             .str();
  return out;
}

}  // namespace pkunzip
