// LHARC's u, f, m, d and p on archives of several members, and a -r of a
// tree, held to lhasa: what lhasa extracts (or prints) after each command is
// what the command was to leave, and where jlha is installed what it extracts
// too. Without lhasa these are left out, saying so.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <algorithm>
#include <map>
#include <sstream>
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
using Tree = std::map<std::string, std::string>;  // lower-case path -> content

const std::string kProgram = ZUBERIX_LIBEXEC_DIR "/lharc";
constexpr time_t kOld = 981173106;   // 2001-02-03
constexpr time_t kNew = 1293840000;  // 2011-01-01

void write_file(const fs::path& p, const std::string& content, time_t when) {
  ScopedTempDir::write(p, content);
  const struct timespec times[2] = {{when, 0}, {when, 0}};
  ::utimensat(AT_FDCWD, p.c_str(), times, 0);
}

// The files the archives start from, in IN.
Tree first_files() {
  return {{"a.txt", "alpha\n"},
          {"b.bak", datagen::text<std::string>(70000, 3)},
          {"c.bak", ""},
          {"d.bin", datagen::noise<std::string>(3000, 4)},
          {"e.txt", datagen::text<std::string>(65536, 5)}};
}

void write_tree(const fs::path& dir, const Tree& tree, time_t when) {
  for (const auto& [name, content] : tree) write_file(dir / name, content, when);
}

// The tree in a line a failure can show: each path, size and a hash of its bytes.
std::string summary(const Tree& tree) {
  std::string line;
  for (const auto& [name, content] : tree)
    line += name + ":" + std::to_string(content.size()) + ":" +
            std::to_string(std::hash<std::string>{}(content) % 100000) + " ";
  return line;
}

int lharc(const std::string& args) {
  return tools::shell(kProgram + " " + args + " >.out 2>&1");
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Every file under the directory by its lower-case path; with folders, each
// folder too, as "path/".
Tree tree_of(const fs::path& dir, bool folders = false) {
  Tree tree;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const std::string path = lower(fs::relative(e.path(), dir).string());
    if (e.is_regular_file()) tree[path] = ScopedTempDir::read(e.path());
    if (folders && e.is_directory()) tree[path + "/"] = "";
  }
  return tree;
}

// What a reader extracts from the archive (its command line before the
// archive's name), under a fresh directory.
Tree extracted_by(const std::string& reader, const std::string& archive, bool folders = false) {
  static int runs = 0;
  const fs::path out = "READ" + std::to_string(++runs);
  fs::create_directory(out);
  EXPECT_EQ(tools::shell("cd " + out.string() + " && " + reader + " ../" + archive + " >../.reader 2>&1"), 0)
      << reader << "\n" << ScopedTempDir::read(".reader");
  return tree_of(out, folders);
}

Tree lhasa_tree(const std::string& archive, bool folders = false) {
  return extracted_by("lha xq", archive, folders);
}

// The extracting command lines of lhasa and, when it is installed, jlha
// (Debian's jlha-utils), which reads what LHA for Java reads.
std::vector<std::string> readers() {
  static const bool jlha = [] {
    const bool there = tools::have_program("jlha");
    if (!there) std::printf("jlha is not installed: its checks are left out\n");
    return there;
  }();
  std::vector<std::string> r = {"lha xq"};
  if (jlha) r.push_back("jlha x");
  return r;
}

// Each member of the archive, its header and data as they lie in the file, in order.
std::vector<std::string> member_bytes(const std::string& archive) {
  const std::string bytes = ScopedTempDir::read(archive);
  std::vector<std::string> members;
  for (const lzh::MemberHeader& m :
       lzh::read_members({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}))
    members.push_back(bytes.substr(m.offset, m.member_size()));
  return members;
}

class LharcCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tools::have_program("lha")) GTEST_SKIP() << "lhasa (lha) is not installed; its checks are left out";
    write_tree("IN", first_files(), kOld);
    ASSERT_EQ(lharc("a A.LZH 'IN\\*.*'"), 0) << ScopedTempDir::read(".out");
    ASSERT_EQ(summary(lhasa_tree("A.LZH")), summary(first_files()));
  }
  ScopedTempDir dir_;
};

