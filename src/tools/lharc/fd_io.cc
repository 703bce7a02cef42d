#include "tools/lharc/fd_io.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <string_view>
#include <vector>

#include "formats/printable/printable.h"
#include "tools/common/archive_file.h"
#include "tools/common/progress.h"
#include "tools/common/tool_main.h"
#include "tools/lharc/command.h"

namespace lharc {
namespace {

[[noreturn]] void fail(const char* what, const std::string& name, int error = errno) {
  throw tools::ToolError(std::string(what) + " " + formats::printable(name) + ": " + std::strerror(error));
}

// The temporary file a signal that ends the program must not leave behind.
// Only one exists at a time. The handler may run on any thread; it reads the
// path only after the flag, which is set once the path is whole.
char pending_path[PATH_MAX];
std::atomic<bool> pending{false};
static_assert(std::atomic<bool>::is_always_lock_free);
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

void remove_and_die(int sig) {
  if (pending.load(std::memory_order_acquire)) ::unlink(pending_path);
  tools::end_open_line_from_signal();
  ::signal(sig, SIG_DFL);
  ::raise(sig);  // delivered once the handler returns: dies by the same signal
}

// Signals the caller has ignored (nohup) stay ignored.
void install_handlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  for (int sig : kEndingSignals) {
    struct sigaction old {};
    if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    struct sigaction act {};
    act.sa_handler = remove_and_die;
    ::sigemptyset(&act.sa_mask);
    for (int other : kEndingSignals) ::sigaddset(&act.sa_mask, other);
    ::sigaction(sig, &act, nullptr);
  }
}

// Blocks the ending signals on this thread while it lives.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t set;
    ::sigemptyset(&set);
    for (int sig : kEndingSignals) ::sigaddset(&set, sig);
    ::pthread_sigmask(SIG_BLOCK, &set, &old_);
  }
  ~SignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

 private:
  sigset_t old_;
};

// Called with the ending signals held, so none falls between making the
// file and naming it here.
void remove_on_signal(const std::string& path) {
  install_handlers();
  if (path.size() >= sizeof pending_path) return;  // mkostemp would have failed first
  std::memcpy(pending_path, path.c_str(), path.size() + 1);
  pending.store(true, std::memory_order_release);
}

void keep_on_signal() { pending.store(false, std::memory_order_release); }

// The start of every hidden name a run gives the file it builds `target` in:
// ".NAME.lharc-", after which come the run's process id, a dash and a part of
// its own of at most six bytes. A target name too long for that to fit in a
// directory entry is cut short here, the same for every run.
std::string hidden_prefix(const std::filesystem::path& target) {
  const std::string tag = ".lharc-";
  constexpr size_t kRoom = NAME_MAX - 10 - 1 - 6;  // any pid_t, the dash, the run's own part
  std::string name = target.filename().string();
  name.resize(std::min(name.size(), kRoom - 1 - tag.size()));
  return "." + name + tag;
}

// The process id in a hidden name that starts with `prefix` and goes on
// "PID-REST", PID all digits and REST not empty; 0 for every other name.
pid_t pid_in_name(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix)) return 0;
  name.remove_prefix(prefix.size());
  const size_t dash = name.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash + 1 == name.size()) return 0;
  pid_t pid = 0;
  auto [end, error] = std::from_chars(name.data(), name.data() + dash, pid);
  if (error != std::errc() || end != name.data() + dash) return 0;
  return pid;
}

// A run of LHARC killed (SIGKILL) while its file has a hidden name leaves the
// file behind: between naming it and renaming it over the target, or all along
// where the file system has no unnamed files. Removes from `dir` each such file
// for the target: an ordinary file (never a link), this user's, with no other
// name, whose process is gone (our own never is). Each removal is reported on
// standard error; everything else is left alone, and a directory that cannot
// be read or a file that cannot be removed only goes unswept.
void remove_left_behind(const std::filesystem::path& dir, const std::string& prefix,
                        const std::string& shown_name, std::ostream& out) {
  sys::Dir listing(::opendir(dir.c_str()));
  if (!listing) return;
  std::vector<std::string> stale;
  while (const dirent* e = ::readdir(listing.get())) {
    const pid_t pid = pid_in_name(e->d_name, prefix);
    if (pid <= 0 || pid == ::getpid()) continue;
    if (::kill(pid, 0) == 0 || errno != ESRCH) continue;
    stale.emplace_back(e->d_name);
  }
  const int at = ::dirfd(listing.get());
  for (const std::string& name : stale) {
    struct stat st;
    if (::fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1) continue;
    if (::unlinkat(at, name.c_str(), 0) != 0) continue;
    tools::report(kTool, out,
                  "removed " + formats::printable(name) + ", left beside " + formats::printable(shown_name) +
                      " by a run of " + kTool.name + " that was killed");
  }
}

}  // namespace

