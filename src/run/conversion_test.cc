// The conversion sequence in this process: a runner that records every command
// line acts the extractors out and fails on demand; LHARC is the real program,
// carried out by the interpreter, so every new archive is a real one.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/renderer.h"
#include "dos/path.h"
#include "dos/scoped_temp_dir.h"
#include "outside/command_runner.h"
#include "outside/run_shell.h"
#include "run/run_sequence.h"
#include "sys/fd.h"

namespace run {
namespace {

namespace fs = std::filesystem;
using dos::ScopedTempDir;

// What the run printed, a line per print_line. LHARC's own output is relayed
// into the screen model, so none of it reaches the test's output.
class PrintedLines : public console::Renderer {
 public:
  explicit PrintedLines(std::string& out) : out_(out) {}
  void printed(std::string_view text) override { out_ += std::string(text) + "\n"; }
  bool relays_outside_output() const override { return true; }

 private:
  std::string& out_;
};

enum class Fault {
  kNone,
  kList,            // the listing fails
  kExtract,         // the extractor fails having written nothing
  kExtractPartly,   // ... having written a file
  kExtractKilled,   // ... ended by SIGKILL, having written a file
  kExtractNothing,  // the extractor succeeds and writes nothing
  kExtractLong,     // it writes a name DOS cannot hold beside the member
  kLharc,           // LHARC fails
  kLharcNothing,    // LHARC succeeds and makes nothing
  kLharcShort,      // LHARC packs one of the two files extracted
  kChange,          // the old archive grows while LHARC runs
};

std::string upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return text;
}

// The extractors acted out; LHARC passed on to the real one.
class ActedPrograms : public outside::CommandRunner {
 public:
  explicit ActedPrograms(console::Console& screen) : real_(screen) {}

  int run(std::string_view line) override {
    lines.emplace_back(line);
    outside::ParsedCommand command = outside::parse_command_line(line);
    const std::vector<std::string>& words = command.words;
    const std::string program = upper(words.at(0));
    if (program == "LHARC") return pack(line, words);
    if (words.size() > 1 && words[1] == "-v") return list(program, words.at(2), command.output);
    return extract(words.at(1), words.at(2));
  }

  Fault fault = Fault::kNone;                // for every archive
  std::map<std::string, Fault> faults;       // by base name, before `fault`
  std::vector<std::string> lines;

 private:
  Fault fault_of(const std::string& name) const {
    auto it = faults.find(name.substr(0, name.rfind('.')));
    return it != faults.end() ? it->second : fault;
  }

  // The listing goes where the line redirects it; its last line holds the
  // totals as each extractor writes them.
  int list(const std::string& program, const std::string& name,
           const std::optional<std::string>& output) {
    std::string text = "listing of " + name + "\r\n";
    text += program == "PKUNZIP"
                ? "   1234                                               2\r\n"
                : "   2            1234\r\n";
    if (output) ScopedTempDir::write(dos::host_path(*output).value(), text);
    return fault_of(name) == Fault::kList ? 1 : 0;
  }

  int extract(const std::string& archive, const std::string& directory) {
    const fs::path into = dos::resolve(directory).value();
    switch (fault_of(archive)) {
      case Fault::kExtract: return 1;
      case Fault::kExtractPartly: ScopedTempDir::write(into / "PART.TXT", "part"); return 1;
      case Fault::kExtractKilled: ScopedTempDir::write(into / "PART.TXT", "part"); return 128 + 9;
      case Fault::kExtractNothing: return 0;
      case Fault::kExtractLong: ScopedTempDir::write(into / "long-file-name.txt", "long"); break;
      case Fault::kLharcShort: ScopedTempDir::write(into / "OTHER.TXT", "other"); break;
      default: break;
    }
    ScopedTempDir::write(into / "MEMBER.TXT", "from " + archive + "\n");
    return 0;
  }

  int pack(std::string_view line, const std::vector<std::string>& words) {
    const std::string& lzh = words.at(2);
    switch (fault_of(lzh)) {
      case Fault::kLharc: return 2;
      case Fault::kLharcNothing: return 0;
      case Fault::kLharcShort: return real_.run("LHARC a " + words.at(2) + " LHARC.#$%\\MEMBER.TXT");
      case Fault::kChange: {
        const std::string zip = lzh.substr(0, lzh.size() - 4) + ".ZIP";
        ScopedTempDir::write(zip, ScopedTempDir::read(zip) + "changed\n");
        break;
      }
      default: break;
    }
    return real_.run(line);
  }

