// After the last conversion: how many bytes the new archives saved against the
// sizes the scan recorded.
#pragma once

#include <cstdint>
#include <string>

#include "run/archive_table.h"

namespace run {

// Cuts the last four characters (".ZIP") off the text in place. Throws
// RunError for a text shorter than four characters.
void strip_extension(std::string& name);

// For every row, in order: its name loses its extension (the table then holds
// base names), the new archive base + ".LZH" is measured with the directory
// search, and old size - new size is added to the total; a new archive that
// several old ones went into counts once, against the first of them. Sums wrap
// around at 32 bits. A new archive that is missing counts 0 saved.
int32_t tally_savings(ArchiveTable& table);

}  // namespace run
