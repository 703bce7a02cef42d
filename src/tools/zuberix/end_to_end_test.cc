// Whole runs over real archives with the real outside programs, in a real
// 80x25 terminal: every member must come out of the new LZH archive as it went
// into the old one, and the closing panel must tell the true figures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "dos/scoped_temp_dir.h"
#include "tools/common/test_support.h"
#include "tmux_session.h"
#include "tools/zuberix/zuberix_runner.h"

namespace {

namespace fs = std::filesystem;
using terminal_test::TmuxSession;

const fs::path kFixtures = ZUBERIX_SOURCE_DIR "/../shared/fixtures";

// Every file of a directory (flat) under its upper-case name, with its size
// and a digest of its bytes (the readers of DOS archives lower-case names).
std::map<std::string, std::string> files_of(const fs::path& directory) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(directory)) {
    std::string name = entry.path().filename().string();
    for (char& c : name) c = char(std::toupper(static_cast<unsigned char>(c)));
    std::string bytes = read_whole(entry.path());
    files[name] = std::to_string(bytes.size()) + " bytes, hash " +
                  std::to_string(std::hash<std::string>{}(bytes));
  }
  return files;
}

// What a directory's files hold, whatever their names: each distinct content
// with the number of files holding it.
std::map<std::string, int> contents_of(const fs::path& directory) {
  std::map<std::string, int> contents;
  for (const auto& entry : fs::recursive_directory_iterator(directory)) {
    if (!entry.is_regular_file()) continue;
    std::string bytes = read_whole(entry.path());
    ++contents[std::to_string(bytes.size()) + " bytes, hash " +
               std::to_string(std::hash<std::string>{}(bytes))];
  }
  return contents;
}

std::string repeated(const std::string& piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
    for (const char* tool : {"zip", "arc", "lhasa"})
      if (tools::shell(std::string("command -v ") + tool + " >/dev/null") != 0)
        GTEST_SKIP() << tool << " is not installed";
    fs::create_directories("src");
    fs::create_directories("work");
    fs::create_directories("ref");
    for (const char* licence : {"GPL-3", "LGPL-2.1", "Apache-2.0", "Artistic"})
      fs::copy_file(fs::path("/usr/share/common-licenses") / licence, fs::path("src") / licence);
    ASSERT_EQ(tools::shell("cd src && zip -q -9 ../work/DOCS.ZIP GPL-3 LGPL-2.1 && "
                    "zip -q -0 ../work/STORED.ZIP Artistic && "
                    "arc a ../work/TEXTS.ARC Apache-2.0 GPL-3 >/dev/null"),
              0);
  }

  // Copies fixture archives in under DOS names; false when there are none.
  bool add_fixtures(const std::map<std::string, std::string>& names) {
    if (!fs::is_directory(kFixtures)) return false;
    for (const auto& [fixture, name] : names) {
      fs::copy_file(kFixtures / fixture, fs::path("work") / name);
      fs::permissions(fs::path("work") / name, fs::perms::owner_write, fs::perm_options::add);
    }
    return true;
  }

  // What each archive holds, extracted by the project's own extractors.
  void take_references() {
    for (const auto& entry : fs::directory_iterator("work")) {
      std::string name = entry.path().filename().string();
      std::string tool = name.ends_with(".ZIP") ? "pkunzip" : "pkunpak";
      fs::create_directory("ref/" + name);
      ASSERT_EQ(tools::shell("cd work && '" ZUBERIX_LIBEXEC_DIR "/" + tool + "' " + name + " ../ref/" +
                      name + " >/dev/null"),
                0)
          << name;
      old_sizes_[name] = int64_t(fs::file_size(entry.path()));
    }
  }

  dos::ScopedTempDir dir_;
  std::map<std::string, int64_t> old_sizes_;
};

