#include "tools/lharc/add_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>

#include "dos/dos_name.h"
#include "formats/lzh/crc16.h"
#include "formats/lzh/encoder.h"
#include "formats/lzh/header.h"
#include "formats/lzh/header_levels.h"
#include "formats/lzh/lhasa_check.h"
#include "formats/lzh/lzh_error.h"
#include "formats/printable/printable.h"
#include "tools/common/progress.h"
#include "tools/common/tool_main.h"
#include "tools/lharc/check_members.h"
#include "tools/lharc/extract.h"
#include "tools/lharc/fd_io.h"
#include "tools/lharc/member_patterns.h"
#include "tools/lharc/pack_ahead.h"

namespace lharc {
namespace {

struct OldArchive {
  Fd fd;
  std::vector<lzh::MemberHeader> members;
  unsigned mode = 0;
};

OldArchive read_old_archive(const std::filesystem::path& target, const std::string& name) {
  OldArchive old;
  old.fd = open_for_reading(target, name);
  struct stat st;
  if (::fstat(old.fd.get(), &st) != 0) throw tools::ToolError("cannot read " + formats::printable(name));
  old.mode = st.st_mode & 07777;
  uint64_t size = static_cast<uint64_t>(st.st_size);
  try {
    FdAccess in(old.fd.get(), name);
    // A file of another kind (a ZIP archive, a text) is no damaged archive.
    if (size > 0 && !lzh::starts_like_member_header(in) && lzh::find_first_member(in, size) == 0)
      throw lzh::LzhError("not an LZH archive");
    old.members = lzh::read_members(in, size);
    if (size > 0 && old.members.empty()) throw lzh::LzhError("not an LZH archive");
  } catch (const lzh::LzhError& e) {
    throw tools::ToolError(formats::printable(name) + ": " + e.what());
  }
  return old;
}

void copy_range(int from, uint64_t offset, uint64_t size, int to, const std::string& old_name,
                const std::string& new_name) {
  FdAccess in(from, old_name);
  FdSink out(to, new_name);
  std::vector<uint8_t> buf(1 << 16);
  while (size > 0) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(size, buf.size()));
    if (in.read_at(offset, buf.data(), n) != n) throw tools::ToolError(formats::printable(old_name) + " changed while being read");
    out.write(buf.data(), n);
    offset += n;
    size -= n;
  }
}

// The line of a large file, begun before it is packed: "  Freezing: NAME"
// and a row of marks that fills in as the encoder reads the file (see
// tools/common/progress.h). A file that then does not get smaller is stored,
// and the line says so at its end.
class MemberLine {
 public:
  static constexpr const char* kStoredAfterAll = " stored";

  MemberLine(const dos::DirEntry& file, std::ostream& out)
      : out_(out),
        size_(file.host_size),
        row_(out, file.host_size,
             tools::marks_for(file.host_size, formats::shown_width("  Freezing: " + formats::printable(file.name)),
                              tools::progress_wanted(), std::strlen(kStoredAfterAll))) {
    if (!shown()) return;
    out_ << "  Freezing: " << formats::printable(file.name);
    out_.flush();
    tools::note_line_open(true);
  }
  bool shown() const { return row_.marks() > 0; }
  // Shows the marks due for `read` bytes of the file.
  void read(uint64_t read) { row_.reach(read); }
  // The rest of the row, then the word for a file stored after all and the
  // line's end.
  void finish(bool compressed) {
    row_.reach(size_);
    row_.end_line(std::string(compressed ? "" : kStoredAfterAll) + "\n");
  }

 private:
  std::ostream& out_;
  uint64_t size_;
  tools::ProgressRow row_;
};

// What a level-2 header records of the file open on fd beside its DOS
// fields: the mode, the owner when both ids fit in 16 bits, and the time of
// the last write, held to the 32 bits of an unsigned Unix time.
lzh::HeaderFields unix_fields(const struct stat& st) {
  lzh::HeaderFields f;
  f.unix_mode = static_cast<uint16_t>(st.st_mode & 0xFFFF);
  if (st.st_uid <= 0xFFFF && st.st_gid <= 0xFFFF) {
    f.uid = static_cast<uint16_t>(st.st_uid);
    f.gid = static_cast<uint16_t>(st.st_gid);
  }
  f.unix_time = static_cast<uint32_t>(std::clamp<int64_t>(st.st_mtime, 0, 0xFFFFFFFF));
  return f;
}

