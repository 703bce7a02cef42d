// LHARC as a program: archives that liblhasa and the other readers take, old
// members carried through byte for byte, and every failure leaving the target
// exactly as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "dos/directory.h"
#include "dos/scoped_temp_dir.h"
#include "tools/common/test_support.h"
#include "formats/lzh/crc16.h"
#include "formats/lzh/header.h"
#include "formats/lzh/lhasa_check.h"
#include "formats/lzh/stream.h"
#include "formats/lzh/test_headers.h"
#include "testing/datagen.h"
#include "tools/lharc/add_files.h"

namespace lharc {
namespace {

namespace fs = std::filesystem;
using dos::ScopedTempDir;

const fs::path kFixtures = ZUBERIX_SOURCE_DIR "/../shared/fixtures";
const std::string kProgram = ZUBERIX_LIBEXEC_DIR "/lharc";

struct Result {
  int status;
  std::string err;
};

// Runs lharc in the current directory; `env` goes before the command. Its
// messages land in a file the DOS view cannot see (leading dot).
// Names are shown as a UTF-8 terminal shows them, whatever the test's own locale.
Result lharc(const std::string& args, const std::string& env = "") {
  int status = tools::shell("LC_ALL=C.UTF-8 " + env + " " + kProgram + " " + args + " >.out 2>.err");
  return {status, dos::ScopedTempDir::read(".err")};
}

std::string text(size_t size, uint32_t seed) { return datagen::text<std::string>(size, seed); }
std::string noise(size_t size, uint32_t seed, unsigned alphabet = 256) {
  return datagen::noise<std::string>(size, seed, alphabet);
}
std::string binary(size_t size, uint32_t seed) { return datagen::machine_code<std::string>(size, seed); }

struct FileSource : lzh::ByteSource {
  explicit FileSource(const fs::path& p) : in(p, std::ios::binary) {}
  size_t read(uint8_t* data, size_t size) override {
    in.read(reinterpret_cast<char*>(data), static_cast<std::streamsize>(size));
    return static_cast<size_t>(in.gcount());
  }
  std::ifstream in;
};

// Member name -> decoded content, through liblhasa.
std::map<std::string, std::string> decode(const fs::path& archive) {
  FileSource src(archive);
  std::map<std::string, std::string> out;
  for (const auto& m : lzh::check_with_lhasa(src, [&](const lzh::CheckedMember& m, std::string_view piece) {
         out[m.path].append(piece);
       }))
    out[m.path];
  return out;
}

std::vector<lzh::MemberHeader> headers(const std::string& archive) {
  std::string bytes = dos::ScopedTempDir::read(archive);
  return lzh::read_members({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
}

std::string member_bytes(const std::string& archive, const lzh::MemberHeader& m) {
  return dos::ScopedTempDir::read(archive).substr(m.offset, m.member_size());
}

// The names of the hidden files LHARC builds archives in (".A.LZH.lharc-PID-N").
std::vector<std::string> temp_files() {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator("."))
    if (std::string name = e.path().filename().string(); name.find(".lharc-") != std::string::npos)
      names.push_back(name);
  std::sort(names.begin(), names.end());
  return names;
}

bool no_temp_files() { return temp_files().empty(); }

// The id of a process that has ended and been reaped.
pid_t dead_pid() {
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

// True once the process holds a file it is writing that has no name yet (an
// O_TMPFILE shows in /proc as "/dir/#inode (deleted)").
bool has_unnamed_file(pid_t pid) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    std::string target = fs::read_symlink(e.path(), ec).string();
    if (!ec && target.find("(deleted)") != std::string::npos) return true;
  }
  return false;
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

TEST(Lharc, RoundTripsThroughEveryReader) {
  struct File {
    const char* name;
    std::string content;
    bool stored;          // expected -lh0-
    int window_bits = 0;  // compresses only with a window this large
  };
  std::vector<File> files = {
      {"EMPTY", "", true},
      {"ONE.TXT", "x", true},
      {"SAME.BIN", std::string(100000, 'q'), false},
      {"RANDOM.BIN", noise(60000, 1), true},
      {"TEXT.TXT", text(150000, 2), false},
      {"PROG.EXE", binary(120000, 3), false},
      {"W8K.TXT", text(8192, 4), false},
      {"W8K1.TXT", text(8193, 5), false},
      {"W32K1.BIN", binary(32769, 6), false},
      {"W64K1.BIN", binary(65537, 7), false},
      {"CODES.BIN", noise(300000, 8, 32), false},  // about a code per byte: blocks cut at 65535
      // Repeats exactly one window apart (8 KiB, 64 KiB): the largest distances.
      {"P8K.BIN", noise(8192, 11) + noise(8192, 11) + noise(8192, 11), false},
      {"P64K.BIN", noise(65536, 12) + noise(65536, 12), false, 16},
      {"LARGE.BIN", text(1200000, 9) + binary(1200000, 10), false},
  };
  // Members come in byte order of their names.
  std::sort(files.begin(), files.end(), [](const File& a, const File& b) {
    return std::string_view(a.name) < std::string_view(b.name);
  });
  for (const char* method : {"lh5", "lh6", "lh7"}) {
    SCOPED_TRACE(method);
    ScopedTempDir dir;
    fs::create_directory("lharc.#$%");
    for (const File& f : files) ScopedTempDir::write(fs::path("lharc.#$%") / f.name, f.content);
    Result r = lharc("a NEW.LZH LHARC.#$%\\\\*.* ''", std::string("ZUBERIX_LZH_METHOD=") + method);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists("lharc.#$%/TEXT.TXT")) << "work files stay";

    auto decoded = decode("NEW.LZH");
    auto members = headers("NEW.LZH");
    ASSERT_EQ(members.size(), files.size());
    std::string raw = dos::ScopedTempDir::read("NEW.LZH");
    std::string all;
    for (size_t i = 0; i < files.size(); ++i) {
      const File& f = files[i];
      const lzh::MemberHeader& m = members[i];
      SCOPED_TRACE(f.name);
      EXPECT_EQ(m.name, f.name) << "members in DOS name order";
      EXPECT_EQ(m.level, 1);
      EXPECT_EQ(m.os_id, 'M');
      EXPECT_EQ(raw[m.offset + 19], 0x20);
      bool stored = f.stored || (f.window_bits == 16 && std::string(method) != "lh7");
      EXPECT_EQ(m.method, stored ? "-lh0-" : "-" + std::string(method) + "-");
      if (!stored) {
        EXPECT_LT(m.packed_size, f.content.size());
      }
      EXPECT_TRUE(decoded[lower(f.name)] == f.content) << "content differs";
      all += f.content;
    }
    EXPECT_EQ(raw.back(), '\0');
    // Our own decoder: every member extracts to what went in.
    fs::create_directory("OUT");
    Result x = lharc("x NEW.LZH OUT");
    ASSERT_EQ(x.status, 0) << x.err;
    for (const File& f : files)
      EXPECT_TRUE(dos::ScopedTempDir::read(fs::path("OUT") / f.name) == f.content) << "x: " << f.name;
    EXPECT_EQ(lharc("t NEW.LZH").status, 0) << "t";
    if (tools::have_program("lhasa")) {
      EXPECT_EQ(tools::shell("lhasa t NEW.LZH >/dev/null 2>&1"), 0) << "lhasa t";
    }
    if (tools::have_program("7zz")) {
      EXPECT_EQ(tools::shell("7zz t NEW.LZH >/dev/null 2>&1"), 0) << "7zz t";
    }
    if (tools::have_program("bsdtar")) {
      EXPECT_EQ(tools::shell("bsdtar -tvf NEW.LZH >/dev/null 2>&1"), 0) << "bsdtar -t";
      EXPECT_EQ(tools::shell("bsdtar -xOf NEW.LZH > .all 2>/dev/null"), 0);
      EXPECT_TRUE(dos::ScopedTempDir::read(".all") == all) << "bsdtar -x";
    }
  }
}

TEST(Lharc, AppendsAndReplacesKeepingOtherMembersByteForByte) {
  ScopedTempDir dir;
  fs::create_directory("w");
  // An existing archive with a lower-case member name, made by hand.
  std::string old_b = "old b";
  auto header = lzh::make_level1_header({"-lh0-", "b.txt", old_b.size(), old_b.size(),
                                         lzh::crc16(0, reinterpret_cast<const uint8_t*>(old_b.data()), old_b.size()),
                                         {0x21, 0}});
  ScopedTempDir::write("w/A.TXT", text(5000, 1));
  ASSERT_EQ(lharc("a arc.lzh w/A.TXT").status, 0);
  std::string first = dos::ScopedTempDir::read("arc.lzh");
  first.pop_back();  // the end mark
  first.append(header.begin(), header.end());
  first += old_b;
  first += '\0';
  ScopedTempDir::write("arc.lzh", first);
  auto before = headers("arc.lzh");

  ScopedTempDir::write("w/B.TXT", "new b " + text(3000, 2));
  ScopedTempDir::write("w/C.TXT", text(4000, 3));
  Result r = lharc("a ARC.LZH W\\\\?.TXT");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(fs::exists("ARC.LZH")) << "the archive's name resolves without regard to case";
  auto after = headers("arc.lzh");
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(after[0].name, "A.TXT");
  EXPECT_EQ(after[1].name, "B.TXT") << "replaced in its place";
  EXPECT_EQ(after[2].name, "C.TXT");
  EXPECT_EQ(member_bytes("arc.lzh", after[0]), first.substr(0, before[0].member_size()));
  auto decoded = decode("arc.lzh");
  EXPECT_EQ(decoded["b.txt"], dos::ScopedTempDir::read("w/B.TXT"));
  EXPECT_EQ(decoded["c.txt"], dos::ScopedTempDir::read("w/C.TXT"));
  EXPECT_TRUE(no_temp_files());
}

TEST(Lharc, AddsToArchivesOfOtherArchivers) {
  if (!fs::exists(kFixtures)) GTEST_SKIP() << "../shared/fixtures absent";
  int seen = 0;
  for (const auto& e : fs::directory_iterator(kFixtures)) {
    std::string file = e.path().filename().string();
    if (e.path().extension() != ".LZH") continue;
    SCOPED_TRACE(file);
    ScopedTempDir dir;
    fs::copy_file(e.path(), "OLD.LZH");
    fs::permissions("OLD.LZH", fs::perms::owner_write, fs::perm_options::add);
    std::string original = dos::ScopedTempDir::read("OLD.LZH");
    fs::create_directory("w");
    ScopedTempDir::write("w/NEW.TXT", text(20000, 4));
    Result r = lharc("a OLD.LZH w/*.*");
    ASSERT_EQ(r.status, 0) << r.err;
    ++seen;
    std::span<const uint8_t> old_bytes(reinterpret_cast<const uint8_t*>(original.data()), original.size());
    auto old_members = lzh::read_members(old_bytes);
    auto members = headers("OLD.LZH");
    ASSERT_EQ(members.size(), old_members.size() + 1);
    for (size_t i = 0; i < old_members.size(); ++i)
      EXPECT_EQ(member_bytes("OLD.LZH", members[i]),
                original.substr(old_members[i].offset, old_members[i].member_size()))
          << old_members[i].name;
    EXPECT_EQ(members.back().name, "NEW.TXT");
    EXPECT_EQ(decode("OLD.LZH")["new.txt"], dos::ScopedTempDir::read("w/NEW.TXT"));
    if (tools::have_program("lhasa")) {
      EXPECT_EQ(tools::shell("lhasa t OLD.LZH >/dev/null 2>&1"), 0);
    }

    // A file of the name of a plain old member replaces it.
    const lzh::MemberHeader& victim = old_members.front();
    if (victim.directory || victim.name.find('\\') != std::string::npos) continue;
    ScopedTempDir::write("v/" + victim.name, "replacement");
    r = lharc("a OLD.LZH v/" + victim.name);
    ASSERT_EQ(r.status, 0) << r.err;
    auto replaced = headers("OLD.LZH");
    ASSERT_EQ(replaced.size(), members.size());
    EXPECT_EQ(replaced.front().original_size, 11u);
  }
  EXPECT_GT(seen, 0);
}

TEST(Lharc, FailuresLeaveTheTargetUntouched) {
  struct Case {
    const char* what;
    std::string args, env;
    std::function<void()> prepare;
    const char* message;
  };
  auto write_archive = [](const std::string& content) { return [content] { ScopedTempDir::write("T.LZH", content); }; };
  auto damage_at = [](size_t at) {
    return [at] {
      std::string s = dos::ScopedTempDir::read("T.LZH");
      s[at] ^= 0x55;
      ScopedTempDir::write("T.LZH", s);
    };
  };
  const std::vector<Case> cases = {
      {"missing directory", "a T.LZH NOWHERE\\\\*.*", "", [] {}, "path not found"},
      {"no match", "a T.LZH W\\\\*.ZZZ", "", [] {}, "no files found"},
      {"target is a directory", "a SUB W\\\\*.*", "", [] { fs::create_directory("SUB"); }, "is a directory"},
      {"read-only target", "a T.LZH W\\\\*.*", "", [] { ::chmod("T.LZH", 0444); }, "read-only"},
      {"not an archive", "a T.LZH W\\\\*.*", "", write_archive("hello, world, this is no archive"),
       "T.LZH: not an LZH archive"},
      {"header checksum", "a T.LZH W\\\\*.*", "", damage_at(5), "checksum"},
      {"truncated", "a T.LZH W\\\\*.*", "", [] { fs::resize_file("T.LZH", 40); }, "past the end"},
      {"damaged data", "a T.LZH W\\\\BIG.BIN", "", damage_at(60), "failed"},
      {"damaged data, checked on the one thread", "a T.LZH W\\\\BIG.BIN", "ZUBERIX_THREADS=1", damage_at(60),
       "failed"},
      {"bad method", "a T.LZH W\\\\*.*", "ZUBERIX_LZH_METHOD=lh9", [] {}, "ZUBERIX_LZH_METHOD"},
      {"unknown option", "a /x T.LZH W\\\\*.*", "", [] {}, "unknown option"},
      {"full disk", "a T.LZH W\\\\*.*", "trap '' XFSZ; ulimit -f 8;", [] {}, "cannot write"},
      {"full disk, one thread", "a T.LZH W\\\\*.*", "trap '' XFSZ; ulimit -f 8; ZUBERIX_THREADS=1", [] {},
       "cannot write"},
  };
  // Root reads files whatever their mode, so only others can see this one fail.
  std::vector<Case> all = cases;
  if (::geteuid() != 0)
    all.push_back({"unreadable file", "a T.LZH W\\\\*.*", "", [] { ::chmod("w/BIG.BIN", 0); }, "Permission denied"});
  for (const Case& c : all) {
    SCOPED_TRACE(c.what);
    ScopedTempDir dir;
    fs::create_directory("w");
    ScopedTempDir::write("w/KEEP.TXT", text(3000, 1));
    ASSERT_EQ(lharc("a T.LZH W\\\\KEEP.TXT").status, 0);
    ScopedTempDir::write("w/BIG.BIN", binary(200000, 5));
    c.prepare();
    std::string before = fs::is_regular_file("T.LZH") ? dos::ScopedTempDir::read("T.LZH") : "";
    Result r = lharc(c.args, c.env);
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("lharc: "), std::string::npos) << r.err;
    if (fs::is_regular_file("T.LZH")) {
      EXPECT_TRUE(dos::ScopedTempDir::read("T.LZH") == before) << "target changed";
    }
    EXPECT_TRUE(no_temp_files());
  }
}

// A signal that ends LHARC part way takes its temporary file with it, SIGKILL
// included, and the program dies by that signal, as its caller expects.
TEST(Lharc, EndingSignalsLeaveNoTemporaryFile) {
  ScopedTempDir dir;
  fs::create_directory("w");
  ScopedTempDir::write("w/KEEP.TXT", text(3000, 1));
  ASSERT_EQ(lharc("a T.LZH W\\\\KEEP.TXT").status, 0);
  const std::string before = ScopedTempDir::read("T.LZH");
  ScopedTempDir::write("w/BIG.BIN", binary(24 << 20, 9));  // seconds of -lh7- work
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGKILL}) {
    SCOPED_TRACE(strsignal(sig));
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&defaults, s);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
    std::vector<std::string> args = {kProgram, "a", "T.LZH", "W\\*.*"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = {"ZUBERIX_LZH_METHOD=lh7"};
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid;
    ASSERT_EQ(posix_spawn(&pid, kProgram.c_str(), &files, &attr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attr);
    // Once the temporary file is there, the packing has begun.
    for (int i = 0; i < 10000 && no_temp_files() && !has_unnamed_file(pid); ++i) ::usleep(1000);
    EXPECT_TRUE(!no_temp_files() || has_unnamed_file(pid)) << "no temporary file seen";
    ::kill(pid, sig);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "status " << status;
    EXPECT_TRUE(no_temp_files());
    EXPECT_TRUE(ScopedTempDir::read("T.LZH") == before) << "target changed";
  }
}

