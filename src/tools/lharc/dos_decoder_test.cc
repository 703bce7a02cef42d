// LHARC's archives held to LHA's own 1992 decoder: the self-extracting stub of
// LHA 2.55e (../shared/fixtures/lzh/LHASFX.EXE), with an archive of level-0
// or level-1 headers appended, run in DOSBox, extracts every member into the
// current DOS folder checking its CRC-16; what it extracts must be the files
// byte for byte. The members cover -lh5- and -lh0- at every size that has
// caught decoders out: none, one byte, the edges of a 64 KiB segment and of
// an encoder block, a few MB, and incompressible bytes. One DOSBox session
// runs both archives. Skipped, saying so, without dosbox or the fixture.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "dos/scoped_temp_dir.h"
#include "formats/lzh/header.h"
#include "testing/datagen.h"
#include "tools/common/test_support.h"

namespace lharc {
namespace {

namespace fs = std::filesystem;
using dos::ScopedTempDir;

const fs::path kStub = ZUBERIX_SOURCE_DIR "/../shared/fixtures/lzh/LHASFX.EXE";
const std::string kProgram = ZUBERIX_LIBEXEC_DIR "/lharc";

struct File {
  std::string name;  // 8.3 and ASCII: DOSBox's drives take no other names
  std::string content;
};

std::vector<File> files() {
  using datagen::machine_code, datagen::noise, datagen::text;
  const std::string piece = text<std::string>(1000, 9);
  // Five bits a byte: compressed with literals alone, so a block of 65535
  // codes (the most one holds) ends at that many bytes.
  auto literals = [](size_t n) { return noise<std::string>(n, 10, 32); };
  return {
      {"EMPTY", ""},
      {"ONE.BIN", "Z"},
      {"S65535.BIN", noise<std::string>(65535, 11)},
      {"S65536.BIN", noise<std::string>(65536, 12)},
      {"S65537.BIN", noise<std::string>(65537, 13)},
      {"NOISE.BIN", noise<std::string>(1 << 20, 14)},
      {"L65534.BIN", literals(65534)},
      {"L65535.BIN", literals(65535)},
      {"L65536.BIN", literals(65536)},
      {"L131071.BIN", literals(131071)},
      {"T8193.TXT", text<std::string>(8193, 15)},
      {"TEXT.TXT", text<std::string>(1 << 20, 16)},
      {"CODE.BIN", machine_code<std::string>(2 << 20, 17)},
      {"REPEAT.TXT", datagen::repeat(piece, 300)},
  };
}

std::string read(const fs::path& p) { return ScopedTempDir::read(p); }

TEST(DosDecoder, LhasOwnDecoderExtractsLevelZeroAndOneArchives) {
  if (!tools::have_program("dosbox")) GTEST_SKIP() << "dosbox is not installed";
  if (!fs::exists(kStub)) GTEST_SKIP() << kStub << " is absent";
  ScopedTempDir dir;
  for (const File& f : files()) ScopedTempDir::write(fs::path("IN") / f.name, f.content);
  fs::create_directory("RUN");

  const int levels[] = {0, 1};
  std::string autoexec = "mount c \"" + (dir.path() / "RUN").string() + "\"\nc:\n";
  for (int level : levels) {
    const std::string n = std::to_string(level);
    ASSERT_EQ(tools::shell(kProgram + " a -h" + n + " L" + n + ".LZH 'IN\\*.*' >.out 2>&1"), 0)
        << read(".out");
    const std::string archive = read("L" + n + ".LZH");
    std::set<std::string> methods;
    for (const lzh::MemberHeader& m :
         lzh::read_members({reinterpret_cast<const uint8_t*>(archive.data()), archive.size()})) {
      EXPECT_EQ(m.level, level) << m.name;
      methods.insert(m.method);
    }
    EXPECT_EQ(methods, (std::set<std::string>{"-lh0-", "-lh5-"}));
    std::ofstream("RUN/SFX" + n + ".EXE", std::ios::binary) << read(kStub) << archive;
    fs::create_directory("RUN/L" + n);
    autoexec += "cd L" + n + "\n..\\SFX" + n + ".EXE > ..\\LOG" + n + ".TXT\ncd ..\n";
  }
  autoexec += "exit\n";
  std::ofstream("dosbox.conf") << "[sdl]\noutput=surface\n"
                                  "[cpu]\ncore=dynamic\ncycles=max\n"
                                  "[mixer]\nnosound=true\n"
                                  "[speaker]\npcspeaker=false\n"
                                  "[autoexec]\n"
                               << autoexec;
  // No screen and no sound; HOME here, so that DOSBox writes its own
  // settings file into this folder. A stub that waits for a key would hang
  // the session: the time limit ends it.
  ASSERT_EQ(tools::shell("HOME=. SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 300 "
                         "dosbox -conf dosbox.conf -exit >dosbox.out 2>&1"),
            0)
      << read("dosbox.out");

  for (int level : levels) {
    SCOPED_TRACE("level " + std::to_string(level));
    const fs::path out = "RUN/L" + std::to_string(level);
    const std::string log = read("RUN/LOG" + std::to_string(level) + ".TXT");
    EXPECT_NE(log.find("LHA's SFX"), std::string::npos) << log;
    EXPECT_EQ(log.find("Broken"), std::string::npos) << log;
    std::set<std::string> extracted;
    for (const auto& e : fs::directory_iterator(out)) extracted.insert(e.path().filename().string());
    std::set<std::string> expected;
    for (const File& f : files()) {
      expected.insert(f.name);
      EXPECT_TRUE(read(out / f.name) == f.content) << f.name << " differs\n" << log;
    }
    EXPECT_EQ(extracted, expected) << log;
  }
}

}  // namespace
}  // namespace lharc
