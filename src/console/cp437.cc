#include "console/cp437.h"

#include "dos/cp437.h"

namespace console {

void append_utf8(std::string& out, uint8_t byte) {
  // 00h shows as a blank cell, as on the PC's screen.
  dos::append_utf8(out, byte == 0 ? U' ' : dos::cp437_to_unicode(byte));
}

char ascii_form(uint8_t byte) {
  if (byte >= 0x20 && byte < 0x7f) return char(byte);
  if (byte == 0) return ' ';
  switch (byte) {
    case 0xC4: return '-';  // ─
    case 0xCD: return '=';  // ═
    case 0xB3: case 0xBA: return '|';  // │ ║
    default: break;
  }
  // The rest of B3h-DAh: corners, tees and crossings.
  if (byte >= 0xB3 && byte <= 0xDA) return '+';
  return '?';
}

}  // namespace console
