// The generator as a program, for the scripts that make fuzz seeds and
// benchmark corpora: writes SIZE bytes of one kind to standard output.
//   datagen text|noise|code SIZE SEED [ALPHABET]
// ALPHABET (noise only, 1 to 256) narrows the byte values. Exits 2 with the
// usage for anything else, 1 when standard output takes not all of it.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sys/fd.h"
#include "testing/datagen.h"

namespace {

int usage() {
  std::fputs("usage: datagen text|noise|code SIZE SEED [ALPHABET]\n", stderr);
  return 2;
}

// The whole argument as a number no larger than max, or false.
bool number(const char* arg, unsigned long long max, unsigned long long& value) {
  if (*arg < '0' || *arg > '9') return false;
  char* end = nullptr;
  errno = 0;
  value = std::strtoull(arg, &end, 10);
  return errno == 0 && *end == '\0' && value <= max;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || argc > 5) return usage();
  const std::string kind = argv[1];
  unsigned long long size = 0, seed = 0, alphabet = 256;
  if (!number(argv[2], 1ull << 32, size) || !number(argv[3], UINT32_MAX, seed)) return usage();
  if (argc == 5 && (kind != "noise" || !number(argv[4], 256, alphabet) || alphabet == 0)) return usage();
  const auto n = static_cast<size_t>(size);
  const auto s = static_cast<uint32_t>(seed);
  datagen::Bytes out;
  if (kind == "text") {
    out = datagen::text(n, s);
  } else if (kind == "noise") {
    out = datagen::noise(n, s, static_cast<unsigned>(alphabet));
  } else if (kind == "code") {
    out = datagen::machine_code(n, s);
  } else {
    return usage();
  }
  if (int error = sys::write_all(1, out.data(), out.size()); error != 0) {
    std::fprintf(stderr, "datagen: cannot write: %s\n", std::strerror(error));
    return 1;
  }
  return 0;
}