// What a killed run left beside the target under a hidden name for it is
// removed by the next run that writes the target, and said so; anything that
// might still be someone's is not.
TEST(Lharc, RemovesFilesLeftByKilledRuns) {
  ScopedTempDir dir;
  fs::create_directory("w");
  ScopedTempDir::write("w/OLD.TXT", text(3000, 1));
  ASSERT_EQ(lharc("a A.LZH W\\\\OLD.TXT").status, 0);
  ScopedTempDir::write("KEEP", "kept");
  ScopedTempDir::write("LINKED", "linked");
  const std::string dead = std::to_string(dead_pid());
  enum Kind { kFile, kSymlink, kHardLink, kOthers };
  const struct {
    std::string name;
    Kind kind;
    bool removed;
  } planted[] = {
      {".A.LZH.lharc-" + dead + "-0", kFile, true},
      {".A.LZH.lharc-" + dead + "-Qx3v9Z", kFile, true},  // where there are no unnamed files
      {".A.LZH.lharc-" + std::to_string(::getpid()) + "-0", kFile, false},  // a live run
      {".A.LZH.lharc-" + dead + "-1", kSymlink, false},
      {".A.LZH.lharc-" + dead + "-2", kHardLink, false},
      {".A.LZH.lharc-" + dead + "-3", kOthers, false},
      {".A.LZH.lharc-" + dead + "x-0", kFile, false},  // no pid
      {".B.LZH.lharc-" + dead + "-0", kFile, false},  // another target's
      {".lharc-" + dead + "-0", kFile, false},        // no target named
  };
  std::vector<std::string> kept, lines;
  for (const auto& p : planted) {
    // Only root can give a file to another user.
    if (p.kind == kOthers && ::geteuid() != 0) continue;
    if (p.kind == kSymlink) {
      fs::create_symlink("KEEP", p.name);
    } else if (p.kind == kHardLink) {
      fs::create_hard_link("LINKED", p.name);
    } else {
      ScopedTempDir::write(p.name, text(5000, 2));
      if (p.kind == kOthers) {
        ASSERT_EQ(::chown(p.name.c_str(), 65534, 65534), 0);
      }
    }
    if (p.removed) {
      lines.push_back("lharc: removed " + p.name + ", left beside A.LZH by a run of lharc that was killed\n");
    } else {
      kept.push_back(p.name);
    }
  }
  std::sort(kept.begin(), kept.end());

  ScopedTempDir::write("w/NEW.TXT", text(4000, 3));
  Result r = lharc("a A.LZH W\\\\NEW.TXT");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(temp_files(), kept);
  EXPECT_EQ(dos::ScopedTempDir::read("KEEP"), "kept");
  EXPECT_EQ(dos::ScopedTempDir::read("LINKED"), "linked");
  // A line for each file removed, in the order the directory lists them, and nothing else.
  size_t said = 0;
  for (const std::string& line : lines) {
    EXPECT_NE(r.err.find(line), std::string::npos) << r.err;
    said += line.size();
  }
  EXPECT_EQ(r.err.size(), said) << r.err;
  auto decoded = decode("A.LZH");
  EXPECT_EQ(decoded.size(), 2u);
  EXPECT_EQ(decoded["old.txt"], dos::ScopedTempDir::read("w/OLD.TXT"));
  EXPECT_EQ(decoded["new.txt"], dos::ScopedTempDir::read("w/NEW.TXT"));

  // A target whose name leaves no room for the rest of a hidden name whole is
  // still replaced.
  const std::string long_name = std::string(250, 'L') + ".LZH";
  ASSERT_EQ(lharc("a " + long_name + " W\\\\OLD.TXT").status, 0);
  r = lharc("a " + long_name + " W\\\\NEW.TXT");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(headers(long_name).size(), 2u);
}

