// The two loops every extractor runs over an archive's members, written once
// and called with the program's decoder: the extraction (PKUNZIP, PKUNPAK,
// LHARC's e and x) and the test of every member (-t, t). Each member
// gets one line on standard output, with a row of progress marks while it is
// decoded (progress.h). The program judges the members beforehand and names
// them (and the verb of each extraction line); the loops do the rest alike
// for all three, so their lines and totals read the same.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "dos/dos_stamp.h"
#include "formats/byte_sink.h"
#include "tools/common/flat_extractor.h"
#include "tools/common/member_names.h"
#include "tools/common/tool_main.h"

namespace tools {

// Writes the member at `index` (of the loop's list) into the sink, all of it,
// checking it as the format does; fails by throwing.
using MemberDecoder = std::function<void(size_t index, formats::ByteSink& out)>;

struct ExtractedMember {
  MemberName name;        // as member_names.h takes it
  std::string verb;       // the line's word: "Inflating", "Extracting", "Melting"
  uint64_t size = 0;      // the bytes it holds unpacked, for the progress row
  dos::DosStamp modified;  // the extracted file's modification time
};

// Extracts the members, in order, into the extractor's directory: claims
// every name first (failing as FlatExtractor::claim_all does, before anything
// is written), then writes "  VERB: NAME" (extracted_as) for each, decodes it
// into its file and ends the line, and at the end commits the extraction. A
// folder entry (MemberName::folder, for an extractor that restores folders)
// has no line: its folders are made, dated at the end, nothing is decoded. A failure ends the
// member's line and passes through uncommitted, so that the extractor's
// destruction removes every file and folder made.
void extract_members(FlatExtractor& extractor, const std::vector<ExtractedMember>& members,
                     std::ostream& out, const MemberDecoder& decode);

struct TestedMember {
  std::string name;  // made printable (formats/printable)
  uint64_t size = 0;
};

// Whether a failure is one member's (the test goes on) or the test's own.
using IsMemberFailure = std::function<bool(const std::exception&)>;

// Decodes every member into nothing, in order, one line each: "  Testing: "
// and the name (padded to the 12 columns of an 8.3 name), then "  OK", or
// "  FAILED" and the cause on standard error (tools::report) when decoding
// throws what is_member_failure takes; anything else ends the test and passes
// through. Then the total: "No errors in ARCHIVE: N members tested" (the
// archive's name made printable by the caller), or a failure "ARCHIVE: N of M
// members failed the test" when any member failed.
void test_members(const Tool& tool, std::string_view archive, const std::vector<TestedMember>& members,
                  std::ostream& out, const MemberDecoder& decode,
                  const IsMemberFailure& is_member_failure);

// The same with the format's own failure type as a member's failure.
template <class FormatError>
void test_members(const Tool& tool, std::string_view archive, const std::vector<TestedMember>& members,
                  std::ostream& out, const MemberDecoder& decode) {
  test_members(tool, archive, members, out, decode, [](const std::exception& e) {
    return dynamic_cast<const FormatError*>(&e) != nullptr;
  });
}

}  // namespace tools
