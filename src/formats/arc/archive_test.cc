#include "formats/arc/archive.h"

#include <gtest/gtest.h>

#include "formats/arc/test_support.h"

namespace arc {
namespace {

using test::Bytes;
using test::make_archive;
using test::RawMember;

TEST(ArcArchive, ReadsHeadersOfBothShapes) {
  RawMember old_stored{1, "OLD.TXT", test::bytes_of("abc"), test::bytes_of("abc")};
  RawMember crunched{8, "NEW.DAT", test::bytes_of("\x0c" "xyz1"), test::bytes_of("hello")};
  crunched.leftovers = "JUNK\x1a";
  crunched.modified = {0x1234, 0x5678};
  Bytes archive = make_archive({old_stored, crunched});
  archive.insert(archive.end(), {'t', 'r', 'a', 'i', 'l'});  // after the end marker

  auto members = read_members(archive);
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members[0].method, 1);
  EXPECT_EQ(members[0].name, "OLD.TXT");
  EXPECT_EQ(members[0].packed_size, 3u);
  EXPECT_EQ(members[0].original_size, 3u);
  EXPECT_EQ(members[0].data_offset, 25u);
  EXPECT_EQ(members[1].name, "NEW.DAT");
  EXPECT_EQ(members[1].packed_size, 5u);
  EXPECT_EQ(members[1].original_size, 5u);
  EXPECT_EQ(members[1].crc, test::crc_of(test::bytes_of("hello")));
  EXPECT_EQ(members[1].modified, (dos::DosStamp{0x1234, 0x5678}));
  EXPECT_EQ(members[1].data_offset, 25u + 3 + 29);
  auto data = packed_data(members[1], archive);
  EXPECT_EQ(std::string(data.begin(), data.end()), "\x0c" "xyz1");
}

TEST(ArcArchive, EmptyArchiveIsJustTheEndMarker) {
  EXPECT_TRUE(read_members(Bytes{0x1A, 0x00}).empty());
}

TEST(ArcArchive, RejectsDamagedArchives) {
  const Bytes good = make_archive({{2, "A.TXT", test::bytes_of("data"), test::bytes_of("data")}});
  const Bytes no_nul = make_archive({{2, "NAMEOFTHIRTEEN", {}, {}}});
  Bytes junk_between = good;
  junk_between[good.size() - 2] = 'X';
  const struct {
    const char* what;
    Bytes archive;
    const char* message;
  } cases[] = {
      {"empty", {}, "not an ARC archive"},
      {"zip", test::bytes_of("PK\x03\x04"), "not an ARC archive"},
      {"marker only", {0x1A}, "truncated: no end marker"},
      {"cut in header", Bytes(good.begin(), good.begin() + 20), "truncated in the header"},
      {"cut in data", Bytes(good.begin(), good.begin() + 31), "truncated in the data of A.TXT"},
      {"no end marker", Bytes(good.begin(), good.end() - 2), "truncated: no end marker"},
      {"cut end marker", Bytes(good.begin(), good.end() - 1), "truncated: no end marker"},
      {"junk after member", junk_between, "no header after member 1"},
      {"name without NUL", no_nul, "has no end"},
  };
  for (const auto& c : cases) {
    try {
      read_members(c.archive);
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const ArcError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
          << c.what << ": " << e.what();
    }
  }
}

TEST(ArcArchive, HugeClaimedSizeIsTruncationNotAllocation) {
  RawMember m{2, "BIG.BIN", test::bytes_of("x"), test::bytes_of("x")};
  Bytes archive = make_archive({m});
  archive[15] = archive[16] = archive[17] = archive[18] = 0xFF;  // packed size 4 GiB - 1
  EXPECT_THROW(read_members(archive), ArcError);
}

TEST(ArcArchive, NamesTheMethodsItCannotDecode) {
  const struct {
    uint8_t method;
    const char* message;
  } cases[] = {
      {10, "method 10 (crushed)"}, {11, "method 11 (distilled)"},
      {0x14, "method 20"},         {0x7F, "method 127"},
  };
  for (const auto& c : cases) {
    MemberHeader m;
    m.name = "X.DAT";
    m.method = c.method;
    try {
      check_method(m);
      ADD_FAILURE() << int(c.method) << " accepted";
    } catch (const ArcError& e) {
      EXPECT_EQ(std::string(e.what()), std::string("X.DAT: unsupported ") + c.message);
    }
  }
  for (uint8_t method = 1; method <= 9; ++method) EXPECT_TRUE(is_supported_method(method));
}

}  // namespace
}  // namespace arc