// Adding writes each file's line to the stream it is given, nothing to
// standard output behind its back, and the note on a removed leftover after
// what that stream held.
TEST(Lharc, AddWritesThroughTheStreamItIsGiven) {
  ScopedTempDir dir;
  fs::create_directory("w");
  ScopedTempDir::write("w/A.TXT", text(3000, 1));
  ScopedTempDir::write("w/EMPTY.TXT", "");
  const dos::Matches files = dos::list_matches("W\\*.*");
  ASSERT_EQ(files.entries.size(), 2u);
  // A killed run's leftover is swept beside a target that is there.
  std::ostringstream first;
  add_files("N.LZH", "N.LZH", files.entries, lzh::Method::kLh5, 1, first);
  const std::string leftover = ".N.LZH.lharc-" + std::to_string(dead_pid()) + "-0";
  ScopedTempDir::write(leftover, "left");
  std::ostringstream out;
  out << "before ";
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  add_files("N.LZH", "N.LZH", files.entries, lzh::Method::kLh5, 1, out);
  const std::string on_stdout = testing::internal::GetCapturedStdout();
  const std::string on_stderr = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out.str(), "before   Freezing: A.TXT\n  Storing: EMPTY.TXT\n");
  EXPECT_EQ(on_stdout, "");
  EXPECT_EQ(on_stderr, "lharc: removed " + leftover + ", left beside N.LZH by a run of lharc that was killed\n");
  EXPECT_EQ(headers("N.LZH").size(), 2u);
}