  outside::ShellRunner real_;
};

struct Outcome {
  int status = -1;
  std::string out;  // what the run printed
  std::string err;  // its standard error
  std::vector<std::string> lines;
};

class Conversion : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("ZUBERIX_TOOLS", ZUBERIX_LIBEXEC_DIR, 1);
    fs::create_directories("work");
  }
  void TearDown() override { ::unsetenv("ZUBERIX_TOOLS"); }

  // The run in the work folder, as `zuberix args...`.
  Outcome run(std::vector<std::string> args, Fault fault = Fault::kNone,
              std::map<std::string, Fault> faults = {}) {
    Outcome outcome;
    console::Console screen(std::make_unique<PrintedLines>(outcome.out));
    ActedPrograms programs(screen);
    programs.fault = fault;
    programs.faults = std::move(faults);
    fs::current_path(dir_.path() / "work");
    ::testing::internal::CaptureStderr();
    outcome.status = run_program(args, screen, programs);
    outcome.err = ::testing::internal::GetCapturedStderr();
    fs::current_path(dir_.path());
    outcome.lines = programs.lines;
    return outcome;
  }

  // What the run left in the work folder, by name.
  static std::string leftovers() {
    std::string out;
    for (const char* name : {"LHARC.#$%", "COMP.VUE", "A.LZH"})
      if (fs::exists(fs::path("work") / name)) out += std::string(out.empty() ? "" : " ") + name;
    return out;
  }
  static std::string read(const fs::path& p) { return ScopedTempDir::read(p); }

  ScopedTempDir dir_;
};

using Lines = std::vector<std::string>;

TEST_F(Conversion, ZipAndArcInTableOrder) {
  ScopedTempDir::write("work/OLD.ARC", std::string(100, 'a'));
  ScopedTempDir::write("work/reports.zip", std::string(100, 'z'));
  Outcome result = run({"?*.*", "/K"});  // not "*.*", yet every name matches
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.lines, (Lines{"PKUNPAK -v OLD.ARC > COMP.VUE", "PKUNPAK OLD.ARC LHARC.#$%",
                                 "LHARC a OLD.LZH LHARC.#$%\\*.* ",
                                 "PKUNZIP -v REPORTS.ZIP > COMP.VUE",
                                 "PKUNZIP REPORTS.ZIP LHARC.#$%",
                                 "LHARC a REPORTS.LZH LHARC.#$%\\*.* "}));
  EXPECT_TRUE(fs::exists("work/OLD.ARC"));
  EXPECT_TRUE(fs::exists("work/reports.zip"));
  EXPECT_TRUE(fs::exists("work/REPORTS.LZH"));
  EXPECT_FALSE(fs::exists("work/LHARC.#$%"));
  EXPECT_FALSE(fs::exists("work/COMP.VUE"));
  EXPECT_NE(result.out.find("REPORTS.ZIP contains 2 files"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("ZUBERIX Statistics"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("Files Converted: 2"), std::string::npos) << result.out;
  int saved = 200 - int(fs::file_size("work/OLD.LZH") + fs::file_size("work/REPORTS.LZH"));
  EXPECT_NE(result.out.find("Bytes saved: " + std::to_string(saved)), std::string::npos)
      << result.out;
}

TEST_F(Conversion, TheOptionDecidesWhetherOldArchivesGo) {
  struct Case {
    Lines tail;
    bool kept;
  } cases[] = {{{"/K"}, true},  {{"-k"}, true},        {{" /K"}, false},
               {{"/K "}, false}, {{"/K", "/X"}, false}, {{}, false}};
  for (const Case& c : cases) {
    fs::remove("work/A.LZH");
    ScopedTempDir::write("work/A.ZIP", "zip");
    Lines args = {"A.ZIP"};
    args.insert(args.end(), c.tail.begin(), c.tail.end());
    Outcome result = run(args);
    std::string shown = ::testing::PrintToString(c.tail);
    EXPECT_EQ(result.status, 0) << shown << " " << result.err;
    EXPECT_EQ(fs::exists("work/A.ZIP"), c.kept) << shown;
    EXPECT_TRUE(fs::exists("work/A.LZH")) << shown;
  }
}

TEST_F(Conversion, FailuresEndInTheTrapAndKeepTheOldArchive) {
  const Lines listed = {"PKUNZIP -v A.ZIP > COMP.VUE"};
  Lines extracted = listed;
  extracted.push_back("PKUNZIP A.ZIP LHARC.#$%");
  Lines packed = extracted;
  packed.push_back("LHARC a A.LZH LHARC.#$%\\*.* ");
  struct Case {
    Fault fault;
    Lines lines;
    const char* cause;
  } cases[] = {
      {Fault::kList, listed, "PKUNZIP could not list A.ZIP (exit status 1); A.ZIP is kept"},
      // A failed extraction is never packed, and what it wrote is removed.
      {Fault::kExtract, extracted, "PKUNZIP failed on A.ZIP (exit status 1); A.ZIP is kept"},
      {Fault::kExtractPartly, extracted, "PKUNZIP failed on A.ZIP (exit status 1); A.ZIP is kept"},
      {Fault::kExtractKilled, extracted,
       "PKUNZIP failed on A.ZIP (ended by signal 9, Killed); A.ZIP is kept"},
      {Fault::kExtractNothing, extracted,
       "A.ZIP holds no file members, nothing to convert; A.ZIP is kept"},
      {Fault::kExtractLong, extracted,
       "LHARC.#$% holds \"long-file-name.txt\", which is not an ordinary file with a DOS "
       "name; A.ZIP is kept"},
      {Fault::kLharc, packed, "LHARC failed on A.LZH (exit status 2); A.ZIP is kept"},
      {Fault::kLharcNothing, packed, "LHARC made no A.LZH; A.ZIP is kept"},
      {Fault::kLharcShort, packed,
       "the new A.LZH does not hold OTHER.TXT as it was extracted; the incomplete A.LZH is "
       "removed; A.ZIP is kept"},
  };
  for (const Case& c : cases) {
    const std::string shown = c.cause;
    fs::remove_all("work");
    fs::create_directory("work");
    ScopedTempDir::write("work/A.ZIP", "zip");
    Outcome result = run({"A.ZIP"}, c.fault);
    EXPECT_EQ(result.status, 1) << shown;
    EXPECT_EQ(result.lines, c.lines) << shown;
    EXPECT_NE(result.out.find("An ERROR has occurred, file(s) not converted."), std::string::npos)
        << shown;
    EXPECT_NE(result.err.find(c.cause), std::string::npos) << result.err;
    EXPECT_EQ(read("work/A.ZIP"), "zip") << shown;
    EXPECT_EQ(leftovers(), "LHARC.#$% COMP.VUE") << shown;
    if (c.fault == Fault::kExtractPartly || c.fault == Fault::kExtractKilled) {
      EXPECT_TRUE(fs::is_empty("work/LHARC.#$%")) << shown;
    }
    EXPECT_EQ(result.out.find("Statistics"), std::string::npos) << shown;
  }
}

TEST_F(Conversion, AnArchiveChangedMeanwhileIsKept) {
  ScopedTempDir::write("work/A.ZIP", "zip");
  Outcome result = run({"A.ZIP"}, Fault::kChange);
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("A.ZIP changed while it was converted; it is kept as it is now"),
            std::string::npos)
      << result.err;
  EXPECT_EQ(read("work/A.ZIP"), "zipchanged\n");
}

