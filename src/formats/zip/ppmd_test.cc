// The PPMd model against other implementations: the encoder built on it
// writes 7-Zip's streams byte for byte, so the model moves as 7-Zip's does
// after every symbol, restarts included; and streams whose model is cut off
// when full, which no installed writer makes, read in libarchive (bsdtar) as
// the bytes they were made of.
#include "formats/zip/ppmd_encoder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "dos/scoped_temp_dir.h"
#include "formats/zip/archive.h"
#include "formats/zip/decoders.h"
#include "formats/zip/test_sink.h"
#include "formats/zip/test_zip_writer.h"
#include "formats/zip/zip_error.h"
#include "testing/datagen.h"

namespace zip {
namespace {

using dos::ScopedTempDir;

bool have(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

std::span<const uint8_t> as_bytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Text, machine code and noise: every kind of context, and enough of it that
// a model of 1 MiB fills several times at high orders.
std::string mixed(size_t size) {
  std::string out;
  for (uint32_t seed = 1; out.size() < size; ++seed) {
    out += datagen::text<std::string>(90000, seed);
    out += datagen::machine_code<std::string>(30000, seed);
    out += datagen::noise<std::string>(3000, seed);
  }
  out.resize(size);
  return out;
}

std::string decode(const std::string& packed, uint64_t size) {
  testing::StringSink sink;
  unppmd(as_bytes(packed), size, sink);
  return sink.text;
}

struct Model {
  unsigned order, memory_mib;
};
const Model kModels[] = {{2, 1}, {4, 1}, {6, 16}, {8, 1}, {16, 1}, {10, 2}};

TEST(Ppmd, TheEncoderWritesSevenZipsStreams) {
  if (!have("7zz")) GTEST_SKIP() << "7zz is not installed";
  ScopedTempDir dir;
  const std::string data = mixed(700000);
  ScopedTempDir::write("DATA", data);
  for (const Model& m : kModels) {
    const std::string tag = "order " + std::to_string(m.order) + ", " + std::to_string(m.memory_mib) + " MiB";
    std::string command = "rm -f T.ZIP && 7zz a -bso0 -tzip -mm=PPMd -mo=" + std::to_string(m.order) +
                          " -mmem=" + std::to_string(m.memory_mib) + "m T.ZIP DATA";
    ASSERT_EQ(std::system(command.c_str()), 0) << tag;
    const std::string zip = ScopedTempDir::read("T.ZIP");
    Archive archive(as_bytes(zip));
    ASSERT_EQ(archive.entries().size(), 1u);
    const Entry& e = archive.entries()[0];
    ASSERT_EQ(e.method, 98) << tag;
    const std::string theirs = zip.substr(size_t(e.data), e.compressed_size);
    const std::string ours = ppmd_pack(as_bytes(data), m.order, m.memory_mib, PpmdRestoration::kRestart);
    EXPECT_EQ(ours.size(), theirs.size()) << tag;
    EXPECT_TRUE(ours == theirs) << tag << ": first difference at byte "
                                << std::mismatch(ours.begin(), ours.end(), theirs.begin(), theirs.end()).first -
                                       ours.begin();
    EXPECT_TRUE(decode(theirs, data.size()) == data) << tag;
  }
}

TEST(Ppmd, ACutOffModelReadsAsLibarchiveReadsIt) {
  const std::string data = mixed(1500000);
  const bool bsdtar = have("bsdtar");
  ScopedTempDir dir;
  for (const Model& m : kModels) {
    const std::string tag = "order " + std::to_string(m.order) + ", " + std::to_string(m.memory_mib) + " MiB";
    const std::string packed = ppmd_pack(as_bytes(data), m.order, m.memory_mib, PpmdRestoration::kCutOff);
    EXPECT_TRUE(decode(packed, data.size()) == data) << tag;
    if (!bsdtar) continue;
    ScopedTempDir::write("T.ZIP", testing::make_zip({testing::TestMember{
                                      .name = "DATA", .data = data, .method = 98, .packed = packed}}));
    ASSERT_EQ(std::system("bsdtar -xOf T.ZIP >OUT"), 0) << tag;
    EXPECT_TRUE(ScopedTempDir::read("OUT") == data) << tag << ": libarchive reads other bytes";
  }
  if (!bsdtar) GTEST_SKIP() << "bsdtar is not installed: checked against our own decoder only";
}

// A frozen model is refused by name, before any byte is decoded.
TEST(Ppmd, AFrozenModelIsRefused) {
  const std::string data = mixed(1000);
  std::string packed = ppmd_pack(as_bytes(data), 6, 1, PpmdRestoration::kRestart);
  packed[1] = char(packed[1] | 0x20);
  try {
    decode(packed, data.size());
    ADD_FAILURE() << "decoded";
  } catch (const ZipError& error) {
    EXPECT_NE(std::string(error.what()).find("frozen"), std::string::npos) << error.what();
  }
}

}  // namespace
}  // namespace zip