TEST(Lharc, WithoutAPatternAddsEveryFileButTheArchive) {
  ScopedTempDir dir;
  ScopedTempDir::write("A.TXT", text(2000, 1));
  ScopedTempDir::write("B.TXT", text(2000, 2));
  for (int run = 0; run < 2; ++run) {
    Result r = lharc("a OUT.LZH");
    ASSERT_EQ(r.status, 0) << r.err;
    auto members = headers("OUT.LZH");
    ASSERT_EQ(members.size(), 2u) << "run " << run;
    EXPECT_EQ(members[0].name, "A.TXT");
    EXPECT_EQ(members[1].name, "B.TXT");
  }
  EXPECT_NE(lharc("").status, 0);
  EXPECT_NE(lharc("x OUT.LZH").status, 0);
  EXPECT_NE(lharc("l NONE.LZH").status, 0);
}

TEST(Lharc, PacksOnlyOrdinaryFiles) {
  ScopedTempDir dir;
  fs::create_directory("w");
  ScopedTempDir::write("w/A.TXT", "ordinary");
  fs::create_symlink("A.TXT", "w/LINK.TXT");
  fs::create_symlink("/etc/passwd", "w/OUT.TXT");
  ASSERT_EQ(::mkfifo("w/PIPE.TXT", 0600), 0);
  fs::create_directory("w/SUB.TXT");
  Result r = lharc("a T.LZH W\\\\*.*");
  ASSERT_EQ(r.status, 0) << r.err;
  auto members = headers("T.LZH");
  ASSERT_EQ(members.size(), 1u);
  EXPECT_EQ(members[0].name, "A.TXT");
}