TEST_F(Conversion, APatternWithAFolderRunsInThatFolder) {
  ScopedTempDir::write("work/A.ZIP", "here");
  for (const char* pattern : {"SUB\\*.ZIP", "sub/a.zip"}) {
    ScopedTempDir::write("work/sub/A.ZIP", "there");
    Outcome result = run({pattern});
    EXPECT_EQ(result.status, 0) << pattern << " " << result.err;
    EXPECT_EQ(result.lines, (Lines{"PKUNZIP -v A.ZIP > COMP.VUE", "PKUNZIP A.ZIP LHARC.#$%",
                                   "LHARC a A.LZH LHARC.#$%\\*.* "}))
        << pattern;
    EXPECT_FALSE(fs::exists("work/sub/A.ZIP")) << pattern;
    EXPECT_TRUE(fs::exists("work/sub/A.LZH")) << pattern;
    EXPECT_FALSE(fs::exists("work/sub/COMP.VUE")) << pattern;
    EXPECT_EQ(read("work/A.ZIP"), "here") << pattern;
    EXPECT_FALSE(fs::exists("work/A.LZH")) << pattern;
    fs::remove("work/sub/A.LZH");
  }
  Outcome missing = run({"NONE\\*.ZIP"});
  EXPECT_EQ(missing.status, 0);
  EXPECT_NE(missing.out.find("No files found matching NONE\\*.ZIP"), std::string::npos)
      << missing.out;
  EXPECT_TRUE(missing.lines.empty());
}

