// PKUNZIP as a program: the listing's totals line in its columns, and flat
// extraction that either writes every member or leaves the directory as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "dos/directory.h"
#include "dos/scoped_temp_dir.h"
#include "tools/common/test_support.h"
#include "formats/zip/test_zip_writer.h"

namespace pkunzip {
namespace {

namespace fs = std::filesystem;
using zip::testing::make_zip;
using zip::testing::TestMember;

const fs::path kFixtures = ZUBERIX_SOURCE_DIR "/../shared/fixtures";
const std::string kProgram = ZUBERIX_LIBEXEC_DIR "/pkunzip";

struct Result {
  int status;
  std::string out, err;
};

// Runs in the current directory; output is kept beside it, not inside it.
// Names are shown as a UTF-8 terminal shows them, whatever the test's own locale.
Result pkunzip(const std::string& args) {
  int status = tools::shell("LC_ALL=C.UTF-8 " + kProgram + " " + args + " >../pkunzip.out 2>../pkunzip.err");
  return Result{status, dos::ScopedTempDir::read("../pkunzip.out"), dos::ScopedTempDir::read("../pkunzip.err")};
}

// "NAME=content" for each entry of the directory, sorted; links show as "NAME@".
std::string contents(const fs::path& dir) {
  std::vector<std::string> items;
  for (const auto& e : fs::directory_iterator(dir)) {
    std::string name = e.path().filename().string();
    items.push_back(e.is_symlink() ? name + "@" : name + "=" + dos::ScopedTempDir::read(e.path()));
  }
  std::sort(items.begin(), items.end());
  std::string out;
  for (const std::string& i : items) out += i + ";";
  return out;
}

// A scratch directory with a work folder W (the current directory) holding OUT.
class PkunzipTest : public ::testing::Test {
 protected:
  PkunzipTest() {
    fs::create_directory("W");
    fs::current_path("W");
    fs::create_directory("OUT");
  }
  dos::ScopedTempDir temp_;
};

TEST_F(PkunzipTest, TotalsLineIsLastWithNumbersInTheirColumns) {
  struct Case {
    const char* what;
    std::string setup;  // shell commands that leave T.ZIP
  };
  std::vector<Case> cases = {
      {"one small file", "printf 'hello' >A.TXT && zip -q T.ZIP A.TXT"},
      {"seven-digit total",
       "head -c 1234000 /dev/zero >BIG && for i in 1 2 3 4 5 6 7 8 9 10 11; do "
       "printf '%03d' $i >F$i; done && printf 'abcd' >G && zip -q T.ZIP BIG F* G"},
      {"folders and an empty file", "mkdir -p D/E && : >D/E/Z && zip -qr T.ZIP D"},
      // Totals too wide for their columns take the short exponent form.
      {"eight-digit total", "head -c 12345678 /dev/zero >BIG && zip -q T.ZIP BIG"},
      {"a thousand members",
       "mkdir M && (cd M && seq -f 'F%g' 1 1000 | xargs touch) && zip -qr T.ZIP M"},
  };
  if (fs::exists(kFixtures))
    cases.push_back({"PKZIP 2.04g archive",
                     "cp " + (kFixtures / "zip_m8_pkzip204g_ex_PKZ204EX.ZIP").string() + " T.ZIP"});
  for (const Case& c : cases) {
    fs::remove("T.ZIP");
    ASSERT_EQ(tools::shell(c.setup), 0) << c.what;
    // Info-ZIP's own count of members and bytes is the oracle.
    std::smatch m;
    tools::shell("unzip -Zt T.ZIP >../zipinfo.out");
    std::string summary = dos::ScopedTempDir::read("../zipinfo.out");
    ASSERT_TRUE(std::regex_search(summary, m, std::regex("(\\d+) files?, (\\d+) bytes? uncompressed")))
        << c.what << ": " << summary;

    Result r = pkunzip("-v T.ZIP");
    ASSERT_EQ(r.status, 0) << c.what << ": " << r.err;
    ASSERT_GE(r.out.size(), 2u);
    EXPECT_EQ(r.out.substr(r.out.size() - 2), "\r\n") << c.what;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), std::count(r.out.begin(), r.out.end(), '\r'))
        << c.what << ": every line ends in CR LF";
    std::string body = r.out.substr(0, r.out.size() - 2);
    std::string last = body.substr(body.rfind("\r\n") + 2);
    ASSERT_GE(last.size(), 57u) << c.what << ": " << last;
    // Exact while the digits fit; within rounding of the last digit shown after.
    auto close_to = [](const std::string& slice, const std::string& expected) {
      double value = std::strtod(slice.c_str(), nullptr), want = std::stod(expected);
      return value == want || (want >= 1000 && std::abs(value - want) <= want * 0.05);
    };
    EXPECT_TRUE(close_to(last.substr(1, 7), m[2])) << c.what << ": [" << last << "] " << m[2];
    EXPECT_TRUE(close_to(last.substr(54, 3), m[1])) << c.what << ": [" << last << "] " << m[1];
    EXPECT_EQ(last.find_first_not_of(' ', 57), std::string::npos) << c.what << ": [" << last << "]";
    EXPECT_EQ(last[0], ' ') << c.what;
  }
}

