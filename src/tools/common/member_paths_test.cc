#include "tools/common/member_paths.h"

#include <gtest/gtest.h>

#include <map>

#include "tools/common/tool_main.h"

namespace tools {
namespace {

using Paths = std::vector<std::string>;

std::string joined(const std::vector<std::string>& parts) {
  std::string text;
  for (const std::string& p : parts) text += (text.empty() ? "" : "|") + p;
  return text;
}

// A disk of folders given by their paths ("SUB\\DEEP"), each holding the
// entries listed; a look at any other folder is a fault of the caller.
struct FakeDisk {
  std::map<std::string, std::vector<ExistingEntry>> folders;
  ExistingEntries lookup() const {
    return [this](const std::vector<std::string>& path) {
      std::string key;
      for (const std::string& p : path) key += (key.empty() ? "" : "\\") + p;
      auto found = folders.find(key);
      if (found == folders.end()) throw std::logic_error("looked into " + key);
      return found->second;
    };
  }
};

TEST(FoldersOf, DropsWhatCouldLeadAnywhereButDown) {
  struct Case {
    MemberName name;
    const char* folders;
  } cases[] = {
      {{"A.TXT"}, ""},
      {{"sub/deep/A.TXT"}, "sub|deep"},
      {{"SUB\\DEEP\\A.TXT"}, "SUB|DEEP"},
      {{"../x"}, ""},
      {{"../../etc/x"}, "etc"},
      {{"/abs/x"}, "abs"},
      {{"\\\\server\\share\\x"}, "server|share"},
      {{"C:\\x"}, ""},
      {{"C:dir\\x"}, "dir"},
      {{"a/./b//c/x"}, "a|b|c"},
      {{"a/../b/x"}, "a|b"},
      {{"caf\xc3\xa9/x", true}, "caf\x82"},
      {{"sub/dir/", false, {}, PathPart::kDropped, true}, "sub|dir"},
      {{"TOOLS", false, {}, PathPart::kDropped, true}, "TOOLS"},
      // LZH keeps the base name apart: its bytes are never taken for a folder's end.
      {{"DIR\\\x83\\", false, "\x83\\", PathPart::kDropped}, "DIR"},
  };
  for (const Case& c : cases) EXPECT_EQ(joined(folders_of(c.name)), c.folders) << "stored=" << c.name.stored;
}

// A name DOS can see is kept as it is, in its own case; others are mapped.
TEST(DosPaths, MapsEachFolderAsABaseNameAndMergesFoldersOfOneDosName) {
  FakeDisk disk;
  disk.folders[""] = {};
  const Paths paths = dos_paths_for({{"Long Folder Name/read me.txt"},
                                     {"long folder name/README.TXT"},
                                     {"LONG_FOL/readme.txt"},
                                     {"sub/deep/", false, {}, PathPart::kDropped, true},
                                     {"../../x.txt"},
                                     {"a.b.c/x.txt"}},
                                    disk.lookup(), "OUT");
  EXPECT_EQ(paths, (Paths{"LONG_FOL\\READ_ME.TXT", "LONG_FOL\\README.TXT", "LONG_FOL\\README~1.TXT",
                          "sub\\deep", "x.txt", "A_B.C\\x.txt"}));
}

// Folders on disk are entered under their own names, their files claimed
// around; anything else of a folder's name is refused, a link above all.
TEST(DosPaths, EntersFoldersOnDiskAndRefusesAnythingElseOfTheirName) {
  FakeDisk disk;
  disk.folders[""] = {{"docs", true}, {"FILE", false}, {"LINK", false}};
  disk.folders["docs"] = {{"a.txt", false}, {"README~1.TXT", false}};
  EXPECT_EQ(dos_paths_for({{"DOCS/NEW.TXT"}, {"Docs/x/Y.TXT"}, {"docs/readme.txt"}, {"docs/README.txt"}},
                          disk.lookup(), "OUT"),
            (Paths{"docs\\NEW.TXT", "docs\\x\\Y.TXT", "docs\\readme.txt", "docs\\README~2.TXT"}));
  struct Case {
    const char* stored;
    const char* message;
  } refused[] = {
      {"docs/A.TXT", "A.TXT already exists in OUT\\docs"},
      {"file/A.TXT", "FILE in OUT is not a folder"},
      {"link/A.TXT", "LINK in OUT is not a folder"},
      {"FILE", "FILE already exists in OUT"},
      {"sub/..", "no usable name"},
      {"sub/", "empty name"},
  };
  for (const Case& c : refused) {
    try {
      dos_paths_for({{"GOOD.TXT"}, {c.stored}}, disk.lookup(), "OUT");
      ADD_FAILURE() << "taken: " << c.stored;
    } catch (const ToolError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.stored << ": " << e.what();
    }
  }
}

TEST(DosPaths, RefusesAFileOfAFoldersName) {
  FakeDisk disk;
  disk.folders[""] = {};
  EXPECT_THROW(dos_paths_for({{"A"}, {"a/B.TXT"}}, disk.lookup(), "OUT"), ToolError);
  EXPECT_EQ(dos_paths_for({{"/", false, {}, PathPart::kDropped, true}}, disk.lookup(), "OUT"), Paths{""});
}

// A path Linux could not name is refused, one that just fits is not.
TEST(DosPaths, RefusesAPathLongerThanLinuxTakes) {
  FakeDisk disk;
  disk.folders[""] = {};
  std::string fits, longer;
  for (int i = 0; i < 2045; ++i) fits += "D/";
  longer = fits + "D/";
  EXPECT_EQ(dos_paths_for({{fits + "A.TXT"}}, disk.lookup(), "OUT").at(0).size(), 4095u);
  EXPECT_THROW(dos_paths_for({{longer + "A.TXT"}}, disk.lookup(), "OUT"), ToolError);
}

}  // namespace
}  // namespace tools
