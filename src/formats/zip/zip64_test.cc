// ZIP64 as the writers here make it: Info-ZIP's zip forced to ZIP64 and
// streaming (64-bit data descriptors), Python's zipfile forcing ZIP64 sizes
// and passing 65535 members, and damaged or unsupported variants of them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "dos/scoped_temp_dir.h"
#include "formats/zip/archive.h"
#include "formats/zip/test_sink.h"
#include "formats/zip/zip_error.h"

namespace zip {
namespace {

namespace fs = std::filesystem;

using testing::StringSink;

// Member count, then every member's name and content, or the failure.
std::string read_all(const std::string& bytes) {
  try {
    Archive archive(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    std::string out = std::to_string(archive.entries().size()) + ":";
    for (const Entry& e : archive.entries()) {
      StringSink sink;
      archive.extract(e, sink);
      if (archive.entries().size() < 10) out += e.name + "=" + std::to_string(sink.text.size()) + ";";
    }
    return out;
  } catch (const ZipError& e) {
    return std::string("error: ") + e.what();
  }
}

// Writes the archives of the table into the current directory.
const char* kMaker = R"PY(
import struct, zipfile, zlib
text = open("A.TXT", "rb").read()
with zipfile.ZipFile("P.ZIP", "w", zipfile.ZIP_DEFLATED) as z:
    with z.open("A.TXT", "w", force_zip64=True) as f:
        f.write(text)
with zipfile.ZipFile("M.ZIP", "w") as z:
    for i in range(65540):
        z.writestr("%05d" % i, b"")

def patched(name, find, replace, out):
    data = open(name, "rb").read()
    at = data.rfind(find)
    assert at >= 0, (name, find)
    data = data[:at] + replace(data[at:])
    open(out, "wb").write(data)

# The locator says two disks; the ZIP64 record says version 6.2 (an encrypted
# central directory); the record is gone.
patched("F.ZIP", b"PK\x06\x07", lambda d: d[:16] + struct.pack("<I", 2) + d[20:], "DISKS.ZIP")
patched("F.ZIP", b"PK\x06\x06", lambda d: d[:14] + struct.pack("<H", 62) + d[16:], "CRYPT.ZIP")
patched("F.ZIP", b"PK\x06\x06", lambda d: b"XX" + d[2:], "NOREC.ZIP")
# A directory entry whose size says "see the ZIP64 field", without one.
zipfile.ZipFile("PLAIN.ZIP", "w").writestr("A", b"alpha")
patched("PLAIN.ZIP", b"PK\x01\x02", lambda d: d[:24] + b"\xff\xff\xff\xff" + d[28:], "NOX.ZIP")

# A member of 5 GiB, as the directory and its local header tell it.
size = 5 << 30
data = zlib.compress(b"", 9)[2:-4]
name = b"HUGE.BIN"
extra = struct.pack("<HHQQ", 1, 16, size, len(data))
local = struct.pack("<IHHHHHIIIHH", 0x04034b50, 45, 0, 8, 0, 0x21, 0, 0xFFFFFFFF, 0xFFFFFFFF,
                    len(name), len(extra)) + name + extra
central = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014b50, 45, 45, 0, 8, 0, 0x21, 0, 0xFFFFFFFF,
                      0xFFFFFFFF, len(name), len(extra), 0, 0, 0, 0, 0) + name + extra
body = local + data
end = struct.pack("<IHHHHIIH", 0x06054b50, 0, 0, 1, 1, len(central), len(body), 0)
open("HUGE.ZIP", "wb").write(body + central + end)
)PY";

TEST(Zip64, ReadsWhatWritersMakeAndRefusesDamage) {
  for (const char* tool : {"zip", "python3"})
    if (std::system((std::string("command -v ") + tool + " >/dev/null").c_str()) != 0)
      GTEST_SKIP() << tool << " is not installed";
  dos::ScopedTempDir dir;
  ASSERT_EQ(std::system("seq 1 20000 > A.TXT && printf 'bee\\n' > B.TXT && "
                        "zip -q -fz F.ZIP A.TXT B.TXT && "
                        "seq 1 20000 | zip -q -fz - - | cat > S.ZIP && "
                        "seq 1 20000 | zip -q - - | cat > T.ZIP"),
            0);
  dos::ScopedTempDir::write("maker.py", kMaker);
  ASSERT_EQ(std::system("python3 maker.py"), 0);
  const std::string a = std::to_string(fs::file_size("A.TXT"));
  struct Case {
    const char* file;
    std::string expected;  // the contents, or "error: " and the start of the message
  } cases[] = {
      {"F.ZIP", "2:A.TXT=" + a + ";B.TXT=4;"},
      {"S.ZIP", "1:-=" + a + ";"},  // streamed: 64-bit data descriptor
      {"T.ZIP", "1:-=" + a + ";"},
      {"P.ZIP", "1:A.TXT=" + a + ";"},
      {"M.ZIP", "65540:"},  // more members than the end record counts
      {"DISKS.ZIP", "error: archives spanning several disks are not supported"},
      {"CRYPT.ZIP", "error: the central directory is encrypted, which is not supported"},
      {"NOREC.ZIP", "error: damaged ZIP archive (no ZIP64 end of central directory)"},
      {"NOX.ZIP", "error: damaged ZIP archive (ZIP64 sizes of A missing)"},
  };
  for (const Case& c : cases) {
    std::string got = read_all(dos::ScopedTempDir::read(c.file));
    if (c.expected.rfind("error: ", 0) == 0)
      EXPECT_EQ(got.substr(0, c.expected.size()), c.expected) << c.file << ": " << got;
    else
      EXPECT_EQ(got, c.expected) << c.file;
  }
  // The sizes beyond 32 bits arrive whole.
  std::string huge = dos::ScopedTempDir::read("HUGE.ZIP");
  Archive archive(std::span(reinterpret_cast<const uint8_t*>(huge.data()), huge.size()));
  ASSERT_EQ(archive.entries().size(), 1u);
  EXPECT_EQ(archive.entries()[0].uncompressed_size, uint64_t(5) << 30);
}

}  // namespace
}  // namespace zip
