// Code page 437, the PC's character set: the glyph each byte shows, and the
// byte that stands for a Unicode character in a DOS name or text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dos {

// The Unicode code point of the glyph the PC draws for the byte: ASCII for
// 20h-7Eh, the accented letters, symbols and box drawing for 80h-FFh, and the
// pictures (smileys, arrows, a house) for 01h-1Fh and 7Fh. 00h gives U+0000.
char32_t cp437_to_unicode(uint8_t byte);

// The byte for a code point: itself for 20h-7Eh, the table's byte for the
// characters of 80h-FFh; nullopt for anything else, control characters and the
// pictures of 01h-1Fh and 7Fh included (those bytes are controls in text).
std::optional<uint8_t> unicode_to_cp437(char32_t code_point);

// Appends the UTF-8 form of a code point of the Basic Multilingual Plane (all
// that the table above holds).
void append_utf8(std::string& out, char32_t code_point);

// One UTF-8 sequence at the front of `text` (not empty): its code point and
// length, or nullopt when the first byte does not start a valid, shortest-form
// sequence of a Unicode scalar value (a continuation byte, F5h-FFh, a sequence
// cut short, an overlong form, a surrogate, beyond U+10FFFF).
struct Utf8Char {
  char32_t code_point;
  size_t length;
};
std::optional<Utf8Char> decode_utf8(std::string_view text);

}  // namespace dos
