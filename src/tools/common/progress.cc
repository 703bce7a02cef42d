#include "tools/common/progress.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace tools {
namespace {

std::atomic<bool> line_open{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void end_line_and_die(int sig) {
  end_open_line_from_signal();
  ::signal(sig, SIG_DFL);
  ::raise(sig);  // delivered once the handler returns: dies by the same signal
}

}  // namespace

void note_line_open(bool open) { line_open.store(open, std::memory_order_release); }

void end_open_line_from_signal() {
  if (!line_open.exchange(false, std::memory_order_acq_rel)) return;
  const int saved = errno;
  (void)!::write(STDOUT_FILENO, "\n", 1);
  errno = saved;
}

void end_open_line_on_signals() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction old {};
    if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    struct sigaction act {};
    act.sa_handler = end_line_and_die;
    ::sigemptyset(&act.sa_mask);
    ::sigaction(sig, &act, nullptr);
  }
}

bool progress_wanted() {
  static const bool wanted = [] {
    const char* relayed = std::getenv("ZUBERIX_PROGRESS");
    return ::isatty(STDOUT_FILENO) == 1 || (relayed != nullptr && std::strcmp(relayed, "1") == 0);
  }();
  return wanted;
}

size_t marks_for(uint64_t size, size_t column, bool wanted, size_t room) {
  constexpr size_t kColumns = 80;
  if (!wanted || size <= kProgressThreshold) return 0;
  // The marks, a blank before them and the room after them stay within the
  // first 79 columns, so the line never wraps.
  const size_t used = column + 1 + room;
  if (used >= kColumns - 1) return 0;
  return std::min(kMostMarks, kColumns - 1 - used);
}

void ProgressRow::reach(uint64_t done) {
  if (marks_ == 0) return;
  // Due: the share of the member done so far, in marks; all of them only at
  // the end. Members stay below 4 GiB and rows at 20 marks, so the product
  // fits in 64 bits.
  const size_t due = size_t(std::min(done, size_) * marks_ / size_);
  if (due <= shown_) return;
  if (shown_ == 0) out_ << ' ';
  out_ << std::string(due - shown_, kMark);
  out_.flush();
  shown_ = due;
  note_line_open(true);
}

void ProgressRow::end_line(std::string_view ending) {
  out_ << ending;
  if (shown_ == 0) return;
  out_.flush();
  note_line_open(false);
}

void ProgressMarks::write(const uint8_t* data, size_t size) {
  next_.write(data, size);
  done_ += size;
  row_.reach(done_);
}

}  // namespace tools
