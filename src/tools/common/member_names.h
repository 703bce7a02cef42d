// The DOS name every extracted member gets. Extraction is flat: a member is
// written under its base name when that is a DOS name, else under a DOS name
// made from it; members that would share a name get numeric tails (README~1.TXT)
// so that none is lost. Pure: names in, names out; refusals throw
// tools::ToolError.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tools {

// What a flat extraction makes of the part of a name before its base name
// (folders, a leading '/' or '\', a drive part, ".."): it cannot climb out of
// the target whatever that part holds, so kDropped ignores it; kRefused
// refuses a name that is absolute, names a drive or has a ".." component.
enum class PathPart { kRefused, kDropped };

struct MemberName {
  MemberName(std::string stored_name, bool utf8_name = false, std::string own_name = {},
             PathPart path_part = PathPart::kRefused, bool folder_entry = false)
      : stored(std::move(stored_name)), utf8(utf8_name), base(std::move(own_name)),
        path(path_part), folder(folder_entry) {}

  // The name's bytes: as the archive holds them, or the UTF-8 text a ZIP
  // archive keeps beside them (its Unicode Path field).
  std::string stored;
  bool utf8 = false;   // the bytes are UTF-8, not a DOS code page
  // The file's own name, when the archive keeps it apart from the folders
  // (LZH): used as the base name, no byte of it taken for a separator.
  std::string base;
  PathPart path = PathPart::kRefused;
  // A folder entry: every part of the name is a folder. Only an extraction
  // that restores folders takes one (member_paths.h).
  bool folder = false;
};

// Fails for a stored name a flat extraction must refuse: one whose base name
// is empty, "." or "..", and with PathPart::kRefused an absolute name, one
// with a drive part ("C:") and one with a ".." component. Control bytes are
// no reason: the DOS name made of it holds '_' in their place.
void check_member_name(std::string_view stored, PathPart path = PathPart::kRefused);

// The part after the last '/' or '\' (all of it when there is none), a
// leading drive part ("C:") left out: "C:\A.TXT" and "C:A.TXT" give "A.TXT".
std::string base_name(std::string_view stored);

// UTF-8 text in code page 437: each character CP437 lacks, and each byte that
// is not part of a valid UTF-8 sequence, becomes '_'.
std::string utf8_to_cp437(std::string_view text);

// A base name's DOS name: the name itself when dos::is_dos_name takes it,
// otherwise one made from it: bytes no DOS name holds become '_', the last dot
// (not a leading one) parts name and extension and every other dot becomes
// '_', the name is cut to 8 bytes and the extension to 3, an empty name becomes
// "_", and a-z become A-Z. "Long File Name.text" gives "LONG_FIL.TEX".
std::string dos_name_of(std::string_view base);

// The names the members extract to, in member order. Checks every member name
// first (check_member_name). Names are claimed without regard to the case of
// a-z: first the members whose base names are DOS names, then the mapped ones,
// each group in member order; a member whose name another has taken gets a
// numeric tail (the first 6 bytes of its name, '~' and the lowest free number,
// its extension kept) that no member, no other tail and no name in `existing`
// holds. A member whose own name is in `existing` (the target directory's
// entries) fails: "NAME already exists in <directory>".
std::vector<std::string> dos_names_for(const std::vector<MemberName>& members,
                                       const std::vector<std::string>& existing,
                                       std::string_view directory);

// How an extraction line names a member: the DOS name alone when it is the
// stored base name (or, for a DOS path, the stored name with '/' read as
// '\'), else "STORED  as DOSNAME". Both made printable, the stored name as
// UTF-8 text when stored_utf8 says it is.
std::string extracted_as(std::string_view stored, std::string_view dos_name, bool stored_utf8 = false);

}  // namespace tools
