#include "run/convert_archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "console/console.h"
#include "console/status_header.h"
#include "dos/file_ops.h"
#include "dos/folder_index.h"
#include "dos/path.h"
#include "formats/printable/printable.h"
#include "outside/command_lines.h"
#include "outside/command_runner.h"
#include "outside/interrupts.h"
#include "run/archive_identity.h"
#include "run/listing_reader.h"
#include "run/lzh_contents.h"
#include "run/run_error.h"
#include "run/work_directory.h"
#include "run/work_files.h"
#include "run/zip_comment.h"

namespace run {
namespace {

namespace fs = std::filesystem;
using outside::ArchiveKind;

// How an outside program ended, for a cause line. run_shell reports a child
// that a signal ended as 128 + the signal.
std::string how_it_ended(int status) {
  if (status > 128 && status < 128 + NSIG)
    return "ended by signal " + std::to_string(status - 128) + ", " + ::strsignal(status - 128);
  return "exit status " + std::to_string(status);
}

// A ZIP or ARC archive by its extension; only a name whose fourth character
// from the end is a dot has one, so QZIP and BACKZIP are neither.
std::optional<ArchiveKind> kind_of(const std::string& name) {
  if (name.size() < 4 || name[name.size() - 4] != '.') return std::nullopt;
  std::string extension = name.substr(name.size() - 3);
  if (extension == "ZIP") return ArchiveKind::kZip;
  if (extension == "ARC") return ArchiveKind::kArc;
  return std::nullopt;
}

// The listing file is removed by an ending signal from the moment its listing
// starts, so that an interrupted listing leaves none behind. One that is there
// and no ordinary file of a single link is refused by the redirection, and
// never touched.
void note_listing_file_to_come() {
  std::optional<fs::path> host = dos::resolve(outside::kListingFile);
  if (host) {
    struct stat st;
    if (::lstat(host->c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) return;
  } else {
    host = dos::host_path(outside::kListingFile);
  }
  if (host) outside::note_listing_file(*host);
}

// The listing, the header, and the extraction into the work directory under
// the header. Returns the extractor's exit status; a failing listing throws.
int list_and_extract(const Conversion& run, ArchiveKind kind, const std::string& name, int i,
                     const std::string& kept) {
  console::Console& screen = run.screen;
  note_listing_file_to_come();
  int listed = run.commands.run(outside::listing_command(kind, name));
  if (listed != 0)
    throw ArchiveFailure(std::string(outside::extractor_name(kind)) + " could not list " + name +
                         " (" + how_it_ended(listed) + ")" + kept);
  ListingTotals totals =
      read_listing_totals(kind == ArchiveKind::kZip ? ListingLayout::kZip : ListingLayout::kArc);
  // A ZIP's header counts down the archives left; an ARC's shows them all.
  console::show_status_header(screen,
                              kind == ArchiveKind::kZip ? console::HeaderLayout::kArchivesLeft
                                                        : console::HeaderLayout::kArchiveCount,
                              name, totals.files, totals.uncompressed, i, run.table.count());
  screen.set_colours(console::kBrightWhite, console::kBlack);
  screen.set_scroll_region(3, 25);
  screen.clear();
  return run.commands.run(outside::extraction_command(kind, name));
}

void clear_work_area(console::Console& screen) {
  screen.set_scroll_region(3, 25);
  screen.clear();
}

// What a conversion changed, so that a run that goes on can put it back: the
// work directory, and the LZH archive LHARC writes. An archive that was there
// is kept under a second name in the work directory (a hard link; LHARC
// replaces the archive by a rename, so the link keeps the old file), one that
// is new is removed.
class Undo {
 public:
  explicit Undo(bool armed) : armed_(armed) {}

  // Just before LHARC runs.
  void before_packing(const std::string& lzh_name, bool lzh_exists) {
    if (!armed_) return;
    lzh_name_ = lzh_name;
    lzh_was_there_ = lzh_exists;
    if (!lzh_exists) return;
    std::optional<fs::path> lzh = dos::resolve(lzh_name);
    std::optional<fs::path> work = dos::resolve_directory(outside::kWorkDirectory);
    if (!lzh || !work) return;
    // A hidden name: no DOS name, so LHARC never packs it.
    fs::path copy = *work / ".before";
    if (::link(lzh->c_str(), copy.c_str()) == 0) before_ = copy;
  }
  // The conversion went through: nothing is put back.
  void drop_copy() {
    if (before_) ::unlink(before_->c_str());
    before_.reset();
    lzh_name_.reset();
  }

  // Puts back what the conversion changed and removes the work directory.
  // Throws RunError when it cannot.
  void undo() {
    if (lzh_name_) {
      std::optional<fs::path> lzh = dos::resolve(*lzh_name_);
      if (before_ && lzh) {
        if (::rename(before_->c_str(), lzh->c_str()) != 0)
          throw RunError("cannot put back " + *lzh_name_ + " as it was: " + std::strerror(errno));
      } else if (!lzh_was_there_ && lzh) {
        if (::unlink(lzh->c_str()) != 0 && errno != ENOENT)
          throw RunError("cannot remove the new " + *lzh_name_ + ": " + std::strerror(errno));
        dos::note_removed(*lzh);
      }
    }
    remove_work_directory();
    outside::forget_work_directory();
  }

 private:
  bool armed_;
  std::optional<std::string> lzh_name_;
  bool lzh_was_there_ = false;
  std::optional<fs::path> before_;
};

// Gives the new archive the newest modification time of those that went into
// it, as touch -r would.
void take_modification_time(const std::string& lzh_name, const ArchiveIdentity& old_archive,
                            const std::optional<ArchiveIdentity>& lzh_before) {
  auto modified = [](const ArchiveIdentity& a) {
    return std::pair(a.modified_seconds, a.modified_nanoseconds);
  };
  const ArchiveIdentity& newest =
      lzh_before && modified(*lzh_before) > modified(old_archive) ? *lzh_before : old_archive;
  std::optional<fs::path> host = dos::resolve(lzh_name);
  const timespec times[2] = {{0, UTIME_OMIT},
                             {time_t(newest.modified_seconds), long(newest.modified_nanoseconds)}};
  if (!host || ::utimensat(AT_FDCWD, host->c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
    throw ArchiveFailure("cannot date " + lzh_name + " like the archives that went into it: " +
                         std::strerror(errno));
}

// Fails unless the old archive can go: still the file that was listed, and
// not read-only.
void check_deletable(const std::string& name, const ArchiveIdentity& listed) {
  if (identity_of(name) != listed)
    throw ArchiveFailure(name + " changed while it was converted; it is kept as it is now");
  std::optional<fs::path> host = dos::resolve(name);
  if (host && dos::is_read_only(*host))
    throw ArchiveFailure("cannot delete " + name + ": the file is read-only; " + name + " is kept");
}

// The steps after the work directory is made.
void convert_in_work_directory(const Conversion& run, int i, const std::string& name,
                               Undo& undo) {
  const std::string base = name.substr(0, name.size() - 4);
  const std::string new_archive = base + ".LZH";
  const std::string kept = "; " + name + " is kept";

  std::optional<ArchiveKind> kind = kind_of(name);
  if (!kind) {
    // No listing, header or extraction; the work area is cleared as for any
    // archive, so the cause shows under the last header. There is nothing to
    // pack, so LHARC does not run.
    clear_work_area(run.screen);
    throw ArchiveFailure(name + " is neither a ZIP nor an ARC archive" + kept);
  }

  // The archive as it was listed: only this very file may be deleted at the end.
  std::optional<ArchiveIdentity> listed = identity_of(name);
  if (!listed) throw ArchiveFailure(name + " is no longer there");
  const std::optional<std::string> comment =
      *kind == ArchiveKind::kZip ? zip_comment(name) : std::nullopt;
  int extracted = list_and_extract(run, *kind, name, i, kept);
  if (extracted != 0) {
    // Whatever a failed extractor left (a truncated file, say) is no member.
    bool emptied = empty_work_directory();
    throw ArchiveFailure(std::string(outside::extractor_name(*kind)) + " failed on " + name +
                         " (" + how_it_ended(extracted) + ")" +
                         (emptied ? "" : "; what it wrote is left in " +
                                             std::string(outside::kWorkDirectory)) +
                         kept);
  }
  clear_work_area(run.screen);

  std::vector<WorkFile> files;
  std::optional<LzhArchive> before;
  try {
    files = survey_work_directory(kept);
    if (files.empty()) throw RunError(name + " holds no file members, nothing to convert" + kept);
    // Whether an LZH archive of this name is there decides what may be lost:
    // it is looked up on disk afresh, whatever other processes did.
    dos::refresh_folder_index_for(new_archive);
    before = LzhArchive::open(new_archive);
  } catch (const ArchiveFailure&) {
    throw;
  } catch (const RunError& e) {
    throw ArchiveFailure(std::string(e.what()) + (std::string_view(e.what()).ends_with(kept) ? "" : kept));
  }
  if (before) {
    if (std::optional<Replacement> r = first_replaced(*before, files)) {
      const std::string what =
          r->unknown.empty() ? " with other contents"
                             : " that cannot be compared with it (" + r->unknown + ")";
      throw ArchiveFailure(new_archive + " already holds a member " + r->file->name + what +
                           ", which LHARC would replace; " + new_archive + " and " + name +
                           " are kept");
    }
  }
  const std::optional<ArchiveIdentity> lzh_before = identity_of(new_archive);
  before.reset();  // closed before LHARC replaces it

  undo.before_packing(new_archive, lzh_before.has_value());
  int packed = run.commands.run(outside::packing_command(base));
  clear_work_area(run.screen);
  if (packed != 0)
    throw ArchiveFailure("LHARC failed on " + new_archive + " (" + how_it_ended(packed) + ")" +
                         kept);
  std::optional<LzhArchive> made;
  try {
    made = LzhArchive::open(new_archive);
  } catch (const RunError& e) {
    throw ArchiveFailure(e.what() + kept);
  }
  if (!made) throw ArchiveFailure("LHARC made no " + new_archive + kept);
  if (const WorkFile* f = first_missing(made->members(), files)) {
    // An archive made just now and short of a member is no conversion: it
    // goes. One that was there before keeps what LHARC made of it, unless the
    // run goes on, which puts back the one that was there.
    std::string removed;
    made.reset();
    if (!lzh_before && !run.keep_going) {
      try {
        dos::delete_file(new_archive);
        removed = "; the incomplete " + new_archive + " is removed";
      } catch (const dos::DosError&) {
      }
    }
    throw ArchiveFailure("the new " + new_archive + " does not hold " + f->name +
                         " as it was extracted" + removed + kept);
  }
  made.reset();
  take_modification_time(new_archive, *listed, lzh_before);

  // A run that goes on finds out before the clean-up whether the old archive
  // can go, while what LHARC made can still be put back.
  if (run.keep_going && !run.keep_old_archives) check_deletable(name, *listed);
  undo.drop_copy();

  dos::delete_matching(std::string(outside::kWorkDirectory) + "\\*.*");
  dos::remove_directory(outside::kWorkDirectory);
  outside::forget_work_directory();

  if (!run.keep_old_archives) {
    check_deletable(name, *listed);
    try {
      dos::delete_file(name);
    } catch (const dos::DosError& e) {
      throw ArchiveFailure(std::string(e.what()) + "; " + name + " is kept");
    }
  }
  if (comment) {
    const std::string note = name + " has an archive comment (" + std::to_string(comment->size()) +
                             " bytes), which " + new_archive +
                             " has no place for: it is not carried over";
    run.screen.print_line(note);
    run.notes.push_back(note);
  }
}

}  // namespace

void convert_archive(const Conversion& run, int i) {
  run.screen.reset_scroll_region();

  const std::string& name = run.table.row(i).name;
  if (name.size() < 4)
    throw ArchiveFailure("archive name " + name + " is shorter than four characters; " + name +
                         " is kept");

  try {
    dos::make_directory(outside::kWorkDirectory);
  } catch (const dos::DosError& e) {
    if (!dos::resolve(outside::kWorkDirectory)) throw;
    std::string differs = how_the_work_directory_differs();
    throw RunError(std::string(e.what()) +
                   (differs.empty() ? ", left by an earlier run" : " and " + differs));
  }
  // From here a signal removes the work files; the old archive stays either way.
  outside::note_work_directory(*dos::resolve(outside::kWorkDirectory));
  outside::note_archive(name);
  Undo undo(run.keep_going);
  try {
    convert_in_work_directory(run, i, name, undo);
  } catch (const ArchiveFailure&) {
    outside::forget_archive();
    if (run.keep_going) undo.undo();
    throw;
  }
  outside::forget_archive();
}

}  // namespace run
