#include "tools/common/member_paths.h"

#include <map>
#include <memory>
#include <optional>

#include "dos/dos_name.h"
#include "formats/printable/printable.h"
#include "tools/common/tool_main.h"

namespace tools {
namespace {

using formats::printable;

bool is_separator(char c) { return c == '/' || c == '\\'; }

// The stored name as code-page bytes, and the length of its part before the
// base name.
struct Split {
  std::string bytes;
  size_t folder_part;
};

Split split_of(const MemberName& m) {
  Split s{m.utf8 ? utf8_to_cp437(m.stored) : m.stored, 0};
  if (m.folder) {
    s.folder_part = s.bytes.size();
  } else if (!m.base.empty() && s.bytes.size() >= m.base.size() &&
             s.bytes.compare(s.bytes.size() - m.base.size(), m.base.size(), m.base) == 0) {
    // The archive keeps the base name apart (LZH): a byte of it that looks
    // like a separator is part of a character, not a folder's end.
    s.folder_part = s.bytes.size() - m.base.size();
  } else {
    const size_t sep = s.bytes.find_last_of("/\\");
    s.folder_part = sep == std::string::npos ? 0 : sep + 1;
  }
  return s;
}

std::string base_of(const MemberName& m) {
  if (!m.base.empty()) return m.base;
  const Split s = split_of(m);
  std::string base = s.bytes.substr(s.folder_part);
  // "C:NAME" has no separator, yet names a drive.
  if (s.folder_part == 0 && base.size() >= 2 && base[1] == ':') base.erase(0, 2);
  return base;
}

// A folder under the target: the DOS name it has on disk (or will have),
// whether it is there already, and the folders the archive makes in it.
struct Folder {
  std::string name;
  bool on_disk = false;
  std::vector<std::string> path;  // on-disk names from the target down
  std::optional<std::vector<ExistingEntry>> entries;  // read once, when on disk
  std::map<std::string, std::unique_ptr<Folder>> children;  // by upper-case DOS name
  std::vector<size_t> files;  // members whose files go here
};

std::string shown_path(std::string_view directory, const std::vector<std::string>& path) {
  std::string shown(directory);
  for (const std::string& part : path) shown += "\\" + part;
  return printable(shown);
}

// The child of `parent` that a folder named `stored` maps to, made on first use.
Folder& child(Folder& parent, const std::string& stored, const ExistingEntries& existing,
              std::string_view directory, const MemberName& m) {
  const std::string name = dos_name_of(stored);
  const std::string key = dos::dos_upper(name);
  auto found = parent.children.find(key);
  if (found != parent.children.end()) return *found->second;

  auto folder = std::make_unique<Folder>();
  folder->name = name;
  if (parent.on_disk) {
    if (!parent.entries) parent.entries = existing(parent.path);
    for (const ExistingEntry& e : *parent.entries) {
      if (dos::dos_upper(e.name) != key) continue;
      // A link is never followed, nor a file replaced by a folder.
      if (!e.folder)
        throw ToolError("cannot make the folder of member \"" + printable(m.stored) + "\": " +
                        printable(e.name) + " in " + shown_path(directory, parent.path) +
                        " is not a folder");
      folder->name = e.name;
      folder->on_disk = true;
    }
  }
  folder->path = parent.path;
  folder->path.push_back(folder->name);
  return *parent.children.emplace(key, std::move(folder)).first->second;
}

std::string joined(const std::vector<std::string>& path) {
  std::string text;
  for (const std::string& part : path) text += (text.empty() ? "" : "\\") + part;
  return text;
}

// Names the files of `folder` and of every folder in it into `paths`.
void name_files(Folder& folder, const std::vector<MemberName>& members, const ExistingEntries& existing,
                std::string_view directory, std::vector<std::string>& paths) {
  if (!folder.files.empty()) {
    std::vector<std::string> taken;
    if (folder.on_disk) {
      if (!folder.entries) folder.entries = existing(folder.path);
      for (const ExistingEntry& e : *folder.entries) taken.push_back(e.name);
    }
    std::vector<MemberName> names;
    for (size_t i : folder.files) {
      const std::string base = base_of(members[i]);
      if (folder.children.count(dos::dos_upper(dos_name_of(base))))
        throw ToolError("member \"" + printable(members[i].stored) +
                        "\" has the name of a folder of the archive");
      // As the flat extraction takes a base name kept apart.
      names.push_back({base, false, base, PathPart::kDropped});
    }
    const std::vector<std::string> dos_names =
        dos_names_for(names, taken, shown_path(directory, folder.path));
    for (size_t k = 0; k < folder.files.size(); ++k) {
      std::vector<std::string> path = folder.path;
      path.push_back(dos_names[k]);
      paths[folder.files[k]] = joined(path);
    }
  }
  for (auto& [key, sub] : folder.children) name_files(*sub, members, existing, directory, paths);
}

}  // namespace

std::vector<std::string> folders_of(const MemberName& member) {
  const Split s = split_of(member);
  std::vector<std::string> folders;
  size_t start = 0;
  while (start < s.folder_part) {
    size_t end = start;
    while (end < s.folder_part && !is_separator(s.bytes[end])) ++end;
    std::string part = s.bytes.substr(start, end - start);
    if (start == 0 && part.size() >= 2 && part[1] == ':') part.erase(0, 2);  // a drive
    if (!part.empty() && part != "." && part != "..") folders.push_back(std::move(part));
    start = end + 1;
  }
  return folders;
}

std::vector<std::string> dos_paths_for(const std::vector<MemberName>& members,
                                       const ExistingEntries& existing, std::string_view directory) {
  // Every name is judged before any folder is looked at, as a flat
  // extraction judges them all before it writes.
  for (const MemberName& m : members)
    if (!m.folder) check_member_name(base_of(m), PathPart::kDropped);

  Folder target;
  target.on_disk = true;
  std::vector<std::string> paths(members.size());
  std::vector<Folder*> folder_entries(members.size(), nullptr);
  for (size_t i = 0; i < members.size(); ++i) {
    Folder* at = &target;
    for (const std::string& stored : folders_of(members[i]))
      at = &child(*at, stored, existing, directory, members[i]);
    if (members[i].folder)
      folder_entries[i] = at;
    else
      at->files.push_back(i);
  }
  // Folders are all known before a file is named, so no file takes a
  // folder's name and no folder meets a file of the archive on its way.
  name_files(target, members, existing, directory, paths);
  for (size_t i = 0; i < members.size(); ++i)
    if (folder_entries[i]) paths[i] = joined(folder_entries[i]->path);
  return paths;
}

}  // namespace tools
