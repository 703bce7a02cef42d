// LHARC's listing in a real terminal: a name of code-page letters reads as
// those letters and keeps the columns after it where the other rows have them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "dos/scoped_temp_dir.h"
#include "tmux_session.h"
#include "tools/common/test_support.h"

namespace {

namespace fs = std::filesystem;
using terminal_test::TmuxSession;

const std::string kProgram = ZUBERIX_LIBEXEC_DIR "/lharc";

// The column (counted in characters) where `field` starts in the row.
size_t column_of(const std::string& row, const std::string& field) {
  const size_t at = row.find(field);
  if (at == std::string::npos) return std::string::npos;
  size_t column = 0;
  for (size_t i = 0; i < at; ++i) column += (static_cast<unsigned char>(row[i]) & 0xC0) != 0x80;
  return column;
}

TEST(LharcTerminal, ACodePageNameListsReadableAndAligned) {
  if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
  dos::ScopedTempDir dir;
  fs::create_directory("IN");
  // 82h and 8Eh are e-acute and A-umlaut in code page 437, as DOS named files.
  dos::ScopedTempDir::write("IN/CAF\x82.DOC", std::string(1000, 'c'));
  dos::ScopedTempDir::write("IN/\x8eHRE.TXT", std::string(2000, 'a'));
  dos::ScopedTempDir::write("IN/PLAIN.TXT", std::string(3000, 'p'));
  ASSERT_EQ(tools::shell(kProgram + " a A.LZH 'IN\\*.*' >/dev/null"), 0);

  const struct {
    const char* locale;
    std::string cafe, ahre;  // the names as the terminal shows them
  } cases[] = {
      {"LC_ALL=C.UTF-8", "CAF\u00e9.DOC", "\u00c4HRE.TXT"},
      {"LC_ALL=C", "CAF?.DOC", "?HRE.TXT"},
  };
  for (const auto& c : cases) {
    TmuxSession::Options options;
    options.environment = {c.locale};
    TmuxSession tmux({"/bin/sh", "-c", "cd '" + dir.path().string() + "' && exec " + kProgram + " l A.LZH"},
                     options);
    ASSERT_TRUE(tmux.wait_for_exit()) << c.locale;
    EXPECT_EQ(tmux.exit_status(), 0) << c.locale;
    std::string cafe, ahre, plain;
    for (const std::string& row : tmux.rows()) {
      if (row.rfind(c.cafe, 0) == 0) cafe = row;
      if (row.rfind(c.ahre, 0) == 0) ahre = row;
      if (row.rfind("PLAIN.TXT", 0) == 0) plain = row;
    }
    ASSERT_FALSE(cafe.empty() || ahre.empty() || plain.empty()) << c.locale;
    // The original sizes (1000, 2000, 3000) end in one column, and so does
    // every field after them.
    EXPECT_EQ(column_of(cafe, "1000"), column_of(plain, "3000")) << cafe << "\n" << plain;
    EXPECT_EQ(column_of(ahre, "2000"), column_of(plain, "3000")) << ahre << "\n" << plain;
    EXPECT_EQ(column_of(cafe, "-lh5-"), column_of(plain, "-lh5-")) << cafe << "\n" << plain;
    EXPECT_EQ(column_of(ahre, "-lh5-"), column_of(plain, "-lh5-")) << ahre << "\n" << plain;
  }
  // The names on disk are the code page's bytes, whatever the terminal showed.
  fs::create_directory("OUT");
  ASSERT_EQ(tools::shell("LC_ALL=C.UTF-8 " + kProgram + " e A.LZH OUT >/dev/null"), 0);
  EXPECT_TRUE(fs::exists("OUT/CAF\x82.DOC"));
  EXPECT_TRUE(fs::exists("OUT/\x8eHRE.TXT"));
}

}  // namespace
