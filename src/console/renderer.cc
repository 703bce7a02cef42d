#include "console/renderer.h"
#include "formats/printable/printable.h"
#include "sys/fd.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>

namespace console {
namespace {

class NullRenderer final : public Renderer {};

class LineRenderer final : public Renderer {
 public:
  explicit LineRenderer(int fd) : fd_(fd) {}

  void printed(std::string_view text) override {
    std::size_t end = text.find_last_not_of(' ');
    if (end == std::string_view::npos && !text.empty()) return;  // a bar of blanks
    std::string line(text.substr(0, end == std::string_view::npos ? 0 : end + 1));
    line += '\n';
    (void)sys::write_all(fd_, line.data(), line.size());  // a closed output ends nothing here
  }

 private:
  int fd_;
};

bool set_and_not_empty(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

}  // namespace

std::unique_ptr<Renderer> null_renderer() { return std::make_unique<NullRenderer>(); }

std::unique_ptr<Renderer> line_renderer(int fd) { return std::make_unique<LineRenderer>(fd); }

std::unique_ptr<Renderer> renderer_for(int fd) {
  const char* term = std::getenv("TERM");
  winsize size{};
  bool terminal = ::isatty(fd) && term && *term && std::strcmp(term, "dumb") != 0 &&
                  ::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col >= kColumns &&
                  size.ws_row >= kRows;
  if (!terminal) return line_renderer(fd);
  return terminal_renderer(fd, {.colour = !set_and_not_empty("NO_COLOR"), .utf8 = formats::charset_of_locale() == formats::NameCharset::kUtf8});
}

}  // namespace console
