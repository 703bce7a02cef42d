// The totals columns as one contract, end to end: real archives, made here
// by zip and arc, listed by the built PKUNZIP and PKUNPAK, read back by the
// run's reader, give the archives' real member count and size.
#include "outside/listing_columns.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "dos/scoped_temp_dir.h"
#include "run/listing_reader.h"
#include "tools/common/test_support.h"

namespace tools {
namespace {

namespace fs = std::filesystem;

const fs::path kFixtures = ZUBERIX_SOURCE_DIR "/../shared/fixtures";

struct Files {
  std::vector<std::string> names;
  uint64_t bytes = 0;
};

// Files of the given sizes, named F1, F2, ..., of bytes that pack well.
Files make_files(const std::vector<uint64_t>& sizes) {
  Files files;
  for (size_t i = 0; i < sizes.size(); ++i) {
    const std::string name = "F" + std::to_string(i + 1);
    EXPECT_EQ(shell("head -c " + std::to_string(sizes[i]) + " /dev/zero | tr '\\0' 'z' >" + name),
              0);
    files.names.push_back(name);
    files.bytes += sizes[i];
  }
  return files;
}

// The totals as the run reads them from the program's listing of `archive`.
run::ListingTotals listed(const std::string& program, const std::string& archive,
                          run::ListingLayout layout) {
  EXPECT_EQ(shell(ZUBERIX_LIBEXEC_DIR "/" + program + " -v " + archive + " >../listing.out"), 0)
      << program << " " << archive;
  return run::totals_of(run::last_line(dos::ScopedTempDir::read("../listing.out")), layout);
}

// Exact while the digits fit their column, else the short exponent form's
// rounding (five digits kept at least).
void expect_reads_as(float read, uint64_t real, const std::string& what) {
  const double expected = double(real);
  if (std::to_string(real).size() <= 6) {
    EXPECT_EQ(read, float(expected)) << what;
  } else {
    EXPECT_NEAR(read, expected, expected * 1e-3) << what;
  }
}

TEST(ListingColumns, TheRunReadsWhatTheExtractorsWrite) {
  const bool have_arc = have_program("arc");
  const struct {
    const char* what;
    std::vector<uint64_t> sizes;
  } cases[] = {
      {"one small file", {5}},
      {"a few files", {1, 640, 70000}},
      {"seven digits", {1234567, 12}},
      {"wider than the columns", {12345678}},
      {"many members", std::vector<uint64_t>(120, 3)},
  };
  for (const auto& c : cases) {
    dos::ScopedTempDir outer;
    fs::create_directory("W");
    fs::current_path("W");
    const Files files = make_files(c.sizes);
    std::string names;
    for (const std::string& n : files.names) names += " " + n;
    const uint64_t count = files.names.size();

    ASSERT_EQ(shell("zip -q T.ZIP" + names), 0) << c.what;
    run::ListingTotals zip = listed("pkunzip", "T.ZIP", run::ListingLayout::kZip);
    EXPECT_EQ(zip.files, float(count)) << "ZIP, " << c.what;
    expect_reads_as(zip.uncompressed, files.bytes, std::string("ZIP, ") + c.what);

    if (!have_arc) continue;
    ASSERT_EQ(shell("arc a T.ARC" + names + " >/dev/null"), 0) << c.what;
    run::ListingTotals arc = listed("pkunpak", "T.ARC", run::ListingLayout::kArc);
    EXPECT_EQ(arc.files, float(count)) << "ARC, " << c.what;
    expect_reads_as(arc.uncompressed, files.bytes, std::string("ARC, ") + c.what);
  }
  if (!have_arc) GTEST_SKIP() << "arc not installed: the ARC listings were not tried";
}

// The archives of other writers, where ../shared/fixtures holds them; zip's
// and arc's own view of each is the oracle.
TEST(ListingColumns, TheRunReadsTheFixturesListings) {
  if (!fs::is_directory(kFixtures)) GTEST_SKIP() << "../shared/fixtures absent";
  dos::ScopedTempDir outer;
  fs::create_directory("W");
  fs::current_path("W");
  size_t tried = 0;
  for (const auto& entry : fs::directory_iterator(kFixtures)) {
    const std::string path = entry.path().string();
    const std::string extension = entry.path().extension().string();
    std::string oracle, program;
    std::regex totals_line;
    run::ListingLayout layout;
    if (extension == ".ZIP") {
      // Members as PKUNZIP lists them: every central directory entry.
      oracle = "unzip -Zt '" + path + "'";
      totals_line = std::regex("(\\d+) files?, (\\d+) bytes? uncompressed");
      program = "pkunzip";
      layout = run::ListingLayout::kZip;
    } else if (extension == ".ARC" && have_program("arc")) {
      oracle = "arc l '" + path + "'";
      totals_line = std::regex("Total +(\\d+) +(\\d+)");
      program = "pkunpak";
      layout = run::ListingLayout::kArc;
    } else {
      continue;
    }
    shell(oracle + " >../oracle.out 2>/dev/null");
    const std::string summary = dos::ScopedTempDir::read("../oracle.out");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(summary, m, totals_line)) << path << ": " << summary;
    ++tried;
    const run::ListingTotals totals = listed(program, path, layout);
    EXPECT_EQ(totals.files, std::stof(m[1])) << path;
    expect_reads_as(totals.uncompressed, std::stoull(m[2]), path);
  }
  EXPECT_GT(tried, 0u) << "no ZIP or ARC archive among the fixtures";
}

}  // namespace
}  // namespace tools