TEST_F(LharcCommands, DeleteTakesNamesAndPatternsAsLhaDoes) {
  const struct {
    const char* names;
    std::vector<std::string> gone;
  } cases[] = {
      {"'*.BAK'", {"b.bak", "c.bak"}},
      {"a.txt", {"a.txt"}},                    // letter case ignored
      {"D.BIN '?.TXT'", {"d.bin", "a.txt", "e.txt"}},  // names and patterns together
      {"'*.XYZ' 'IN\\A.TXT'", {}},               // members are stored without the IN folder
  };
  for (const auto& c : cases) {
    fs::copy_file("A.LZH", "D.LZH", fs::copy_options::overwrite_existing);
    const std::string before = ScopedTempDir::read("D.LZH");
    Tree expected = first_files();
    for (const std::string& g : c.gone) expected.erase(g);
    const int status = lharc(std::string("d D.LZH ") + c.names);
    if (c.gone.empty()) {
      EXPECT_NE(status, 0) << c.names;  // nothing matched: refused, the archive as it was
      EXPECT_NE(ScopedTempDir::read(".out").find("no member of D.LZH matches"), std::string::npos)
          << ScopedTempDir::read(".out");
      EXPECT_EQ(ScopedTempDir::read("D.LZH"), before) << c.names;
      continue;
    }
    ASSERT_EQ(status, 0) << c.names << "\n" << ScopedTempDir::read(".out");
    for (const std::string& reader : readers())
      EXPECT_EQ(summary(extracted_by(reader, "D.LZH")), summary(expected)) << c.names << " " << reader;
    // The members kept are the old ones byte for byte, in their order.
    std::vector<std::string> kept;
    size_t i = 0;
    for (const auto& [name, content] : first_files()) {  // archive order is name order here
      if (expected.count(name)) kept.push_back(member_bytes("A.LZH")[i]);
      ++i;
    }
    EXPECT_TRUE(member_bytes("D.LZH") == kept) << c.names;
  }
}

TEST_F(LharcCommands, DeletingEveryMemberRemovesTheArchive) {
  ASSERT_EQ(lharc("d A.LZH '*.*'"), 0) << ScopedTempDir::read(".out");
  EXPECT_FALSE(fs::exists("A.LZH"));
  EXPECT_NE(ScopedTempDir::read(".out").find("A.LZH removed"), std::string::npos);
  EXPECT_NE(lharc("d A.LZH '*.*'"), 0);  // no archive: a message, no crash
}

// u and f against the same changes: a.txt rewritten yet older than its
// member, b.bak rewritten and newer, f.new a file no member has.
TEST_F(LharcCommands, UpdateAddsNewerAndNewFilesFreshenOnlyNewer) {
  write_file("IN/A.TXT", "older, yet changed\n", kOld - 100);
  write_file("IN/B.BAK", "newer\n", kNew);
  write_file("IN/F.NEW", "new file\n", kNew);
  fs::copy_file("A.LZH", "F.LZH");
  Tree updated = first_files();
  updated["b.bak"] = "newer\n";
  Tree freshened = updated;
  updated["f.new"] = "new file\n";

  ASSERT_EQ(lharc("u A.LZH 'IN\\*.*'"), 0) << ScopedTempDir::read(".out");
  ASSERT_EQ(lharc("f F.LZH 'IN\\*.*'"), 0) << ScopedTempDir::read(".out");
  for (const std::string& reader : readers()) {
    EXPECT_EQ(summary(extracted_by(reader, "A.LZH")), summary(updated)) << reader;
    EXPECT_EQ(summary(extracted_by(reader, "F.LZH")), summary(freshened)) << reader;
  }

  // Run again, each has nothing to do and leaves the archive's bytes alone.
  for (const char* command : {"u A.LZH", "f F.LZH"}) {
    const std::string archive = std::string(command).substr(2);
    const std::string before = ScopedTempDir::read(archive);
    ASSERT_EQ(lharc(std::string(command) + " 'IN\\*.*'"), 0) << ScopedTempDir::read(".out");
    EXPECT_NE(ScopedTempDir::read(".out").find("Nothing to"), std::string::npos) << command;
    EXPECT_EQ(ScopedTempDir::read(archive), before) << command;
  }
  // f makes no archive; u makes one of every file.
  EXPECT_NE(lharc("f NONE.LZH 'IN\\*.*'"), 0);
  EXPECT_FALSE(fs::exists("NONE.LZH"));
  ASSERT_EQ(lharc("u NEW.LZH 'IN\\F.NEW'"), 0) << ScopedTempDir::read(".out");
  EXPECT_EQ(summary(lhasa_tree("NEW.LZH")), summary((Tree{{"f.new", "new file\n"}})));
}

