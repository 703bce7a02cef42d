#include "dos/folder_index.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "dos/directory.h"
#include "dos/file_ops.h"
#include "dos/path.h"
#include "dos/scoped_temp_dir.h"

namespace dos {
namespace {

namespace fs = std::filesystem;

// What the index promises: lookups in another letter case come from it, kept
// true by the run's own operations; another process's new names show after a
// refresh of that name, except that an exact host name is always found on
// disk.
TEST(FolderIndex, ServesLookupsAndIsKeptTrueByOwnOperations) {
  ScopedTempDir dir;
  ScopedTempDir::write("a.zip", "a");
  ScopedTempDir::write("b.zip", "b");
  {
    FolderIndexScope index;
    EXPECT_EQ(resolve("A.ZIP"), fs::path("./a.zip"));

    // Made by another process, in another case: not seen until the refresh.
    ScopedTempDir::write("c.lzh", "c");
    EXPECT_FALSE(resolve("C.LZH"));
    EXPECT_EQ(list_matches("C.LZH").status, kFileNotFound);
    // The exact host name is always looked up on disk.
    ScopedTempDir::write("D.LZH", "d");
    EXPECT_EQ(resolve("D.LZH"), fs::path("./D.LZH"));
    ASSERT_EQ(list_matches("D.LZH").status, kFound);
    refresh_folder_index_for("C.LZH");
    EXPECT_EQ(resolve("C.LZH"), fs::path("./c.lzh"));
    ASSERT_EQ(list_matches("c.lzh").entries.size(), 1u);
    EXPECT_EQ(list_matches("c.lzh").entries[0].name, "C.LZH");

    // The run's own operations keep it true at once.
    delete_file("B.ZIP");
    EXPECT_FALSE(resolve("B.ZIP"));
    make_directory("lharc.#$%");
    EXPECT_EQ(resolve("LHARC.#$%"), fs::path("./lharc.#$%"));
    remove_directory("LHARC.#$%");
    EXPECT_FALSE(resolve("LHARC.#$%"));
    // Removed behind its back: never reported as there.
    ::unlink("a.zip");
    EXPECT_FALSE(resolve("A.ZIP"));
    // Wildcards still read the folder.
    ScopedTempDir::write("e.zip", "e");
    EXPECT_EQ(list_matches("*.ZIP").entries.size(), 1u);
  }
  // Without an index every lookup reads the folder.
  ScopedTempDir::write("f.zip", "f");
  EXPECT_EQ(resolve("F.ZIP"), fs::path("./f.zip"));
}

}  // namespace
}  // namespace dos