// A file for a member of the same name, letter case ignored; a folder entry's
// stored name may end in its '\\'.
bool same_member(const dos::DirEntry& f, const lzh::MemberHeader& m) {
  std::string_view name = m.name;
  if (m.directory && !name.empty() && name.back() == '\\') name.remove_suffix(1);
  return dos::same_dos_name(f.name, name);
}

bool is_folder(const dos::DirEntry& e) { return (e.attribute & kFolderAttribute) != 0; }

struct Written {
  std::string name;
  uint16_t crc;
  uint64_t size;
};

// Writes one file as a member at the temporary file's current offset:
// compressed when that makes it smaller, else stored. `packed` is the file
// compressed beforehand; null for an empty file.
Written write_member(const dos::DirEntry& file, int out_fd, const std::string& archive_name,
                     lzh::Method method, int level, const Packed* packed, std::ostream& out,
                     MemberLine* shown = nullptr) {
  Fd in = open_for_reading(file.host, file.name);
  struct stat st;
  if (::fstat(in.get(), &st) != 0) throw tools::ToolError("cannot read " + formats::printable(file.name));
  lzh::HeaderFields fields = unix_fields(st);
  fields.name = file.name;
  fields.dos_stamp = file.written;
  const uint64_t start = current_offset(out_fd, archive_name);
  const uint64_t data_start = start + lzh::header_size(level, fields);
  seek_to(out_fd, data_start, archive_name);
  FdSink sink(out_fd, archive_name);

  const char* id = "-lh0-";
  lzh::EncodeResult r;
  if (packed) {
    r = packed->result;
    if (r.compressed && packed->spill.get() >= 0)
      copy_range(packed->spill.get(), 0, r.packed_size, out_fd, "a temporary file", archive_name);
    else if (r.compressed)
      sink.write(packed->data.data(), packed->data.size());
  }
  if (r.compressed) id = lzh::method_info(method).id;
  if (!r.compressed) {
    // Store: start the data again and copy the file as it is.
    if (::ftruncate(out_fd, static_cast<off_t>(data_start)) != 0)
      throw tools::ToolError("cannot write " + formats::printable(archive_name));
    seek_to(out_fd, data_start, archive_name);
    seek_to(in.get(), 0, file.name);
    FdSource source(in.get(), file.name);
    std::vector<uint8_t> buf(1 << 16);
    r = {};
    while (size_t n = source.read(buf.data(), buf.size())) {
      r.crc = lzh::crc16(r.crc, buf.data(), n);
      sink.write(buf.data(), n);
      r.original_size += n;
    }
    r.packed_size = r.original_size;
  }
  try {
    fields.method = id;
    fields.packed_size = r.packed_size;
    fields.original_size = r.original_size;
    fields.crc = r.crc;
    std::vector<uint8_t> header = lzh::make_header(level, fields);
    seek_to(out_fd, start, archive_name);
    sink.write(header.data(), header.size());
  } catch (const lzh::LzhError& e) {
    throw tools::ToolError(formats::printable(file.name) + ": " + e.what());
  }
  seek_to(out_fd, data_start + r.packed_size, archive_name);
  // One line a member, as the extractors print theirs, so a person watching
  // sees the work go on; a large one's line was begun before it was packed.
  if (shown != nullptr && shown->shown()) {
    shown->finish(r.compressed);
  } else {
    out << "  " << (r.compressed ? "Freezing" : "Storing") << ": " << formats::printable(file.name) << "\n";
  }
  return {file.name, r.crc, r.original_size};
}

