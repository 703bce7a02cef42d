// LHARC's v and u in a real terminal: v's path lines show a code-page name as
// its letters and its detail rows keep their columns; a name of folders
// reads with its '\' separators.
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

TEST(LharcCommandsTerminal, VerboseListingShowsPathsReadableAndAligned) {
  if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
  dos::ScopedTempDir dir;
  fs::create_directories("TREE/SUB");
  // 82h is e-acute in code page 437, as DOS named files.
  dos::ScopedTempDir::write("TREE/CAF\x82.DOC", std::string(1000, 'c'));
  dos::ScopedTempDir::write("TREE/SUB/PLAIN.TXT", std::string(30000, 'p'));
  ASSERT_EQ(tools::shell(kProgram + " a -r -h2 A.LZH TREE >/dev/null"), 0);

  TmuxSession::Options options;
  options.environment = {"LC_ALL=C.UTF-8"};
  TmuxSession tmux({"/bin/sh", "-c", "cd '" + dir.path().string() + "' && exec " + kProgram + " v A.LZH"},
                   options);
  ASSERT_TRUE(tmux.wait_for_exit());
  EXPECT_EQ(tmux.exit_status(), 0);
  const auto rows = tmux.rows();
  size_t cafe = rows.size(), plain = rows.size();
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i] == "TREE\\CAF\u00e9.DOC") cafe = i;
    if (rows[i] == "TREE\\SUB\\PLAIN.TXT") plain = i;
  }
  ASSERT_LT(cafe + 1, rows.size());
  ASSERT_LT(plain + 1, rows.size());
  // The rows after the paths: sizes end in one column, and so does the rest.
  const std::string& a = rows[cafe + 1];
  const std::string& b = rows[plain + 1];
  EXPECT_EQ(a.find("1000") + 4, b.find("30000") + 5) << a << "\n" << b;
  EXPECT_EQ(a.find("-lh"), b.find("-lh")) << a << "\n" << b;
  EXPECT_EQ(a.find("Unix"), b.find("Unix")) << a << "\n" << b;
  EXPECT_NE(a.find("-rw"), std::string::npos) << a;
}

}  // namespace
