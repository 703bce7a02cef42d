// Ctrl-Z and a resized window while the console owns the terminal. SIGTSTP
// hands the terminal back as an ending does (see exit_guard.h), then stops the
// program; once it is continued, the terminal modes of the run are set again
// and a repaint is asked for. SIGCONT and SIGWINCH ask for a repaint too. The
// console repaints at its next operation; a loop that waits on something else
// can poll repaint_wake_fd(). Process-wide state.
#pragma once

struct termios;

namespace console {

// Installs the handlers (once); signals ignored at start stay ignored.
void install_job_control();

// The terminal modes of the run (echo off), set again after a stop.
void note_running_modes(int fd, const termios& modes);
void forget_running_modes();

// True once after a repaint was asked for.
bool take_repaint_request();

// Readable while a repaint is asked for; -1 before install_job_control().
int repaint_wake_fd();

}  // namespace console