// Writes a folder entry (-lhd-, no data) for the folder file.host, named
// file.name and '\\', at the temporary file's current offset.
Written write_folder(const dos::DirEntry& folder, int out_fd, const std::string& archive_name, int level,
                     std::ostream& out) {
  struct stat st;
  if (::stat(folder.host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    throw tools::ToolError("cannot read the folder " + formats::printable(folder.name));
  lzh::HeaderFields fields = unix_fields(st);
  const std::string name = folder.name + "\\";
  fields.name = name;
  fields.dos_stamp = folder.written;
  fields.method = "-lhd-";
  try {
    std::vector<uint8_t> header = lzh::make_header(level, fields);
    FdSink(out_fd, archive_name).write(header.data(), header.size());
  } catch (const lzh::LzhError& e) {
    throw tools::ToolError(formats::printable(folder.name) + ": " + e.what());
  }
  out << "  Folder: " << formats::printable(folder.name) << "\n";
  return {name, 0, 0};
}

// liblhasa's walk over the whole new archive must find the members written,
// all of them already decoded one by one.
void check_archive(int fd, const std::string& name, MemberChecker& checker, size_t members) {
  checker.finish();
  seek_to(fd, 0, name);
  FdSource source(fd, name);
  size_t found = 0;
  try {
    found = lzh::check_with_lhasa(source, {}, false).size();
  } catch (const lzh::LzhError& e) {
    throw tools::ToolError("check of the new " + formats::printable(name) + " failed: " + e.what());
  }
  if (found != members)
    throw tools::ToolError("check of the new " + formats::printable(name) + " failed: members differ from what was written");
}

}  // namespace

ThreadShares share_threads(unsigned budget) {
  budget = std::max(budget, 1u);
  ThreadShares shares;
  shares.checkers = std::min(budget / 10, 2u);
  shares.packers = budget - 1 - shares.checkers;
  return shares;
}

namespace {

// The order of a new archive: old members carried through as they are, and
// files written as members.
struct Step {
  const lzh::MemberHeader* old = nullptr;  // copied through, or
  size_t file = 0;                         // files[file] written
};

unsigned new_file_mode() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666u & ~mask;
}

// Writes the steps into a temporary file beside the target, checks it and
// puts it in the target's place with `mode`.
void write_archive(const std::filesystem::path& target, const std::string& archive_name,
                   const OldArchive& old, const std::vector<dos::DirEntry>& files,
                   const std::vector<Step>& steps, unsigned mode, lzh::Method method,
                   unsigned thread_budget, std::ostream& out, int header_level) {
  TempFile temp(target, archive_name, out);
  FdSink sink(temp.fd(), archive_name);
  std::vector<Written> written;

  // Every non-empty file is compressed, ahead on worker threads as the budget allows.
  std::vector<const dos::DirEntry*> to_pack;
  for (const Step& s : steps)
    if (!s.old && !is_folder(files[s.file]) && files[s.file].host_size > 0) to_pack.push_back(&files[s.file]);
  std::filesystem::path dir = target.parent_path().empty() ? "." : target.parent_path();
  const ThreadShares shares = share_threads(thread_budget);
  PackAhead ahead(to_pack, method, dir, shares.packers);
  size_t taken = 0;
  MemberChecker checker(temp.fd(), archive_name, shares.checkers);
  for (const Step& s : steps) {
    uint64_t start = current_offset(temp.fd(), archive_name);
    if (s.old) {
      copy_range(old.fd.get(), s.old->offset, s.old->member_size(), temp.fd(), archive_name, archive_name);
      written.push_back({s.old->name, s.old->crc, s.old->original_size});
    } else if (is_folder(files[s.file])) {
      written.push_back(write_folder(files[s.file], temp.fd(), archive_name, header_level, out));
    } else if (files[s.file].host_size > 0) {
      MemberLine line(files[s.file], out);
      const ReadSoFar on_read = [&line](uint64_t read) { line.read(read); };
      Packed packed = ahead.take(taken++, line.shown() ? on_read : ReadSoFar{});
      written.push_back(write_member(files[s.file], temp.fd(), archive_name, method, header_level, &packed, out, &line));
    } else {
      written.push_back(write_member(files[s.file], temp.fd(), archive_name, method, header_level, nullptr, out));
    }
    const Written& w = written.back();
    checker.add(start, current_offset(temp.fd(), archive_name) - start, w.crc, w.size,
                s.old ? s.old->directory : is_folder(files[s.file]), s.old != nullptr);
  }
  const uint8_t end_mark = 0;
  sink.write(&end_mark, 1);

  check_archive(temp.fd(), archive_name, checker, written.size());
  temp.commit(mode);
}

// A member's time as a DOS stamp of the local zone, in an order of its own:
// later moments compare greater.
uint32_t stamp_order(dos::DosStamp stamp) { return uint32_t(stamp.date) << 16 | stamp.time; }

}  // namespace