Fd open_for_reading(const std::filesystem::path& path, const std::string& shown_name) {
  return tools::open_ordinary_file(path, shown_name);
}

size_t FdSource::read(uint8_t* data, size_t size) {
  for (;;) {
    ssize_t n = ::read(fd_, data, size);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) fail("cannot read", name_);
  }
}

void FdSink::write(const uint8_t* data, size_t size) {
  if (int error = sys::write_all(fd_, data, size)) fail("cannot write", name_, error);
}

void seek_to(int fd, uint64_t offset, const std::string& shown_name) {
  if (::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0) fail("cannot seek in", shown_name);
}

uint64_t current_offset(int fd, const std::string& shown_name) {
  off_t at = ::lseek(fd, 0, SEEK_CUR);
  if (at < 0) fail("cannot seek in", shown_name);
  return static_cast<uint64_t>(at);
}

TempFile::TempFile(const std::filesystem::path& target, std::string shown_name, std::ostream& out)
    : target_(target), name_(std::move(shown_name)) {
  std::filesystem::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  dir_ = dir;
  const std::string prefix = hidden_prefix(target);
  // An unnamed file first: nothing is left of it whatever ends the program,
  // SIGKILL included, until commit() gives it a name.
  fd_.reset(::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
  if (fd_) {
    // Where files can be unnamed, a run leaves a hidden one only while it
    // replaces a target that is there, and that target is still there after
    // such a run; a new target needs no sweep, which would read the folder.
    struct stat st;
    if (::lstat(target.c_str(), &st) == 0) remove_left_behind(dir, prefix, name_, out);
    return;
  }
  const int refused = errno;
  if (refused != EOPNOTSUPP && refused != EISDIR && refused != EINVAL && refused != ENOENT)
    fail("cannot create a temporary file for", name_, refused);
  remove_left_behind(dir, prefix, name_, out);
  // A file system without unnamed files: a hidden name, removed on a signal
  // (and, after a SIGKILL, by the next run for this target).
  std::string pattern = (dir / (prefix + std::to_string(::getpid()) + "-XXXXXX")).string();
  {
    SignalsHeld held;
    fd_.reset(::mkostemp(pattern.data(), O_CLOEXEC));
    if (fd_) remove_on_signal(pattern);
  }
  if (!fd_) fail("cannot create a temporary file for", name_);
  path_ = std::move(pattern);
}

TempFile::~TempFile() {
  if (!committed_ && !path_.empty()) ::unlink(path_.c_str());
  keep_on_signal();
}

void TempFile::commit(unsigned mode) {
  if (::fchmod(fd_.get(), mode) != 0) fail("cannot set the mode of", name_);
  if (::fsync(fd_.get()) != 0) fail("cannot flush", name_);
  if (path_.empty()) give_name();
  // Closed here rather than by Fd, whose close reports nothing: a file system
  // may tell of a failed write only now.
  if (::close(fd_.release()) != 0) fail("cannot write", name_);
  if (::rename(path_.c_str(), target_.c_str()) != 0) fail("cannot replace", name_);
  committed_ = true;
  keep_on_signal();  // a signal before this unlinks a name that is gone: harmless
  Fd d(::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // The archive is in place; a directory that cannot be flushed is reported
  // but the rename stands.
  if (d.get() < 0 || ::fsync(d.get()) != 0) fail("cannot flush the directory of", name_);
}

void TempFile::give_name() {
  const std::string self = "/proc/self/fd/" + std::to_string(fd_.get());
  // A new archive takes its name at once; there is no moment it is half there.
  if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target_.c_str(), AT_SYMLINK_FOLLOW) == 0) {
    path_ = target_;
    return;
  }
  if (errno != EEXIST) fail("cannot write", name_);
  // An archive there already is replaced by a rename: the file gets a hidden
  // name just before, removed by an ending signal that falls in between (and,
  // after a SIGKILL, by the next run for this target).
  const std::string stem = hidden_prefix(target_) + std::to_string(::getpid()) + "-";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = (dir_ / (stem + std::to_string(attempt))).string();
    SignalsHeld held;
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      remove_on_signal(candidate);
      path_ = candidate;
      return;
    }
    if (errno != EEXIST) fail("cannot write", name_);
  }
  fail("cannot name a temporary file for", name_, EEXIST);
}

}  // namespace lharc
