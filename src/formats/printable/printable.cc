#include "formats/printable/printable.h"

#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "dos/cp437.h"

namespace formats {
namespace {

std::atomic<NameCharset> charset{NameCharset::kBytes};

bool is_control(unsigned char c) { return c < 0x20 || c == 0x7F; }

void append_hex(std::string& out, unsigned char c) {
  char hex[8];
  std::snprintf(hex, sizeof hex, "\\x%02X", c);
  out += hex;
}

bool names_utf8(const char* text) {
  std::string s = text ? text : "";
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s.find("utf-8") != std::string::npos || s.find("utf8") != std::string::npos;
}

}  // namespace

void set_name_charset(NameCharset value) { charset.store(value, std::memory_order_relaxed); }

NameCharset name_charset() { return charset.load(std::memory_order_relaxed); }

// The program's own locale stays "C": setting LC_CTYPE would change what
// toupper and tolower do to the bytes 80h-FFh of DOS names. A locale that is
// not installed is judged by its name.
NameCharset charset_of_locale() {
  if (locale_t wanted = ::newlocale(LC_CTYPE_MASK, "", locale_t(0))) {
    const bool utf8 = names_utf8(::nl_langinfo_l(CODESET, wanted));
    ::freelocale(wanted);
    return utf8 ? NameCharset::kUtf8 : NameCharset::kAscii;
  }
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    if (value && *value) return names_utf8(value) ? NameCharset::kUtf8 : NameCharset::kAscii;
  }
  return NameCharset::kAscii;
}

std::string printable(std::string_view name) { return printable(name, name_charset()); }

std::string printable(std::string_view name, NameCharset shown_as) {
  std::string out;
  for (unsigned char c : name) {
    if (is_control(c)) {
      append_hex(out, c);
    } else if (c < 0x80 || shown_as == NameCharset::kBytes) {
      out += char(c);
    } else if (shown_as == NameCharset::kUtf8) {
      dos::append_utf8(out, dos::cp437_to_unicode(c));
    } else {
      out += '?';
    }
  }
  return out;
}

std::string printable_utf8(std::string_view name) { return printable_utf8(name, name_charset()); }

std::string printable_utf8(std::string_view name, NameCharset shown_as) {
  std::string out;
  for (size_t at = 0; at < name.size();) {
    const auto c = static_cast<unsigned char>(name[at]);
    if (c < 0x80) {
      if (is_control(c)) append_hex(out, c); else out += char(c);
      ++at;
      continue;
    }
    const std::optional<dos::Utf8Char> decoded = dos::decode_utf8(name.substr(at));
    const size_t length = decoded ? decoded->length : 0;
    const char32_t code_point = decoded ? decoded->code_point : 0;
    if (length == 0 || code_point < 0xA0) {
      // No character, or a C1 control, which a terminal would obey.
      for (size_t i = 0; i < std::max<size_t>(length, 1); ++i)
        append_hex(out, static_cast<unsigned char>(name[at + i]));
      at += std::max<size_t>(length, 1);
      continue;
    }
    if (shown_as == NameCharset::kUtf8) {
      out.append(name.substr(at, length));
    } else if (shown_as == NameCharset::kBytes) {
      // For a reader of code page 437: the character's byte there, if it has one.
      const std::optional<uint8_t> byte = dos::unicode_to_cp437(code_point);
      out += byte ? char(*byte) : '?';
    } else {
      out += '?';
    }
    at += length;
  }
  return out;
}

size_t shown_width(std::string_view shown) { return shown_width(shown, name_charset()); }

size_t shown_width(std::string_view shown, NameCharset shown_as) {
  if (shown_as != NameCharset::kUtf8) return shown.size();
  size_t width = 0;
  for (unsigned char c : shown) width += (c & 0xC0) != 0x80;  // continuation bytes take none
  return width;
}

std::string padded(std::string shown, size_t width) {
  const size_t now = shown_width(shown);
  if (now < width) shown.append(width - now, ' ');
  return shown;
}

}  // namespace formats