// A number wider than its column pushes the rest of its row: every field
// keeps a blank before it, and none is cut or overwritten.
TEST_F(PkunzipTest, WideNumbersNeverRunIntoTheNextColumn) {
  if (!tools::have_program("python3")) GTEST_SKIP() << "python3 is not installed";
  ASSERT_EQ(tools::shell("python3 -c \"\n"
                         "import zipfile, random\n"
                         "r = random.Random(7)\n"
                         "with zipfile.ZipFile('T.ZIP', 'w', zipfile.ZIP_DEFLATED, compresslevel=1) as z:\n"
                         "    z.writestr('ZEROS.DAT', bytes(120000000))\n"
                         "    z.writestr('NOISE.DAT', r.randbytes(10500000))\n"
                         "    z.writestr('S.TXT', b'small')\n\""),
            0);
  Result r = pkunzip("-v T.ZIP");
  ASSERT_EQ(r.status, 0) << r.err;
  const struct {
    const char* name;
    const char* length;
  } rows[] = {{"ZEROS.DAT", "120000000"}, {"NOISE.DAT", "10500000"}, {"S.TXT", "5"}};
  for (const auto& row : rows) {
    const size_t end = r.out.find(std::string(row.name) + "\r\n");
    ASSERT_NE(end, std::string::npos) << r.out;
    const size_t start = r.out.rfind('\n', end) + 1;
    std::istringstream line(r.out.substr(start, end - start + std::strlen(row.name)));
    std::vector<std::string> fields{std::istream_iterator<std::string>(line), {}};
    ASSERT_EQ(fields.size(), 8u) << r.out;
    EXPECT_EQ(fields[0], row.length) << r.out;
    EXPECT_EQ(fields[1], "DeflatN") << r.out;
    EXPECT_EQ(fields[7], row.name) << r.out;
  }
}

