#include "dos/path.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "dos/scoped_temp_dir.h"

namespace dos {
namespace {

namespace fs = std::filesystem;

// A name found without regard to case is the exact host name when there is
// one, else the lowest in byte order of the spellings there: the same answer
// whether the spellings are tried one by one (few letters) or the directory
// is read (many).
TEST(Path, ANameResolvesToTheLowestSpellingThere) {
  ScopedTempDir dir;
  for (const char* name : {"ab.c", "AB.c", "abcdefgh.TXT", "ABCDEFGH.txt", "x\xe9.z"})
    ScopedTempDir::write(name, name);
  struct Case {
    const char* lookup;
    const char* found;  // "" for none
  } cases[] = {
      {"ab.c", "./ab.c"},                    // exact first
      {"Ab.C", "./AB.c"},                    // few letters: tried one by one
      {"aBcDeFgH.tXt", "./ABCDEFGH.txt"},    // many: the directory read
      {"abcdefgh.TXT", "./abcdefgh.TXT"},
      {"X\xe9.Z", "./x\xe9.z"},              // bytes of 80h and up compare as they are
      {"X\xc9.Z", ""},
      {"AB.D", ""},
      {"ABCDEFGH.TXU", ""},
  };
  for (const Case& c : cases) {
    std::optional<fs::path> host = resolve(c.lookup);
    EXPECT_EQ(host ? host->string() : "", c.found) << c.lookup;
  }
}

}  // namespace
}  // namespace dos
