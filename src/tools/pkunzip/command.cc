#include "tools/pkunzip/command.h"

#include <cstdint>
#include <string>
#include <vector>

#include "formats/byte_sink.h"
#include "formats/printable/printable.h"
#include "formats/zip/archive.h"
#include "formats/zip/zip_error.h"
#include "sys/thread_budget.h"
#include "tools/common/archive_file.h"
#include "tools/common/command_line.h"
#include "tools/common/flat_extractor.h"
#include "tools/common/member_loops.h"
#include "tools/pkunzip/listing.h"

namespace pkunzip {

namespace {

using formats::printable;

constexpr const char* kDefaultExtension = ".ZIP";

// What an extracted file may hold at most: the largest member an LZH archive
// (and a DOS file) can take.
constexpr uint64_t kLargestMember = 0xFFFFFFFF;

const char* verb(const zip::Entry& e) {
  switch (e.method) {
    case 0: return "Extracting";
    case 1: return "Unshrinking";
    case 6: return "Exploding";
    case 8: return "Inflating";
    default: return "Expanding";
  }
}

// Members that carry no file: folders and volume labels are skipped, links
// and special files refused.
bool is_extracted(const zip::Entry& e) {
  switch (e.kind()) {
    case zip::Kind::kFile: return true;
    case zip::Kind::kFolder:
      if (e.uncompressed_size != 0 || e.compressed_size > 2)
        throw tools::ToolError("folder entry " + e.shown_name() + " holds data");
      return false;
    case zip::Kind::kLabel: return false;
    case zip::Kind::kLink:
      throw tools::ToolError(e.shown_name() + " is a symbolic link; links are not extracted");
    case zip::Kind::kSpecial:
      throw tools::ToolError(e.shown_name() + " is a device, pipe or socket; not extracted");
  }
  return false;
}

// The archive's directory read, or a failure that names the archive:
// "A.ZIP: not a ZIP archive".
zip::Archive read_zip(const tools::ArchiveFile& file) {
  try {
    return zip::Archive(file.bytes);
  } catch (const zip::ZipError& e) {
    throw tools::ToolError(printable(file.name) + ": " + e.what());
  }
}

int list(const std::string& name, std::ostream& out) {
  tools::ArchiveFile file = tools::read_archive(name, kDefaultExtension);
  const zip::Archive archive = read_zip(file);
  out << verbose_listing(archive, file.name);
  return 0;
}

int test(const std::string& name, std::ostream& out) {
  tools::ArchiveFile file = tools::read_archive(name, kDefaultExtension);
  const zip::Archive archive = read_zip(file);
  std::vector<const zip::Entry*> tested;
  std::vector<tools::TestedMember> lines;
  for (const zip::Entry& e : archive.entries()) {
    zip::Kind kind = e.kind();
    if (kind == zip::Kind::kFolder || kind == zip::Kind::kLabel) continue;
    tested.push_back(&e);
    lines.push_back({e.shown_name(), e.uncompressed_size});
  }
  tools::test_members<zip::ZipError>(kTool, printable(file.name), lines, out, [&](size_t i, formats::ByteSink& sink) {
    archive.extract(*tested[i], sink, sys::thread_budget());
  });
  return 0;
}

int extract_into(const std::string& name, const std::string& directory, std::ostream& out,
                 tools::Folders folders) {
  tools::ArchiveFile file = tools::read_archive(name, kDefaultExtension);
  const zip::Archive archive = read_zip(file);
  tools::FlatExtractor extractor(directory, folders);

  // Everything that can be refused is refused before the first byte is written.
  std::vector<const zip::Entry*> files;
  std::vector<tools::ExtractedMember> members;
  // The decoder is handed an index among the extracted members; folder
  // entries among them have no file.
  std::vector<size_t> file_of;
  for (const zip::Entry& e : archive.entries()) {
    if (!is_extracted(e)) {
      if (folders == tools::Folders::kRestored && e.kind() == zip::Kind::kFolder) {
        file_of.push_back(0);
        members.push_back({tools::MemberName{e.meant_name(), e.meant_utf8(), {},
                                             tools::PathPart::kDropped, true}, "", 0, e.modified});
      }
      continue;
    }
    zip::check_decodable(e);
    if (e.uncompressed_size > kLargestMember)
      throw tools::ToolError(e.shown_name() + " is " + std::to_string(e.uncompressed_size) +
                             " bytes, more than an LZH member holds (4 GiB - 1)");
    file_of.push_back(files.size());
    files.push_back(&e);
    members.push_back({tools::MemberName{e.meant_name(), e.meant_utf8(), {},
                                         tools::PathPart::kDropped}, verb(e),
                       e.uncompressed_size, e.modified});
  }
  tools::extract_members(extractor, members, out, [&](size_t i, formats::ByteSink& sink) {
    archive.extract(*files[file_of[i]], sink, sys::thread_budget());
  });
  return 0;
}

int extract(const std::string& name, const std::string& directory, std::ostream& out) {
  return extract_into(name, directory, out, tools::Folders::kDropped);
}

int extract_folders(const std::string& name, const std::string& directory, std::ostream& out) {
  return extract_into(name, directory, out, tools::Folders::kRestored);
}

int main(const std::vector<std::string>& args, std::ostream& out) {
  return tools::run_extractor_command(args, out, {list, test, extract, extract_folders});
}

}  // namespace

const tools::Tool kTool{
    "pkunzip",
    {{"-v ARCHIVE[.ZIP]", "list the members, totals on the last line"},
     {"-t ARCHIVE[.ZIP]", "test every member's CRC-32"},
     {"ARCHIVE[.ZIP] [DIR]", "extract every member flat into DIR (here when left out)"},
     {"-d ARCHIVE[.ZIP] [DIR]", "extract every member into its folders under DIR"}},
    "Options may be written -v or /v, in either case.",
    main};

}  // namespace pkunzip