TEST_F(PkunzipTest, ExtractsAllOrNothing) {
  using Setup = std::function<int()>;
  auto sh = [](std::string command) -> Setup { return [command] { return tools::shell(command); }; };
  auto crafted = [](std::vector<TestMember> members) -> Setup {
    return [members] {
      std::ofstream("T.ZIP", std::ios::binary) << make_zip(members);
      return 0;
    };
  };
  struct Case {
    const char* what;
    Setup setup;          // leaves T.ZIP in W, and maybe files in OUT
    std::string args;
    std::string failure;  // empty: success expected; else part of the message
    std::string after;    // OUT afterwards, when it fails
  };
  const TestMember good{.name = "GOOD.TXT", .data = "good"};
  const std::vector<Case> cases = {
      {"stored", sh("printf 'one' >A.TXT && printf 'two' >B.TXT && zip -q0 T.ZIP A.TXT B.TXT"),
       "T.ZIP OUT", "", ""},
      {"deflated with folders, flat",
       sh("mkdir -p D/SUB && seq 1000 >D/A.TXT && printf 'b' >D/SUB/B.TXT && zip -qr T.ZIP D"),
       "T.ZIP OUT", "", ""},
      {"names without regard to case, .ZIP added",
       sh("printf 'x' >X && zip -q t.zip X && mv OUT out"), "T Out", "", ""},
      {"a symbolic link", sh("printf 't' >T && ln -s T L && zip -qy T.ZIP T L"), "T.ZIP OUT",
       "L is a symbolic link", ""},
      {"encrypted", sh("printf 'secret' >S && zip -q -P pass T.ZIP S"), "T.ZIP OUT",
       "S is encrypted", ""},
      {"a folder entry with a Unix mode of FFFFh",
       crafted({{.name = "EXE/", .made_by = 3 << 8 | 20, .attributes = 0xFFFFu << 16},
                {.name = "EXE/TEST.EXE", .data = "MZ"}}),
       "T.ZIP OUT", "", ""},
      {"a name present under its mapped form",
       sh("printf 'new' >'Long File Name.text' && zip -q T.ZIP 'Long File Name.text' && "
          "printf 'old' >OUT/long_fil.tex"),
       "T.ZIP OUT", "LONG_FIL.TEX already exists in OUT", "long_fil.tex=old;"},
      {"an existing file",
       sh("printf 'new' >A.TXT && zip -q T.ZIP A.TXT && printf 'old' >OUT/a.txt"), "T.ZIP OUT",
       "already exists", "a.txt=old;"},
      {"empty name", crafted({good, {.name = "", .data = "x"}}), "T.ZIP OUT", "empty name", ""},
      {"a drive and no name", crafted({good, {.name = "C:", .data = "x"}}), "T.ZIP OUT",
       "empty name", ""},
      {"a base name of ..", crafted({good, {.name = "sub/..", .data = "x"}}), "T.ZIP OUT",
       "member \"sub/..\" has no usable name", ""},
      {"a base name of .", crafted({good, {.name = "..\\.", .data = "x"}}), "T.ZIP OUT",
       "has no usable name", ""},
      {"folder entry with data", crafted({good, {.name = "DIR/", .data = "lost"}}), "T.ZIP OUT",
       "folder entry DIR/ holds data", ""},
      {"bad CRC after a good member", crafted({good, {.name = "BAD", .data = "x", .crc = 7}}),
       "T.ZIP OUT", "BAD: bad CRC-32", ""},
      {"unknown method",
       crafted({good, {.name = "B", .data = "x", .method = 97, .packed = "x"}}), "T.ZIP OUT",
       "method 97 (WavPack)", ""},
      {"PPMd, as 7-Zip writes it",
       sh("seq 3000 >A && 7zz a -tzip -mm=PPMd T.ZIP A >/dev/null"), "T.ZIP OUT", "", ""},
      {"huge claimed size",
       crafted({good, {.name = "H", .data = "abc", .method = 8, .size = 0xFFFFFFF0u}}),
       "T.ZIP OUT", "H: data ends after 3 of 4294967280 bytes", ""},
      {"ZIP64, forced", sh("seq 5000 >A && printf 'b' >B && zip -q -fz T.ZIP A B"), "T.ZIP OUT",
       "", ""},
      // An LZH member holds at most 4 GiB - 1 bytes: refused before a byte is written.
      {"a member of 5 GiB",
       sh("python3 -c \"\n"
          "import struct, zipfile\n"
          "with zipfile.ZipFile('T.ZIP', 'w') as z:\n"
          "    z.writestr('GOOD.TXT', 'good')\n"
          "data = open('T.ZIP', 'rb').read()\n"
          "cd = data.rfind(b'PK\\x01\\x02')\n"
          "name = b'HUGE.BIN'\n"
          "extra = struct.pack('<HHQQ', 1, 16, 5 << 30, 0)\n"
          "local = struct.pack('<IHHHHHIIIHH', 0x04034b50, 45, 0, 0, 0, 0x21, 0, 0xFFFFFFFF, "
          "0xFFFFFFFF, len(name), len(extra)) + name + extra\n"
          "central = struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 45, 45, 0, 0, 0, 0x21, 0, "
          "0xFFFFFFFF, 0xFFFFFFFF, len(name), len(extra), 0, 0, 0, 0, cd) + name + extra\n"
          "body = data[:cd] + local\n"
          "directory = data[cd:data.rfind(b'PK\\x05\\x06')] + central\n"
          "end = struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, 2, 2, len(directory), len(body), 0)\n"
          "open('T.ZIP', 'wb').write(body + directory + end)\n"
          "\""),
       "T.ZIP OUT", "HUGE.BIN is 5368709120 bytes, more than an LZH member holds", ""},
      {"truncated", sh("seq 5000 >A && zip -q T.ZIP A && head -c 900 T.ZIP >C && mv C T.ZIP"),
       "T.ZIP OUT", "truncated ZIP archive", ""},
      {"not a ZIP", sh("seq 100 >T.ZIP"), "T.ZIP OUT", "not a ZIP archive", ""},
      {"no archive", sh("true"), "NONE.ZIP OUT", "NONE.ZIP not found", ""},
      {"no directory", crafted({good}), "T.ZIP NOWHERE", "NOWHERE not found", ""},
  };
  for (const Case& c : cases) {
    for (const auto& e : fs::directory_iterator(".")) fs::remove_all(e.path());
    fs::create_directory("OUT");
    ASSERT_EQ(c.setup(), 0) << c.what;
    Result r = pkunzip(c.args);
    std::string out_dir = fs::exists("OUT") ? "OUT" : "out";
    if (c.failure.empty()) {
      EXPECT_EQ(r.status, 0) << c.what << ": " << r.err;
      // Every file member is there under its base name with unzip's bytes,
      // or 7-Zip's for the methods unzip does not read.
      const std::string archive = fs::exists("T.ZIP") ? "T.ZIP" : "t.zip";
      tools::shell("mkdir -p ../REF && rm -rf ../REF/* && { unzip -qjo " + archive +
                   " -d ../REF 2>/dev/null || { rm -rf ../REF/* && 7zz e -bso0 -y -o../REF " +
                   archive + "; }; }");
      EXPECT_EQ(contents(out_dir), contents("../REF")) << c.what;
    } else {
      EXPECT_NE(r.status, 0) << c.what;
      EXPECT_NE(r.err.find(c.failure), std::string::npos) << c.what << ": " << r.err;
      EXPECT_EQ(contents(out_dir), c.after) << c.what;
    }
    EXPECT_FALSE(fs::exists("EVIL.TXT") || fs::exists("../EVIL.TXT") || fs::exists("/tmp/ABS.TXT"))
        << c.what;
  }
}

