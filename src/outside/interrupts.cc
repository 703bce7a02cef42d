#include "outside/interrupts.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>

#include "console/exit_guard.h"
#include "sys/fd.h"

namespace outside {
namespace {

// Everything the handler reads is written beforehand; each text is kept
// NUL-terminated, and its "set" flag is cleared while it changes.
struct SavedText {
  char text[4096];
  volatile std::sig_atomic_t set = 0;

  void save(std::string_view value) {
    set = 0;
    size_t n = std::min(value.size(), sizeof text - 1);
    std::memcpy(text, value.data(), n);
    text[n] = '\0';
    set = 1;
  }
};

SavedText work_directory;
SavedText listing_file;
SavedText archive;
volatile std::sig_atomic_t child_pid = 0;
bool installed = false;

const char* signal_name(int signal) {
  switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    case SIGPIPE: return "SIGPIPE (a closed output pipe)";
    default: return "a signal";
  }
}

void sleep_milliseconds(long ms) {
  timespec t{ms / 1000, (ms % 1000) * 1000000};
  while (::nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

// Passes the signal on and waits for the child to end; SIGKILL after the grace.
void end_child(pid_t child, int signal) {
  ::kill(child, signal);
  for (int waited = 0; waited < kChildGraceMilliseconds; waited += 10) {
    pid_t done = ::waitpid(child, nullptr, WNOHANG);
    if (done == child || (done < 0 && errno == ECHILD)) return;
    sleep_milliseconds(10);
  }
  ::kill(child, SIGKILL);
  while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
}

// Removes every entry of the directory but folders, links without following
// them, then the directory itself. getdents64 instead of readdir, which may
// allocate; passes repeat while they remove something, since removals can
// move entries the reading has passed.
void remove_work_directory(const char* path) {
  int dir = ::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) return;
  alignas(8) char buffer[8192];
  for (int pass = 0; pass < 16; ++pass) {
    ::lseek(dir, 0, SEEK_SET);
    bool removed_any = false;
    ssize_t n;
    while ((n = ::getdents64(dir, buffer, sizeof buffer)) > 0) {
      for (ssize_t at = 0; at < n;) {
        auto* entry = reinterpret_cast<dirent64*>(buffer + at);
        at += entry->d_reclen;
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        if (entry->d_type != DT_DIR && ::unlinkat(dir, name, 0) == 0) removed_any = true;
      }
    }
    if (!removed_any) break;
  }
  ::close(dir);
  ::rmdir(path);
}

void write_text(const char* text) { (void)sys::write_all(STDERR_FILENO, text, std::strlen(text)); }

extern "C" void on_interrupt(int signal) {
  if (child_pid > 0) end_child(pid_t(child_pid), signal);
  bool removed = false;
  if (work_directory.set) {
    remove_work_directory(work_directory.text);
    removed = true;
  }
  if (listing_file.set) {
    ::unlink(listing_file.text);
    removed = true;
  }
  console::hand_back_terminal_from_signal();
  // An outside program's line may be open on the screen (a row of progress
  // marks): the message starts a line of its own.
  console::end_open_row_from_signal();
  write_text("zuberix: ended by ");
  write_text(signal_name(signal));
  if (removed) write_text("; the work files are removed");
  if (archive.set) {
    write_text("; ");
    write_text(archive.text);
    write_text(" is kept");
  }
  write_text("\n");
  ::_exit(128 + signal);
}

std::string absolute_text(const std::filesystem::path& host) {
  std::error_code ec;
  std::filesystem::path full = std::filesystem::absolute(host, ec);
  return (ec ? host : full).string();
}

}  // namespace

void install_interrupt_handlers() {
  if (installed) return;
  installed = true;
  struct sigaction action {};
  action.sa_handler = on_interrupt;
  sigfillset(&action.sa_mask);  // one ending at a time
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
    struct sigaction old {};
    ::sigaction(signal, nullptr, &old);
    if (old.sa_handler != SIG_IGN) ::sigaction(signal, &action, nullptr);
  }
}

void note_child(int pid) { child_pid = pid; }
void forget_child() { child_pid = 0; }

void note_work_directory(const std::filesystem::path& host) { work_directory.save(absolute_text(host)); }
void forget_work_directory() { work_directory.set = 0; }
void note_listing_file(const std::filesystem::path& host) { listing_file.save(absolute_text(host)); }
void forget_listing_file() { listing_file.set = 0; }

void note_archive(std::string_view name) { archive.save(name); }
void forget_archive() { archive.set = 0; }

}  // namespace outside
