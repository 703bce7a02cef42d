// Valid archives that other readers take, made at test time: each is read
// member by member and checked byte for byte against what 7-Zip extracts from
// it (`7zz e -so`, every member's bytes in archive order). The archives are
// peer_archives.py's.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "dos/scoped_temp_dir.h"
#include "formats/zip/archive.h"
#include "formats/zip/test_sink.h"
#include "formats/zip/zip_error.h"

namespace zip {
namespace {

using testing::StringSink;

const std::string kMaker = ZUBERIX_SOURCE_DIR "/src/formats/zip/peer_archives.py";

// Every member's bytes in archive order, or the failure.
std::string read_all(const std::string& bytes) {
  try {
    Archive archive(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    std::string out;
    for (const Entry& e : archive.entries()) {
      StringSink sink;
      archive.extract(e, sink);
      out += sink.text;
    }
    return out;
  } catch (const ZipError& e) {
    return std::string("error: ") + e.what();
  }
}

TEST(ZipPeers, ReadsWhatSevenZipReads) {
  for (const char* tool : {"7zz", "python3"})
    if (std::system((std::string("command -v ") + tool + " >/dev/null").c_str()) != 0)
      GTEST_SKIP() << tool << " is not installed";
  dos::ScopedTempDir dir;
  ASSERT_EQ(std::system("seq 1 3000 > A.TXT"), 0);
  ASSERT_EQ(std::system(("python3 " + kMaker + " A.TXT .").c_str()), 0);
  for (const char* name : {"SIGNAME", "SIGCMT", "DISK1", "L64BOTH", "L64ONE", "L64SHORT",
                           "STOREDDD", "UPATH"}) {
    const std::string archive = std::string(name) + ".ZIP";
    // 7-Zip warns about some of them (a disk number, a local name) and
    // extracts them all the same.
    std::system(("7zz e -so " + archive + " >" + name + ".OUT 2>/dev/null").c_str());
    const std::string theirs = dos::ScopedTempDir::read(std::string(name) + ".OUT");
    ASSERT_FALSE(theirs.empty()) << name << ": 7-Zip extracted nothing";
    const std::string ours = read_all(dos::ScopedTempDir::read(archive));
    EXPECT_TRUE(ours == theirs) << name << ": " << ours.substr(0, 200);
  }
}

}  // namespace
}  // namespace zip
