// Every member of the DOS-era archives decodes with its CRC-32 (the reduce
// members have no other oracle), and what Info-ZIP unzip can read comes out
// byte for byte as `unzip -p` gives it.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "formats/zip/archive.h"
#include "formats/zip/test_sink.h"
#include "formats/zip/zip_error.h"

namespace zip {
namespace {

const std::filesystem::path kFixtures = ZUBERIX_SOURCE_DIR "/../shared/fixtures";

std::vector<uint8_t> read_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::string run_capture(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

using testing::StringSink;

struct FixtureCase {
  const char* file;
  std::vector<uint16_t> methods;  // every member's method, in directory order
};

TEST(ZipFixtures, EveryMemberDecodesAndMatchesUnzip) {
  if (!std::filesystem::exists(kFixtures)) GTEST_SKIP() << "../shared/fixtures absent";
  const std::vector<FixtureCase> cases = {
      {"zip_m1_shrink_S_BIN.ZIP", {1}},
      {"zip_m5_reduce4_R_BIN.ZIP", {5}},
      {"zip_m2_pkzip080_reduce1_PKZ80B1.ZIP", {}},
      {"zip_m5_pkzip080_reduce4_PKZ80B4.ZIP", {}},
      {"zip_m1_m6_pkzip110_default_PKZ110.ZIP", {}},
      {"zip_m8_pkzip204g_ex_PKZ204EX.ZIP", {}},
      {"zip_m6_m0_dirs_cp866name.ZIP", {6, 0, 6}},
      {"zip_m6_pkzip110_1990_4MAP_nested.ZIP", {6, 6, 6, 6, 6}},
      {"zip_m6_pkzip110_1991_PVALIDAT.ZIP", {6, 6, 6}},
  };
  for (const FixtureCase& c : cases) {
    std::filesystem::path path = kFixtures / c.file;
    std::vector<uint8_t> bytes = read_bytes(path);
    Archive archive(bytes);
    if (!c.methods.empty()) {
      ASSERT_EQ(archive.entries().size(), c.methods.size()) << c.file;
      for (size_t i = 0; i < c.methods.size(); ++i)
        EXPECT_EQ(archive.entries()[i].method, c.methods[i]) << c.file << " member " << i;
    }
    std::string ours;
    for (const Entry& e : archive.entries()) {
      StringSink sink;
      try {
        archive.extract(e, sink);
      } catch (const ZipError& error) {
        ADD_FAILURE() << c.file << ": " << error.what();
        continue;
      }
      EXPECT_EQ(sink.text.size(), e.uncompressed_size) << c.file << " " << e.name;
      if (e.method <= 1 || e.method >= 6) ours += sink.text;  // what unzip can read
    }
    std::string theirs = run_capture("unzip -p '" + path.string() + "' 2>/dev/null");
    EXPECT_TRUE(ours == theirs) << c.file << ": " << ours.size() << " bytes here, "
                                << theirs.size() << " from unzip -p";
  }
}

}  // namespace
}  // namespace zip