TEST_F(LharcCommands, MoveDeletesOnlyFilesTheCheckedArchiveHolds) {
  write_tree("MV", {{"g.txt", "g\n"}, {"h.bin", datagen::noise<std::string>(200000, 9)}}, kNew);
  ASSERT_EQ(lharc("m A.LZH 'MV\\*.*'"), 0) << ScopedTempDir::read(".out");
  EXPECT_FALSE(fs::exists("MV/G.TXT"));
  EXPECT_FALSE(fs::exists("MV/H.BIN"));
  Tree expected = first_files();
  expected["g.txt"] = "g\n";
  expected["h.bin"] = datagen::noise<std::string>(200000, 9);
  EXPECT_EQ(summary(lhasa_tree("A.LZH")), summary(expected));

  // An archive that cannot be written: every file stays.
  write_file("MV/G.TXT", "g\n", kNew);
  ScopedTempDir::write("NOT.LZH", "PK\x03\x04 this is no LZH archive");
  EXPECT_NE(lharc("m NOT.LZH 'MV\\*.*'"), 0);
  EXPECT_EQ(ScopedTempDir::read("MV/G.TXT"), "g\n");
}

TEST_F(LharcCommands, PrintWritesTheMembersBytesAsLhasaDoes) {
  const struct {
    const char* names;
    std::string bytes;
  } cases[] = {
      {"", [] {
         std::string all;
         for (const auto& [name, content] : first_files()) all += content;  // archive order is name order here
         return all;
       }()},
      {"'*.BAK'", first_files()["b.bak"] + first_files()["c.bak"]},
      {"e.txt", first_files()["e.txt"]},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(tools::shell(kProgram + " p A.LZH " + c.names + " >.printed 2>.err"), 0)
        << c.names << "\n" << ScopedTempDir::read(".err");
    EXPECT_TRUE(ScopedTempDir::read(".printed") == c.bytes) << c.names;
    EXPECT_EQ(ScopedTempDir::read(".err"), "") << c.names;  // nothing else on either stream
    // lhasa shows the names of DOS archives in lower case, and matches them so.
    ASSERT_EQ(tools::shell("lha pq A.LZH " + lower(c.names) + " >.lhasa 2>&1"), 0);
    EXPECT_TRUE(ScopedTempDir::read(".lhasa") == c.bytes) << c.names;
  }
  EXPECT_NE(tools::shell(kProgram + " p A.LZH '*.XYZ' >.printed 2>.err"), 0);
  EXPECT_EQ(ScopedTempDir::read(".printed"), "");
  EXPECT_NE(ScopedTempDir::read(".err").find("no file member of A.LZH matches"), std::string::npos);
}

// a -r at each level, then x and lhasa: the same tree back, empty folders too.
TEST_F(LharcCommands, AddRecursiveKeepsTheTreeWithItsEmptyFolders) {
  fs::create_directories("TREE/EMPTY");
  fs::create_directories("TREE/SUB/DEEP/EMPTIER");
  write_tree("TREE", {{"TOP.TXT", "top\n"}, {"SUB/MID.BIN", datagen::noise<std::string>(70000, 11)},
                      {"SUB/DEEP/LOW.TXT", datagen::text<std::string>(9000, 12)}, {"SUB/NIL", ""}},
             kOld);
  const Tree tree = tree_of("TREE", true);
  for (int level : {0, 1, 2}) {
    SCOPED_TRACE("level " + std::to_string(level));
    const std::string archive = "R" + std::to_string(level) + ".LZH";
    ASSERT_EQ(lharc("a -r -h" + std::to_string(level) + " " + archive + " TREE"), 0) << ScopedTempDir::read(".out");
    const fs::path out = "X" + std::to_string(level);
    fs::create_directory(out);
    ASSERT_EQ(lharc("x " + archive + " " + out.string()), 0) << ScopedTempDir::read(".out");
    EXPECT_EQ(summary(tree_of(out / "TREE", true)), summary(tree));
    for (const std::string& reader : readers()) {
      Tree read = extracted_by(reader, archive, true);
      EXPECT_EQ(read.erase("tree/"), 1u) << reader;
      Tree under_tree;
      for (const auto& [path, content] : read) under_tree[path.substr(std::string("tree/").size())] = content;
      EXPECT_EQ(summary(under_tree), summary(tree)) << reader;
    }
  }
  // Added again into the same archive, the members are replaced, not doubled.
  ASSERT_EQ(lharc("a -r R1.LZH TREE"), 0) << ScopedTempDir::read(".out");
  ASSERT_EQ(tools::shell("lha l R1.LZH | grep -c tree/ >.count"), 0);
  EXPECT_EQ(ScopedTempDir::read(".count"), std::to_string(tree.size() + 1) + "\n");

  const struct {
    const char* args;
    const char* message;
  } refused[] = {
      {"a -r R.LZH TREE/TOP.TXT", "is not a folder"},
      {"a -r R.LZH", "give one folder after -r"},
      {"l -r R1.LZH", "-r goes with the a, u, f and m commands only"},
  };
  for (const auto& r : refused) {
    EXPECT_NE(lharc(r.args), 0) << r.args;
    EXPECT_NE(ScopedTempDir::read(".out").find(r.message), std::string::npos) << ScopedTempDir::read(".out");
  }
}