TEST_F(Conversion, FailuresBeforeAnyProgramRuns) {
  struct Case {
    const char* setup;  // a file to make besides the archive
    const char* archive;
    const char* pattern;
    const char* cause;
  } cases[] = {
      {"LHARC.#$%/", "A.ZIP", "A.ZIP", "cannot make directory LHARC.#$%: it already exists"},
      {"lharc.#$%", "A.ZIP", "A.ZIP", "cannot make directory LHARC.#$%: it already exists"},
      {"", "AB", "AB", "shorter than four characters"},
      {"", "READ.ME", "READ.ME", "READ.ME is neither a ZIP nor an ARC archive; READ.ME is kept"},
      // An extension needs its dot.
      {"", "QZIP", "QZIP", "QZIP is neither a ZIP nor an ARC archive"},
      {"", "BACKZIP", "BACK*", "BACKZIP is neither a ZIP nor an ARC archive"},
  };
  for (const Case& c : cases) {
    fs::remove_all("work");
    fs::create_directory("work");
    ScopedTempDir::write(fs::path("work") / c.archive, "old");
    std::string setup = c.setup;
    if (!setup.empty() && setup.back() == '/') fs::create_directory("work/" + setup);
    else if (!setup.empty()) ScopedTempDir::write("work/" + setup, "");
    Outcome result = run({c.pattern});
    EXPECT_EQ(result.status, 1) << c.pattern << " " << c.setup;
    EXPECT_TRUE(result.lines.empty()) << c.pattern << " " << c.setup;
    EXPECT_NE(result.err.find(c.cause), std::string::npos) << c.pattern << " " << result.err;
    EXPECT_EQ(read(fs::path("work") / c.archive), "old");
    for (const auto& entry : fs::directory_iterator("work"))
      EXPECT_NE(entry.path().extension(), ".LZH") << c.pattern << " made " << entry.path();
  }
}

TEST_F(Conversion, AReadOnlyOldArchiveStaysAndStopsTheRun) {
  ScopedTempDir::write("work/A.ZIP", "zip");
  ScopedTempDir::write("work/B.ZIP", "zip");
  ::chmod("work/A.ZIP", 0444);
  Outcome result = run({"?.ZIP"});
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("cannot delete A.ZIP: the file is read-only"), std::string::npos)
      << result.err;
  EXPECT_TRUE(fs::exists("work/A.ZIP"));
  EXPECT_TRUE(fs::exists("work/A.LZH"));
  EXPECT_TRUE(fs::exists("work/B.ZIP")) << "the run ends at the first failure";
  EXPECT_EQ(result.lines.size(), 3u) << "B.ZIP is never listed";
}

