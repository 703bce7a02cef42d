#include "tools/lharc/extract.h"

#include <cstdio>
#include <ctime>
#include <vector>

#include "dos/directory.h"
#include "formats/crc16/crc16.h"
#include "formats/lzh/decoder.h"
#include "formats/lzh/header.h"
#include "formats/lzh/lzh_error.h"
#include "formats/printable/printable.h"
#include "tools/common/archive_file.h"
#include "tools/common/flat_extractor.h"
#include "tools/common/member_loops.h"
#include "tools/lharc/command.h"
#include "tools/lharc/fd_io.h"
#include "tools/lharc/mac_binary.h"

namespace lharc {
namespace {

using formats::printable;

std::string hex16(uint16_t v) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", v);
  return text;
}

// A member's time in seconds since 1970: a level-2 or level-3 member's Unix
// time, a level-0 or level-1 member's DOS stamp read as UTC (the clock it
// was made on, whatever its zone).
int64_t member_time(const lzh::MemberHeader& m) {
  if (m.level >= 2) return m.unix_time;
  struct tm t = {};
  t.tm_year = m.dos_stamp.year() - 1900;
  t.tm_mon = m.dos_stamp.month() - 1;
  t.tm_mday = m.dos_stamp.day();
  t.tm_hour = m.dos_stamp.hour();
  t.tm_min = m.dos_stamp.minute();
  t.tm_sec = m.dos_stamp.second();
  return static_cast<int64_t>(timegm(&t));
}

}  // namespace

void decode_checked(int fd, const std::string& shown, const lzh::MemberHeader& m, formats::ByteSink& out) {
  try {
    FdAccess archive(fd, shown);
    lzh::RangeSource packed(archive, m.offset + m.header_size, m.packed_size);
    lzh::DecodeResult result = lzh::decode_member(m.method, packed, m.original_size, out);
    if (result.crc != m.crc)
      throw lzh::LzhError("bad CRC-16 (" + hex16(result.crc) + ", stored " + hex16(m.crc) + ")");
  } catch (const lzh::LzhError& e) {
    throw lzh::LzhError(printable(m.name) + ": " + e.what());
  }
}

dos::DosStamp dos_stamp_of(const lzh::MemberHeader& m) {
  return m.level >= 2 ? dos::dos_stamp_of(m.unix_time) : m.dos_stamp;
}

int test_archive(const std::string& name, std::ostream& out) {
  tools::OpenArchive archive = tools::open_archive(name, "");
  const std::vector<lzh::MemberHeader> members = read_headers(archive.fd.get(), archive.name);
  std::vector<tools::TestedMember> lines;
  for (const lzh::MemberHeader& m : members) lines.push_back({printable(m.name), m.original_size});
  tools::test_members<lzh::LzhError>(kTool, printable(archive.name), lines, out, [&](size_t i, formats::ByteSink& sink) {
    decode_checked(archive.fd.get(), archive.name, members[i], sink);
  });
  return 0;
}

int extract_archive(const std::string& name, const std::string& directory, std::ostream& out,
                    tools::Folders folders) {
  tools::OpenArchive archive = tools::open_archive(name, "");
  const std::vector<lzh::MemberHeader> members = read_headers(archive.fd.get(), archive.name);
  tools::FlatExtractor extractor(directory, folders);
  const bool restored = folders == tools::Folders::kRestored;

  // Everything the headers can tell is judged before the first byte is written.
  std::vector<const lzh::MemberHeader*> files;
  std::vector<tools::ExtractedMember> extracted;
  for (const lzh::MemberHeader& m : members) {
    if (m.is_link()) throw tools::ToolError(printable(m.name) + " is a symbolic link; links are not extracted");
    if (m.is_special())
      throw tools::ToolError(printable(m.name) + " is a device, pipe or socket; not extracted");
    if (m.directory) {
      if (restored)
        extracted.push_back({tools::MemberName{m.name, false, {}, tools::PathPart::kDropped, true},
                             "", 0, dos_stamp_of(m)});
      continue;
    }
    if (std::string refused = lzh::unsupported_method_message(m.method); !refused.empty())
      throw tools::ToolError(printable(m.name) + ": " + refused);
    files.push_back(&m);
    // Flat, the folders before the base name, whatever they hold (a leading
    // '\', a drive, ".."), cannot lead out of the directory, so only the base
    // name is judged and named; restored, what could lead out is dropped
    // (member_paths.h).
    extracted.push_back({tools::MemberName{restored ? m.name : m.base_name, false, m.base_name,
                                           tools::PathPart::kDropped},
                         "Melting", m.original_size, dos_stamp_of(m)});
  }
  // The decoder is handed an index among the extracted members; folder
  // entries among them have no file.
  std::vector<size_t> file_of(extracted.size());
  for (size_t i = 0, next = 0; i < extracted.size(); ++i)
    if (!extracted[i].name.folder) file_of[i] = next++;
  tools::extract_members(extractor, extracted, out, [&](size_t k, formats::ByteSink& sink) {
    const size_t i = file_of[k];
    // MacLHA's members are written as their data fork.
    MacBinaryDataFork file(sink, files[i]->os_id, files[i]->base_name, files[i]->original_size,
                           member_time(*files[i]));
    decode_checked(archive.fd.get(), archive.name, *files[i], file);
  });
  return 0;
}

}  // namespace lharc
