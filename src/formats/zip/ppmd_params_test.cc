// The parameter word of PPMd members: every field at its edges, the words that
// must be refused, and the words 7-Zip writes for the orders and memory sizes
// it is asked for.
#include "formats/zip/ppmd_params.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "dos/scoped_temp_dir.h"
#include "formats/zip/archive.h"
#include "formats/zip/zip_error.h"
#include "testing/datagen.h"

namespace zip {
namespace {

std::span<const uint8_t> as_bytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

std::vector<uint8_t> word(unsigned w) { return {uint8_t(w), uint8_t(w >> 8)}; }

TEST(PpmdParams, FieldsAtTheirEdges) {
  struct Case {
    unsigned word;
    unsigned order, memory_mib;
    PpmdRestoration restoration;
  };
  const Case cases[] = {
      {0x0001, 2, 1, PpmdRestoration::kRestart},     // the smallest model
      {0x0FFF, 16, 256, PpmdRestoration::kRestart},  // the largest
      {0x00F5, 6, 16, PpmdRestoration::kRestart},    // 7-Zip's default
      {0x1037, 8, 4, PpmdRestoration::kCutOff},
      {0x2FF1, 2, 256, PpmdRestoration::kFreeze},
      {0x0F0E, 15, 241, PpmdRestoration::kRestart},  // order and memory bits kept apart
  };
  for (const Case& c : cases) {
    const PpmdParams p = read_ppmd_params(word(c.word));
    EXPECT_EQ(p.order, c.order) << std::hex << "word=" << c.word;
    EXPECT_EQ(p.memory_mib, c.memory_mib) << std::hex << "word=" << c.word;
    EXPECT_EQ(p.memory_bytes(), uint64_t(c.memory_mib) << 20) << std::hex << "word=" << c.word;
    EXPECT_EQ(p.restoration, c.restoration) << std::hex << "word=" << c.word;
  }
}

TEST(PpmdParams, BadWordsAreRefusedByField) {
  struct Case {
    std::vector<uint8_t> in;
    const char* message;
  };
  const Case cases[] = {
      {{}, "ends early, before its parameters"},
      {{0x05}, "ends early, before its parameters"},
      {word(0x0000), "model order 1"},
      {word(0x0FF0), "model order 1"},
      {word(0x3005), "restoration method 3"},
      {word(0xF00F), "restoration method 15"},
  };
  for (const Case& c : cases) {
    try {
      read_ppmd_params(c.in);
      ADD_FAILURE() << "accepted: " << c.message;
    } catch (const ZipError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

// 7-Zip gives a member no more memory than its size can use, so the sizes
// asked for here stay below what 300 KB of text would get.
TEST(PpmdParams, ReadsWhatSevenZipWrites) {
  if (std::system("command -v 7zz >/dev/null 2>&1") != 0) GTEST_SKIP() << "7zz is not installed";
  dos::ScopedTempDir dir;
  dos::ScopedTempDir::write("T.TXT", datagen::text<std::string>(300000, 7));
  struct Case {
    unsigned order, memory_mib;
  };
  const Case cases[] = {{2, 1}, {3, 2}, {6, 4}, {8, 1}, {16, 8}};
  for (const Case& c : cases) {
    const std::string zip = "O" + std::to_string(c.order) + "M" + std::to_string(c.memory_mib) + ".ZIP";
    const std::string line = "7zz a -bd -bso0 -bsp0 -tzip -mm=PPMd:o=" + std::to_string(c.order) +
                             ":mem=" + std::to_string(c.memory_mib) + "m " + zip + " T.TXT";
    ASSERT_EQ(std::system(line.c_str()), 0) << line;
    const std::string bytes = dos::ScopedTempDir::read(zip);
    const Archive archive(as_bytes(bytes));
    ASSERT_EQ(archive.entries().size(), 1u) << line;
    const Entry& e = archive.entries()[0];
    ASSERT_EQ(e.method, 98) << line;
    const PpmdParams p = read_ppmd_params(as_bytes(bytes).subspan(size_t(e.data), size_t(e.compressed_size)));
    EXPECT_EQ(p.order, c.order) << line;
    EXPECT_EQ(p.memory_mib, c.memory_mib) << line;
  }
}

}  // namespace
}  // namespace zip
