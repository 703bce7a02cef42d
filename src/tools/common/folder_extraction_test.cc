// LHARC x and PKUNZIP -d as programs, on the real file system: folder
// archives made by zip -r, by LHA and byte by byte here restore the tree
// unzip and lhasa restore; whatever a name or the target holds, nothing is
// written outside the target, through a link or over a file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "dos/scoped_temp_dir.h"
#include "formats/lzh/test_headers.h"
#include "formats/zip/test_zip_writer.h"
#include "testing/datagen.h"
#include "tools/common/member_names.h"
#include "tools/common/test_support.h"

namespace tools {
namespace {

namespace fs = std::filesystem;
using dos::ScopedTempDir;

const fs::path kFixtures = ZUBERIX_SOURCE_DIR "/../shared/fixtures";
const std::string kLibexec = ZUBERIX_LIBEXEC_DIR;

struct Result {
  int status;
  std::string out, err;
};

// Runs one of the programs in the current directory; what it writes is kept
// in files the DOS view cannot see (leading dot).
Result run(const std::string& program, const std::string& args) {
  const int status = shell(kLibexec + "/" + program + " " + args + " >.out 2>.err");
  return {status, ScopedTempDir::read(".out"), ScopedTempDir::read(".err")};
}

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

// Each entry of a tree under "path", parts joined by '/'. With `as_dos`,
// each part is first given the DOS name our extraction gives it (the other
// tools keep the stored names); parts are compared without regard to case,
// as DOS compares them.
std::map<std::string, fs::path> entries(const fs::path& root, bool as_dos) {
  std::map<std::string, fs::path> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    std::string path;
    for (const fs::path& part : fs::relative(it->path(), root)) {
      const std::string name = as_dos ? dos_name_of(utf8_to_cp437(part.string())) : part.string();
      path += (path.empty() ? "" : "/") + lower(name);
    }
    out[path] = it->path();
  }
  return out;
}

// A tree as "path" -> "folder", "link" or the file's bytes (entries()).
std::map<std::string, std::string> tree(const fs::path& root, bool as_dos = false) {
  std::map<std::string, std::string> out;
  for (const auto& [path, host] : entries(root, as_dos)) {
    if (fs::is_symlink(host))
      out[path] = "link";
    else if (fs::is_directory(host))
      out[path] = "folder";
    else
      out[path] = ScopedTempDir::read(host);
  }
  return out;
}

// Each folder's modification time, in seconds since 1970 (entries()).
std::map<std::string, int64_t> folder_times(const fs::path& root, bool as_dos = false) {
  std::map<std::string, int64_t> out;
  for (const auto& [path, host] : entries(root, as_dos)) {
    struct stat st;
    if (::lstat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) out[path] = int64_t(st.st_mtime);
  }
  return out;
}

// The folders of both trees are dated alike, within the 2 seconds of a DOS time.
void expect_times_alike(const std::map<std::string, int64_t>& ours,
                        const std::map<std::string, int64_t>& theirs) {
  ASSERT_EQ(ours.size(), theirs.size());
  for (auto a = ours.begin(), b = theirs.begin(); a != ours.end(); ++a, ++b) {
    EXPECT_EQ(a->first, b->first);
    EXPECT_LE(std::abs(a->second - b->second), 2) << a->first;
  }
}

std::string shown(const std::map<std::string, std::string>& t) {
  std::string text;
  for (const auto& [path, what] : t)
    text += path + (what == "folder" || what == "link" ? " (" + what + ")" : "") + "\n";
  return text;
}

std::string text(size_t size, uint32_t seed) { return datagen::text<std::string>(size, seed); }

std::string as_string(const lzh::testing::Bytes& b) { return std::string(b.begin(), b.end()); }

// Info-ZIP's zip -r of a tree with nested folders, an empty one, long and
// UTF-8 names, and DOS PKZIP's folders with a code-page name: pkunzip -d
// gives what unzip -d gives, under DOS names, the folders of the same dates.
TEST(FolderExtraction, PkunzipRestoresWhatUnzipRestores) {
  if (!have_program("zip") || !have_program("unzip")) GTEST_SKIP() << "zip or unzip is not installed";
  ScopedTempDir dir;
  ScopedTempDir::write("src/tree/READ.ME", text(3000, 1));
  ScopedTempDir::write("src/tree/docs/guide/CHAPTER1.TXT", text(70000, 2));
  ScopedTempDir::write("src/tree/docs/guide/Long Chapter Name.text", text(500, 3));
  ScopedTempDir::write("src/tree/docs/caf\xc3\xa9/men\xc3\xba.txt", text(200, 4));
  ScopedTempDir::write("src/tree/docs/EMPTY.TXT", "");
  fs::create_directories("src/tree/empty/deeper");
  // Folders of another day, so a folder dated on extraction shows.
  ASSERT_EQ(shell("find src/tree -type d -exec touch -d '2001-02-03 04:05:06' {} +"), 0);
  ASSERT_EQ(shell("cd src && zip -qr ../T.ZIP tree"), 0);
  std::vector<std::string> archives = {fs::absolute("T.ZIP").string()};
  const fs::path dos_folders = kFixtures / "zip_m6_m0_dirs_cp866name.ZIP";
  if (fs::exists(dos_folders))
    archives.push_back(dos_folders.string());
  else
    std::cout << "../shared/fixtures absent: DOS PKZIP's folder archive not tried\n";
  for (const std::string& archive : archives) {
    SCOPED_TRACE(archive);
    fs::remove_all("OURS");
    fs::remove_all("THEIRS");
    fs::create_directory("OURS");
    fs::create_directory("THEIRS");
    Result r = run("pkunzip", "-d '" + archive + "' OURS");
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(shell("unzip -qd THEIRS '" + archive + "'"), 0);
    EXPECT_FALSE(tree("OURS").empty());
    EXPECT_EQ(shown(tree("OURS")), shown(tree("THEIRS", true)));
    EXPECT_TRUE(tree("OURS") == tree("THEIRS", true));
    expect_times_alike(folder_times("OURS"), folder_times("THEIRS", true));
    if (archive == archives[0]) {
      EXPECT_NE(r.out.find("tree\\docs\\guide\\CHAPTER1.TXT"), std::string::npos) << r.out;
    }
  }

  // Flat extraction stays flat: files only, under their base names.
  fs::create_directory("FLAT");
  ASSERT_EQ(run("pkunzip", "T.ZIP FLAT").status, 0);
  for (const auto& [path, what] : tree("FLAT")) EXPECT_EQ(path.find('/'), std::string::npos) << path;
  EXPECT_EQ(tree("FLAT").size(), 5u);
}

// LHA's ways of keeping folders: the fixtures made by LHA on DOS and Unix,
// and archives made here with a directory extended header (FFh between the
// parts), separators in a level-1 name, and -lhd- folder entries, an empty
// one among them. lharc x gives what lhasa gives, the folders of the same
// dates.
TEST(FolderExtraction, LharcRestoresWhatLhasaRestores) {
  if (!have_program("lhasa")) GTEST_SKIP() << "lhasa is not installed";
  using namespace lzh::testing;
  const Bytes a = bytes_of(text(3000, 5)), b = bytes_of(text(400, 6));
  struct Case {
    std::string what;
    std::string path;  // a fixture, or empty for `archive`
    Bytes archive;
  };
  std::vector<Case> cases = {
      {"a level-2 directory header",
       "",
       joined({level2_member({name_header("A.TXT"), extended(0x02, bytes_of("SUB\xff" "DEEP\xff"))}, a),
               level2_member({name_header("B.TXT"), extended(0x02, bytes_of("SUB"))}, b), {0}})},
      {"-lhd- folder entries, one of them empty",
       "",
       joined({level2_member({extended(0x02, bytes_of("EMPTY\xff"))}, {}, 0, true, "-lhd-"),
               level2_member({extended(0x02, bytes_of("DOCS\xff"))}, {}, 0, true, "-lhd-"),
               level2_member({name_header("A.TXT"), extended(0x02, bytes_of("DOCS\xff"))}, a), {0}})},
      {"separators in level-1 names", "",
       joined({level1_member("TOOLS\\BIN\\A.TXT", a), level1_member("TOOLS\\B.TXT", b), {0}})},
  };
  int fixtures = 0;
  for (const char* name : {"lzh_lha213_subdir.LZH", "lzh_lha_unix114i_h2_subdir.LZH"})
    if (fs::exists(kFixtures / name)) {
      cases.push_back({name, (kFixtures / name).string(), {}});
      ++fixtures;
    }
  if (fixtures == 0) std::cout << "../shared/fixtures absent: LHA's own folder archives not tried\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedTempDir dir;
    std::string archive = c.path;
    if (archive.empty()) {
      ScopedTempDir::write("A.LZH", as_string(c.archive));
      archive = "A.LZH";
    }
    fs::create_directory("OURS");
    fs::create_directory("THEIRS");
    Result r = run("lharc", "x '" + archive + "' OURS");
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(shell("lhasa -xqw=THEIRS '" + archive + "' >/dev/null 2>&1"), 0);
    EXPECT_FALSE(tree("OURS").empty());
    EXPECT_EQ(shown(tree("OURS")), shown(tree("THEIRS", true)));
    EXPECT_TRUE(tree("OURS") == tree("THEIRS", true));
    expect_times_alike(folder_times("OURS"), folder_times("THEIRS", true));
    // e stays flat.
    fs::create_directory("FLAT");
    ASSERT_EQ(run("lharc", "e '" + archive + "' FLAT").status, 0);
    for (const auto& [path, what] : tree("FLAT")) {
      EXPECT_EQ(path.find('/'), std::string::npos) << path;
      EXPECT_NE(what, "folder") << path;
    }
  }
}

