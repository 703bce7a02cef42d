// The headers of each level as our reader and liblhasa read them back, the
// level-2 extended headers byte by byte, and the fields refused.
#include "formats/lzh/header_levels.h"

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <string>
#include <vector>

#include "formats/lzh/crc16.h"
#include "formats/lzh/header.h"
#include "formats/lzh/lhasa_check.h"
#include "formats/lzh/lzh_error.h"

namespace lzh {
namespace {

using Bytes = std::vector<uint8_t>;

struct BytesSource : ByteSource {
  explicit BytesSource(const Bytes& b) : bytes(b) {}
  size_t read(uint8_t* data, size_t size) override {
    size_t n = std::min(size, bytes.size() - at);
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), n, data);
    at += n;
    return n;
  }
  const Bytes& bytes;
  size_t at = 0;
};

const dos::DosStamp kStamp{0x2A43, 0x2062};  // 2001-02-03 04:03:04
constexpr uint32_t kTime = 981173002;
constexpr uint16_t kMode = 0100640;

HeaderFields stored(std::string_view name, const std::string& data) {
  HeaderFields f;
  f.method = "-lh0-";
  f.name = name;
  f.packed_size = f.original_size = data.size();
  f.crc = crc16(0, reinterpret_cast<const uint8_t*>(data.data()), data.size());
  f.dos_stamp = kStamp;
  f.unix_time = kTime;
  f.unix_mode = kMode;
  f.uid = 1000;
  f.gid = 100;
  return f;
}

// The extended headers of a level-2 header: type -> data.
std::map<uint8_t, Bytes> extended_headers(const Bytes& h) {
  std::map<uint8_t, Bytes> out;
  size_t at = 24;
  for (size_t size = size_t(h[at] | h[at + 1] << 8); size != 0;) {
    EXPECT_LE(at + 2 + size, h.size());
    if (at + 2 + size > h.size()) break;
    out[h[at + 2]] = Bytes(h.begin() + long(at + 3), h.begin() + long(at + 2 + size - 2));
    at += size;
    size = size_t(h[at] | h[at + 1] << 8);
  }
  return out;
}

