// DOS paths on the host: '\' and '/' both separate directories, and every
// component is resolved in its directory without regard to case, the exact host
// name first. A drive part ("C:") is not supported.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace dos {

struct DosPath {
  std::string directory;  // everything before the last separator; "" is the current directory
  std::string name;       // the last component; may hold wildcards
};

// Splits at the last '\' or '/'. "\X" keeps "\" as the directory (the root).
DosPath split_dos_path(std::string_view path);

// The host directory a DOS directory path names, or nullopt when it does not
// exist (or has a drive part). "" is ".".
std::optional<std::filesystem::path> resolve_directory(std::string_view dos_directory);

// The entry of a host directory that a name stands for: the exact host name
// first, then the lowest in byte order that equals it without regard to case
// (in the current directory while it is indexed, through the index: see
// folder_index.h). Nullopt when there is none.
std::optional<std::filesystem::path> find_in_directory(const std::filesystem::path& directory,
                                                       std::string_view name);

// The same, always from the disk, index or not.
std::optional<std::filesystem::path> find_on_disk(const std::filesystem::path& directory,
                                                  std::string_view name);

// The existing host entry a DOS path names (file, directory or anything else;
// symbolic links are not followed), or nullopt.
std::optional<std::filesystem::path> resolve(std::string_view dos_path);

// Where a DOS path lives on the host: the existing entry when there is one,
// otherwise the resolved directory joined with the name exactly as written.
// Nullopt when the directory part does not exist.
std::optional<std::filesystem::path> host_path(std::string_view dos_path);

}  // namespace dos