// Every file member gets a DOS name, so the DOS view of the folder shows them
// all: base names that are DOS names stay, others are mapped, a UTF-8 name is
// turned into code page 437 first, and names that meet get tails.
TEST_F(PkunzipTest, ExtractsEveryMemberUnderADosName) {
  // Python writes names it cannot encode in ASCII as UTF-8 and flags them; the
  // unflagged code page name is patched in afterwards.
  ASSERT_EQ(tools::shell("python3 -c \"\n"
                         "import zipfile\n"
                         "z = zipfile.ZipFile('T.ZIP', 'w', zipfile.ZIP_DEFLATED)\n"
                         "z.writestr('doc/', '')\n"
                         "z.writestr('doc/README.TXT', 'doc readme')\n"
                         "z.writestr('src/readme.txt', 'src readme')\n"
                         "z.writestr('Long File Name.text', 'long name')\n"
                         "z.writestr('Caf\\u00e9.txt', 'utf-8 name')\n"
                         "z.writestr('@@@@.txt', 'code page name')\n"
                         "z.close()\n"
                         "b = open('T.ZIP', 'rb').read().replace(b'@@@@.txt', b'\\x8eHRE.txt')\n"
                         "open('T.ZIP', 'wb').write(b)\n"
                         "\""),
            0);
  const struct {
    const char* stored;
    const char* file;  // its name in OUT
    const char* dos;   // its name in the DOS view
    const char* data;
    const char* line;  // the extraction line
    const char* listed;  // the name in the listing
  } expected[] = {
      {"doc/README.TXT", "README.TXT", "README.TXT", "doc readme", "  Inflating: README.TXT\n",
       "doc/README.TXT"},
      {"src/readme.txt", "README~1.TXT", "README~1.TXT", "src readme",
       "  Inflating: src/readme.txt  as README~1.TXT\n", "src/readme.txt"},
      {"Long File Name.text", "LONG_FIL.TEX", "LONG_FIL.TEX", "long name",
       "  Inflating: Long File Name.text  as LONG_FIL.TEX\n", "Long File Name.text"},
      // A UTF-8 name is shown as UTF-8, its code-page DOS name (82h) as the
      // character code page 437 has there, which is the same letter.
      {"Caf\xC3\xA9.txt", "Caf\x82.txt", "CAF\x82.TXT", "utf-8 name",
       "  Inflating: Caf\xC3\xA9.txt  as Caf\xC3\xA9.txt\n", "Caf\xC3\xA9.txt"},
      {"\x8eHRE.txt", "\x8eHRE.txt", "\x8eHRE.TXT", "code page name", "  Inflating: \u00c4HRE.txt\n",
       "\u00c4HRE.txt"},
  };
  Result r = pkunzip("T.ZIP OUT");
  ASSERT_EQ(r.status, 0) << r.err;
  std::string files;
  for (const auto& e : expected) {
    EXPECT_EQ(dos::ScopedTempDir::read(fs::path("OUT") / e.file), e.data) << e.stored;
    EXPECT_NE(r.out.find(e.line), std::string::npos) << e.stored << ": " << r.out;
    files += std::string(e.file) + "=" + e.data + ";";
  }
  std::vector<std::string> dos_names;
  for (const auto& e : expected) dos_names.push_back(e.dos);
  std::sort(dos_names.begin(), dos_names.end());
  std::vector<std::string> seen;
  for (const dos::DirEntry& e : dos::list_matches("OUT\\*.*").entries) seen.push_back(e.name);
  EXPECT_EQ(seen, dos_names) << "the DOS view shows every member";

  // The listing shows the names as stored, as the terminal shows them.
  Result listing = pkunzip("-v T.ZIP");
  ASSERT_EQ(listing.status, 0) << listing.err;
  for (const auto& e : expected)
    EXPECT_NE(listing.out.find(e.listed), std::string::npos) << e.stored << ": " << listing.out;

  // A second extraction into the same folder fails rather than make copies.
  std::string before = contents("OUT");
  r = pkunzip("T.ZIP OUT");
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("README.TXT already exists in OUT"), std::string::npos) << r.err;
  EXPECT_EQ(contents("OUT"), before);
}