TEST(HeaderLevels, EachLevelReadsBackThroughOursAndLiblhasa) {
  const std::string data = "the member's bytes\r\n";
  struct Case {
    int level;
    std::string name;
    bool owner;
    uint8_t os_id;
  };
  const std::vector<Case> cases = {
      {0, "NAME.TXT", true, 0},           {0, "SUB\\NAME.TXT", true, 0},
      {1, "NAME.TXT", true, 'M'},         {1, "SUB\\DIR\\NAME.TXT", true, 'M'},
      {2, "NAME.TXT", true, 'U'},
      {2, "SUB\\DIR\\NAME.TXT", true, 'U'}, {2, "NAME.TXT", false, 'U'},
      // 203 bytes of name make a level-2 header of 256 bytes before padding.
      {2, std::string(203, 'N'), true, 'U'}, {2, std::string(202, 'N'), false, 'U'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("level " + std::to_string(c.level) + " name " + c.name);
    HeaderFields f = stored(c.name, data);
    if (!c.owner) f.uid.reset();
    Bytes archive = make_header(c.level, f);
    ASSERT_EQ(archive.size(), header_size(c.level, f));
    ASSERT_NE(archive[0], 0) << "a header must not start like the end mark";
    EXPECT_EQ(archive[20], c.level);
    archive.insert(archive.end(), data.begin(), data.end());
    // A second member after it shows the first one's size is right.
    Bytes next = make_header(c.level, stored("NEXT", "x"));
    archive.insert(archive.end(), next.begin(), next.end());
    archive.push_back('x');
    archive.push_back(0);

    std::vector<MemberHeader> members = read_members(archive);
    ASSERT_EQ(members.size(), 2u);
    const MemberHeader& m = members[0];
    EXPECT_EQ(m.level, c.level);
    EXPECT_EQ(m.os_id, c.os_id);
    EXPECT_EQ(m.name, c.name);
    EXPECT_EQ(m.method, "-lh0-");
    EXPECT_EQ(m.original_size, data.size());
    EXPECT_EQ(m.packed_size, data.size());
    EXPECT_EQ(m.crc, f.crc);
    if (c.level == 2) {
      EXPECT_EQ(m.unix_time, kTime);
      EXPECT_EQ(m.unix_mode, kMode);
    } else {
      EXPECT_EQ(m.dos_stamp, kStamp);
      EXPECT_FALSE(m.unix_mode);
    }

    BytesSource source(archive);
    std::vector<CheckedMember> checked = check_with_lhasa(source);
    ASSERT_EQ(checked.size(), 2u);
    // liblhasa shows the upper-case names of DOS headers (levels 0 and 1)
    // in lower case, and level 2's as they are.
    std::string path = c.name, next_name = "NEXT";
    for (std::string* p : {&path, &next_name})
      for (char& ch : *p) {
        if (ch == '\\') ch = '/';
        if (c.level < 2) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      }
    EXPECT_EQ(checked[0].path, path);
    EXPECT_EQ(checked[0].length, data.size());
    EXPECT_EQ(checked[1].path, next_name);
  }
}

TEST(HeaderLevels, LevelTwoCarriesTheUnixExtendedHeaders) {
  HeaderFields f = stored("SUB\\NAME.TXT", "abc");
  Bytes h = make_header(2, f);
  EXPECT_EQ(h[23], 'U');
  std::map<uint8_t, Bytes> ext = extended_headers(h);
  EXPECT_EQ(ext[0x01], (Bytes{'N', 'A', 'M', 'E', '.', 'T', 'X', 'T'}));
  EXPECT_EQ(ext[0x02], (Bytes{'S', 'U', 'B', 0xFF}));
  EXPECT_EQ(ext[0x50], (Bytes{kMode & 0xFF, kMode >> 8}));
  EXPECT_EQ(ext[0x51], (Bytes{100, 0, 0xE8, 0x03}));  // the group, then the user
  EXPECT_EQ(ext[0x54], (Bytes{0x0A, 0x83, 0x7B, 0x3A}));
  ASSERT_EQ(ext[0x00].size(), 2u);
  Bytes zeroed = h;
  const size_t crc_at = 27;  // the first extended header's data
  EXPECT_EQ(ext[0x00], (Bytes{h[crc_at], h[crc_at + 1]}));
  zeroed[crc_at] = zeroed[crc_at + 1] = 0;
  EXPECT_EQ(crc16(0, zeroed.data(), zeroed.size()), h[crc_at] | h[crc_at + 1] << 8);

  f.uid.reset();
  EXPECT_FALSE(extended_headers(make_header(2, f)).contains(0x51));

  // A changed byte anywhere in the header fails its CRC.
  h[15] ^= 1;
  h.push_back(0);
  EXPECT_THROW(read_members(h), LzhError);
}

TEST(HeaderLevels, RefusesWhatNoHeaderHolds) {
  struct Case {
    const char* what;
    int level;
    HeaderFields fields;
  };
  HeaderFields good = stored("A", "");
  auto with = [&](auto change) {
    HeaderFields f = good;
    change(f);
    return f;
  };
  const std::string long_name(231, 'A');
  for (const Case& c : std::vector<Case>{
           {"level 3", 3, good},
           {"level -1", -1, good},
           {"empty name", 0, with([](HeaderFields& f) { f.name = ""; })},
           {"long name at level 0", 0, with([&](HeaderFields& f) { f.name = long_name; })},
           {"FFh in the name", 2, with([](HeaderFields& f) { f.name = "A\xFF"; })},
           {"method", 2, with([](HeaderFields& f) { f.method = "-lh5"; })},
           {"4 GiB", 2, with([](HeaderFields& f) { f.original_size = uint64_t{1} << 32; })},
       })
    EXPECT_THROW(make_header(c.level, c.fields), LzhError) << c.what;
  EXPECT_EQ(make_header(2, with([&](HeaderFields& f) { f.name = long_name; })).size(),
            header_size(2, with([&](HeaderFields& f) { f.name = long_name; })));
}

}  // namespace
}  // namespace lzh
