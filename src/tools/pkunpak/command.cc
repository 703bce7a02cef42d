#include "tools/pkunpak/command.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "dos/path.h"
#include "formats/arc/archive.h"
#include "formats/arc/decode.h"
#include "tools/common/flat_extractor.h"
#include "tools/common/member_names.h"
#include "tools/common/tool_main.h"
#include "tools/pkunpak/listing.h"

namespace pkunpak {
namespace {

constexpr const char* kUsage =
    "PKUNPAK extracts ARC archives.\n"
    "  PKUNPAK -v NAME      list the members\n"
    "  PKUNPAK -t NAME      test every member's CRC\n"
    "  PKUNPAK NAME [DIR]   extract every member into the directory\n";

struct Archive {
  std::string name;  // as the user gave it
  std::vector<uint8_t> bytes;
};

std::vector<uint8_t> read_whole(const std::filesystem::path& host, const std::string& name) {
  const int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  // Archives are ordinary files; a symbolic link is not followed.
  if (fd < 0 && errno == ELOOP) throw tools::ToolError(name + " is a symbolic link, not a file");
  if (fd < 0) throw tools::ToolError("cannot open " + name + ": " + std::strerror(errno));
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw tools::ToolError(name + " is not a file");
  }
  // Sized by the file itself, never by anything the archive claims; a file
  // that grows meanwhile is read to its end all the same.
  std::vector<uint8_t> bytes(static_cast<size_t>(st.st_size) + 1);
  size_t used = 0;
  for (;;) {
    if (used == bytes.size()) bytes.resize(bytes.size() * 2);
    const ssize_t n = ::read(fd, bytes.data() + used, bytes.size() - used);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      throw tools::ToolError("cannot read " + name + ": " + std::strerror(error));
    }
    if (n == 0) break;
    used += static_cast<size_t>(n);
  }
  bytes.resize(used);
  ::close(fd);
  return bytes;
}

Archive open_archive(const std::string& name) {
  std::optional<std::filesystem::path> host = dos::resolve(name);
  if (!host && dos::split_dos_path(name).name.find('.') == std::string::npos)
    host = dos::resolve(name + ".ARC");
  if (!host) throw tools::ToolError("archive " + name + " not found");
  return Archive{name, read_whole(*host, name)};
}

// Hands decoded bytes to one extracted file.
class FileSink : public arc::ByteSink {
 public:
  explicit FileSink(tools::OutputFile& file) : file_(file) {}
  void write(const uint8_t* data, size_t size) override { file_.write(data, size); }

 private:
  tools::OutputFile& file_;
};

class Discard : public arc::ByteSink {
 public:
  void write(const uint8_t*, size_t) override {}
};

std::string shown(const std::string& name) {
  std::string out = name;
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return out;
}

int list(const std::string& name) {
  const Archive archive = open_archive(name);
  const std::string text = verbose_listing(name, arc::read_members(archive.bytes));
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}

int test(const std::string& name) {
  const Archive archive = open_archive(name);
  const auto members = arc::read_members(archive.bytes);
  int failed = 0;
  for (const arc::MemberHeader& m : members) {
    try {
      Discard sink;
      arc::decode_member(m, arc::packed_data(m, archive.bytes), sink);
      std::printf("Testing: %-12s  OK\n", shown(m.name).c_str());
    } catch (const arc::ArcError& e) {
      std::printf("Testing: %-12s  FAILED\n", shown(m.name).c_str());
      std::fflush(stdout);
      std::fprintf(stderr, "pkunpak: %s\n", e.what());
      ++failed;
    }
  }
  if (failed)
    throw tools::ToolError(std::to_string(failed) + " of " + std::to_string(members.size()) +
                           " members failed the test");
  std::printf("No errors in %s\n", name.c_str());
  return 0;
}

int extract(const std::string& name, const std::string& directory) {
  const Archive archive = open_archive(name);
  const auto members = arc::read_members(archive.bytes);
  tools::FlatExtractor extractor(directory);
  // Everything that can be judged from the headers is judged before the first write.
  std::vector<tools::MemberName> names;
  for (const arc::MemberHeader& m : members) {
    arc::check_method(m);
    names.push_back(tools::MemberName{m.name, false});  // ARC names are code page bytes
  }
  const std::vector<std::string> dos_names = extractor.claim_all(names);
  for (size_t i = 0; i < members.size(); ++i) {
    const arc::MemberHeader& m = members[i];
    std::printf("  Extracting: %s\n", tools::extracted_as(m.name, dos_names[i]).c_str());
    tools::OutputFile& file = extractor.open(dos_names[i]);
    FileSink sink(file);
    arc::decode_member(m, arc::packed_data(m, archive.bytes), sink);
    extractor.close(file, m.date, m.time);
  }
  extractor.commit();
  return 0;
}

}  // namespace

int pkunpak_main(std::vector<std::string> args) {
  if (args.empty()) {
    std::fputs(kUsage, stderr);
    return 1;
  }
  const std::string& first = args[0];
  if (tools::is_option(first, '?') || tools::is_option(first, 'h')) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (tools::is_option(first, 'v') || tools::is_option(first, 't')) {
    if (args.size() != 2) throw tools::ToolError("give one archive name after " + first);
    return tools::is_option(first, 'v') ? list(args[1]) : test(args[1]);
  }
  if (first.size() > 1 && (first[0] == '-' || first[0] == '/') && !dos::resolve(first))
    throw tools::ToolError("unknown option " + first);
  if (args.size() > 2) throw tools::ToolError("too many arguments");
  return extract(first, args.size() == 2 ? args[1] : std::string());
}

}  // namespace pkunpak
