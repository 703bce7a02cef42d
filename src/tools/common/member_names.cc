#include "tools/common/member_names.h"

#include <algorithm>
#include <optional>
#include <map>
#include <set>

#include "dos/cp437.h"
#include "dos/dos_name.h"
#include "formats/printable/printable.h"
#include "tools/common/tool_main.h"

namespace tools {
namespace {

using formats::printable;

std::string member(std::string_view stored) { return "member \"" + printable(stored) + "\""; }

std::string member(const MemberName& m) {
  return "member \"" + (m.utf8 ? formats::printable_utf8(m.stored) : printable(m.stored)) + "\"";
}

// The name a member asks for: its base name kept when DOS can see it, else
// made into a DOS name.
struct Wanted {
  std::string name;
  bool kept;
};

Wanted wanted_name(const MemberName& m) {
  const std::string base =
      !m.base.empty() ? m.base : base_name(m.utf8 ? utf8_to_cp437(m.stored) : m.stored);
  return {dos_name_of(base), dos::is_dos_name(base)};
}

// NAME~N.EXT: as much of the name as fits beside the tail in 8 bytes.
std::string with_tail(std::string_view dos_name, unsigned number) {
  const size_t dot = dos_name.find('.');
  const std::string_view name = dos_name.substr(0, dot);
  const std::string_view extension = dot == std::string_view::npos ? "" : dos_name.substr(dot);
  const std::string tail = "~" + std::to_string(number);
  const size_t keep = std::min(name.size(), 8 - tail.size());
  return dos::dos_upper(std::string(name.substr(0, keep)) + tail + std::string(extension));
}

bool has_drive(std::string_view stored) { return stored.size() >= 2 && stored[1] == ':'; }

void check_path_part(std::string_view stored) {
  if (!stored.empty() && (stored[0] == '/' || stored[0] == '\\'))
    throw ToolError(member(stored) + " has an absolute path");
  if (has_drive(stored)) throw ToolError(member(stored) + " names a drive");
  size_t start = 0;
  while (start <= stored.size()) {
    size_t end = stored.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = stored.size();
    if (stored.substr(start, end - start) == "..")
      throw ToolError(member(stored) + " climbs out of its folder (\"..\")");
    start = end + 1;
  }
}

}  // namespace

void check_member_name(std::string_view stored, PathPart path) {
  // Control bytes (a NUL among them) are no reason to refuse a member: the
  // name it is written under is a DOS name, in which each becomes '_', and a
  // name is only ever shown made printable.
  if (path == PathPart::kRefused) check_path_part(stored);
  const std::string base = base_name(stored);
  if (base.empty()) throw ToolError(member(stored) + " has an empty name");
  if (base == "." || base == "..") throw ToolError(member(stored) + " has no usable name");
}

std::string base_name(std::string_view stored) {
  const size_t sep = stored.find_last_of("/\\");
  if (sep != std::string_view::npos) return std::string(stored.substr(sep + 1));
  return std::string(has_drive(stored) ? stored.substr(2) : stored);
}

std::string utf8_to_cp437(std::string_view text) {
  std::string out;
  size_t at = 0;
  while (at < text.size()) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x80) {
      out += char(byte);
      ++at;
      continue;
    }
    std::optional<dos::Utf8Char> d = dos::decode_utf8(text.substr(at));
    if (!d) {
      // Resynchronise at the next byte: each byte of a broken sequence is one '_'.
      out += '_';
      ++at;
      continue;
    }
    std::optional<uint8_t> cp437 = dos::unicode_to_cp437(d->code_point);
    out += cp437 ? char(*cp437) : '_';
    at += d->length;
  }
  return out;
}

std::string dos_name_of(std::string_view base) {
  if (dos::is_dos_name(base)) return std::string(base);
  std::string text(base);
  for (char& c : text)
    if (c != '.' && !dos::is_dos_name_char(c)) c = '_';
  // A leading dot marks a hidden Unix file, not an extension: ".profile" is a name.
  size_t dot = text.rfind('.');
  if (dot == 0) dot = std::string::npos;
  std::string name = text.substr(0, dot);
  std::string extension = dot == std::string::npos ? "" : text.substr(dot + 1);
  std::replace(name.begin(), name.end(), '.', '_');
  name.resize(std::min<size_t>(name.size(), 8));
  extension.resize(std::min<size_t>(extension.size(), 3));
  if (name.empty()) name = "_";
  return dos::dos_upper(extension.empty() ? name : name + "." + extension);
}

std::vector<std::string> dos_names_for(const std::vector<MemberName>& members,
                                       const std::vector<std::string>& existing,
                                       std::string_view directory) {
  for (const MemberName& m : members) check_member_name(m.stored, m.path);
  std::vector<Wanted> wanted;
  for (const MemberName& m : members) wanted.push_back(wanted_name(m));

  // Kept names are claimed before made ones, so a member that is already a DOS
  // name never loses it to one that was mapped onto it.
  std::vector<size_t> order;
  for (bool kept : {true, false})
    for (size_t i = 0; i < members.size(); ++i)
      if (wanted[i].kept == kept) order.push_back(i);

  std::set<std::string> present;  // upper case, as DOS compares names
  for (const std::string& name : existing) present.insert(dos::dos_upper(name));
  std::set<std::string> taken;
  std::vector<std::string> names(members.size());
  std::vector<size_t> tailed;
  for (size_t i : order) {
    const std::string key = dos::dos_upper(wanted[i].name);
    // An extraction never writes over a file, nor dodges one with a tail: the
    // same archive extracted twice into one folder fails the second time.
    if (present.count(key))
      throw ToolError(printable(wanted[i].name) + " already exists in " +
                      (directory.empty() ? std::string(".") : printable(directory)));
    if (taken.insert(key).second)
      names[i] = wanted[i].name;
    else
      tailed.push_back(i);
  }
  // Tails come after every member's own name is claimed, so a tail never takes
  // the name a later member holds by right.
  // Numbers below the last one given for a name are all taken already, so a
  // thousand members of one name do not each count up from 1.
  std::map<std::string, unsigned> next_number;
  for (size_t i : tailed) {
    unsigned& first = next_number.try_emplace(dos::dos_upper(wanted[i].name), 1).first->second;
    for (unsigned number = first;; ++number) {
      if (number > 9999999)
        throw ToolError("no free name for " + member(members[i]));
      std::string candidate = with_tail(wanted[i].name, number);
      if (present.count(candidate) || taken.count(candidate)) continue;
      taken.insert(candidate);
      names[i] = candidate;
      first = number + 1;
      break;
    }
  }
  return names;
}

std::string extracted_as(std::string_view stored, std::string_view dos_name, bool stored_utf8) {
  std::string as_path(stored);
  std::replace(as_path.begin(), as_path.end(), '/', '\\');
  if (base_name(stored) == dos_name || as_path == dos_name) return printable(dos_name);
  return (stored_utf8 ? formats::printable_utf8(stored) : printable(stored)) + "  as " +
         printable(dos_name);
}

}  // namespace tools
