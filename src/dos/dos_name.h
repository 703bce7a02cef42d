// DOS names on a Linux file system: which host names DOS can see, and how
// DOS compares them (letter case of a-z ignored, every other byte as it is).
#pragma once

#include <string>
#include <string_view>

namespace dos {

// True for a byte a DOS name may hold: A-Z, a-z, 0-9, ! # $ % & ' ( ) - @ ^ _ `
// { } ~ and 80h-FFh (the code page's letters, as DOS allows them).
bool is_dos_name_char(char c);

// True for a DOS 8.3 name: 1-8 name characters, optionally a dot and 1-3 more.
// Anything else (a blank, a leading dot, a control byte, a second dot) is
// invisible to DOS.
bool is_dos_name(std::string_view name);

// The text with a-z turned into A-Z; no other byte changes.
std::string dos_upper(std::string_view text);

// Equal without regard to ASCII letter case.
bool same_dos_name(std::string_view a, std::string_view b);

}  // namespace dos
