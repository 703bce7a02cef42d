#include "tools/common/member_paths.h"

#include <map>
#include <optional>

#include "dos/dos_name.h"
#include "formats/printable/printable.h"
#include "tools/common/tool_main.h"

namespace tools {
namespace {

using formats::printable;

// What a path may hold on Linux (PATH_MAX less its NUL); the folders of a
// longer one could be made, but nothing else could name them.
constexpr size_t kLongestPath = 4095;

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
// Folders live in one vector and name their parents by index, so a name of
// thousands of parts costs neither recursion nor a copy of its path per folder.
struct Folder {
  std::string name;
  bool on_disk = false;
  size_t parent = 0;  // the target is its own
  std::optional<std::vector<ExistingEntry>> entries;  // read once, when on disk
  std::multimap<std::string, size_t> entry_keys;  // entries by upper-case name
  std::map<std::string, size_t> children;  // by upper-case DOS name
  std::vector<size_t> files;  // members whose files go here
};

std::string shown_path(std::string_view directory, const std::vector<std::string>& path) {
  std::string shown(directory);
  for (const std::string& part : path) shown += "\\" + part;
  return printable(shown);
}

std::string joined(const std::vector<std::string>& path) {
  std::string text;
  for (const std::string& part : path) text += (text.empty() ? "" : "\\") + part;
  return text;
}

class FolderTree {
 public:
  FolderTree(const std::vector<MemberName>& members, const ExistingEntries& existing,
             std::string_view directory)
      : members_(members), existing_(existing), directory_(directory) {
    folders_.emplace_back();
    folders_[0].on_disk = true;  // the target
  }

  // The folder of that index: 0 is the target.
  Folder& at(size_t index) { return folders_[index]; }

  // Its on-disk names from the target down.
  std::vector<std::string> path(size_t index) const {
    std::vector<std::string> parts;
    for (; index != 0; index = folders_[index].parent) parts.push_back(folders_[index].name);
    return {parts.rbegin(), parts.rend()};
  }

  // The child of folder `parent` that a folder named `stored` maps to, made on
  // first use; member `m` is whose folder it is, for the message.
  size_t child(size_t parent, const std::string& stored, size_t m) {
    const std::string name = dos_name_of(stored);
    const std::string key = dos::dos_upper(name);
    if (auto found = folders_[parent].children.find(key); found != folders_[parent].children.end())
      return found->second;
    Folder folder;
    folder.name = name;
    if (folders_[parent].on_disk) {
      const std::vector<ExistingEntry>& there = entries(parent);
      const auto [first, last] = folders_[parent].entry_keys.equal_range(key);
      for (auto k = first; k != last; ++k) {
        const ExistingEntry& e = there[k->second];
        // A link is never followed, nor a file replaced by a folder.
        if (!e.folder)
          throw ToolError("cannot make the folder of member \"" + printable(members_[m].stored) +
                          "\": " + printable(e.name) + " in " +
                          shown_path(directory_, path(parent)) + " is not a folder");
        folder.name = e.name;
        folder.on_disk = true;
      }
    }
    folder.parent = parent;
    folders_.push_back(std::move(folder));
    folders_[parent].children.emplace(key, folders_.size() - 1);
    return folders_.size() - 1;
  }

  // Names the files of every folder into `paths`, as dos_names_for names a
  // flat extraction's against what the folder holds.
  void name_files(std::vector<std::string>& paths) {
    for (size_t index = 0; index < folders_.size(); ++index) {
      if (folders_[index].files.empty()) continue;
      std::vector<std::string> taken;
      if (folders_[index].on_disk)
        for (const ExistingEntry& e : entries(index)) taken.push_back(e.name);
      const Folder& folder = folders_[index];
      const std::vector<std::string> folder_path = path(index);
      std::vector<MemberName> names;
      for (size_t i : folder.files) {
        const std::string base = base_of(members_[i]);
        if (folder.children.count(dos::dos_upper(dos_name_of(base))))
          throw ToolError("member \"" + printable(members_[i].stored) +
                          "\" has the name of a folder of the archive");
        // As the flat extraction takes a base name kept apart.
        names.push_back({base, false, base, PathPart::kDropped});
      }
      const std::vector<std::string> dos_names =
          dos_names_for(names, taken, shown_path(directory_, folder_path));
      for (size_t k = 0; k < folder.files.size(); ++k) {
        std::vector<std::string> file_path = folder_path;
        file_path.push_back(dos_names[k]);
        paths[folder.files[k]] = joined(file_path);
      }
    }
  }

 private:
  const std::vector<ExistingEntry>& entries(size_t index) {
    Folder& folder = folders_[index];
    if (!folder.entries) {
      folder.entries = existing_(path(index));
      for (size_t i = 0; i < folder.entries->size(); ++i)
        folder.entry_keys.emplace(dos::dos_upper((*folder.entries)[i].name), i);
    }
    return *folder.entries;
  }

  const std::vector<MemberName>& members_;
  const ExistingEntries& existing_;
  std::string_view directory_;
  std::vector<Folder> folders_;
};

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

  FolderTree tree(members, existing, directory);
  std::vector<std::string> paths(members.size());
  std::vector<size_t> folder_entries;
  for (size_t i = 0; i < members.size(); ++i) {
    size_t at = 0;
    for (const std::string& stored : folders_of(members[i])) at = tree.child(at, stored, i);
    if (members[i].folder)
      folder_entries.push_back(at);
    else
      tree.at(at).files.push_back(i);
  }
  // Folders are all known before a file is named, so no file takes a
  // folder's name and no folder meets a file of the archive on its way.
  tree.name_files(paths);
  for (size_t i = 0, k = 0; i < members.size(); ++i)
    if (members[i].folder) paths[i] = joined(tree.path(folder_entries[k++]));
  for (size_t i = 0; i < members.size(); ++i)
    if (paths[i].size() > kLongestPath)
      throw ToolError("member \"" + printable(members[i].stored) + "\" would be written " +
                      std::to_string(paths[i].size()) + " bytes deep, more than the " +
                      std::to_string(kLongestPath) + " a path may hold");
  return paths;
}

}  // namespace tools
