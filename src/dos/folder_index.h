// For a run that looks many names up in one folder: the host names of the
// current directory, read once, so that a name that is not its exact host name
// is found without reading the folder again. The run's own creations and
// removals keep it true (note_created, note_removed); what another process
// does in the folder is seen once that name is refreshed, except that an exact
// host name is always looked up on disk first. Process-wide, like the directory
// search's record; not for use from several threads.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace dos {

// While one lives, lookups in the current directory go through the index,
// read when it is made. The run does not change directory while it lives.
class FolderIndexScope {
 public:
  FolderIndexScope();
  ~FolderIndexScope();
  FolderIndexScope(const FolderIndexScope&) = delete;
  FolderIndexScope& operator=(const FolderIndexScope&) = delete;
};

// Looks the one name up on disk again, in every letter case, and keeps what
// it finds: for a lookup that must see what another process did, at less
// cost than reading the whole folder again.
void refresh_folder_index_for(std::string_view name);

// Whether lookups in `directory` are served by the index: it is in use and
// `directory` is the current directory as the lookups name it (".").
bool folder_indexed(const std::filesystem::path& directory);

// The host name of the current directory that a lookup of `name` without
// regard to case resolves to (the lowest in byte order), or nullopt. Only
// when folder_indexed(".").
std::optional<std::string> indexed_host_name(std::string_view name);

// Keep the index true: the host entry at `host` was made or removed. Only
// entries of the current directory ("./NAME") count; others are ignored.
void note_created(const std::filesystem::path& host);
void note_removed(const std::filesystem::path& host);

}  // namespace dos