// The path in front of a base name is dropped whatever it holds: a flat
// extraction cannot climb out of its directory, so such names are no reason
// to refuse an archive. The line shows the name written.
TEST_F(PkunzipTest, DropsThePathBeforeTheBaseName) {
  const struct {
    std::string stored;
    const char* file;  // its name in OUT
    const char* line;
  } cases[] = {
      {"../EVIL.TXT", "EVIL.TXT", "  Extracting: EVIL.TXT\n"},
      {"..\\..\\evil2.txt", "evil2.txt", "  Extracting: evil2.txt\n"},
      {"/tmp/ABS.TXT", "ABS.TXT", "  Extracting: ABS.TXT\n"},
      {"C:\\DRIVE.TXT", "DRIVE.TXT", "  Extracting: DRIVE.TXT\n"},
      {"c:drv2.txt", "drv2.txt", "  Extracting: drv2.txt\n"},
      {"\\\\server\\share\\UNC.TXT", "UNC.TXT", "  Extracting: UNC.TXT\n"},
      {"../../Long Name.text", "LONG_NAM.TEX", "  Extracting: ../../Long Name.text  as LONG_NAM.TEX\n"},
      // Control bytes (here a ZIP signature's) are no reason to refuse either.
      {"sub/PK\x06\x07.DAT", "PK__.DAT", "  Extracting: sub/PK\\x06\\x07.DAT  as PK__.DAT\n"},
  };
  std::vector<TestMember> members;
  std::vector<std::string> files;
  for (const auto& c : cases) {
    members.push_back({.name = c.stored, .data = c.stored});
    files.push_back(std::string(c.file) + "=" + c.stored + ";");
  }
  std::sort(files.begin(), files.end());
  std::ofstream("T.ZIP", std::ios::binary) << make_zip(members);
  Result r = pkunzip("T.ZIP OUT");
  ASSERT_EQ(r.status, 0) << r.err;
  for (const auto& c : cases) EXPECT_NE(r.out.find(c.line), std::string::npos) << c.stored << ": " << r.out;
  std::string all;
  for (const std::string& f : files) all += f;
  EXPECT_EQ(contents("OUT"), all);
  std::vector<std::string> here;
  for (const auto& e : fs::directory_iterator(".")) here.push_back(e.path().filename().string());
  std::sort(here.begin(), here.end());
  EXPECT_EQ(here, (std::vector<std::string>{"OUT", "T.ZIP"})) << "nothing beside OUT";
  EXPECT_FALSE(fs::exists("../EVIL.TXT") || fs::exists("/tmp/ABS.TXT"));
}

