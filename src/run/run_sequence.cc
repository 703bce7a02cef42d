#include "run/run_sequence.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>

#include "console/console.h"
#include "console/summary.h"
#include "dos/directory.h"
#include "dos/file_ops.h"
#include "dos/folder_index.h"
#include "dos/path.h"
#include "outside/command_lines.h"
#include "outside/interrupts.h"
#include "run/archive_table.h"
#include "run/convert_archive.h"
#include "run/error_trap.h"
#include "run/folder_lock.h"
#include "run/run_error.h"
#include "run/run_options.h"
#include "run/savings_tally.h"
#include "version.h"

namespace run {
namespace {

namespace fs = std::filesystem;

constexpr const char* kHelpText[] = {
    "Syntax:  ZUBERIX <filename> [/K]",
    "",
    "You can use wildcards in the <filename> as long as the extension",
    "is understood to be ZIP or ARC. You CANNOT use the *.* wildcard.",
    "The '/K' option (you can also use '-K') will KEEP all converted",
    "ARC/ZIP files along with the new LZH file.",
};

// A pattern with a folder part converts the archives of that folder: the run
// moves there and goes on with the bare pattern, so the table's names, the
// work files and the new archives all live beside the old archives. A folder
// that does not exist is left to the scan, which finds nothing. `shown` gets
// the folder as messages name it.
std::string in_its_folder(const std::string& pattern, fs::path& shown) {
  dos::DosPath where = dos::split_dos_path(pattern);
  if (where.directory.empty()) return pattern;
  std::optional<fs::path> folder = dos::resolve_directory(where.directory);
  if (!folder) return pattern;
  if (::chdir(folder->c_str()) != 0)
    throw RunError("cannot change to the folder " + where.directory + ": " + std::strerror(errno));
  shown = folder->lexically_normal();
  return where.name;
}

// Up to three names, quoted, and how many more there are.
std::string some_names(const std::vector<std::string>& names) {
  std::string text;
  for (size_t i = 0; i < names.size() && i < 3; ++i)
    text += (i > 0 ? ", '" : "'") + names[i] + "'";
  if (names.size() > 3) text += " and " + std::to_string(names.size() - 3) + " more";
  return text;
}

// After "No files found matching": files the pattern would name on Linux but
// that DOS cannot, so that nobody wonders why they were not seen.
void tell_unseen_matches(const std::string& pattern, const std::string& shown) {
  std::vector<std::string> unseen = dos::unseen_matches(pattern);
  if (unseen.empty()) return;
  const bool one = unseen.size() == 1;
  std::fprintf(stderr,
               "zuberix: %zu %s %s %s but %s DOS cannot hold (longer than 8.3, or with a blank or "
               "another character DOS does not allow), so the search does not see %s: %s\n",
               unseen.size(), one ? "file" : "files", one ? "matches" : "match", shown.c_str(),
               one ? "has a name" : "have names", one ? "it" : "them", some_names(unseen).c_str());
}

// A cause without its closing "; A.ZIP is kept", for the list of kept archives.
std::string without_kept_note(const std::string& cause, const std::string& name) {
  const std::string note = "; " + name + " is kept";
  if (cause.size() > note.size() && cause.ends_with(note))
    return cause.substr(0, cause.size() - note.size());
  return cause;
}

struct KeptArchive {
  std::string name;
  std::string cause;
};

// In a run that goes on: the cause of a kept archive in the work area, under
// the header.
void show_kept(console::Console& screen, const std::string& cause) {
  if (screen.region_top() != 3 || screen.region_bottom() != 25) screen.set_scroll_region(3, 25);
  screen.set_colours(console::kLightRed, console::kBlack);
  screen.print_line(cause);
  screen.set_colours(console::kBrightWhite, console::kBlack);
}

}  // namespace

std::optional<int> answer_without_console(const std::vector<std::string>& args) {
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "--version")) {
    if (args[0] == "--version") {
      std::puts("ZUBERIX " ZUBERIX_VERSION);
    } else {
      for (const char* line : kHelpText) std::puts(line);
    }
    return 0;
  }
  // An unquoted pattern the shell expanded would convert its first match
  // alone and take the others for the option text: /K would be lost and
  // that one old archive deleted.
  std::vector<std::string> names = names_of_existing_files(parse_command_line(args).args);
  if (names.size() >= 2) {
    std::fprintf(stderr,
                 "zuberix: the shell expanded the pattern into %zu names (%s) before zuberix saw "
                 "it: the first would be converted alone and the rest taken for the option, "
                 "which also cancels /K. Nothing is converted; quote the pattern, as in: "
                 "zuberix '*.ZIP' /K\n",
                 names.size(), some_names(names).c_str());
    return 2;
  }
  return std::nullopt;
}

int run_program(const std::vector<std::string>& args, console::Console& screen,
                outside::CommandRunner& commands) {
  auto finish = [&screen](int status) {
    screen.finish();
    return status;
  };
  const CommandLine line = parse_command_line(args);
  screen.clear();
  std::string tail = command_tail(line.args);
  if (wants_help_text(tail)) {
    for (const char* text : kHelpText) screen.print_line(text);
    return finish(0);
  }

  TrapContext trap;
  try {
    RunOptions options = split_tail(tail);
    std::string pattern = in_its_folder(options.pattern, trap.folder);
    std::optional<FolderLock> lock;
    try {
      lock.emplace();
    } catch (const FolderBusy&) {
      trap.hint_at_work_files = false;
      throw;
    }
    // From here the run looks names up in this one folder, many times over.
    dos::FolderIndexScope index;
    std::optional<ArchiveTable> table = scan(pattern + '\0');
    if (!table) {
      screen.print_line("No files found matching " + options.pattern);
      screen.finish();
      tell_unseen_matches(pattern, options.pattern);
      return 0;
    }
    Conversion conversion{*table,   keep_old_archives(options), line.keep_going,
                          screen,   commands,                   trap.notes};
    std::vector<ArchiveEntry> converted;
    std::vector<KeptArchive> kept;
    for (int i = 1; i <= table->count(); ++i) {
      try {
        convert_archive(conversion, i);
        converted.push_back(table->row(i));
      } catch (const ArchiveFailure& failure) {
        if (!line.keep_going) throw;
        show_kept(screen, failure.what());
        kept.push_back({table->row(i).name, without_kept_note(failure.what(), table->row(i).name)});
      }
    }
    // A run that went on may have listed nothing at all.
    if (!line.keep_going || dos::resolve(outside::kListingFile)) dos::delete_file(outside::kListingFile);
    outside::forget_listing_file();
    // The statistics count what was converted: every row, unless the run
    // went on past some.
    ArchiveTable done(std::move(converted));
    int32_t total = tally_savings(done);
    console::show_summary(screen, done.count(), total, int(kept.size()));
    screen.finish();
    for (const std::string& note : trap.notes) std::fprintf(stderr, "zuberix: %s\n", note.c_str());
    for (const KeptArchive& k : kept)
      std::fprintf(stderr, "zuberix: kept %s: %s\n", k.name.c_str(), k.cause.c_str());
    std::fflush(nullptr);
    return kept.empty() ? 0 : 1;
  } catch (const std::bad_alloc&) {
    return error_trap(screen, "out of memory", trap);
  } catch (const std::exception& e) {
    return error_trap(screen, e.what(), trap);
  }
}

}  // namespace run
