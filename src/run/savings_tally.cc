#include "run/savings_tally.h"

#include <algorithm>

#include "dos/directory_search.h"
#include "dos/dos_name.h"
#include "run/run_error.h"

namespace run {

void strip_extension(std::string& name) {
  if (name.size() < 4) throw RunError("archive name " + name + " is shorter than four characters");
  name.resize(name.size() - 4);
}

int32_t tally_savings(ArchiveTable& table) {
  uint32_t total = 0;  // unsigned, so the sum wraps around instead of overflowing
  // A.ZIP and A.ARC both go into A.LZH: its size counts against them once.
  std::vector<std::string> measured;
  for (int j = 1; j <= table.count(); ++j) {
    ArchiveEntry& row = table.row(j);
    strip_extension(row.name);
    if (dos::find_first(row.name + ".LZH" + '\0', 0) != 0) continue;
    int32_t new_size = 0;
    dos::found_size(new_size);
    bool counted = std::any_of(measured.begin(), measured.end(),
                               [&](const std::string& m) { return dos::same_dos_name(m, row.name); });
    total += uint32_t(row.size) - (counted ? 0u : uint32_t(new_size));
    measured.push_back(row.name);
  }
  return int32_t(total);
}

}  // namespace run