// Which bytes a name's characters are: the Unicode Path field whose CRC-32
// is the stored name's, UTF-8 from a Unix, NTFS or macOS host when valid,
// else the code page bytes as stored. UTF-8 becomes code page 437.
TEST_F(PkunzipTest, ReadsNamesAsTheirWritersMeantThem) {
  const std::string resume = "r\xC3\xA9sum\xC3\xA9.txt";  // UTF-8
  const std::string cp437 = "r\x82sum\x82.txt";
  auto one = [](TestMember m) {
    return [m] {
      std::ofstream("T.ZIP", std::ios::binary) << make_zip({m});
      return 0;
    };
  };
  const struct {
    const char* what;
    std::function<int()> setup;
    std::string file;      // its name in OUT
    std::string dos_name;  // as the DOS view shows it
  } cases[] = {
      {"Info-ZIP's zip in a UTF-8 locale",
       [&] { return tools::shell("printf 'x' >'" + resume + "' && LC_ALL=C.UTF-8 zip -q T.ZIP '" +
                                 resume + "'"); },
       cp437, "R\x82SUM\x82.TXT"},
      {"unflagged UTF-8 from Unix", one({.name = resume, .data = "x", .made_by = 3 << 8 | 30}),
       cp437, "R\x82SUM\x82.TXT"},
      {"unflagged UTF-8 from NTFS", one({.name = resume, .data = "x", .made_by = 10 << 8 | 20}),
       cp437, "R\x82SUM\x82.TXT"},
      {"unflagged UTF-8 from macOS", one({.name = resume, .data = "x", .made_by = 19 << 8 | 20}),
       cp437, "R\x82SUM\x82.TXT"},
      {"the same bytes from DOS are code page bytes", one({.name = resume, .data = "x"}), resume,
       "R\xC3\xA9SUM\xC3\xA9.TXT"},
      {"code page bytes from Unix that are no UTF-8",
       one({.name = cp437, .data = "x", .made_by = 3 << 8 | 30}), cp437, "R\x82SUM\x82.TXT"},
      {"a Unicode Path field over control bytes",
       one({.name = "\x01\x02.txt", .data = "x",
            .central_extra = zip::testing::unicode_path_field("\x01\x02.txt", resume)}),
       cp437, "R\x82SUM\x82.TXT"},
      {"a Unicode Path field left from another name",
       one({.name = "cv.txt", .data = "x",
            .central_extra = zip::testing::unicode_path_field("old.txt", resume)}),
       "cv.txt", "CV.TXT"},
  };
  for (const auto& c : cases) {
    for (const auto& e : fs::directory_iterator(".")) fs::remove_all(e.path());
    fs::create_directory("OUT");
    ASSERT_EQ(c.setup(), 0) << c.what;
    Result r = pkunzip("T.ZIP OUT");
    ASSERT_EQ(r.status, 0) << c.what << ": " << r.err;
    EXPECT_EQ(contents("OUT"), c.file + "=x;") << c.what;
    std::vector<std::string> seen;
    for (const dos::DirEntry& e : dos::list_matches("OUT\\*.*").entries) seen.push_back(e.name);
    EXPECT_EQ(seen, std::vector<std::string>{c.dos_name}) << c.what;
  }
}

TEST_F(PkunzipTest, KeepsTheStoredDateAndTime) {
  ASSERT_EQ(tools::shell("printf 'x' >A && touch -d '2001-08-22 19:23:44' A && zip -q T.ZIP A"), 0);
  ASSERT_EQ(pkunzip("T.ZIP OUT").status, 0);
  struct stat original, extracted;
  ASSERT_EQ(::stat("A", &original), 0);
  ASSERT_EQ(::stat("OUT/A", &extracted), 0);
  EXPECT_EQ(extracted.st_mtime, original.st_mtime);
}

TEST_F(PkunzipTest, TestsEveryCrc) {
  std::ofstream("GOOD.ZIP", std::ios::binary)
      << make_zip({{.name = "A", .data = "alpha"}, {.name = "B", .data = "beta", .method = 8}});
  std::ofstream("BAD.ZIP", std::ios::binary)
      << make_zip({{.name = "A", .data = "alpha", .crc = 1}, {.name = "B", .data = "beta"}});
  Result good = pkunzip("/T GOOD.ZIP");
  EXPECT_EQ(good.status, 0) << good.err;
  Result bad = pkunzip("-t BAD.ZIP");
  EXPECT_NE(bad.status, 0);
  EXPECT_NE(bad.err.find("pkunzip: A: bad CRC-32"), std::string::npos) << bad.err;
  EXPECT_NE(bad.err.find("pkunzip: BAD.ZIP: 1 of 2 members failed the test"), std::string::npos) << bad.err;
}

