// Decoding time per output byte for every member of the given archives, plus
// long shrunk and deflated members made on the spot. Then, for the largest
// member of each method, the cost per byte of decoding its first 1/64, 1/16,
// 1/4 and all of its output: one stream at growing sizes, so a cost per byte
// that stays level means decoding is linear in the output.
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "formats/zip/archive.h"
#include "formats/zip/decoders.h"
#include "formats/zip/test_shrink_writer.h"
#include "formats/zip/test_zip_writer.h"
#include "testing/datagen.h"

namespace {

struct Largest {
  const std::string* bytes = nullptr;
  zip::Entry entry;
};

template <typename F>
double ns_per_byte(F decode, uint64_t bytes) {
  using clock = std::chrono::steady_clock;
  int reps = 0;
  auto start = clock::now();
  double elapsed = 0;
  do {
    decode();
    ++reps;
    elapsed = std::chrono::duration<double>(clock::now() - start).count();
  } while (elapsed < 0.2);
  return elapsed * 1e9 / (double(reps) * double(bytes));
}

// Decodes the first out_size bytes of a member, without the size and CRC checks.
void decode_prefix(const Largest& m, uint64_t out_size) {
  const zip::Entry& e = m.entry;
  std::span<const uint8_t> in(reinterpret_cast<const uint8_t*>(m.bytes->data()) + e.data,
                              e.compressed_size);
  formats::NullSink sink;
  switch (e.method) {
    case 1: zip::unshrink(in, out_size, sink); break;
    case 2: case 3: case 4: case 5: zip::unreduce(in, out_size, e.method - 1, sink); break;
    case 6: zip::explode(in, out_size, e.flags & 2, e.flags & 4, sink); break;
    case 8: {
      // Inflate checks its full size, so stop it with a sink that says enough.
      struct Stop {};
      struct Limited : formats::ByteSink {
        uint64_t left;
        void write(const uint8_t*, size_t n) override {
          if (n >= left) throw Stop{};
          left -= n;
        }
      } limited;
      limited.left = out_size;
      try {
        zip::inflate(in, e.uncompressed_size, limited);
      } catch (const Stop&) {
      }
      break;
    }
  }
}

double time_member(const zip::Archive& archive, const zip::Entry& e) {
  formats::NullSink sink;
  return ns_per_byte([&] { archive.extract(e, sink); }, e.uncompressed_size);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::pair<std::string, std::string>> archives;  // label, bytes
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    std::string name = argv[i];
    archives.emplace_back(name.substr(name.find_last_of('/') + 1),
                          std::string(std::istreambuf_iterator<char>(in), {}));
  }
  for (size_t size : {size_t(1) << 16, size_t(1) << 22}) {
    std::string data = datagen::text<std::string>(size, 1);
    archives.emplace_back("made here (" + std::to_string(size) + ")",
                          zip::testing::make_zip(
                              {{.name = "SHRUNK", .data = data, .method = 1,
                                .packed = zip::testing::ShrinkWriter::shrink(data)},
                               {.name = "DEFLATED", .data = data, .method = 8}}));
  }

  std::map<std::string, Largest> largest;
  std::printf("%-12s %-38s %10s %9s\n", "method", "member", "bytes", "ns/byte");
  for (const auto& [label, bytes] : archives) {
    zip::Archive archive({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
    for (const zip::Entry& e : archive.entries()) {
      if (e.uncompressed_size == 0 || e.method == 0) continue;
      double ns = time_member(archive, e);
      std::string method = zip::method_name(e.method);
      if (e.method == 6) method += (e.flags & 2) ? "/8K" : "/4K";
      std::printf("%-12s %-38s %10u %9.2f\n", method.c_str(),
                  (label.substr(0, 24) + " " + e.name).substr(0, 38).c_str(),
                  unsigned(e.uncompressed_size), ns);
      Largest& l = largest[method];
      if (!l.bytes || e.uncompressed_size > l.entry.uncompressed_size) l = Largest{&bytes, e};
    }
  }

  std::printf("\n%-12s %10s %9s %9s %9s %9s %7s\n", "method", "bytes", "1/64", "1/16", "1/4",
              "all", "all/qtr");
  bool linear = true;
  for (const auto& [method, m] : largest) {
    uint64_t size = m.entry.uncompressed_size;
    std::printf("%-12s %10llu", method.c_str(), (unsigned long long)size);
    double quarter = 0, all = 0;
    for (uint64_t part : {size / 64, size / 16, size / 4, size}) {
      if (part < 1024) {
        std::printf(" %9s", "-");
        continue;
      }
      double ns = ns_per_byte([&] { decode_prefix(m, part); }, part);
      if (part == size / 4) quarter = ns;
      if (part == size) all = ns;
      std::printf(" %9.2f", ns);
    }
    // A decoder slower than linear pays more per byte the longer it runs: a
    // quadratic one about four times as much for all of it as for a quarter.
    // (Small parts differ for other reasons: per-member tables, a shrink table
    // not yet full.)
    double growth = all / quarter;
    bool ok = growth < 2.0;
    linear = linear && ok;
    std::printf(" %7.2f  %s\n", growth, ok ? "linear" : "NOT LINEAR");
  }
  return linear ? 0 : 1;
}