// Bytes 80h-FFh are code page letters in DOS names: the search finds such
// files, wildcards match them, and the members carry the bytes unchanged. An
// LZH name cannot hold FFh (the level-2 path separator), so such a file fails
// the add, naming it, with the target as it was.
TEST(Lharc, PacksNamesWithCodePageLettersByteForByte) {
  ScopedTempDir dir;
  fs::create_directory("w");
  const struct {
    const char* host;    // the file's name in w
    const char* member;  // the member name: a-z upper-cased, other bytes kept
  } files[] = {
      {"\x8eHRE.txt", "\x8eHRE.TXT"},
      {"\xE2\xA5\xE1\xE2.txt", "\xE2\xA5\xE1\xE2.TXT"},
      {"CAF\x82.TXT", "CAF\x82.TXT"},
      {"CAF\x90.TXT", "CAF\x90.TXT"},  // E-acute: another name, not another case of it
  };
  for (const auto& f : files) ScopedTempDir::write(fs::path("w") / f.host, std::string("data of ") + f.host);
  ScopedTempDir::write("w/long name.txt", "invisible");

  Result r = lharc("a T.LZH W\\\\*.*");
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> expected;
  for (const auto& f : files) expected.push_back(f.member);
  std::sort(expected.begin(), expected.end());
  std::vector<std::string> names;
  for (const auto& m : headers("T.LZH")) names.push_back(m.name);
  EXPECT_EQ(names, expected) << "in byte order, the blank name left out";
  auto decoded = decode("T.LZH");
  for (const auto& f : files)
    EXPECT_EQ(decoded[lower(f.member)], std::string("data of ") + f.host) << f.host;

  // A wildcard matches the code page letter like any other.
  r = lharc("a ONE.LZH W\\\\CAF?.TXT");
  ASSERT_EQ(r.status, 0) << r.err;
  names.clear();
  for (const auto& m : headers("ONE.LZH")) names.push_back(m.name);
  EXPECT_EQ(names, (std::vector<std::string>{"CAF\x82.TXT", "CAF\x90.TXT"}));

  ScopedTempDir::write("w/A\xFF.TXT", "ff");
  const std::string before = ScopedTempDir::read("T.LZH");
  r = lharc("a T.LZH W\\\\*.*");
  EXPECT_NE(r.status, 0);
  // FFh is code page 437's no-break space, as the terminal shows it.
  EXPECT_NE(r.err.find("lharc: A\u00a0.TXT: member name holds an FFh byte"), std::string::npos) << r.err;
  EXPECT_TRUE(ScopedTempDir::read("T.LZH") == before) << "target changed";
  EXPECT_TRUE(no_temp_files());
}

// However the budget is shared out, and with none to share (everything on
// the one thread), the archive comes out byte for byte the same.
TEST(Lharc, SameArchiveWhateverTheThreadBudget) {
  ScopedTempDir dir;
  fs::create_directory("w");
  const std::vector<std::pair<const char*, std::string>> files = {
      {"LARGE.TXT", text(700000, 1) + binary(600000, 2)},  // spilled, several encoder chunks
      {"A.TXT", text(5000, 3)},
      {"B.EXE", binary(40000, 4)},
      {"EMPTY", ""},
      {"RANDOM.BIN", noise(20000, 5)},
  };
  for (const auto& [name, content] : files) ScopedTempDir::write(fs::path("w") / name, content);
  std::string one;
  for (const char* budget : {"1", "2", "4", "16"}) {
    SCOPED_TRACE(std::string("ZUBERIX_THREADS=") + budget);
    fs::remove("T.LZH");
    Result r = lharc("a T.LZH W\\\\*.*", std::string("ZUBERIX_THREADS=") + budget);
    ASSERT_EQ(r.status, 0) << r.err;
    std::string archive = dos::ScopedTempDir::read("T.LZH");
    if (one.empty()) {
      one = archive;
      auto decoded = decode("T.LZH");
      for (const auto& [name, content] : files) EXPECT_TRUE(decoded[lower(name)] == content) << name;
    }
    EXPECT_TRUE(archive == one) << "archive differs from the one-thread one";
  }
}

TEST(Lharc, SharesTheThreadBudgetWithinIt) {
  struct Case {
    unsigned budget, packers, checkers;
  };
  const Case cases[] = {
      {0, 0, 0}, {1, 0, 0}, {2, 1, 0}, {4, 3, 0}, {9, 8, 0}, {10, 8, 1}, {15, 13, 1}, {20, 17, 2}, {64, 61, 2},
  };
  for (const Case& c : cases) {
    ThreadShares s = share_threads(c.budget);
    EXPECT_EQ(s.packers, c.packers) << "budget=" << c.budget;
    EXPECT_EQ(s.checkers, c.checkers) << "budget=" << c.budget;
  }
}

