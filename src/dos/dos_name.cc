#include "dos/dos_name.h"

#include <cstring>

namespace dos {
namespace {

bool is_field(std::string_view field, size_t max_length) {
  if (field.empty() || field.size() > max_length) return false;
  for (char c : field)
    if (!is_dos_name_char(c)) return false;
  return true;
}

char upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

}  // namespace

bool is_dos_name_char(char c) {
  unsigned char b = static_cast<unsigned char>(c);
  if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9')) return true;
  // DOS takes the upper half of the code page as letters (CP437's accented
  // Latin, CP866's Cyrillic); it never folds their case, and neither do we.
  if (b >= 0x80) return true;
  return b != 0 && std::strchr("!#$%&'()-@^_`{}~", b) != nullptr;
}

bool is_dos_name(std::string_view name) {
  size_t dot = name.find('.');
  if (dot == std::string_view::npos) return is_field(name, 8);
  return is_field(name.substr(0, dot), 8) && is_field(name.substr(dot + 1), 3);
}

std::string dos_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = upper(c);
  return out;
}

bool same_dos_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (upper(a[i]) != upper(b[i])) return false;
  return true;
}

}  // namespace dos
