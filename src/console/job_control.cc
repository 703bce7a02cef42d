#include "console/job_control.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "console/exit_guard.h"

namespace console {
namespace {

volatile std::sig_atomic_t repaint_asked = 0;
int wake[2] = {-1, -1};
termios running_modes;
volatile std::sig_atomic_t running_fd = -1;
struct sigaction stop_action {};

void ask_repaint() {
  int saved_errno = errno;
  repaint_asked = 1;
  if (wake[1] >= 0) (void)!::write(wake[1], "r", 1);  // a full pipe is asked already
  errno = saved_errno;
}

extern "C" void on_stop(int) {
  int saved_errno = errno;
  hand_back_terminal_from_signal();
  // Stop as the default action would, then take the terminal again.
  ::signal(SIGTSTP, SIG_DFL);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  ::raise(SIGTSTP);
  ::sigprocmask(SIG_UNBLOCK, &stop, nullptr);  // the stop happens here
  ::sigprocmask(SIG_BLOCK, &stop, nullptr);
  ::sigaction(SIGTSTP, &stop_action, nullptr);
  if (running_fd >= 0) ::tcsetattr(running_fd, TCSANOW, &running_modes);
  ask_repaint();
  errno = saved_errno;
}

extern "C" void on_repaint_signal(int) { ask_repaint(); }

void install(int signal, void (*handler)(int), struct sigaction* keep = nullptr) {
  struct sigaction old {};
  ::sigaction(signal, nullptr, &old);
  if (old.sa_handler == SIG_IGN) return;
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  if (keep) *keep = action;
  ::sigaction(signal, &action, nullptr);
}

}  // namespace

void install_job_control() {
  if (wake[0] >= 0) return;
  if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) wake[0] = wake[1] = -1;
  install(SIGTSTP, on_stop, &stop_action);
  install(SIGCONT, on_repaint_signal);
  install(SIGWINCH, on_repaint_signal);
}

void note_running_modes(int fd, const termios& modes) {
  running_fd = -1;
  running_modes = modes;
  running_fd = fd;
}

void forget_running_modes() { running_fd = -1; }

bool take_repaint_request() {
  if (!repaint_asked) return false;
  repaint_asked = 0;
  char drain[64];
  while (wake[0] >= 0 && ::read(wake[0], drain, sizeof drain) > 0) {
  }
  return true;
}

int repaint_wake_fd() { return wake[0]; }

}  // namespace console