TEST_F(EndToEnd, ConvertsZipAndArcArchivesMemberForMember) {
  if (!add_fixtures({{"zip_m1_m6_pkzip110_default_PKZ110.ZIP", "PKZ110.ZIP"},
                     {"zip_m2_pkzip080_reduce1_PKZ80B1.ZIP", "PKZ80B1.ZIP"},
                     {"zip_m8_pkzip204g_ex_PKZ204EX.ZIP", "PKZ204EX.ZIP"},
                     {"zip_m6_pkzip110_1990_4MAP_nested.ZIP", "4MAP.ZIP"},
                     {"arc_m8_crunched_sea601_ARC601.ARC", "ARC601.ARC"},
                     {"arc_m4_m3_squeezed_packed.ARC", "SQUEEZE.ARC"},
                     {"arc_m9_m8_m3_squashed.ARC", "SQUASH.ARC"}}))
    std::cout << "../shared/fixtures absent: converting only the archives made here\n";
  take_references();

  TmuxSession::Options options;
  options.environment = {"LC_ALL=C.UTF-8"};
  TmuxSession tmux(zuberix_command(dir_.path() / "work", "'?*.*'"), options);
  ASSERT_TRUE(tmux.wait_until([&] { return tmux.exited(); }, std::chrono::minutes(5)));
  std::vector<std::string> screen = tmux.rows();
  ASSERT_EQ(tmux.exit_status(), 0) << testing::PrintToString(screen);

  int64_t saved = 0;
  for (const auto& [name, old_size] : old_sizes_) {
    std::string base = name.substr(0, name.size() - 4);
    fs::path lzh = fs::path("work") / (base + ".LZH");
    EXPECT_FALSE(fs::exists(fs::path("work") / name)) << name << " should be gone";
    ASSERT_TRUE(fs::exists(lzh)) << lzh;
    EXPECT_EQ(tools::shell("lhasa -t '" + lzh.string() + "' >/dev/null"), 0) << lzh;
    fs::create_directories("out/" + base);
    ASSERT_EQ(tools::shell("lhasa -xw='out/" + base + "' '" + lzh.string() + "' >/dev/null"), 0) << lzh;
    EXPECT_EQ(files_of("out/" + base), files_of("ref/" + name)) << name;
    saved += old_size - int64_t(fs::file_size(lzh));
  }
  EXPECT_FALSE(fs::exists("work/LHARC.#$%"));
  EXPECT_FALSE(fs::exists("work/COMP.VUE"));

  // The last archive's header stays above the panel.
  std::string last = std::prev(old_sizes_.end())->first;
  EXPECT_NE(screen.at(0).find(last + " contains "), std::string::npos) << screen.at(0);
  EXPECT_EQ(screen.at(4), std::string(9, ' ') + "╔" + repeated("═", 60) + "╗");
  EXPECT_NE(screen.at(5).find("║                     ZUBERIX Statistics"), std::string::npos)
      << screen.at(5);
  std::string figures = screen.at(7);
  EXPECT_NE(figures.find("Files Converted: " + std::to_string(old_sizes_.size())),
            std::string::npos)
      << figures;
  EXPECT_NE(figures.find("Bytes saved: " + std::to_string(saved)), std::string::npos) << figures;
  EXPECT_EQ(screen.at(9), std::string(9, ' ') + "╚" + repeated("═", 60) + "╝");
  EXPECT_EQ(tmux.cursor_row(), 20);
  EXPECT_TRUE(tmux.cursor_visible());
  EXPECT_EQ(tmux.scroll_top(), 1);
  EXPECT_EQ(tmux.scroll_bottom(), 25);
}

TEST_F(EndToEnd, KeepsTheOldArchivesWithK) {
  take_references();
  ZuberixRun piped = run_zuberix(dir_.path() / "work", "'*.ZIP' /K");
  ASSERT_EQ(piped.status, 0) << piped.err;
  EXPECT_TRUE(fs::exists("work/DOCS.ZIP"));
  EXPECT_TRUE(fs::exists("work/STORED.ZIP"));
  EXPECT_TRUE(fs::exists("work/TEXTS.ARC"));
  EXPECT_FALSE(fs::exists("work/TEXTS.LZH")) << "the pattern named only ZIP archives";
  fs::create_directories("out");
  ASSERT_EQ(tools::shell("lhasa -xw=out work/DOCS.LZH >/dev/null"), 0);
  EXPECT_EQ(files_of("out"), files_of("ref/DOCS.ZIP"));
}

