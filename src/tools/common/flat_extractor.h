// All-or-nothing extraction into an existing directory, as the extractors do
// it: flat, every member one regular file under its DOS name (see
// member_names.h), or with the members' folders restored under it (see
// member_paths.h). Nothing is written outside the directory, through a link,
// or over an existing entry; a folder already there is entered, never one
// that is a link.
// Failures throw tools::ToolError. Until commit() the extraction can be undone:
// destroying the extractor without commit removes every file it made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dos/dos_stamp.h"
#include "formats/byte_sink.h"
#include "sys/fd.h"
#include "tools/common/member_names.h"
#include "tools/common/member_paths.h"
#include "tools/common/tool_main.h"

namespace tools {

// A file being extracted; decoders write into it as into any sink.
class OutputFile : public formats::ByteSink {
 public:
  // Appends bytes; fails on a write error (a full disk, for example).
  void write(const uint8_t* data, size_t size) override;
  const std::string& name() const { return name_; }

 private:
  friend class FlatExtractor;
  OutputFile(std::string name, sys::Fd fd) : name_(std::move(name)), fd_(std::move(fd)) {}
  std::string name_;
  sys::Fd fd_;  // open until FlatExtractor::close
};

// Whether an extraction keeps the members' folders.
enum class Folders { kDropped, kRestored };

class FlatExtractor {
 public:
  // The directory is a DOS path resolved without regard to case; it must exist.
  // A constructor that fails leaves nothing open.
  explicit FlatExtractor(std::string_view dos_directory, Folders folders = Folders::kDropped);
  ~FlatExtractor();
  FlatExtractor(const FlatExtractor&) = delete;
  FlatExtractor& operator=(const FlatExtractor&) = delete;

  // The names the members extract to, in member order: tools::dos_names_for
  // against the directory's entries, or with Folders::kRestored the paths
  // tools::dos_paths_for gives. Fails for a name that must be refused and
  // for a member whose name exists in its folder. Claims the whole
  // extraction at once, before anything is written; only once per extractor.
  std::vector<std::string> claim_all(const std::vector<MemberName>& members);

  // Creates a file under a name claim_all gave out, exclusively and never
  // through a link, after the folders of its path that are not there yet.
  // Fails when a folder on the way is a link or no folder.
  OutputFile& open(const std::string& dos_name);
  // Makes the folders of a path claim_all gave a folder entry, as open does.
  // A folder that was not there at the claim gets `modified` as its
  // modification time at commit, once nothing more is written in it; one
  // that was there keeps its own.
  void make_folder(const std::string& dos_path, dos::DosStamp modified);
  // Finishes a file: its modification time becomes the DOS date and time.
  void close(OutputFile& file, dos::DosStamp modified);

  // Keeps every file and folder made so far, and dates the folders.
  void commit();

 private:
  // The folder at the end of `folders`; with `claimed` (the path claimed
  // whose folders they are) the missing ones are made and remembered for the
  // undo. Fails as open does.
  sys::Fd folder_of(const std::vector<std::string>& folders, const std::string* claimed);
  std::vector<ExistingEntry> entries_of(const std::vector<std::string>& folders);

  std::string directory_name_;
  Folders folders_;
  sys::Fd directory_;
  std::vector<std::string> existing_;  // names in the directory when it was opened
  std::set<std::string> claimed_;  // what claim_all gave out, for open to check
  bool claimed_all_ = false;
  std::vector<std::unique_ptr<OutputFile>> made_;
  // The folders one claimed path made: the indices of its parts, ascending.
  struct MadeFolders {
    const std::string* path;  // an element of claimed_
    std::vector<size_t> levels;
  };
  std::vector<MadeFolders> made_folders_;  // in the order made
  std::set<const std::string*> new_folders_;  // folder entries' paths not there at the claim
  std::vector<std::pair<const std::string*, dos::DosStamp>> folder_times_;  // for commit
  bool committed_ = false;
};

}  // namespace tools