TEST_F(Conversion, KeepingGoingConvertsTheGoodOnesAndPutsBackTheRest) {
  // D.LZH is there before the run, from an earlier conversion of D.ZIP.
  ScopedTempDir::write("work/D.ZIP", "zip D");
  ASSERT_EQ(run({"D.ZIP", "/K"}).status, 0);
  const std::string lzh_before = read("work/D.LZH");
  for (const char* name : {"A.ZIP", "B.ZIP", "C.ZIP", "E.ZIP", "F.ZIP", "G.ARC", "H.ZIP", "R.ME"})
    ScopedTempDir::write(fs::path("work") / name, std::string("old ") + name);
  ::chmod("work/F.ZIP", 0444);
  std::map<std::string, std::string> before;
  for (const auto& entry : fs::directory_iterator("work"))
    before[entry.path().filename().string()] = read(entry.path());

  Outcome result = run({"--keep-going", "?.*"}, Fault::kNone,
                       {{"B", Fault::kList},
                        {"C", Fault::kExtractPartly},
                        {"D", Fault::kLharcShort},  // an LZH that was there is put back
                        {"E", Fault::kChange},      // a new one is removed
                        {"H", Fault::kLharc}});
  EXPECT_EQ(result.status, 1) << result.err;
  const std::vector<std::pair<std::string, std::string>> kept = {
      {"B.ZIP", "PKUNZIP could not list B.ZIP (exit status 1)"},
      {"C.ZIP", "PKUNZIP failed on C.ZIP (exit status 1)"},
      {"D.LZH", "D.LZH is neither a ZIP nor an ARC archive"},  // the pattern names it too
      {"D.ZIP", "the new D.LZH does not hold OTHER.TXT as it was extracted"},
      {"E.ZIP", "E.ZIP changed while it was converted; it is kept as it is now"},
      {"F.ZIP", "cannot delete F.ZIP: the file is read-only"},
      {"H.ZIP", "LHARC failed on H.LZH (exit status 2)"},
      {"R.ME", "R.ME is neither a ZIP nor an ARC archive"},
  };
  std::string tail;
  for (const auto& [name, cause] : kept) {
    tail += "zuberix: kept " + name + ": " + cause + "\n";
    EXPECT_NE(result.out.find(cause), std::string::npos) << "shown at the time: " << cause;
  }
  ASSERT_GE(result.err.size(), tail.size());
  EXPECT_EQ(result.err.substr(result.err.size() - tail.size()), tail) << result.err;
  EXPECT_NE(result.out.find("Files Converted: 2"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("Kept after a failure: 8"), std::string::npos) << result.out;
  int saved = int(std::string("old A.ZIP").size() + std::string("old G.ARC").size()) -
              int(fs::file_size("work/A.LZH") + fs::file_size("work/G.LZH"));
  EXPECT_NE(result.out.find("Bytes saved: " + std::to_string(saved)), std::string::npos)
      << result.out;

  // The good ones went; everything else is as it was, and no work file is left.
  std::map<std::string, std::string> after;
  for (const auto& entry : fs::directory_iterator("work"))
    after[entry.path().filename().string()] = read(entry.path());
  std::map<std::string, std::string> expected = before;
  expected.erase("A.ZIP");
  expected.erase("G.ARC");
  expected["E.ZIP"] += "changed\n";
  expected["D.LZH"] = lzh_before;
  for (const char* made : {"A.LZH", "G.LZH"}) {
    ASSERT_TRUE(after.count(made)) << made;
    expected[made] = after[made];
  }
  EXPECT_EQ(after, expected);
}

TEST_F(Conversion, WithoutKeepingGoingTheFirstFailureEndsTheRun) {
  for (const char* name : {"A.ZIP", "B.ZIP", "C.ZIP"}) ScopedTempDir::write(fs::path("work") / name, "zip");
  Outcome result = run({"?.ZIP"}, Fault::kNone, {{"B", Fault::kList}});
  EXPECT_EQ(result.status, 1);
  EXPECT_FALSE(fs::exists("work/A.ZIP"));
  EXPECT_TRUE(fs::exists("work/C.ZIP")) << "never reached";
  EXPECT_EQ(leftovers(), "LHARC.#$% COMP.VUE A.LZH");
  EXPECT_EQ(result.out.find("Statistics"), std::string::npos);
}

TEST_F(Conversion, ASecondRunInTheFolderRefusesAtOnce) {
  ScopedTempDir::write("work/A.ZIP", "zip");
  fs::create_directories("work/LHARC.#$%");  // the first run's work directory
  ScopedTempDir::write("work/LHARC.#$%/MEMBER.TXT", "being packed");
  sys::Fd first(::open("work", O_RDONLY | O_DIRECTORY));
  ASSERT_EQ(::flock(first.get(), LOCK_EX | LOCK_NB), 0);
  for (const Lines& args : {Lines{"A.ZIP"}, Lines{"--keep-going", "A.ZIP"}}) {
    Outcome result = run(args);
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(result.lines.empty());
    EXPECT_NE(result.err.find("another run of zuberix is converting in this folder"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(result.err.find("rm -r"), std::string::npos) << "not ours to remove: " << result.err;
    EXPECT_EQ(read("work/LHARC.#$%/MEMBER.TXT"), "being packed");
    EXPECT_EQ(read("work/A.ZIP"), "zip");
  }
  ::flock(first.get(), LOCK_UN);
  fs::remove_all("work/LHARC.#$%");
  EXPECT_EQ(run({"A.ZIP"}).status, 0) << "the lock went with the first run";
}

TEST_F(Conversion, HintsNameTheFolderAndOnlyWhatLooksLikeOurs) {
  ScopedTempDir::write("work/SUB/A.ZIP", "zip");
  Outcome failed = run({"SUB\\A.ZIP"}, Fault::kList);
  EXPECT_EQ(failed.status, 1);
  EXPECT_NE(failed.err.find("remove them (rm -r 'SUB/LHARC.#$%' 'SUB/COMP.VUE') before the next run"),
            std::string::npos)
      << failed.err;

  // A work directory of the user's own holding a folder is described, never offered to rm -r.
  fs::remove("work/SUB/COMP.VUE");
  fs::create_directories("work/SUB/LHARC.#$%/PHOTOS");
  Outcome theirs = run({"sub/a.zip"});
  EXPECT_EQ(theirs.status, 1);
  EXPECT_NE(theirs.err.find("cannot make directory LHARC.#$%: it already exists and holds a folder; "
                            "SUB/LHARC.#$% holds a folder, which is not a work file of ours"),
            std::string::npos)
      << theirs.err;
  EXPECT_EQ(theirs.err.find("rm -r"), std::string::npos) << theirs.err;
  EXPECT_TRUE(fs::exists("work/SUB/LHARC.#$%/PHOTOS"));
}

}  // namespace
}  // namespace run
