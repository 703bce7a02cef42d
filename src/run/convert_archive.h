// Converting one archive of the table: list it, show it in the status header,
// extract it into the work directory, have LHARC pack the work directory into
// the new archive, clean up and, unless kept, delete the old archive.
#pragma once

#include <string>
#include <vector>

#include "run/archive_table.h"

namespace console {
class Console;
}
namespace outside {
class CommandRunner;
}

namespace run {

// What a conversion works with; all of it outlives the run.
struct Conversion {
  const ArchiveTable& table;
  bool keep_old_archives;
  // A failure of the archive's own undoes what its conversion made, so that
  // the run can go on with the next.
  bool keep_going;
  console::Console& screen;          // the header and the programs' output
  outside::CommandRunner& commands;  // carries out the outside programs' command lines
  std::vector<std::string>& notes;   // lines for standard error once the screen is done
};

// Converts row i. Every failure throws: ArchiveFailure for one that belongs
// to the archive, another type for the run's own. Without keep_going nothing
// is cleaned up after a failure. With it, an ArchiveFailure leaves the old
// archive, the LZH archive of its base name and the folder as they were
// before the conversion began, the work directory removed; a clean-up that
// fails is the run's own failure.
//
// The old archive is deleted only when the extractor and LHARC both exited 0,
// the new archive holds every extracted file, and the old archive is still the
// file that was listed. The new archive takes the modification time of the
// newest archive that went into it.
void convert_archive(const Conversion& run, int i);

}  // namespace run
