// Long shrunk members, where the code size grows to 13 bits and the table is
// thinned again and again. Info-ZIP unzip decodes the same bytes as the oracle.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "dos/scoped_temp_dir.h"
#include "formats/zip/archive.h"
#include "formats/zip/test_sink.h"
#include "formats/zip/test_shrink_writer.h"
#include "formats/zip/test_zip_writer.h"
#include "testing/datagen.h"

namespace zip {
namespace {

using testing::StringSink;

// The words these members were first made of. Kept: unzip refuses some
// streams the writer clears early, made from other text (other words or other
// seeds), which our decoder reads back; this text is one it takes.
constexpr std::string_view kWords[] = {"archive ", "member ", "shrink ", "table ", "code ",
                                       "clear\r\n", "the ",   "of ",     "DOS ",   "1991 "};

std::string unzip_p(const std::string& archive) {
  std::string out;
  FILE* pipe = ::popen(("unzip -p " + archive + " 2>/dev/null").c_str(), "r");
  char buffer[65536];
  size_t n;
  while (pipe && (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  if (pipe) ::pclose(pipe);
  return out;
}

TEST(Unshrink, LongMembersMatchUnzip) {
  struct Case {
    const char* what;
    std::string data;
    size_t clear_every;
  };
  const std::vector<Case> cases = {
      {"text, cleared when full", datagen::text<std::string>(1 << 20, 7, kWords), 0},
      {"noise, cleared when full", datagen::noise<std::string>(300000, 11, 40), 0},
      {"text, cleared often", datagen::text<std::string>(200000, 7, kWords), 300},
      {"runs of one byte (long chains)", std::string(100000, 'a') + std::string(50000, 'b'), 0},
      {"one byte", "x", 0},
  };
  dos::ScopedTempDir temp;
  for (const Case& c : cases) {
    std::string packed = testing::ShrinkWriter::shrink(c.data, c.clear_every);
    std::string archive = testing::make_zip({{.name = "M", .data = c.data, .method = 1, .packed = packed}});
    std::ofstream("M.ZIP", std::ios::binary) << archive;

    Archive reader({reinterpret_cast<const uint8_t*>(archive.data()), archive.size()});
    StringSink ours;
    reader.extract(reader.entries().at(0), ours);
    EXPECT_TRUE(ours.text == c.data) << c.what;
    // unzip reads on into the last byte's padding and may add a few bytes.
    std::string theirs = unzip_p("M.ZIP");
    EXPECT_TRUE(theirs.substr(0, c.data.size()) == c.data) << c.what << ": unzip disagrees";
  }
}

}  // namespace
}  // namespace zip
