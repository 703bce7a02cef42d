#include "run/listing_reader.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>

#include "dos/file_ops.h"
#include "outside/command_lines.h"
#include "outside/listing_columns.h"
#include "run/run_error.h"

namespace run {
namespace {

constexpr char kCtrlZ = 0x1A;

bool is_inner_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

[[noreturn]] void overflow(std::string_view text) {
  throw RunError("number \"" + std::string(text) + "\" in the listing overflows");
}

// The suffix rules shared by every form of number.
void check_suffix(std::string_view text, size_t pos, double value, bool whole_form) {
  if (pos >= text.size()) return;
  bool whole = whole_form && value == std::floor(value);
  if (text[pos] == '%' && (!whole || value < -32768 || value > 32767)) overflow(text);
  if (text[pos] == '&' && (!whole || value < -2147483648.0 || value > 2147483647.0))
    overflow(text);
}

float read_radix(std::string_view text, size_t pos) {
  int base = 8;
  if (pos < text.size() && (text[pos] == 'H' || text[pos] == 'h')) {
    base = 16;
    ++pos;
  } else if (pos < text.size() && (text[pos] == 'O' || text[pos] == 'o')) {
    ++pos;
  }
  double value = 0;
  for (; pos < text.size(); ++pos) {
    char c = text[pos];
    int digit = (c >= '0' && c <= '9') ? c - '0'
                : (base == 16 && c >= 'A' && c <= 'F') ? c - 'A' + 10
                : (base == 16 && c >= 'a' && c <= 'f') ? c - 'a' + 10
                : -1;
    if (digit < 0 || digit >= base) break;
    value = value * base + digit;
    if (value > 4294967295.0) overflow(text);
  }
  check_suffix(text, pos, value, true);
  return float(value);
}

}  // namespace

std::string last_line(std::string_view text) {
  std::string last = "XXX";
  size_t pos = 0;
  while (pos < text.size() && text[pos] != kCtrlZ) {
    std::string line;
    while (pos < text.size()) {
      char c = text[pos];
      if (c == kCtrlZ) break;
      ++pos;
      if (c == '\r') {
        if (pos < text.size() && text[pos] == '\n') ++pos;
        break;
      }
      if (c == '\0') continue;
      line += c;
      if (c == '\n' && pos < text.size() && text[pos] == '\r') line += text[pos++];
    }
    last = std::move(line);
  }
  return last;
}

float read_number(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\n')) ++pos;
  if (pos < text.size() && text[pos] == '&') return read_radix(text, pos + 1);

  // Gather the number's characters, blanks inside it dropped, for strtod.
  std::string number;
  bool point = false, exponent = false, digits = false;
  auto skip_blanks = [&] {
    while (pos < text.size() && is_inner_blank(text[pos])) ++pos;
  };
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) number += text[pos++];
  for (;;) {
    skip_blanks();
    if (pos >= text.size()) break;
    char c = text[pos];
    if (c >= '0' && c <= '9') {
      number += c;
      digits = true;
    } else if (c == '.' && !point) {
      number += c;
      point = true;
    } else {
      break;
    }
    ++pos;
  }
  if (pos < text.size() && (text[pos] == 'E' || text[pos] == 'e' || text[pos] == 'D' ||
                            text[pos] == 'd')) {
    exponent = true;
    ++pos;
    std::string exp;
    skip_blanks();
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) exp += text[pos++];
    bool exp_digits = false;
    for (;;) {
      skip_blanks();
      if (pos >= text.size() || text[pos] < '0' || text[pos] > '9') break;
      if (exp.size() < 6) exp += text[pos];  // enough to overflow; keeps strtod sane
      exp_digits = true;
      ++pos;
    }
    if (exp_digits && digits) number += "e" + exp;
  }
  double value = digits ? std::strtod(number.c_str(), nullptr) : 0.0;
  if (!std::isfinite(value) || std::fabs(value) > FLT_MAX) overflow(text);
  check_suffix(text, pos, value, !point && !exponent);
  return float(value);
}

ListingTotals totals_of(std::string_view line, ListingLayout layout) {
  const outside::TotalsColumns& columns =
      layout == ListingLayout::kZip ? outside::kZipTotals : outside::kArcTotals;
  ListingTotals totals;
  totals.files = read_number(outside::slice(line, columns.files));
  totals.uncompressed = read_number(outside::slice(line, columns.uncompressed));
  return totals;
}

ListingTotals read_listing_totals(ListingLayout layout) {
  std::string text = dos::read_file(outside::kListingFile);
  return totals_of(last_line(text), layout);
}

}  // namespace run
