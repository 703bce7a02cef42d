// LHARC's "t", "e" and "x": every member decoded by our own decoder, its
// length and CRC-16 checked; "e" writes the members flat into a directory,
// "x" with their folders, both with the safety rules of every extraction
// (flat_extractor.h).
// Failures throw tools::ToolError.
#pragma once

#include <ostream>
#include <string>

#include "dos/dos_stamp.h"
#include "formats/byte_sink.h"
#include "formats/lzh/header.h"
#include "tools/common/flat_extractor.h"

namespace lharc {

// Decodes every member: "NAME  OK" or "NAME  FAILED" (the cause on standard
// error) for each, then the count. Fails when any member failed.
int test_archive(const std::string& name, std::ostream& out);

// Extracts every file member into the existing directory, all or nothing.
// Flat, folder entries are skipped; with tools::Folders::kRestored each member
// goes into its folders, made as needed, and a folder entry makes its folders.
// Refuses before writing anything a member whose method it cannot decode or
// whose name must be refused.
// Decodes one member of the archive open on fd (`shown`: its name in
// messages) into `out`; fails with lzh::LzhError, after the member's name,
// when the data is bad or its length or CRC-16 are not the header's.
void decode_checked(int fd, const std::string& shown, const lzh::MemberHeader& m, formats::ByteSink& out);

// The DOS date and time a member shows: a level-2 or level-3 member's Unix
// time in the local zone; levels 0 and 1 keep theirs.
dos::DosStamp dos_stamp_of(const lzh::MemberHeader& m);

int extract_archive(const std::string& name, const std::string& directory, std::ostream& out,
                    tools::Folders folders = tools::Folders::kDropped);

}  // namespace lharc