// What one archive member's name can hold, and what the target can hold
// where a folder of it goes, for both programs. Parts that would lead out
// of the target are dropped and the member extracts inside; a link or a
// file where a folder goes, or a file where a file goes, refuses the
// extraction with a message naming it, before anything is written.
TEST(FolderExtraction, NothingOutsideTheTargetThroughALinkOrOverAFile) {
  struct Case {
    std::string what;
    std::string name;   // the member's stored name ('\' for LZH's separator)
    std::string setup;  // shell commands run in the scratch folder first
    std::string lands;  // where it is written under OUT, or empty when refused
    std::string error;  // a part of the message when refused
  };
  const std::vector<Case> cases = {
      {"a parent part", "../X.TXT", "", "X.TXT", ""},
      {"parent parts inside", "A/../../X.TXT", "", "A/X.TXT", ""},
      {"an absolute name", "/abs/X.TXT", "", "abs/X.TXT", ""},
      {"a drive", "C:\\X.TXT", "", "X.TXT", ""},
      {"a drive and a folder", "C:\\SUB\\X.TXT", "", "SUB/X.TXT", ""},
      {"a link where a folder goes", "SUB/X.TXT", "ln -s ../ELSEWHERE OUT/SUB", "", "not a folder"},
      {"a link to a folder deeper down", "SUB/DEEP/X.TXT", "mkdir OUT/SUB && ln -s ../../ELSEWHERE OUT/SUB/DEEP",
       "", "not a folder"},
      {"a dangling link where a folder goes", "SUB/X.TXT", "ln -s ../GONE OUT/SUB", "", "not a folder"},
      {"a file where a folder goes", "SUB/X.TXT", "echo mine >OUT/SUB", "", "not a folder"},
      {"a file where the file goes", "SUB/X.TXT", "mkdir OUT/SUB && echo mine >OUT/SUB/x.txt", "",
       "already exists"},
      {"a folder already there", "SUB/X.TXT", "mkdir OUT/sub && echo mine >OUT/sub/OTHER", "sub/X.TXT", ""},
  };
  for (const char* program : {"pkunzip", "lharc"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(program) + ": " + c.what);
      ScopedTempDir dir;
      fs::create_directories("OUT");
      fs::create_directories("ELSEWHERE");
      const std::string data = text(1000, 7);
      std::string args;
      if (std::string(program) == "pkunzip") {
        ScopedTempDir::write("A.ZIP", zip::testing::make_zip({{"GOOD/FIRST.TXT", "first"}, {c.name, data}}));
        args = "-d A.ZIP OUT";
      } else {
        std::string name = c.name;
        for (char& ch : name)
          if (ch == '/') ch = '\\';
        using namespace lzh::testing;
        ScopedTempDir::write("A.LZH", as_string(joined({level1_member("GOOD\\FIRST.TXT", bytes_of("first")),
                                                        level1_member(name, bytes_of(data)), {0}})));
        args = "x A.LZH OUT";
      }
      ASSERT_EQ(shell(c.setup.empty() ? "true" : c.setup), 0);
      const auto before = tree(".");
      Result r = run(program, args);
      EXPECT_TRUE(tree("ELSEWHERE").empty()) << "written through a link";
      if (c.lands.empty()) {
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(program + std::string(": ")), std::string::npos) << r.err;
        auto after = tree(".");
        after.erase(".err");
        after.erase(".out");
        auto was = before;
        was.erase(".err");
        was.erase(".out");
        EXPECT_EQ(shown(after), shown(was)) << "all or nothing";
        EXPECT_TRUE(after == was);
      } else {
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(ScopedTempDir::read(fs::path("OUT") / c.lands), data) << shown(tree("OUT"));
        EXPECT_EQ(ScopedTempDir::read("OUT/GOOD/FIRST.TXT"), "first");
        // Nothing but the scratch folder's own files beside OUT and the
        // archive: the member landed inside.
        for (const auto& e : fs::directory_iterator("."))
          EXPECT_TRUE(e.path().filename() == "OUT" || e.path().filename() == "ELSEWHERE" ||
                      e.path().extension() == ".ZIP" || e.path().extension() == ".LZH" ||
                      e.path().filename().string()[0] == '.')
              << e.path();
      }
    }
  }
}