TEST(Lharc, ListsAndTests) {
  ScopedTempDir dir;
  fs::create_directory("w");
  ScopedTempDir::write("w/ONE.TXT", text(9000, 1));
  ScopedTempDir::write("w/TWO.TXT", "");
  ASSERT_EQ(lharc("a T.LZH w\\\\*.*").status, 0);
  ASSERT_EQ(lharc("l t.lzh").status, 0);
  std::string listing = dos::ScopedTempDir::read(".out");
  EXPECT_NE(listing.find("ONE.TXT                  9000"), std::string::npos) << listing;
  EXPECT_NE(listing.find("-lh5-"), std::string::npos) << listing;
  EXPECT_NE(listing.find("    2 files"), std::string::npos) << listing;
  ASSERT_EQ(lharc("t T.LZH").status, 0);
  EXPECT_NE(dos::ScopedTempDir::read(".out").find("2 members tested"), std::string::npos);

  std::string s = dos::ScopedTempDir::read("T.LZH");
  s[s.size() / 2] ^= 0x21;
  ScopedTempDir::write("T.LZH", s);
  Result r = lharc("t T.LZH");
  EXPECT_NE(r.status, 0);
  EXPECT_NE(lower(r.err).find("one.txt"), std::string::npos) << r.err;
}

// A large file's line fills in with marks as it is packed, where progress is
// wanted; one stored after all says so at the end of its row.
TEST(Lharc, LargeFilesShowMarksWhereProgressIsWanted) {
  ScopedTempDir dir;
  fs::create_directory("w");
  ScopedTempDir::write("w/BIG.TXT", text(3 << 20, 1));
  ScopedTempDir::write("w/RAND.BIN", noise(2 << 20, 2));
  ScopedTempDir::write("w/SMALL.TXT", text(5000, 3));
  const std::string row = " " + std::string(20, 'o');
  struct Case {
    const char* env;
    std::string out;
  } cases[] = {
      {"ZUBERIX_PROGRESS=1", "  Freezing: BIG.TXT" + row + "\n  Freezing: RAND.BIN" + row +
                                 " stored\n  Freezing: SMALL.TXT\n"},
      {"", "  Freezing: BIG.TXT\n  Storing: RAND.BIN\n  Freezing: SMALL.TXT\n"},
  };
  for (const Case& c : cases) {
    for (const char* threads : {"1", "4"}) {
      fs::remove("T.LZH");
      Result r = lharc("a T.LZH 'w\\*.*'", std::string(c.env) + " ZUBERIX_THREADS=" + threads);
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(dos::ScopedTempDir::read(".out"), c.out) << c.env << " threads " << threads;
    }
  }
}

// Every DOS-era and other archiver's fixture extracts as lhasa extracts it.
TEST(Lharc, ExtractsOtherArchiversArchivesAsLhasaDoes) {
  if (!fs::exists(kFixtures)) GTEST_SKIP() << "../shared/fixtures absent";
  if (!tools::have_program("lhasa")) GTEST_SKIP() << "lhasa is not installed";
  int seen = 0;
  for (const auto& e : fs::directory_iterator(kFixtures)) {
    if (e.path().extension() != ".LZH") continue;
    SCOPED_TRACE(e.path().filename().string());
    ScopedTempDir dir;
    fs::create_directory("OURS");
    fs::create_directory("THEIRS");
    Result r = lharc("e '" + e.path().string() + "' OURS");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lharc("t '" + e.path().string() + "'").status, 0);
    ASSERT_EQ(tools::shell("lhasa -xqw=THEIRS '" + e.path().string() + "' >/dev/null 2>&1"), 0);
    // lhasa keeps the folders and lower-cases DOS names; we write flat DOS names.
    std::map<std::string, std::string> ours, theirs;
    for (const auto& f : fs::recursive_directory_iterator("OURS"))
      if (f.is_regular_file()) ours[lower(f.path().filename().string())] = dos::ScopedTempDir::read(f.path());
    for (const auto& f : fs::recursive_directory_iterator("THEIRS"))
      if (f.is_regular_file()) theirs[lower(f.path().filename().string())] = dos::ScopedTempDir::read(f.path());
    EXPECT_TRUE(ours == theirs) << ours.size() << " files against " << theirs.size();
    ++seen;
  }
  EXPECT_GT(seen, 0);
}

// The self-extracting programs and other archivers' archives among the
// fixtures: where lhasa extracts members we give the same bytes; where it
// finds none (a program with no archive in it) we fail, saying so, and write
// nothing.
TEST(Lharc, ReadsSelfExtractingFixturesAsLhasaDoes) {
  const fs::path folder = kFixtures / "lzh";
  if (!fs::exists(folder)) GTEST_SKIP() << "../shared/fixtures/lzh absent";
  if (!tools::have_program("lhasa")) GTEST_SKIP() << "lhasa is not installed";
  for (const auto& e : fs::directory_iterator(folder)) {
    if (!e.is_regular_file()) continue;
    SCOPED_TRACE(e.path().filename().string());
    ScopedTempDir dir;
    fs::create_directory("OURS");
    fs::create_directory("THEIRS");
    const std::string path = "'" + e.path().string() + "'";
    Result r = lharc("x " + path + " OURS");
    tools::shell("lhasa -xqw=THEIRS " + path + " >/dev/null 2>&1");
    std::multiset<std::string> ours, theirs;
    for (const auto& f : fs::recursive_directory_iterator("OURS"))
      if (f.is_regular_file()) ours.insert(ScopedTempDir::read(f.path()));
    for (const auto& f : fs::recursive_directory_iterator("THEIRS"))
      if (f.is_regular_file()) theirs.insert(ScopedTempDir::read(f.path()));
    if (theirs.empty()) {
      EXPECT_NE(r.status, 0);
      EXPECT_NE(r.err.find("lharc: "), std::string::npos) << r.err;
    } else {
      EXPECT_EQ(r.status, 0) << r.err;
    }
    EXPECT_TRUE(ours == theirs) << ours.size() << " files against " << theirs.size();
  }
}

std::string as_string(const lzh::testing::Bytes& b) { return std::string(b.begin(), b.end()); }