std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// The facts of each member a verbose listing gives: lower-case path (with
// '/') -> size, method, CRC in lower case, and the OS or Unix mode.
using Facts = std::map<std::string, std::vector<std::string>>;

Facts lharc_facts(const std::string& listing) {
  Facts facts;
  std::istringstream in(listing);
  std::string path;
  for (std::string line; std::getline(in, line);) {
    const std::vector<std::string> w = words(line);
    if (w.size() == 10 && w[3].size() == 5 && w[3][0] == '-') {
      std::string p = lower(path);
      std::replace(p.begin(), p.end(), '\\', '/');
      facts[p] = {w[0], w[3], lower(w[7]), w[6] == "-" ? "[" + w[5] + "]" : w[6]};
    }
    path = line;
  }
  return facts;
}

// lhasa's `lha v`: PERMSSN [UID/GID] PACKED SIZE RATIO METHOD CRC STAMP(3) NAME.
Facts lhasa_facts(const std::string& listing) {
  Facts facts;
  std::istringstream in(listing);
  for (std::string line; std::getline(in, line);) {
    const std::vector<std::string> w = words(line);
    for (size_t i = 3; i + 5 < w.size(); ++i) {
      if (w[i].size() != 5 || w[i][0] != '-' || w[i][1] != 'l' || w[i][4] != '-') continue;
      std::string name;
      for (size_t k = i + 5; k < w.size(); ++k) name += (name.empty() ? "" : " ") + w[k];
      facts[lower(name)] = {w[i - 2], w[i], lower(w[i + 1]), w[0]};
      break;
    }
  }
  return facts;
}

std::string shown(const Facts& facts) {
  std::string text;
  for (const auto& [path, f] : facts) {
    text += path;
    for (const std::string& w : f) text += " " + w;
    text += "\n";
  }
  return text;
}

TEST_F(LharcCommands, VerboseListingGivesWhatLhasaSees) {
  fs::create_directories("TREE/EMPTY");
  write_tree("TREE", {{"TOP.TXT", "top\n"}, {"SUB/MID.BIN", datagen::noise<std::string>(7000, 11)},
                      {"SUB/LOW.TXT", datagen::text<std::string>(9000, 12)}},
             kOld);
  for (int level : {0, 1, 2}) {
    SCOPED_TRACE("level " + std::to_string(level));
    const std::string archive = "V" + std::to_string(level) + ".LZH";
    ASSERT_EQ(lharc("a -r -h" + std::to_string(level) + " " + archive + " TREE"), 0) << ScopedTempDir::read(".out");
    ASSERT_EQ(lharc("v " + archive), 0) << ScopedTempDir::read(".out");
    const std::string ours = ScopedTempDir::read(".out");
    EXPECT_EQ(ours.substr(0, ours.find('\n')), "Archive: " + archive);
    const Facts facts = lharc_facts(ours);
    EXPECT_EQ(facts.size(), 6u) << ours;
    ASSERT_EQ(tools::shell("lha v " + archive + " >.lhasa 2>&1"), 0);
    EXPECT_EQ(shown(facts), shown(lhasa_facts(ScopedTempDir::read(".lhasa"))))
        << ours << ScopedTempDir::read(".lhasa");
  }
  // Names and patterns choose the members, as for d and p.
  ASSERT_EQ(lharc("v V1.LZH '*.TXT'"), 0);
  EXPECT_EQ(lharc_facts(ScopedTempDir::read(".out")).size(), 2u);
  EXPECT_NE(lharc("v V1.LZH '*.XYZ'"), 0);
}

}  // namespace
}  // namespace lharc
