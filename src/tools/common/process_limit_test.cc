// The programs under a process limit that leaves them fewer threads than
// their budget asks for (RLIMIT_NPROC, as `ulimit -u` sets it): they finish,
// with the bytes they make without it, never ending in std::terminate.
//
// The limit counts every process and thread of a user, and is not enforced
// for root; so each program runs as a user id of its own that nothing else on
// the machine has, with the limit set in the child just before it becomes that
// user. That needs root; without it the test is skipped.
#include <bzlib.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "dos/scoped_temp_dir.h"
#include "formats/zip/test_zip_writer.h"
#include "testing/datagen.h"

namespace tools {
namespace {

namespace fs = std::filesystem;
using dos::ScopedTempDir;

// The exit status the child gives when it cannot become the user.
constexpr int kCannotDropPrivileges = 125;

struct Ran {
  int status = -1;  // the exit status, or 128 + the signal
  std::string err;
};

// Runs a program of ours in the current directory with ZUBERIX_THREADS=16
// (LHARC: 13 threads lent to its packers, 1 checker), standard output to .out
// and standard error to .err. With `processes` > 0, as a user of its own
// allowed that many processes and threads in all.
Ran run_program(const std::string& program, const std::vector<std::string>& args, unsigned processes) {
  const std::string path = ZUBERIX_LIBEXEC_DIR "/" + program;
  std::vector<char*> argv{const_cast<char*>(path.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const uid_t user = uid_t(2000000000u + unsigned(::getpid()) % 100000000u);
  const pid_t child = ::fork();
  if (child == 0) {
    const int out = ::open(".out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open(".err", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(126);
    if (processes > 0) {
      // LeakSanitizer's check at exit (in a sanitized build) starts a task
      // of its own, which the limit may refuse.
      const char* asan = std::getenv("ASAN_OPTIONS");
      ::setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + ":detect_leaks=0").c_str(), 1);
      const rlimit limit{processes, processes};
      if (::setrlimit(RLIMIT_NPROC, &limit) != 0 || ::setgroups(0, nullptr) != 0 || ::setgid(user) != 0 ||
          ::setuid(user) != 0)
        ::_exit(kCannotDropPrivileges);
    }
    ::setenv("ZUBERIX_THREADS", "16", 1);
    ::execv(path.c_str(), argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  Ran r;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.err = ScopedTempDir::read(".err");
  return r;
}

std::string bzip2(const std::string& data) {
  std::string out(data.size() + data.size() / 50 + 1024, '\0');
  unsigned size = unsigned(out.size());
  EXPECT_EQ(BZ2_bzBuffToBuffCompress(out.data(), &size, const_cast<char*>(data.data()), unsigned(data.size()), 1,
                                     0, 0),
            BZ_OK);
  out.resize(size);
  return out;
}

class ProcessLimit : public testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0)
      GTEST_SKIP() << "needs root, to run the programs as a user of their own under a process limit";
    // The user of its own writes here.
    ::chmod(dir_.path().c_str(), 0777);
  }

  // Runs the program under each limit and without one; each run must end
  // with 0 and leave `made` (a file, read after each run) as without a limit.
  void expect_the_same_under_limits(const std::string& program, const std::vector<std::string>& args,
                                    const std::string& made) {
    Ran unlimited = run_program(program, args, 0);
    ASSERT_EQ(unlimited.status, 0) << unlimited.err;
    const std::string expected = ScopedTempDir::read(made);
    ASSERT_FALSE(expected.empty()) << made;
    for (unsigned processes : {1u, 2u, 3u, 5u}) {
      fs::remove(made);
      Ran limited = run_program(program, args, processes);
      if (limited.status == kCannotDropPrivileges) GTEST_SKIP() << "cannot become a user of its own here";
      EXPECT_EQ(limited.status, 0) << program << " under ulimit -u " << processes << ": " << limited.err;
      EXPECT_TRUE(ScopedTempDir::read(made) == expected)
          << program << " under ulimit -u " << processes << ": " << made << " differs";
    }
  }

  ScopedTempDir dir_;
};

// LHARC's packers, the encoders' helpers and its checkers, all asking for
// threads: large files (two threads each) and small ones.
TEST_F(ProcessLimit, LharcPacksTheSameArchive) {
  fs::create_directory("W");
  ScopedTempDir::write("W/LARGE1.TXT", datagen::text<std::string>(1500000, 1));
  ScopedTempDir::write("W/LARGE2.TXT", datagen::text<std::string>(1300000, 2));
  for (int i = 0; i < 6; ++i) ScopedTempDir::write("W/SMALL" + std::to_string(i) + ".TXT", datagen::text<std::string>(30000, 10 + i));
  expect_the_same_under_limits("lharc", {"a", "T.LZH", "W\\*.*"}, "T.LZH");
}

// PKUNZIP's bzip2 blocks decoded side by side, tested and extracted.
TEST_F(ProcessLimit, PkunzipDecodesBzip2Blocks) {
  const std::string data = datagen::text<std::string>(1200000, 3);  // twelve blocks at level 1
  ScopedTempDir::write("B.ZIP", zip::testing::make_zip({{.name = "DATA.TXT", .data = data, .method = 12,
                                                           .packed = bzip2(data)}}));
  expect_the_same_under_limits("pkunzip", {"-t", "B.ZIP"}, ".out");
  fs::create_directory("X");
  ::chmod("X", 0777);
  for (unsigned processes : {0u, 1u, 3u}) {
    fs::remove("X/DATA.TXT");
    Ran r = run_program("pkunzip", {"B.ZIP", "X"}, processes);
    EXPECT_EQ(r.status, 0) << "ulimit -u " << processes << ": " << r.err;
    EXPECT_TRUE(ScopedTempDir::read("X/DATA.TXT") == data) << "ulimit -u " << processes;
  }
}

}  // namespace
}  // namespace tools
