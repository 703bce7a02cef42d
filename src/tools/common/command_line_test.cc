#include "tools/common/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/common/tool_main.h"

namespace tools {
namespace {

using Args = std::vector<std::string>;

std::string joined(const Args& parts) {
  std::string text;
  for (const std::string& p : parts) text += "[" + p + "]";
  return text;
}

TEST(CommandLine, SplitsOptionsFromOperandsWhereverTheyStand) {
  const struct {
    Args args;
    Args options, operands;
  } cases[] = {
      {{"-v", "A.ZIP"}, {"-v"}, {"A.ZIP"}},
      {{"A.ZIP", "/T"}, {"/T"}, {"A.ZIP"}},                // after the name, either case, kept as written
      {{"A.ZIP", "", "DIR", ""}, {}, {"A.ZIP", "DIR"}},     // empty arguments dropped
      {{"/vt", "/tmp/A.ZIP", "-"}, {}, {"/vt", "/tmp/A.ZIP", "-"}},  // a longer '/' argument is a path
      {{"-A.ZIP", "-OUT1"}, {}, {"-A.ZIP", "-OUT1"}},  // DOS names may start with '-'
      {{}, {}, {}},
  };
  for (const auto& c : cases) {
    const CommandLine line = parse_command_line(c.args, "vt");
    EXPECT_EQ(line.options, c.options) << joined(c.args);
    EXPECT_EQ(line.operands, c.operands) << joined(c.args);
  }
  const CommandLine line = parse_command_line({"/V", "-v"}, "vt");
  ASSERT_NE(line.option('v'), nullptr);
  EXPECT_EQ(*line.option('v'), "/V");  // the first, as written, for messages
  EXPECT_EQ(line.option('t'), nullptr);
}

TEST(CommandLine, RefusesLettersTheProgramDoesNotTake) {
  const struct {
    Args args;
    const char* letters;
    const char* message;
  } cases[] = {
      {{"-x", "A"}, "vt", "unknown option -x"},
      {{"A", "/?"}, "vt", "unknown option /?"},  // help is the frame's, and only first
      {{"--", "A"}, "vt", "unknown option --"},  // never taken for an archive's name
      {{"-vt", "A"}, "vt", "unknown option -vt"},  // one letter an option, whatever they are
      {{"A", "--list"}, "vt", "unknown option --list"},
      {{"l", "-v"}, "", "unknown option -v"},    // LHARC takes no letter at all
  };
  for (const auto& c : cases) {
    try {
      parse_command_line(c.args, c.letters);
      ADD_FAILURE() << joined(c.args) << " was taken";
    } catch (const UsageError& e) {
      EXPECT_EQ(std::string(e.what()), c.message) << joined(c.args);
    }
  }
}

TEST(CommandLine, ALetterMayCarryADigitWhereTheProgramSaysSo) {
  const struct {
    Args args;
    Args options, operands;
  } cases[] = {
      {{"a", "-h2", "A.LZH"}, {"-h2"}, {"a", "A.LZH"}},
      {{"a", "A.LZH", "/H0"}, {"/H0"}, {"a", "A.LZH"}},
      {{"-h", "a"}, {"-h"}, {"a"}},                  // the program says what the digit must be
      {{"-h12", "-r2"}, {}, {"-h12", "-r2"}},  // one digit, and only after h
  };
  for (const auto& c : cases) {
    const CommandLine line = parse_command_line(c.args, "hr", "h");
    EXPECT_EQ(line.options, c.options) << joined(c.args);
    EXPECT_EQ(line.operands, c.operands) << joined(c.args);
    if (!c.options.empty()) {
      ASSERT_NE(line.option('h'), nullptr) << joined(c.args);
      EXPECT_EQ(*line.option('h'), c.options[0]);
    }
  }
  EXPECT_EQ(parse_command_line({"-v2"}, "v").operands, Args{"-v2"});  // no digit taken: an operand, as before
  EXPECT_THROW(parse_command_line({"-hx"}, "hr", "h"), UsageError);  // '-' and letters alone: an unknown option
}

TEST(CommandLine, TheExtractorsGrammar) {
  using Action = ExtractorCommand::Action;
  const struct {
    Args args;
    Action action;
    const char* archive;
    const char* directory;
    bool folders = false;
  } taken[] = {
      {{"-v", "A"}, ExtractorCommand::kList, "A", "."},
      {{"A", "/t"}, ExtractorCommand::kTest, "A", "."},
      {{"A"}, ExtractorCommand::kExtract, "A", "."},
      {{"A", "OUT", ""}, ExtractorCommand::kExtract, "A", "OUT"},
      {{"-d", "A", "OUT"}, ExtractorCommand::kExtract, "A", "OUT", true},
      {{"A", "/D"}, ExtractorCommand::kExtract, "A", ".", true},
  };
  for (const auto& c : taken) {
    const ExtractorCommand command = parse_extractor_command(c.args, true);
    EXPECT_EQ(command.action, c.action) << joined(c.args);
    EXPECT_EQ(command.archive, c.archive) << joined(c.args);
    EXPECT_EQ(command.directory, c.directory) << joined(c.args);
    EXPECT_EQ(command.folders, c.folders) << joined(c.args);
  }
  const struct {
    Args args;
    const char* message;
    bool takes_folders = true;
  } refused[] = {
      {{"-d", "A"}, "unknown option -d", false},
      {{"-d", "-v", "A"}, "-d and -v do not go together"},
      {{"A", "/t", "/d"}, "/d and /t do not go together"},
      {{}, "no archive named"},
      {{"", ""}, "no archive named"},
      {{"A", "B", "C"}, "too many arguments"},
      {{"/V"}, "give one archive name after /V"},
      {{"-t", "A", "B"}, "give one archive name after -t"},
      {{"-v", "-t", "A"}, "-v and -t do not go together"},
      {{"-x", "A"}, "unknown option -x"},
  };
  for (const auto& c : refused) {
    try {
      parse_extractor_command(c.args, c.takes_folders);
      ADD_FAILURE() << joined(c.args) << " was taken";
    } catch (const UsageError& e) {
      EXPECT_EQ(std::string(e.what()), c.message) << joined(c.args);
    }
  }
}

}  // namespace
}  // namespace tools
