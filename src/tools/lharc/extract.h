// LHARC's "t", "e" and "x": every member decoded by our own decoder, its
// length and CRC-16 checked; "e" writes the members flat into a directory,
// "x" with their folders, both with the safety rules of every extraction
// (flat_extractor.h).
// Failures throw tools::ToolError.
#pragma once

#include <ostream>
#include <string>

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
int extract_archive(const std::string& name, const std::string& directory, std::ostream& out,
                    tools::Folders folders = tools::Folders::kDropped);

}  // namespace lharc