TEST_F(EndToEnd, ADamagedArchiveStopsTheRunAndStays) {
  std::string damaged = read_whole("work/DOCS.ZIP");
  damaged[damaged.size() / 2] ^= 0x55;
  dos::ScopedTempDir::write("work/DOCS.ZIP", damaged);
  ZuberixRun piped = run_zuberix(dir_.path() / "work", "'*.ZIP'");
  EXPECT_EQ(piped.status, 1);
  EXPECT_NE(piped.out.find("An ERROR has occurred, file(s) not converted."), std::string::npos);
  EXPECT_EQ(read_whole("work/DOCS.ZIP"), damaged);
  EXPECT_TRUE(fs::exists("work/STORED.ZIP")) << "nothing after the failure runs";
}

// Archives of today's writers, and their odd but valid habits, convert member
// for member as 7-Zip extracts them: PPMd (a model that fills its memory and
// starts again among them), UTF-8 names zip writes without saying so, names
// with paths that climb or start at a root, and the shapes of peer_archives.py.
TEST_F(EndToEnd, ConvertsWhatTodaysWritersMakeAsSevenZipExtractsIt) {
  if (tools::shell("command -v 7zz >/dev/null && command -v python3 >/dev/null") != 0)
    GTEST_SKIP() << "7zz or python3 is not installed";
  fs::create_directories("modern");
  ASSERT_EQ(tools::shell("python3 '" ZUBERIX_SOURCE_DIR "/src/formats/zip/peer_archives.py' src/GPL-3 modern"),
            0);
  ASSERT_EQ(tools::shell("cd src && cat GPL-3 LGPL-2.1 Apache-2.0 Artistic GPL-3 LGPL-2.1 >ALL.TXT && "
                         "7zz a -bso0 -tzip -mm=PPMd ../modern/PPMD.ZIP GPL-3 Artistic && "
                         "7zz a -bso0 -tzip -mm=PPMd -mo=16 -mmem=1m ../modern/PPMDFULL.ZIP ALL.TXT && "
                         "cp Artistic \"$(printf 'r\\303\\251sum\\303\\251.txt')\" && "
                         "LC_ALL=C.UTF-8 zip -q ../modern/UTF8.ZIP r*sum*.txt"),
            0);
  ASSERT_EQ(tools::shell("python3 - <<'EOF'\n"
                         "import zipfile\n"
                         "with zipfile.ZipFile('modern/PATHS.ZIP', 'w') as z:\n"
                         "    for name in ('../../evil.txt', '/abs/name.txt', 'C:\\\\dos.txt'):\n"
                         "        z.writestr(zipfile.ZipInfo(name), name * 100)\n"
                         "EOF"),
            0);
  std::map<std::string, std::map<std::string, int>> expected;
  for (const auto& entry : fs::directory_iterator("modern")) {
    const std::string name = entry.path().filename().string();
    // 7-Zip extracts the disk numbers and the Unicode Path field's member
    // but says it met an error: its status is not the measure here.
    tools::shell("7zz e -bso0 -bse0 -y -oref7/" + name + " modern/" + name);
    expected[name] = contents_of("ref7/" + name);
    ASSERT_FALSE(expected[name].empty()) << name;
  }

  ZuberixRun piped = run_zuberix(dir_.path() / "modern", "'*.ZIP'");
  ASSERT_EQ(piped.status, 0) << piped.out << piped.err;
  for (const auto& [name, contents] : expected) {
    const std::string base = name.substr(0, name.size() - 4);
    const fs::path lzh = fs::path("modern") / (base + ".LZH");
    ASSERT_TRUE(fs::exists(lzh)) << lzh;
    fs::create_directories("out7/" + base);
    ASSERT_EQ(tools::shell("lhasa -xw='out7/" + base + "' '" + lzh.string() + "' >/dev/null"), 0) << lzh;
    EXPECT_EQ(contents_of("out7/" + base), contents) << name;
  }
}

}  // namespace