TEST_F(PkunzipTest, LargeMembersShowMarksWhereProgressIsWanted) {
  const std::string big(3 << 20, 'x');
  std::ofstream("BIG.ZIP", std::ios::binary)
      << make_zip({{.name = "BIG.DAT", .data = big, .method = 8}, {.name = "S.TXT", .data = "s"}});
  const std::string row = " " + std::string(20, 'o');
  struct Case {
    const char* env;  // standard output is a file in every case
    const char* args;
    std::string out;
  } cases[] = {
      {"ZUBERIX_PROGRESS=1", "BIG.ZIP OUT",
       "  Inflating: BIG.DAT" + row + "\n  Extracting: S.TXT\n"},
      {"", "BIG.ZIP OUT", "  Inflating: BIG.DAT\n  Extracting: S.TXT\n"},
      {"ZUBERIX_PROGRESS=1", "-t BIG.ZIP",
       "  Testing: BIG.DAT     " + row + "  OK\n  Testing: S.TXT         OK\n"
       "No errors in BIG.ZIP: 2 members tested\n"},
      {"ZUBERIX_PROGRESS=0", "-t BIG.ZIP",
       "  Testing: BIG.DAT       OK\n  Testing: S.TXT         OK\nNo errors in BIG.ZIP: 2 members tested\n"},
  };
  for (const Case& c : cases) {
    fs::remove_all("OUT");
    fs::create_directory("OUT");
    int status = tools::shell(std::string(c.env) + " " + kProgram + " " + c.args +
                              " >../pkunzip.out 2>../pkunzip.err");
    EXPECT_EQ(status, 0) << c.env << " " << c.args << " " << dos::ScopedTempDir::read("../pkunzip.err");
    EXPECT_EQ(dos::ScopedTempDir::read("../pkunzip.out"), c.out) << c.env << " " << c.args;
    if (std::string(c.args) == "BIG.ZIP OUT") {
      EXPECT_TRUE(dos::ScopedTempDir::read("OUT/BIG.DAT") == big) << c.env;
    }
  }
}

TEST_F(PkunzipTest, ExtractsEveryFixtureFlat) {
  if (!fs::exists(kFixtures)) GTEST_SKIP() << "../shared/fixtures absent";
  for (const auto& f : fs::directory_iterator(kFixtures)) {
    if (f.path().extension() != ".ZIP") continue;
    fs::remove_all("OUT");
    fs::create_directory("OUT");
    Result r = pkunzip(f.path().string() + " OUT");
    EXPECT_EQ(r.status, 0) << f.path().filename() << ": " << r.err;
    tools::shell("unzip -Z1 " + f.path().string() + " | grep -vc '/$' >../count.out");
    size_t files = size_t(std::distance(fs::directory_iterator("OUT"), fs::directory_iterator()));
    EXPECT_EQ(files, std::stoul(dos::ScopedTempDir::read("../count.out"))) << f.path().filename();
    EXPECT_EQ(dos::list_matches("OUT\\*.*").entries.size(), files)
        << f.path().filename() << ": the DOS view shows every member";
  }

  // Folder entries and a CP866 name: the three files come out under their
  // base names, the Cyrillic one as its bytes, with unzip's bytes in archive order.
  const fs::path cp866 = kFixtures / "zip_m6_m0_dirs_cp866name.ZIP";
  fs::remove_all("OUT");
  fs::create_directory("OUT");
  Result r = pkunzip(cp866.string() + " OUT");
  ASSERT_EQ(r.status, 0) << r.err;
  std::string ours;
  for (const char* name : {"TEST.EXE", "TEST.JPG", "\xE2\xA5\xE1\xE2.txt"}) {
    ASSERT_TRUE(fs::is_regular_file(fs::path("OUT") / name)) << name << " missing: " << contents("OUT").size();
    ours += dos::ScopedTempDir::read(fs::path("OUT") / name);
  }
  tools::shell("unzip -p " + cp866.string() + " >../cp866.out");
  EXPECT_TRUE(ours == dos::ScopedTempDir::read("../cp866.out")) << ours.size() << " bytes";
  EXPECT_EQ(ours.size(), 45056u + 40372u + 15498u);
}

}  // namespace
}  // namespace pkunzip