// Habits of other archivers, in archives made here byte by byte: l, t and e
// read them, e writes the files lhasa gives (under flat DOS names), and a
// folder or path part is no reason to refuse.
TEST(Lharc, ReadsOtherArchiversHabits) {
  using namespace lzh::testing;
  const Bytes a = bytes_of(text(3000, 11)), b = bytes_of(text(500, 12)), c = bytes_of(binary(900, 13));
  Bytes program = bytes_of("MZ");
  const Bytes code = bytes_of(binary(8000, 14));
  program.insert(program.end(), code.begin(), code.end());
  std::memcpy(&program[300], "-lh5-", 5);  // a method field in the program that heads no member
  struct Case {
    std::string what;
    Bytes archive;
    std::map<std::string, std::string> files;  // what x writes
    std::string listed = "";                   // a line of l's output
  };
  // A MacBinary file as MacLHA packs it: the header naming the file, the data
  // fork padded to 128 bytes, the resource fork (none, unless given), the
  // time of a level-2 header (seconds from 1904) or some later.
  auto mac_binary = [](std::string_view name, const Bytes& fork, uint32_t resource = 0, uint32_t later = 0) {
    Bytes h(128, 0);
    h[1] = static_cast<uint8_t>(name.size());
    std::memcpy(&h[2], name.data(), name.size());
    std::memcpy(&h[65], "TEXTttxt", 8);
    for (int i = 0; i < 4; ++i) {
      h[83 + size_t(i)] = static_cast<uint8_t>(fork.size() >> (24 - 8 * i));
      h[87 + size_t(i)] = static_cast<uint8_t>(resource >> (24 - 8 * i));
      h[95 + size_t(i)] = static_cast<uint8_t>((kLevel2Time + 2082844800u + later) >> (24 - 8 * i));
    }
    h.insert(h.end(), fork.begin(), fork.end());
    h.resize(128 + (fork.size() + 127) / 128 * 128 + (resource + 127) / 128 * 128, 0);
    return h;
  };
  const Bytes mac = mac_binary("Read Me", a), mac_resource = mac_binary("Read Me", b, 40);
  const Bytes mac_zone = mac_binary("Read Me", a, 0, 13 * 3600), mac_day = mac_binary("Read Me", a, 0, 15 * 3600);
  auto mac_member = [](std::string_view name, const Bytes& data, char os = 'm') {
    return joined({level2_member({name_header(name)}, data, 0, true, "-lh0-", os), {0}});
  };
  const Bytes two = joined({level1_member("A.TXT", a), level1_member("B.TXT", b), {0}});
  const std::vector<Case> cases = {
      {"a self-extracting archive", joined({program, two}), {{"A.TXT", as_string(a)}, {"B.TXT", as_string(b)}}},
      {"path parts before the base names",
       joined({level1_member("\\DIR\\A.TXT", a), level1_member("..\\..\\B.TXT", b),
               level1_member("C:\\C.BIN", c), level1_member("/abs/name.text", b), {0}}),
       {{"A.TXT", as_string(a)}, {"B.TXT", as_string(b)}, {"C.BIN", as_string(c)}, {"NAME.TEX", as_string(b)}}},
      {"a file comment after a NUL", joined({level1_member(std::string_view("READ.ME\0for the Amiga", 21), a, 'A'), {0}}),
       {{"READ.ME", as_string(a)}}, ": for the Amiga"},
      {"a folder as an -lh0- member", joined({level1_member("TOOLS\\", {}, 'A'), level1_member("TOOLS\\C.BIN", c, 'A'), {0}}),
       {{"C.BIN", as_string(c)}}},
      {"a MacBinary member of MacLHA's", mac_member("Read Me", mac), {{"READ_ME", as_string(a)}}},
      {"a MacBinary member 13 hours off its header's time", mac_member("Read Me", mac_zone), {{"READ_ME", as_string(a)}}},
      {"a MacBinary member 15 hours off its header's time", mac_member("Read Me", mac_day), {{"READ_ME", as_string(mac_day)}}},
      // With a resource fork the member stays whole (lhasa gives the data
      // fork of some of these, by rules of its own).
      {"a MacBinary member with a resource fork", mac_member("Read Me", mac_resource), {{"READ_ME", as_string(mac_resource)}}},
      {"a MacBinary header of another file's name", mac_member("Other", mac), {{"Other", as_string(mac)}}},
      {"a MacBinary header under another OS id", mac_member("Read Me", mac, 'U'), {{"READ_ME", as_string(mac)}}},
      {"a level-2 header padded by six bytes", joined({level2_member({name_header("B.TXT")}, b, 6), {0}}),
       {{"B.TXT", as_string(b)}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ScopedTempDir dir;
    ScopedTempDir::write("A.LZH", as_string(k.archive));
    EXPECT_EQ(lharc("t A.LZH").status, 0);
    Result listed = lharc("l A.LZH");
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_NE(ScopedTempDir::read(".out").find(k.listed), std::string::npos) << ScopedTempDir::read(".out");
    fs::create_directory("OUT");
    Result r = lharc("e A.LZH OUT");
    ASSERT_EQ(r.status, 0) << r.err;
    std::map<std::string, std::string> written;
    for (const auto& f : fs::directory_iterator("OUT")) written[f.path().filename().string()] = ScopedTempDir::read(f.path());
    EXPECT_TRUE(written == k.files) << written.size() << " files written";
    if (tools::have_program("lhasa")) {
      // lhasa gives the same bytes for the same members (it keeps folders
      // and makes the names its own way, so only the contents are compared).
      fs::create_directory("THEIRS");
      tools::shell("lhasa -xqw=THEIRS A.LZH >/dev/null 2>&1");
      std::multiset<std::string> ours, theirs;
      for (const auto& [name, bytes] : k.files) ours.insert(bytes);
      for (const auto& f : fs::recursive_directory_iterator("THEIRS"))
        if (f.is_regular_file() && f.file_size() > 0) theirs.insert(ScopedTempDir::read(f.path()));
      // lhasa takes the decoy for the archive, and has rules of its own for
      // resource forks.
      if (k.what != "a self-extracting archive" && k.what != "a MacBinary member with a resource fork") {
        EXPECT_TRUE(ours == theirs) << theirs.size() << " files from lhasa";
      }
    }
  }
}

// Members that are no file, and archives a reader must not read on in: x and
// e refuse them before writing anything; t and l refuse what they cannot read.
TEST(Lharc, RefusesLinksSpecialFilesAndBrokenHeaders) {
  using namespace lzh::testing;
  const Bytes data = bytes_of(text(400, 21));
  Bytes program = bytes_of("MZ");
  const Bytes code = bytes_of(binary(3000, 22));
  program.insert(program.end(), code.begin(), code.end());
  auto with_mode = [&](uint16_t mode, const Bytes& target, const char* method) {
    return joined({level1_member("A.TXT", data),
                   level2_member({name_header("LINK"), unix_mode_header(mode)}, target, 0, true, method), {0}});
  };
  struct Case {
    const char* what;
    Bytes archive;
    const char* error;
    bool listed;  // l still lists it
  } cases[] = {
      {"a symbolic link", with_mode(0120777, bytes_of("target"), "-lh0-"), "is a symbolic link", true},
      {"a symbolic link as a folder entry", with_mode(0120777, {}, "-lhd-"), "is a symbolic link", true},
      {"a character device", with_mode(0020644, {}, "-lh0-"), "device, pipe or socket", true},
      {"a pipe", with_mode(0010644, {}, "-lh0-"), "device, pipe or socket", true},
      {"a level-2 header CRC that is wrong",
       joined({level1_member("A.TXT", data), level2_member({name_header("B.TXT")}, data, 0, false), {0}}),
       "header CRC mismatch", false},
      {"a program with no archive inside", program, "no LZH archive found", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedTempDir dir;
    ScopedTempDir::write("A.LZH", as_string(c.archive));
    EXPECT_EQ(lharc("l A.LZH").status == 0, c.listed);
    for (const char* command : {"x", "e"}) {
      fs::remove_all("OUT");
      fs::create_directory("OUT");
      Result r = lharc(std::string(command) + " A.LZH OUT");
      EXPECT_NE(r.status, 0) << command;
      EXPECT_NE(r.err.find(c.error), std::string::npos) << command << ": " << r.err;
      EXPECT_TRUE(fs::is_empty("OUT")) << command << ": something was left";
    }
  }
  // A self-extracting program is read, never written: a stays off it.
  ScopedTempDir dir;
  const std::string sfx = as_string(joined({program, level1_member("A.TXT", data), {0}}));
  ScopedTempDir::write("SFX.EXE", sfx);
  ScopedTempDir::write("NEW.TXT", "new");
  EXPECT_EQ(lharc("t SFX.EXE").status, 0);
  Result r = lharc("a SFX.EXE NEW.TXT");
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("self-extracting"), std::string::npos) << r.err;
  EXPECT_EQ(ScopedTempDir::read("SFX.EXE"), sfx);
}

// Archives no extraction may act on: each is refused with a message, and
// the directory is left as it was, empty.
TEST(Lharc, ExtractionRefusesHostileArchivesLeavingNothing) {
  ScopedTempDir dir;
  fs::create_directory("w");
  ScopedTempDir::write("w/A.TXT", text(5000, 1));
  ScopedTempDir::write("w/B.TXT", text(70000, 2));
  ASSERT_EQ(lharc("a GOOD.LZH 'w\\*.*'").status, 0);
  const std::string good = dos::ScopedTempDir::read("GOOD.LZH");
  const auto members = headers("GOOD.LZH");
  ASSERT_EQ(members.size(), 2u);
  const lzh::MemberHeader& second = members[1];

  // A copy of the archive with bytes of the second member's level-1 header
  // replaced (its name "B.TXT" at 22, the CRC-16 after it, the method at 2),
  // the header's checksum made right again.
  auto patched = [&](size_t at, const std::string& bytes) {
    std::string t = good;
    t.replace(second.offset + at, bytes.size(), bytes);
    const size_t header_end = 2 + size_t(uint8_t(t[second.offset]));
    uint8_t sum = 0;
    for (size_t i = 2; i < header_end; ++i) sum = uint8_t(sum + uint8_t(t[second.offset + i]));
    t[second.offset + 1] = char(sum);
    return t;
  };
  auto renamed = [&](const std::string& name) { return patched(22, name); };
  struct Case {
    const char* what;
    std::string archive;
    const char* error;
  } cases[] = {
      {"a base name \"..\"", renamed("ab\\.."), "has no usable name"},
      {"a base name \".\"", renamed("abc\\."), "no usable name"},
      {"a bad CRC", patched(27, std::string(1, char(~good[second.offset + 27]))), "bad CRC-16"},
      {"damaged data", [&] {
         std::string s = good;
         s[second.offset + second.header_size + 40] ^= 0x55;
         return s;
       }(), "B.TXT"},
      {"cut short", good.substr(0, second.offset + second.header_size + 100), "past the end"},
      {"a method we cannot decode", patched(2, "-lh2-"), "-lh2-"},
  };
  for (const Case& c : cases) {
    fs::remove_all("OUT");
    fs::create_directory("OUT");
    ScopedTempDir::write("BAD.LZH", c.archive);
    Result r = lharc("x BAD.LZH OUT");
    EXPECT_NE(r.status, 0) << c.what;
    EXPECT_NE(r.err.find(c.error), std::string::npos) << c.what << ": " << r.err;
    EXPECT_TRUE(fs::is_empty("OUT")) << c.what << ": something was left";
  }
  // A link where a member would go is never written through.
  fs::remove_all("OUT");
  fs::create_directory("OUT");
  ScopedTempDir::write("precious", "precious");
  fs::create_symlink("../precious", "OUT/B.TXT");
  EXPECT_NE(lharc("x GOOD.LZH OUT").status, 0);
  EXPECT_EQ(dos::ScopedTempDir::read("precious"), "precious");
  EXPECT_FALSE(fs::exists("OUT/A.TXT")) << "all or nothing";
}

}  // namespace
}  // namespace lharc
