#include "tools/lharc/command.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdarg>
#include <iterator>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string_view>

#include "dos/directory.h"
#include "dos/dos_name.h"
#include "dos/file_ops.h"
#include "dos/path.h"
#include "formats/lzh/header.h"
#include "formats/lzh/header_levels.h"
#include "formats/lzh/lzh_error.h"
#include "formats/printable/printable.h"
#include "sys/thread_budget.h"
#include "tools/common/archive_file.h"
#include "tools/common/command_line.h"
#include "tools/lharc/add_files.h"
#include "tools/lharc/extract.h"
#include "tools/lharc/fd_io.h"
#include "tools/lharc/member_patterns.h"
#include "tools/lharc/print_members.h"

namespace lharc {

const tools::Tool kTool{
    "lharc",
    {{"a ARCHIVE [DIR\\PATTERN]", "add files (replacing members of the same name)"},
     {"a -r ARCHIVE DIR", "add the folder DIR, all it holds, with its folder names"},
     {"u ARCHIVE [DIR\\PATTERN]", "add files newer than their members, or not yet members"},
     {"f ARCHIVE [DIR\\PATTERN]", "replace members whose files are newer; add none"},
     {"m ARCHIVE [DIR\\PATTERN]", "add files, then delete them once the archive is checked"},
     {"d ARCHIVE NAME...", "delete the members the names or patterns match"},
     {"l ARCHIVE", "list the members"},
     {"v ARCHIVE [NAME...]", "list the members in full: paths, OS, header level, mode"},
     {"t ARCHIVE", "test every member"},
     {"e ARCHIVE [DIR]", "extract every member flat into DIR (the current directory)"},
     {"x ARCHIVE [DIR]", "extract every member into its folders under DIR"},
     {"p ARCHIVE [NAME...]", "write members (all, or those named) to standard output"}},
    "The pattern is *.* when left out; ZUBERIX_LZH_METHOD=lh6 or lh7 packs with larger windows;\n"
    "-h0, -h1 (the default) or -h2 chooses the header level of the new members; a NAME is a\n"
    "member's name or path, or a pattern of * and ?, letter case ignored (d ARCHIVE '*.BAK').",
    main};

namespace {

namespace fs = std::filesystem;
using formats::printable;

lzh::Method method_from_environment() {
  const char* value = std::getenv("ZUBERIX_LZH_METHOD");
  if (value == nullptr || *value == '\0') return lzh::Method::kLh5;
  auto method = lzh::parse_method(value);
  if (!method)
    throw tools::ToolError(std::string("ZUBERIX_LZH_METHOD must be lh5, lh6 or lh7, not \"") + value + "\"");
  return *method;
}

// The header level -h0, -h1 or -h2 asks for; 1 without the option.
int header_level(const std::string* option) {
  if (option == nullptr) return 1;
  if (option->size() == 3 && lzh::writable_level((*option)[2] - '0')) return (*option)[2] - '0';
  throw tools::UsageError("the header level is -h0, -h1 or -h2, not " + *option);
}

fs::path archive_target(const std::string& name) {
  auto host = dos::host_path(name);
  if (!host) throw tools::ToolError("cannot find the directory of " + printable(name));
  std::error_code ec;
  auto status = fs::symlink_status(*host, ec);
  if (status.type() == fs::file_type::directory) throw tools::ToolError(printable(name) + " is a directory");
  if (status.type() != fs::file_type::not_found && status.type() != fs::file_type::regular)
    throw tools::ToolError(printable(name) + " is not an ordinary file");
  if (status.type() == fs::file_type::regular && dos::is_read_only(*host))
    throw tools::ToolError(printable(name) + " is read-only");
  return *host;
}

std::vector<dos::DirEntry> files_to_add(const std::string& pattern, const fs::path& target) {
  dos::Matches found = dos::list_matches(pattern);
  if (found.status == dos::kPathNotFound) throw tools::ToolError("path not found: " + printable(pattern));
  std::vector<dos::DirEntry> files;
  std::error_code ec;
  for (dos::DirEntry& e : found.entries) {
    if (fs::equivalent(e.host, target, ec)) continue;  // never the archive into itself
    if (e.host_size > 0xFFFFFFFFu) throw tools::ToolError(printable(e.name) + " is too large for an LZH archive");
    files.push_back(std::move(e));
  }
  if (files.empty()) throw tools::ToolError("no files found matching " + printable(pattern));
  return files;
}

// The stored path of a folder named on the command line: its path as given,
// with '/' read as '\\' too, less what could lead out of where it is
// extracted (a root, ".", ".."). Empty for the current directory.
std::string stored_prefix(const std::string& operand) {
  std::string text = operand;
  std::replace(text.begin(), text.end(), '\\', '/');
  std::string prefix;
  for (const fs::path& part : fs::path(text).lexically_normal().relative_path()) {
    const std::string p = part.string();
    if (p.empty() || p == "." || p == "..") continue;
    prefix += (prefix.empty() ? "" : "\\") + p;
  }
  return prefix;
}

dos::DirEntry entry_of(const fs::path& host, std::string name, const struct stat& st) {
  dos::DirEntry e;
  e.name = std::move(name);
  e.host = host;
  e.written = dos::dos_stamp_of(st.st_mtime);
  if (S_ISDIR(st.st_mode)) {
    e.attribute = kFolderAttribute;
  } else {
    e.host_size = static_cast<uint64_t>(st.st_size);
    e.size = static_cast<int32_t>(static_cast<uint32_t>(e.host_size));
  }
  return e;
}

// A folder's ordinary files and folders under it, in name order, each folder
// before what it holds, named by their paths below `prefix`. Symbolic links
// and special files are left out, each with a line on standard error.
void walk(const fs::path& dir, const std::string& prefix, const fs::path& target,
          std::vector<dos::DirEntry>& found, std::ostream& out) {
  std::error_code ec;
  std::vector<fs::path> names;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) names.push_back(it->path());
  if (ec) throw tools::ToolError("cannot read the folder " + printable(dir.string()));
  std::sort(names.begin(), names.end());
  for (const fs::path& p : names) {
    const std::string base = p.filename().string();
    const std::string name = prefix.empty() ? base : prefix + "\\" + base;
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0) throw tools::ToolError("cannot read " + printable(p.string()));
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
      tools::report(kTool, out, printable(p.string()) + " is no ordinary file or folder; left out");
      continue;
    }
    if (base.find('\\') != std::string::npos)
      throw tools::ToolError(printable(p.string()) + ": a name with a '\\' cannot be a member's");
    if (S_ISREG(st.st_mode)) {
      if (fs::equivalent(p, target, ec)) continue;  // never the archive into itself
      if (static_cast<uint64_t>(st.st_size) > 0xFFFFFFFFu)
        throw tools::ToolError(printable(p.string()) + " is too large for an LZH archive");
    }
    found.push_back(entry_of(p, name, st));
    if (S_ISDIR(st.st_mode)) walk(p, name, target, found, out);
  }
}

