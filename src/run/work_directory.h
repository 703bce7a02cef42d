// What an extraction left in the work directory, judged before anything is
// packed: every entry must be an ordinary file with a DOS name, or LHARC would
// leave it out and a member would be lost without a word.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace run {

struct WorkFile {
  std::string name;   // DOS name, upper case
  uint64_t size = 0;  // bytes
  uint16_t crc = 0;   // CRC-16 (polynomial A001h), the CRC an LZH header records
  std::filesystem::path host;  // where it is
};

// Every file of the work directory with its size and CRC, in search order.
// Throws RunError naming the entry when the directory holds anything else (a
// name DOS cannot hold, a folder, a link); the cause ends with `kept_note`.
std::vector<WorkFile> survey_work_directory(std::string_view kept_note);

// Removes the work directory with the files in it (links without following
// them). Throws RunError, naming what stayed, when something cannot be removed
// (a folder in it, say).
void remove_work_directory();

// Removes everything but folders from the work directory, links without
// following them, so that nothing a failed extraction wrote can be packed
// later. Returns false when something could not be removed.
bool empty_work_directory();

}  // namespace run
