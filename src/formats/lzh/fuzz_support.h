// For the LZH fuzz targets: a sink that keeps what it is given, and the one
// way a target reports what it found (on standard error, then abort, which
// the fuzzer takes for a crash and keeps the input of).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "formats/lzh/stream.h"

namespace lzh::fuzzing {

struct Sink : lzh::ByteSink {
  void write(const uint8_t* d, size_t n) override { out.insert(out.end(), d, d + n); }
  std::vector<uint8_t> out;
};

[[noreturn]] inline void fail(const char* what, const char* method) {
  std::fprintf(stderr, "%s: %s\n", method, what);
  std::abort();
}

}  // namespace lzh::fuzzing