// What `a -r` adds of the folder named: the folder itself (unless it is the
// current directory) and everything under it.
std::vector<dos::DirEntry> tree_to_add(const std::string& operand, const fs::path& target, std::ostream& out) {
  std::string text = operand;
  std::replace(text.begin(), text.end(), '\\', '/');
  const fs::path dir = text;
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    throw tools::ToolError(printable(operand) + " is not a folder");
  const std::string prefix = stored_prefix(operand);
  std::vector<dos::DirEntry> found;
  if (!prefix.empty()) found.push_back(entry_of(dir, prefix, st));
  walk(dir, prefix, target, found, out);
  if (found.empty()) throw tools::ToolError(printable(operand) + " holds nothing to add");
  return found;
}

std::string dos_stamp(dos::DosStamp stamp) {
  // A writer that kept no date leaves zeros, which are no day of 1980.
  if (stamp == dos::DosStamp{}) return "(no date)";
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", stamp.year(), stamp.month(),
                stamp.day(), stamp.hour(), stamp.minute(), stamp.second());
  return text;
}

std::string unix_stamp(uint32_t when) {
  time_t t = static_cast<time_t>(when);
  struct tm local;
  char text[32] = "";
  if (localtime_r(&t, &local)) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

// printf's fields into a string, for the lines of the listing.
__attribute__((format(printf, 1, 2))) std::string formatted(const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  return line;
}

// m's second half: the files now members of the checked archive are
// deleted. One that cannot be, or that changed since it was found (its size
// or DOS time differs, so the member may not hold what it holds now), is
// reported and kept, and the command fails.
void move_away(const std::vector<dos::DirEntry>& added, std::ostream& out) {
  bool kept = false;
  for (const dos::DirEntry& f : added) {
    struct stat st;
    std::error_code ec;
    if (::lstat(f.host.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<uint64_t>(st.st_size) != f.host_size || !(dos::dos_stamp_of(st.st_mtime) == f.written)) {
      tools::report(kTool, out, printable(f.name) + " changed while it was added; it is kept");
      kept = true;
    } else if (!fs::remove(f.host, ec) || ec) {
      tools::report(kTool, out, "cannot delete " + printable(f.name) + "; it is kept");
      kept = true;
    }
  }
  if (kept) throw tools::ToolError("some files added were not deleted");
}

int list_archive(const std::string& name, std::ostream& out) {
  tools::OpenArchive archive = tools::open_archive(name, "");
  auto members = read_headers(archive.fd.get(), archive.name);
  out << "Archive: " << printable(archive.name) << "\n\n";
  out << "Name                 Original   Packed  Ratio  Method Lv  CRC  Date       Time\n";
  out << "-------------------- -------- -------- ------ ------ -- ---- ------------------\n";
  uint64_t original = 0, packed = 0;
  for (const auto& m : members) {
    original += m.original_size;
    packed += m.packed_size;
    double ratio = m.original_size ? 100.0 * double(m.packed_size) / m.original_size : 100.0;
    std::string when = m.level >= 2 ? unix_stamp(m.unix_time) : dos_stamp(m.dos_stamp);
    // Padded by the columns the name takes on the screen, not its bytes.
    out << formats::padded(printable(m.name), 20)
        << formatted(" %8u %8llu %5.1f%% %-6s %2d %04X %s\n", m.original_size,
                     static_cast<unsigned long long>(m.packed_size), ratio,
                     printable(m.method).c_str(), m.level, m.crc, when.c_str());
    if (!m.comment.empty()) out << ": " << printable(m.comment) << "\n";
  }
  out << "-------------------- -------- -------- ------\n";
  double ratio = original ? 100.0 * double(packed) / double(original) : 100.0;
  out << formatted("%5zu files           %8llu %8llu %5.1f%%\n", members.size(),
                   static_cast<unsigned long long>(original),
                   static_cast<unsigned long long>(packed), ratio);
  return 0;
}

// The system an LZH header's OS id names, as LHA's listings call it.
std::string os_name(uint8_t id) {
  switch (id) {
    case 0: return "generic";
    case 'M': return "MS-DOS";
    case 'U': return "Unix";
    case '2': return "OS/2";
    case '9': return "OS-9";
    case 'K': return "OS/68K";
    case '3': return "OS/386";
    case 'H': return "Human68K";
    case 'C': return "CP/M";
    case 'F': return "FLEX";
    case 'm': return "Macintosh";
    case 'R': return "Runser";
    case 'T': return "TownsOS";
    case 'X': return "XOSK";
    case 'w': return "Win95";
    case 'W': return "WinNT";
    case 'J': return "Java";
    case 'A': return "Amiga";
  }
  return formatted("'%s'", printable(std::string(1, static_cast<char>(id))).c_str());
}

// A Unix mode as ls shows it ("drwxr-xr-x"); "-" without one.
std::string mode_text(const std::optional<uint16_t>& mode) {
  if (!mode) return "-";
  const unsigned m = *mode;
  std::string text = (m & 0xF000) == 0x4000 ? "d" : (m & 0xF000) == 0xA000 ? "l" : "-";
  const char* letters = "rwxrwxrwx";
  for (int bit = 8; bit >= 0; --bit) text += (m >> bit) & 1 ? letters[8 - bit] : '-';
  return text;
}

// v: each member's whole stored path on a line of its own, then its sizes,
// method, header level, OS, Unix mode (when the header has one), CRC and time.
int verbose_list(const std::string& name, const std::vector<std::string>& patterns, std::ostream& out) {
  tools::OpenArchive archive = tools::open_archive(name, "");
  auto members = read_headers(archive.fd.get(), archive.name);
  out << "Archive: " << printable(archive.name) << "\n\n";
  out << "Path\n";
  out << "  Original   Packed  Ratio Method Lv OS        Mode       CRC  Date       Time\n";
  out << "---------- -------- ------ ------ -- --------- ---------- ---- -------------------\n";
  uint64_t original = 0, packed = 0;
  size_t listed = 0;
  for (const auto& m : members) {
    if (!any_matches(patterns, m)) continue;
    ++listed;
    original += m.original_size;
    packed += m.packed_size;
    double ratio = m.original_size ? 100.0 * double(m.packed_size) / m.original_size : 100.0;
    std::string when = m.level >= 2 ? unix_stamp(m.unix_time) : dos_stamp(m.dos_stamp);
    out << printable(m.name) << "\n";
    if (!m.comment.empty()) out << ": " << printable(m.comment) << "\n";
    out << formatted("%10u %8llu %5.1f%% %-6s %2d %-9s %-10s %04X %s\n", m.original_size,
                     static_cast<unsigned long long>(m.packed_size), ratio, printable(m.method).c_str(),
                     m.level, os_name(m.os_id).c_str(), mode_text(m.unix_mode).c_str(), m.crc, when.c_str());
  }
  if (listed == 0) throw tools::ToolError("no member of " + printable(archive.name) + " matches");
  out << "---------- -------- ------\n";
  double ratio = original ? 100.0 * double(packed) / double(original) : 100.0;
  out << formatted("%10llu %8llu %5.1f%%  %zu members\n", static_cast<unsigned long long>(original),
                   static_cast<unsigned long long>(packed), ratio, listed);
  return 0;
}

}  // namespace

std::vector<lzh::MemberHeader> read_headers(int fd, const std::string& name) {
  struct stat st;
  if (::fstat(fd, &st) != 0) throw tools::ToolError("cannot read " + printable(name));
  std::vector<lzh::MemberHeader> members;
  try {
    FdAccess access(fd, name);
    const auto size = static_cast<uint64_t>(st.st_size);
    const uint64_t first = lzh::find_first_member(access, size);
    // A ZIP archive, a text: another kind of file, not a damaged archive.
    if (first == 0 && !lzh::starts_like_member_header(access))
      throw tools::ToolError(printable(name) + ": not an LZH archive");
    members = lzh::read_members(access, size, first);
  } catch (const lzh::LzhError& e) {
    throw tools::ToolError(printable(name) + ": " + e.what());
  }
  if (members.empty()) throw tools::ToolError(printable(name) + ": not an LZH archive");
  return members;
}

int main(const std::vector<std::string>& command_line, std::ostream& out) {
  // LHARC's commands are words of their own; its one option letter is the
  // header level of `a`.
  const tools::CommandLine line = tools::parse_command_line(command_line, "hr", "h");
  const std::vector<std::string>& args = line.operands;
  if (args.empty()) throw tools::UsageError("no command given");
  const std::string command = dos::dos_upper(args[0]);
  const std::string* level_option = line.option('h');
  const std::string* recursive = line.option('r');
  const bool adds = command == "A" || command == "U" || command == "F" || command == "M";
  if (level_option && !adds)
    throw tools::UsageError(*level_option + " goes with the a, u, f and m commands only");
  if (recursive && !adds) throw tools::UsageError(*recursive + " goes with the a, u, f and m commands only");
  if (line.options.size() > (recursive ? 2u : 1u)) throw tools::UsageError("give one header level");
  if (recursive && adds && args.size() != 3) throw tools::UsageError("give one folder after " + *recursive);
  if (adds && (args.size() == 2 || args.size() == 3)) {
    const int level = header_level(level_option);
    lzh::Method method = method_from_environment();
    fs::path target = archive_target(args[1]);
    std::vector<dos::DirEntry> files =
        recursive ? tree_to_add(args[2], target, out) : files_to_add(args.size() == 3 ? args[2] : "*.*", target);
    const AddMode mode = command == "U" ? AddMode::kNewer : command == "F" ? AddMode::kFreshen : AddMode::kAll;
    const std::vector<dos::DirEntry> added =
        add_files(target, args[1], files, method, sys::thread_budget(), out, level, mode);
    if (command == "M") move_away(added, out);
    return 0;
  }
  if (command == "D" && args.size() >= 3) {
    delete_members(archive_target(args[1]), args[1], {args.begin() + 2, args.end()}, out);
    return 0;
  }
  if (command == "V" && args.size() >= 2) return verbose_list(args[1], {args.begin() + 2, args.end()}, out);
  if (command == "P" && args.size() >= 2)
    return print_members(args[1], {args.begin() + 2, args.end()}, out);
  if (command == "L" && args.size() == 2) return list_archive(args[1], out);
  if (command == "T" && args.size() == 2) return test_archive(args[1], out);
  if ((command == "E" || command == "X") && (args.size() == 2 || args.size() == 3))
    return extract_archive(args[1], args.size() == 3 ? args[2] : ".", out,
                           command == "X" ? tools::Folders::kRestored : tools::Folders::kDropped);
  static const char* const kCommands[] = {"A", "U", "F", "M", "D", "L", "V", "T", "E", "X", "P"};
  if (std::find(std::begin(kCommands), std::end(kCommands), command) == std::end(kCommands))
    throw tools::UsageError("unknown command " + printable(args[0]));
  throw tools::UsageError("wrong number of arguments for " + printable(args[0]));
}

}  // namespace lharc
