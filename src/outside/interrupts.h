// How the program ends on SIGINT, SIGTERM, SIGHUP and SIGPIPE: the signal is
// passed on to the outside program running, which gets 5 seconds to end before
// SIGKILL; then the run's work files are removed, the terminal is handed back,
// a cause line goes to standard error, and the program ends with 128 + the
// signal (130, 143, 129, 141). The old archive under conversion is never
// touched, so it is always kept. Process-wide state, set up beforehand so the
// handler needs only async-signal-safe calls.
#pragma once

#include <filesystem>
#include <string_view>

namespace outside {

// Installs the handlers; a signal the program was started to ignore (a job run
// with nohup, say) stays ignored. Later calls change nothing.
void install_interrupt_handlers();

// While an outside program runs: the process a signal is passed on to.
void note_child(int pid);
void forget_child();

// The work files a signal removes: the work directory with what is in it and
// the listing file, by host path (made absolute here). Forgotten once the run
// removed them itself, or when it leaves them on purpose.
void note_work_directory(const std::filesystem::path& host);
void forget_work_directory();
void note_listing_file(const std::filesystem::path& host);
void forget_listing_file();

// The archive being converted, named in the cause line ("A.ZIP is kept").
void note_archive(std::string_view name);
void forget_archive();

// How long an outside program has to end after the signal is passed on.
inline constexpr int kChildGraceMilliseconds = 5000;

}  // namespace outside
