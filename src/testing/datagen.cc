#include "testing/datagen.h"

#include <algorithm>
#include <random>

namespace datagen {
namespace {

// std::mt19937's sequence is fixed by the standard, and every choice below is
// its raw output taken modulo a count; the standard's distributions are left
// alone because their results differ between libraries.
using Engine = std::mt19937;

}  // namespace

template <class Out>
Out text(size_t size, uint32_t seed, std::span<const std::string_view> words) {
  Engine rng(seed);
  Out out;
  out.reserve(size + 16);
  while (out.size() < size) {
    const std::string_view word = words[rng() % words.size()];
    out.insert(out.end(), word.begin(), word.end());
  }
  out.resize(size);
  return out;
}

template <class Out>
Out noise(size_t size, uint32_t seed, unsigned alphabet) {
  if (alphabet == 0 || alphabet > 256) alphabet = 256;
  Engine rng(seed);
  Out out(size, 0);
  for (auto& c : out) c = static_cast<typename Out::value_type>(rng() % alphabet);
  return out;
}

template <class Out>
Out machine_code(size_t size, uint32_t seed) {
  Engine rng(seed);
  Out out;
  out.reserve(size + 21);
  while (out.size() < size) {
    if (out.size() > 64 && rng() % 3 == 0) {
      // A copy may overlap what it writes, as an LZ77 match does.
      const size_t distance = 1 + rng() % std::min<size_t>(out.size(), 65536), length = 2 + rng() % 20;
      for (size_t i = 0; i < length; ++i) out.push_back(out[out.size() - distance]);
    } else {
      out.push_back(static_cast<typename Out::value_type>(rng() % 7 == 0 ? rng() : rng() % 16));
    }
  }
  out.resize(size);
  return out;
}

template Bytes text<Bytes>(size_t, uint32_t, std::span<const std::string_view>);
template std::string text<std::string>(size_t, uint32_t, std::span<const std::string_view>);
template Bytes noise<Bytes>(size_t, uint32_t, unsigned);
template std::string noise<std::string>(size_t, uint32_t, unsigned);
template Bytes machine_code<Bytes>(size_t, uint32_t);
template std::string machine_code<std::string>(size_t, uint32_t);

}  // namespace datagen
