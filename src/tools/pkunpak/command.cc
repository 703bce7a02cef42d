#include "tools/pkunpak/command.h"

#include <cstdint>
#include <string>
#include <vector>

#include "formats/arc/archive.h"
#include "formats/arc/decode.h"
#include "formats/byte_sink.h"
#include "formats/printable/printable.h"
#include "tools/common/archive_file.h"
#include "tools/common/command_line.h"
#include "tools/common/flat_extractor.h"
#include "tools/common/member_loops.h"
#include "tools/pkunpak/listing.h"

namespace pkunpak {

namespace {

using formats::printable;

constexpr const char* kDefaultExtension = ".ARC";

// The archive's member headers, or a failure that names the archive:
// "A.ARC: not an ARC archive".
std::vector<arc::MemberHeader> read_headers(const tools::ArchiveFile& archive) {
  try {
    return arc::read_members(archive.bytes);
  } catch (const arc::ArcError& e) {
    throw tools::ToolError(printable(archive.name) + ": " + e.what());
  }
}

int list(const std::string& name, std::ostream& out) {
  const tools::ArchiveFile archive = tools::read_archive(name, kDefaultExtension);
  out << verbose_listing(archive.name, read_headers(archive));
  return 0;
}

int test(const std::string& name, std::ostream& out) {
  const tools::ArchiveFile archive = tools::read_archive(name, kDefaultExtension);
  const auto members = read_headers(archive);
  std::vector<tools::TestedMember> lines;
  for (const arc::MemberHeader& m : members) lines.push_back({printable(m.name), m.original_size});
  tools::test_members<arc::ArcError>(kTool, printable(archive.name), lines, out, [&](size_t i, formats::ByteSink& sink) {
    arc::decode_member(members[i], arc::packed_data(members[i], archive.bytes), sink);
  });
  return 0;
}

int extract(const std::string& name, const std::string& directory, std::ostream& out) {
  const tools::ArchiveFile archive = tools::read_archive(name, kDefaultExtension);
  const auto members = read_headers(archive);
  tools::FlatExtractor extractor(directory);
  // Everything that can be judged from the headers is judged before the first write.
  std::vector<tools::ExtractedMember> extracted;
  for (const arc::MemberHeader& m : members) {
    arc::check_method(m);
    // ARC names are code page bytes.
    extracted.push_back({tools::MemberName{m.name, false, {}, tools::PathPart::kDropped},
                         "Extracting", m.original_size, m.modified});
  }
  tools::extract_members(extractor, extracted, out, [&](size_t i, formats::ByteSink& sink) {
    arc::decode_member(members[i], arc::packed_data(members[i], archive.bytes), sink);
  });
  return 0;
}

}  // namespace

const tools::Tool kTool{
    "pkunpak",
    {{"-v ARCHIVE[.ARC]", "list the members, totals on the last line"},
     {"-t ARCHIVE[.ARC]", "test every member's CRC"},
     {"ARCHIVE[.ARC] [DIR]", "extract every member flat into DIR (here when left out)"}},
    "Options may be written -v or /v, in either case.",
    tools::extractor_main<list, test, extract>};

}  // namespace pkunpak
