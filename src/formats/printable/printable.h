// Names read from an archive or a folder, made safe to print on a terminal or
// in a message, in the character set the reader's terminal shows. Control
// bytes always become \xNN. What the other bytes become is the process's name
// charset, chosen once by the program's main before any name is shown:
// - kBytes (the default): every byte stays as it is, for a reader that shows
//   code page 437 itself (zuberix's screen);
// - kUtf8: a code-page byte (80h-FFh) becomes its code page 437 character in
//   UTF-8, for a UTF-8 terminal;
// - kAscii: a code-page byte becomes "?", for a terminal of another charset.
// The bytes of the names themselves, as written to disk, are never changed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace formats {

enum class NameCharset { kBytes, kUtf8, kAscii };

// The process's name charset. Set before threads start; read anywhere.
void set_name_charset(NameCharset charset);
NameCharset name_charset();

// kUtf8 when the locale's codeset (LC_CTYPE of the environment, judged
// without changing the program's own locale) is UTF-8, kAscii otherwise.
NameCharset charset_of_locale();

// A name in a DOS code page (bytes 80h-FFh as code page 437), shown in the
// process's charset.
std::string printable(std::string_view name);
std::string printable(std::string_view name, NameCharset charset);

// A name known to be UTF-8 (a ZIP name flagged or made so): with kUtf8 its
// characters stay UTF-8; with kBytes each becomes its code page 437 byte, or
// "?" when that has none; with kAscii each becomes "?". C1 controls
// (U+0080-U+009F) and bytes that are no UTF-8 become \xNN.
std::string printable_utf8(std::string_view name);
std::string printable_utf8(std::string_view name, NameCharset charset);

// The columns a text made by the functions above takes on its reader's
// screen, in the process's charset: with kUtf8 its characters (every code
// page 437 character is one column wide), otherwise its bytes.
size_t shown_width(std::string_view shown);
size_t shown_width(std::string_view shown, NameCharset charset);

// The shown text with blanks after it up to `width` columns; as it is when wider.
std::string padded(std::string shown, size_t width);

}  // namespace formats
