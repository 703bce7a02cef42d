#include "console/exit_guard.h"
#include "sys/fd.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <termios.h>
#include <unistd.h>

namespace console {
namespace {

// Everything a signal handler reads is prepared beforehand, so handing the
// terminal back needs only write(2) and tcsetattr(3).
char restore_bytes[1024];
volatile std::sig_atomic_t restore_length = 0;
volatile std::sig_atomic_t restore_fd = -1;

volatile std::sig_atomic_t open_row = 0;

termios raw_saved;
volatile std::sig_atomic_t raw_fd = -1;

void (*finish_at_exit)() = nullptr;

void write_all(int fd, const char* bytes, std::size_t length) { (void)sys::write_all(fd, bytes, length); }

extern "C" void finish_at_normal_exit() {
  if (finish_at_exit) finish_at_exit();
}

}  // namespace

void install_exit_guard(void (*finish)()) {
  if (finish_at_exit) return;
  finish_at_exit = finish;
  std::atexit(finish_at_normal_exit);
}

void hand_back_terminal_from_signal() {
  int saved_errno = errno;
  if (raw_fd >= 0) ::tcsetattr(raw_fd, TCSANOW, &raw_saved);
  if (restore_length > 0) write_all(restore_fd, restore_bytes, std::size_t(restore_length));
  errno = saved_errno;
}

void note_open_row(bool open) { open_row = open ? 1 : 0; }

void end_open_row_from_signal() {
  if (restore_length == 0 || open_row == 0) return;
  int saved_errno = errno;
  write_all(restore_fd, "\r\n", 2);
  open_row = 0;
  errno = saved_errno;
}

void arm_signal_restore(int fd, std::string_view bytes) {
  restore_length = 0;
  std::size_t length = std::min(bytes.size(), sizeof restore_bytes);
  std::memcpy(restore_bytes, bytes.data(), length);
  restore_fd = fd;
  restore_length = std::sig_atomic_t(length);
}

void disarm_signal_restore() { restore_length = 0; }

void note_raw_terminal(int fd, const termios& saved) {
  raw_fd = -1;
  raw_saved = saved;
  raw_fd = fd;
}

void forget_raw_terminal() { raw_fd = -1; }

}  // namespace console
