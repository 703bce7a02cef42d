#include "tools/lharc/print_members.h"


#include "formats/byte_sink.h"
#include "formats/lzh/decoder.h"
#include "formats/lzh/header.h"
#include "formats/lzh/lzh_error.h"
#include "formats/printable/printable.h"
#include "tools/common/archive_file.h"
#include "tools/common/tool_main.h"
#include "tools/lharc/command.h"
#include "tools/lharc/extract.h"
#include "tools/lharc/fd_io.h"
#include "tools/lharc/member_patterns.h"

namespace lharc {
namespace {

using formats::printable;

class StreamSink : public formats::ByteSink {
 public:
  explicit StreamSink(std::ostream& out) : out_(out) {}
  void write(const uint8_t* data, size_t size) override {
    out_.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out_) throw tools::ToolError("cannot write standard output");
  }

 private:
  std::ostream& out_;
};

}  // namespace

int print_members(const std::string& name, const std::vector<std::string>& patterns, std::ostream& out) {
  tools::OpenArchive archive = tools::open_archive(name, "");
  const std::vector<lzh::MemberHeader> members = read_headers(archive.fd.get(), archive.name);
  std::vector<const lzh::MemberHeader*> chosen;
  for (const lzh::MemberHeader& m : members) {
    if (m.directory || m.is_link() || m.is_special() || !any_matches(patterns, m)) continue;
    if (std::string refused = lzh::unsupported_method_message(m.method); !refused.empty())
      throw tools::ToolError(printable(m.name) + ": " + refused);
    chosen.push_back(&m);
  }
  if (chosen.empty()) throw tools::ToolError("no file member of " + printable(archive.name) + " matches");
  StreamSink sink(out);
  for (const lzh::MemberHeader* m : chosen) {
    try {
      decode_checked(archive.fd.get(), archive.name, *m, sink);
    } catch (const lzh::LzhError& e) {
      out.flush();
      throw tools::ToolError(e.what());
    }
  }
  out.flush();
  return 0;
}

}  // namespace lharc