std::vector<dos::DirEntry> add_files(const std::filesystem::path& target, const std::string& archive_name,
                                     const std::vector<dos::DirEntry>& all_files, lzh::Method method,
                                     unsigned thread_budget, std::ostream& out, int header_level,
                                     AddMode add_mode) {
  OldArchive old;
  std::error_code ec;
  bool exists = std::filesystem::symlink_status(target, ec).type() != std::filesystem::file_type::not_found;
  if (!exists && add_mode == AddMode::kFreshen)
    throw tools::ToolError(formats::printable(archive_name) + ": no such archive");
  if (exists) old = read_old_archive(target, archive_name);
  const unsigned mode = exists ? old.mode : new_file_mode();

  auto member_of = [&](const dos::DirEntry& f) {
    return std::find_if(old.members.begin(), old.members.end(),
                        [&](const lzh::MemberHeader& m) { return same_member(f, m); });
  };
  // u and f leave out a file no newer than its member, to the two seconds of
  // a DOS time; f also one that is no member yet.
  std::vector<dos::DirEntry> files;
  for (const dos::DirEntry& f : all_files) {
    auto m = member_of(f);
    const bool member = m != old.members.end();
    if (add_mode != AddMode::kAll && member && (is_folder(f) || stamp_order(f.written) <= stamp_order(dos_stamp_of(*m))))
      continue;
    if (add_mode == AddMode::kFreshen && !member) continue;
    files.push_back(f);
  }
  if (files.empty()) {
    out << (add_mode == AddMode::kFreshen ? "  Nothing to freshen: no file is newer than its member\n"
                                          : "  Nothing to add: every file is a member no older than it\n");
    return {};
  }

  auto replaced_by = [&](const lzh::MemberHeader& m) {
    return std::find_if(files.begin(), files.end(),
                        [&](const dos::DirEntry& f) { return same_member(f, m); });
  };
  // Old members in place (a replaced one becomes its file), then the files
  // not yet written.
  std::vector<Step> steps;
  std::vector<bool> placed(files.size(), false);
  for (const lzh::MemberHeader& m : old.members) {
    auto f = replaced_by(m);
    if (f == files.end()) {
      steps.push_back({&m});
    } else if (size_t i = static_cast<size_t>(f - files.begin()); !placed[i]) {
      steps.push_back({nullptr, i});
      placed[i] = true;
    }
  }
  for (size_t i = 0; i < files.size(); ++i)
    if (!placed[i]) steps.push_back({nullptr, i});

  write_archive(target, archive_name, old, files, steps, mode, method, thread_budget, out, header_level);
  std::vector<dos::DirEntry> added;
  for (const dos::DirEntry& f : files)
    if (!is_folder(f)) added.push_back(f);
  return added;
}

size_t delete_members(const std::filesystem::path& target, const std::string& archive_name,
                      const std::vector<std::string>& patterns, std::ostream& out) {
  const OldArchive old = read_old_archive(target, archive_name);
  std::vector<Step> steps;
  size_t deleted = 0;
  for (const lzh::MemberHeader& m : old.members) {
    if (any_matches(patterns, m)) {
      out << "  Deleting: " << formats::printable(m.name) << "\n";
      ++deleted;
    } else {
      steps.push_back({&m});
    }
  }
  if (deleted == 0) {
    std::string named;
    for (const std::string& p : patterns) named += (named.empty() ? "" : " ") + formats::printable(p);
    throw tools::ToolError("no member of " + formats::printable(archive_name) + " matches " + named);
  }
  if (steps.empty()) {
    // An LZH archive of no members is one 00h byte, which no reader takes for
    // an archive: the archive goes, as LHA's does.
    if (::unlink(target.c_str()) != 0)
      throw tools::ToolError("cannot remove " + formats::printable(archive_name));
    out << "  No member left: " << formats::printable(archive_name) << " removed\n";
    return deleted;
  }
  write_archive(target, archive_name, old, {}, steps, old.mode, lzh::Method::kLh5, 1, out, 1);
  return deleted;
}

}  // namespace lharc
