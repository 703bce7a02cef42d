#include "outside/run_shell.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/console.h"
#include "console/job_control.h"
#include "dos/dos_name.h"
#include "dos/folder_index.h"
#include "dos/path.h"
#include "outside/interrupts.h"
#include "sys/fd.h"

namespace outside {
namespace fs = std::filesystem;

namespace {

std::vector<std::string> split_list(const char* text) {
  std::vector<std::string> out;
  if (!text) return out;
  std::string current;
  for (const char* p = text;; ++p) {
    if (*p == ':' || *p == '\0') {
      out.push_back(current);
      current.clear();
      if (*p == '\0') break;
    } else {
      current += *p;
    }
  }
  return out;
}

bool is_program(const fs::path& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

std::optional<fs::path> find_in_directory(const fs::path& directory, std::string_view word) {
  fs::path exact = directory / std::string(word);
  if (is_program(exact)) return exact;
  sys::Dir d(::opendir(directory.c_str()));
  if (!d) return std::nullopt;
  std::optional<fs::path> found;
  while (dirent* e = ::readdir(d.get())) {
    if (dos::same_dos_name(e->d_name, word) && is_program(directory / e->d_name)) {
      found = directory / e->d_name;
      break;
    }
  }
  return found;
}

// Opens the redirection target in the current directory: created or emptied,
// never through a link and never anything but an ordinary file. A file with
// other hard links is refused too: emptying it would change the file elsewhere.
// The checks are made on the open descriptor, before anything is emptied.
sys::Fd open_output(const std::string& name) {
  std::optional<fs::path> host = dos::host_path(name);
  if (!host) throw ShellError("cannot redirect to " + name + ": path not found");
  struct stat st;
  // A device is never opened at all: opening alone can have effects.
  if (::lstat(host->c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    throw ShellError("cannot redirect to " + name + ": not an ordinary file");
  sys::Fd file(::open(host->c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666));
  if (!file && errno == ELOOP)
    throw ShellError("cannot redirect to " + name + ": not an ordinary file (a symbolic link)");
  if (!file) throw ShellError("cannot redirect to " + name + ": " + std::strerror(errno));
  dos::note_created(*host);
  const int fd = file.get();
  const char* refused = nullptr;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    refused = "not an ordinary file";
  else if (st.st_nlink != 1)
    refused = "the file has other links";
  if (!refused && ::ftruncate(fd, 0) != 0) refused = std::strerror(errno);
  if (refused) throw ShellError("cannot redirect to " + name + ": " + refused);
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return file;
}

// A pipe of the program's, closed when it goes.
struct Pipe {
  sys::Fd read_end, write_end;
  void open() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return;  // the child then writes to the terminal itself
    read_end.reset(ends[0]);
    write_end.reset(ends[1]);
  }
};

bool same_terminal(int a, int b) {
  struct stat sa, sb;
  return ::isatty(a) && ::isatty(b) && ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 &&
         sa.st_rdev == sb.st_rdev;
}

// Hands what arrives on the pipes to the console until the child closes them,
// repainting when job control or a resized window asks for it meanwhile.
void relay(console::Console& screen, int out, int err) {
  pollfd fds[3];
  int open_pipes = (out >= 0) + (err >= 0);
  std::vector<char> buffer(1 << 16);
  while (open_pipes > 0) {
    int count = 0;
    for (int fd : {out, err})
      if (fd >= 0) fds[count++] = {fd, POLLIN, 0};
    int wake = console::repaint_wake_fd();
    if (wake >= 0) fds[count++] = {wake, POLLIN, 0};
    if (::poll(fds, nfds_t(count), -1) < 0) {
      if (errno != EINTR) return;
      screen.repaint_if_asked();
      continue;
    }
    for (int i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == wake) {
        screen.repaint_if_asked();
        continue;
      }
      ssize_t n = ::read(fds[i].fd, buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n > 0) {
        screen.outside_output(std::string_view(buffer.data(), size_t(n)));
        continue;
      }
      // The end of this pipe: the child closed it or ended.
      if (fds[i].fd == out) out = -1;
      if (fds[i].fd == err) err = -1;
      --open_pipes;
    }
  }
}

// Where ZUBERIX's own outside programs live: <directory of the running
// program>/../libexec/zuberix.
fs::path own_tools_directory() {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return (self.parent_path() / ".." / "libexec" / "zuberix").lexically_normal();
}

// The program a command's first word names, or nullopt.
std::optional<fs::path> find_program(std::string_view word) {
  if (word.empty() || word.find_first_of("/\\") != std::string_view::npos) return std::nullopt;
  std::vector<fs::path> directories;
  for (const std::string& d : split_list(std::getenv("ZUBERIX_TOOLS")))
    if (!d.empty()) directories.push_back(d);
  if (fs::path own = own_tools_directory(); !own.empty()) directories.push_back(own);
  for (const std::string& d : split_list(std::getenv("PATH")))
    if (fs::path(d).is_absolute()) directories.push_back(d);

  std::error_code ec;
  for (const fs::path& directory : directories) {
    if (fs::equivalent(directory, ".", ec)) continue;  // never the current directory
    if (std::optional<fs::path> found = find_in_directory(directory, word)) return found;
  }
  return std::nullopt;
}

}  // namespace

ParsedCommand parse_command_line(std::string_view line) {
  ParsedCommand command;
  std::string word;
  bool redirecting = false;
  auto end_word = [&] {
    if (word.empty()) return;
    if (redirecting) {
      command.output = word;
      redirecting = false;
    } else {
      command.words.push_back(word);
    }
    word.clear();
  };
  for (char c : line) {
    if (c == ' ') {
      end_word();
    } else if (c == '>') {
      end_word();
      if (redirecting) throw ShellError("a redirection without a file name");
      redirecting = true;
    } else {
      word += c;
    }
  }
  end_word();
  if (redirecting) throw ShellError("a redirection without a file name");
  return command;
}

int ShellRunner::run(std::string_view command_line) { return run_shell(screen_, command_line); }

int run_shell(console::Console& screen, std::string_view command_line) {
  if (command_line.size() > kMaxCommandLine)
    throw ShellError("command line longer than " + std::to_string(kMaxCommandLine) +
                     " characters: " + std::string(command_line));
  ParsedCommand command = parse_command_line(command_line);
  if (command.words.empty()) return 0;

  std::optional<fs::path> program = find_program(command.words[0]);
  sys::Fd output = command.output ? open_output(*command.output) : sys::Fd();
  if (!program) {
    output.reset();
    // Said where an outside program's output would go, and kept in the
    // console's model like it.
    constexpr std::string_view kBadCommand = "Bad command or file name\n";
    screen.before_outside_program();
    if (screen.relays_outside_output()) {
      screen.outside_output(kBadCommand);
    } else {
      std::fwrite(kBadCommand.data(), 1, kBadCommand.size(), stdout);
      std::fflush(stdout);
    }
    screen.after_outside_program();
    return 1;
  }

  std::vector<char*> argv;
  for (std::string& w : command.words) argv.push_back(w.data());
  argv.push_back(nullptr);
  std::string path = program->string();

  screen.before_outside_program();
  std::fflush(nullptr);
  // In terminal mode the child's output comes through the console, which keeps
  // it in its model: the cursor is then known without asking the terminal,
  // and a repaint shows the output again. Standard error too, when it is the
  // same terminal.
  Pipe out_pipe, err_pipe;
  if (screen.relays_outside_output()) {
    if (!output) out_pipe.open();
    if (same_terminal(STDOUT_FILENO, STDERR_FILENO)) err_pipe.open();
  }
  // A program whose output reaches the screen through the console may show
  // its progress marks there, as it would on a terminal of its own. What the
  // console relays it shows in code page 437, so names come as their bytes.
  std::vector<char*> environment;
  const bool on_screen = out_pipe.read_end.valid();
  const bool relayed = on_screen || err_pipe.read_end.valid();
  for (char** e = environ; *e != nullptr; ++e) {
    if (on_screen && std::strncmp(*e, "ZUBERIX_PROGRESS=", 17) == 0) continue;
    if (relayed && std::strncmp(*e, "ZUBERIX_NAMES=", 14) == 0) continue;
    environment.push_back(*e);
  }
  static char kProgress[] = "ZUBERIX_PROGRESS=1";
  static char kNames[] = "ZUBERIX_NAMES=cp437";
  if (on_screen) environment.push_back(kProgress);
  if (relayed) environment.push_back(kNames);
  environment.push_back(nullptr);

  const pid_t parent = ::getpid();
  pid_t child = ::fork();
  if (child == 0) {
    // The child dies with the program, even when the program is killed with
    // SIGKILL; and when the program is gone already, it never starts.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);
    int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (in >= 0) ::dup2(in, STDIN_FILENO);
    if (output) ::dup2(output.get(), STDOUT_FILENO);
    if (out_pipe.write_end) ::dup2(out_pipe.write_end.get(), STDOUT_FILENO);
    if (err_pipe.write_end) ::dup2(err_pipe.write_end.get(), STDERR_FILENO);
    // Standard input, output and error, and no other descriptor.
    ::close_range(3, ~0u, 0);
    ::execve(path.c_str(), argv.data(), environment.data());
    std::fprintf(stderr, "%s: cannot start: %s\n", path.c_str(), std::strerror(errno));
    ::_exit(127);
  }
  int saved = errno;
  output.reset();
  if (child < 0) {
    screen.after_outside_program();
    throw ShellError("cannot start " + command.words[0] + ": " + std::strerror(saved));
  }
  note_child(int(child));
  out_pipe.write_end.reset();
  err_pipe.write_end.reset();
  relay(screen, out_pipe.read_end.get(), err_pipe.read_end.get());
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  forget_child();
  screen.after_outside_program();
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 1;
}

}  // namespace outside