// A member that fails while it is written, after others made their folders:
// every file and folder the extraction made is gone, what was there stays.
TEST(FolderExtraction, AFailureRemovesTheFoldersItMade) {
  ScopedTempDir dir;
  fs::create_directories("OUT/KEPT");
  ScopedTempDir::write("OUT/KEPT/MINE.TXT", "mine");
  zip::testing::TestMember bad{"KEPT/NEW/B.TXT", text(5000, 9)};
  bad.crc = 12345;
  ScopedTempDir::write("A.ZIP", zip::testing::make_zip({{"NEW/DEEP/A.TXT", text(3000, 8)},
                                                          {"KEPT/NEW/OTHER/C.TXT", "c"},
                                                          bad}));
  Result r = run("pkunzip", "-d A.ZIP OUT");
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("B.TXT"), std::string::npos) << r.err;
  EXPECT_EQ(shown(tree("OUT")), "kept (folder)\nkept/mine.txt\n");
}

// A folder entry dates the folder it makes, not one that was there.
TEST(FolderExtraction, FolderEntriesDateOnlyTheFoldersTheyMake) {
  ScopedTempDir dir;
  fs::create_directories("OUT/HAD");
  ASSERT_EQ(shell("touch -d '1995-06-07 08:09:10' OUT/HAD"), 0);
  const int64_t had = folder_times("OUT").at("had");
  ScopedTempDir::write("A.ZIP", zip::testing::make_zip({{"HAD/"}, {"NEW/"}, {"NEW/A.TXT", "a"}}));
  Result r = run("pkunzip", "-d A.ZIP OUT");
  ASSERT_EQ(r.status, 0) << r.err;
  struct tm made = {};
  made.tm_year = 100;  // the entries' 1-Jan-2000 12:00:00, local time
  made.tm_mday = 1;
  made.tm_hour = 12;
  made.tm_isdst = -1;
  EXPECT_EQ(folder_times("OUT").at("new"), int64_t(std::mktime(&made)));
  EXPECT_EQ(folder_times("OUT").at("had"), had);
}

// -d goes with an extraction only; PKUNPAK, whose archives hold no
// folders, takes no -d.
TEST(FolderExtraction, OptionsThatDoNotGoTogether) {
  ScopedTempDir dir;
  ScopedTempDir::write("A.ZIP", zip::testing::make_zip({{"A.TXT", "a"}}));
  for (const char* args : {"-d -v A.ZIP", "-t /D A.ZIP"}) {
    Result r = run("pkunzip", args);
    EXPECT_EQ(r.status, 1) << args;
    EXPECT_NE(r.err.find("do not go together"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("usage:"), std::string::npos) << r.err;
  }
  Result r = run("pkunpak", "-d A.ARC");
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("unknown option -d"), std::string::npos) << r.err;
  // The option may stand anywhere, in either case.
  fs::create_directory("OUT");
  EXPECT_EQ(run("pkunzip", "A.ZIP OUT /D").status, 0);
  EXPECT_EQ(ScopedTempDir::read("OUT/A.TXT"), "a");
}

}  // namespace
}  // namespace tools
