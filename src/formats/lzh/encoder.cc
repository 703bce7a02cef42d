#include "formats/lzh/encoder.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "formats/lzh/bit_writer.h"
#include "formats/lzh/block_coder.h"
#include "formats/lzh/crc16.h"
#include "formats/lzh/lzh_error.h"
#include "formats/lzh/match_finder.h"
#include "sys/workers.h"

namespace lzh {
namespace {

constexpr uint32_t kChunk = 1 << 18;        // positions parsed together
constexpr size_t kKeepMatches = 12;         // per position, the longest ones
constexpr uint32_t kInfinity = 0xFFFFFFFF;
constexpr uint64_t kMaxInput = 0xFFFFFFFF;

struct Tuning {
  int depth;        // tree nodes visited per position
  uint32_t nice;    // a match this long is taken without weighing the others, ...
  uint32_t chunk_nice;  // ... and this long in a chunk pass
  int chunk_passes;      // optimal parses of a chunk under its own statistics
                         // while they pay at all, ...
  int max_chunk_passes;  // ... and at most this many while each pays enough
  int block_passes; // further parses of each block under the block's own code
  uint32_t segment; // codes per candidate block piece
};

// Deeper searches and further chunk passes each take off a few hundredths of
// a percent for 10-15 % more time; speed is worth more here. -lh5- makes one
// chunk pass, not two: weighing block cuts every 128 codes instead of every
// 512 gains back more than the second pass did, for a fraction of its time.
// Its chunk pass takes matches of 24 bytes at once: that pass only guides
// the block cuts and the codes the block passes parse under, which weigh
// every length again, and on text and programs a good part of its positions
// lie in such matches (measured against 128: 5 % less time, 0.05 % larger).
Tuning tuning_for(Method method) {
  switch (method) {
    case Method::kLh5: return {32, 128, 24, 1, 1, 1, 128};
    case Method::kLh6: return {32, 128, 128, 2, 2, 1, 512};
    case Method::kLh7: return {32, 128, 128, 2, 2, 1, 512};
  }
  return {32, 128, 24, 1, 1, 1, 128};
}

// Entries a run of relaxations may read or write before its first length and
// beyond its last: the widest vector's lanes less one.
constexpr uint32_t kRelaxSlack = 7;

// What each choice costs: in bits under one block's code (symbols the code
// does not have are priced a little above its longest code), or in fractions
// of a bit by the symbols' shares of some statistics.
struct CostModel {
  uint32_t literal[256];
  // The cost of each match length from kMinMatch up, with kRelaxSlack
  // entries of room on either side for Paths::relax_lengths.
  uint32_t length_table[kRelaxSlack + kMaxMatch + 1 + kRelaxSlack] = {};
  uint32_t position[kMaxPositionSymbols];

  uint32_t* length() { return length_table + kRelaxSlack; }
  const uint32_t* length() const { return length_table + kRelaxSlack; }
  uint32_t distance(uint32_t dist) const { return position[position_code(dist)]; }
};

void price(const HuffmanCode& code, uint32_t* out, int n) {
  int longest = 1;
  for (int s = 0; s < n; ++s) longest = std::max<int>(longest, code.lengths[s]);
  for (int s = 0; s < n; ++s)
    out[s] = code.lengths[s] ? code.lengths[s] : s == code.single ? 1 : longest + 2;
}

CostModel make_model(const BlockStats& stats, const MethodInfo& method) {
  CostModel m;
  uint32_t c[kLiteralLengthSymbols];
  price(build_code(stats.c), c, kLiteralLengthSymbols);
  std::copy(c, c + 256, m.literal);
  for (int len = kMinMatch; len <= kMaxMatch; ++len) m.length()[len] = c[256 + len - kMinMatch];
  uint32_t p[kMaxPositionSymbols] = {};
  price(build_code(std::span<const uint32_t>(stats.p, method.position_codes)), p, method.position_codes);
  for (int pc = 0; pc < method.position_codes; ++pc) m.position[pc] = p[pc] + (pc > 1 ? pc - 1 : 0);
  return m;
}

// Bits each choice would cost, in sixteenths, if every symbol took the
// -log2 of its share of the statistics: a smoother guide than whole code
// lengths while the parse is still settling. Unseen symbols cost two bits
// more than a symbol seen once.
constexpr uint32_t kFraction = 16;

void price_by_share(const uint32_t* freq, uint32_t* out, int n) {
  uint64_t total = 0;
  for (int s = 0; s < n; ++s) total += freq[s];
  const double all = std::log2(static_cast<double>(total + 1));
  for (int s = 0; s < n; ++s) {
    double bits = freq[s] ? all - std::log2(static_cast<double>(freq[s])) : all + 2;
    out[s] = static_cast<uint32_t>(kFraction * bits + 0.5);
  }
}

CostModel make_share_model(const BlockStats& stats, const MethodInfo& method) {
  CostModel m;
  uint32_t c[kLiteralLengthSymbols];
  price_by_share(stats.c, c, kLiteralLengthSymbols);
  std::copy(c, c + 256, m.literal);
  for (int len = kMinMatch; len <= kMaxMatch; ++len) m.length()[len] = c[256 + len - kMinMatch];
  uint32_t p[kMaxPositionSymbols] = {};
  price_by_share(stats.p, p, method.position_codes);
  for (int pc = 0; pc < method.position_codes; ++pc)
    m.position[pc] = p[pc] + kFraction * (pc > 1 ? pc - 1 : 0);
  return m;
}

BlockStats stats_of(std::span<const Token> tokens) {
  BlockStats s;
  for (const Token& t : tokens) s.add(t);
  return s;
}

// The cheapest way found to each position of a parse: its cost and the last
// step, in two columns so a match's lengths are weighed a vector at a time.
// A literal's offer to the position after it is kept aside by the parse and
// weighed when the parse gets there, its outcome in a third column; so the
// columns take only whole vectors on one grid of positions, which the
// processor can pass on from a store to the next load of the same place
// without waiting for the store to land.
struct Paths {
  std::vector<uint32_t> cost;
  std::vector<uint32_t> step;     // the distance above 9 bits of length
  std::vector<uint8_t> literal;   // 1 where the literal before the position won over step

  static uint32_t step_of(uint32_t len, uint32_t dist) { return dist << 9 | len; }
  static uint16_t len_of(uint32_t step) { return static_cast<uint16_t>(step & 511); }
  static uint32_t dist_of(uint32_t step) { return step >> 9; }

  // Room for positions 0..n-1, and kRelaxSlack beyond for relax_lengths.
  void reserve(size_t n) {
    if (cost.size() >= n + kRelaxSlack) return;
    cost.resize(n + kRelaxSlack);
    step.resize(n + kRelaxSlack);
    literal.resize(n + kRelaxSlack);
  }

  // The offer of base + length_cost[l] with step_of(l, dist) to position
  // at + l, for l = first..last, is taken where it costs no more than the
  // position's cost so far (on a tie the step tried last wins: one that
  // starts later, or a longer match from the same place; measured, that
  // packs a little smaller). Each position is weighed once, so the order
  // does not matter, and every width below gives the same columns. Vectors
  // start on multiples of their width, and lanes outside first..last keep
  // what they hold; length_cost has kRelaxSlack entries before first and
  // beyond last, the columns kRelaxSlack beyond at + last.
  void relax_lengths(uint32_t at, uint32_t first, uint32_t last, uint32_t base, const uint32_t* length_cost,
                     uint32_t dist) {
#if defined(__SSE2__)
    // Unsigned comparison by flipping the top bit, as SSE2 compares signed.
    const uint32_t lo = at + first, hi = at + last;
    const __m128i flip = _mm_set1_epi32(INT32_MIN);
    const __m128i vbase = _mm_set1_epi32(static_cast<int>(base));
    const __m128i vlo = _mm_set1_epi32(static_cast<int>(lo));
    const __m128i vhi = _mm_set1_epi32(static_cast<int>(hi));
    const __m128i to_step = _mm_set1_epi32(static_cast<int>(step_of(0, dist) - at));
    const __m128i four = _mm_set1_epi32(4);
    uint32_t j = lo & ~3u;
    __m128i vj = _mm_add_epi32(_mm_set1_epi32(static_cast<int>(j)), _mm_setr_epi32(0, 1, 2, 3));
    for (; j <= hi; j += 4) {
      __m128i* c = reinterpret_cast<__m128i*>(cost.data() + j);
      __m128i* st = reinterpret_cast<__m128i*>(step.data() + j);
      const uint32_t* const lc = length_cost + (static_cast<ptrdiff_t>(j) - at);
      const __m128i offer = _mm_add_epi32(vbase, _mm_loadu_si128(reinterpret_cast<const __m128i*>(lc)));
      const __m128i old = _mm_loadu_si128(c);
      const __m128i keep = _mm_or_si128(_mm_cmpgt_epi32(_mm_xor_si128(offer, flip), _mm_xor_si128(old, flip)),
                                        _mm_or_si128(_mm_cmpgt_epi32(vlo, vj), _mm_cmpgt_epi32(vj, vhi)));
      _mm_storeu_si128(c, _mm_or_si128(_mm_and_si128(keep, old), _mm_andnot_si128(keep, offer)));
      _mm_storeu_si128(st, _mm_or_si128(_mm_and_si128(keep, _mm_loadu_si128(st)),
                                        _mm_andnot_si128(keep, _mm_add_epi32(vj, to_step))));
      vj = _mm_add_epi32(vj, four);
    }
#else
    for (uint32_t l = first; l <= last; ++l) {
      const uint32_t offer = base + length_cost[l];
      if (offer <= cost[at + l]) {
        cost[at + l] = offer;
        step[at + l] = step_of(l, dist);
      }
    }
#endif
  }

#if defined(__x86_64__)
  // The same eight lanes at a time, for callers compiled for AVX2.
  [[gnu::target("avx2")]] void relax_lengths_avx2(uint32_t at, uint32_t first, uint32_t last, uint32_t base,
                                                  const uint32_t* length_cost, uint32_t dist) {
    const uint32_t lo = at + first, hi = at + last;
    const __m256i vbase = _mm256_set1_epi32(static_cast<int>(base));
    const __m256i vlo = _mm256_set1_epi32(static_cast<int>(lo));
    const __m256i vhi = _mm256_set1_epi32(static_cast<int>(hi));
    const __m256i to_step = _mm256_set1_epi32(static_cast<int>(step_of(0, dist) - at));
    const __m256i eight = _mm256_set1_epi32(8);
    uint32_t j = lo & ~7u;
    __m256i vj = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(j)), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    for (; j <= hi; j += 8) {
      __m256i* c = reinterpret_cast<__m256i*>(cost.data() + j);
      __m256i* st = reinterpret_cast<__m256i*>(step.data() + j);
      const uint32_t* const lc = length_cost + (static_cast<ptrdiff_t>(j) - at);
      const __m256i offer = _mm256_add_epi32(vbase, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lc)));
      const __m256i old = _mm256_loadu_si256(c);
      // Taken where offer <= old (unsigned) and the lane lies in lo..hi.
      const __m256i outside = _mm256_or_si256(_mm256_cmpgt_epi32(vlo, vj), _mm256_cmpgt_epi32(vj, vhi));
      const __m256i take = _mm256_andnot_si256(outside, _mm256_cmpeq_epi32(_mm256_min_epu32(offer, old), offer));
      _mm256_storeu_si256(c, _mm256_blendv_epi8(old, offer, take));
      _mm256_storeu_si256(st, _mm256_blendv_epi8(_mm256_loadu_si256(st), _mm256_add_epi32(vj, to_step), take));
      vj = _mm256_add_epi32(vj, eight);
    }
  }
#endif
};

// Whether this CPU runs the AVX2 forms; asked once.
bool has_avx2() {
#if defined(__x86_64__)
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
#else
  return false;
#endif
}

// One task at a time, on a thread of its own when asked for one and the
// system gives it, else at once on the caller's. The thread starts with the
// first task and stays until the helper is destroyed, which waits for the
// task in hand. Which thread runs a task changes nothing in what it makes.
class Helper {
 public:
  explicit Helper(bool own_thread) : want_thread_(own_thread) {}

  ~Helper() {
    if (thread_.size() == 0) return;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [&] { return !task_; });
      quit_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

  Helper(const Helper&) = delete;
  Helper& operator=(const Helper&) = delete;

  // The task before must have been waited for.
  void start(std::function<void()> task) {
    if (want_thread_) {
      want_thread_ = false;  // asked once: a refusal now is a refusal for good
      thread_.start(1, [this] { loop(); });
    }
    if (thread_.size() == 0) return task();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      task_ = std::move(task);
    }
    changed_.notify_all();
  }

  // Until the task started last is done; rethrows its failure.
  void wait() {
    if (thread_.size() == 0) return;
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return !task_; });
    if (std::exception_ptr failure = std::exchange(failure_, nullptr)) std::rethrow_exception(failure);
  }

 private:
  void loop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return quit_ || task_; });
      if (!task_) return;
      lock.unlock();
      std::exception_ptr failure;
      try {
        task_();
      } catch (...) {
        failure = std::current_exception();
      }
      lock.lock();
      task_ = nullptr;
      failure_ = failure;
      changed_.notify_all();
    }
  }

  bool want_thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::function<void()> task_;  // set by start(), emptied by the thread when done
  std::exception_ptr failure_;
  bool quit_ = false;
  sys::Workers thread_;  // one at most; last, so it starts with the above in place
};

class Encoder {
 public:
  Encoder(ByteSource& source, ByteSink& sink, Method method, const EncodeOptions& options)
      : source_(source),
        method_(method_info(method)),
        tune_(tuning_for(method)),
        window_(uint32_t{1} << method_.window_bits),
        finder_(window_, tune_.depth),
        out_(sink),
        helper_(options.threads >= 2) {
    // Sized as the input arrives, so small files cost little.
    buffer_.resize(std::min<size_t>(1 << 16, full_buffer()));
  }

  // Chunk by chunk: the helper (on its thread when it has one) finds the
  // matches of the next chunk and makes its first parses, while the caller
  // finishes the parse of the current one and writes it.
  //
  // What the two threads share, from helper_.start() to helper_.wait(): the
  // helper alone uses finder_ and *next_ (the next chunk's matches and
  // parses), and reads the input bytes in buffer_ (from a window before the
  // next chunk to end_) together with base_ and end_. The caller meanwhile
  // reads buffer_ only for the chunk it parses, and neither fills, slides nor
  // resizes it; *current_, the held block and out_ are the caller's alone,
  // guide_ the helper's (the caller makes the first chunk's parses before
  // the helper starts).
  // Both build Huffman codes, whose scratch is per thread. Outside that span
  // everything is the caller's. The helper's mutex orders the caller's fill
  // before the helper's reads, and the helper's writes before the caller's
  // swap of current_ and next_. A chunk's matches and parses are the same
  // whichever thread makes them, so the output does not depend on the thread
  // count.
  EncodeResult run(uint64_t stop_at) {
    EncodeResult result;
    fill();
    uint64_t pos = 0, end = chunk_end(0);
    if (end > 0) {
      find_matches(0, static_cast<uint32_t>(end), current_->matches);
      begin_parse(*current_, 0, static_cast<uint32_t>(end));
    }
    while (end > pos) {
      // Parsing needs [pos, end); the next chunk's matches reach a window back from end.
      slide_to(std::min(pos, end - std::min<uint64_t>(end, window_)));
      fill();
      uint64_t next_end = end < end_ ? chunk_end(end) : end;
      const bool ahead = next_end > end;
      if (ahead)
        helper_.start([this, end, next_end] {
          find_matches(static_cast<uint32_t>(end), static_cast<uint32_t>(next_end), next_->matches);
          begin_parse(*next_, static_cast<uint32_t>(end), static_cast<uint32_t>(next_end));
        });
      finish_and_write(*current_);
      if (ahead) helper_.wait();
      if (out_.bytes() >= stop_at) {
        result.packed_size = out_.bytes();
        return result;
      }
      std::swap(current_, next_);
      pos = end;
      end = next_end;
    }
    write_held();
    out_.flush();
    result.original_size = end_;
    result.packed_size = out_.bytes();
    result.crc = crc_;
    result.compressed = result.packed_size < result.original_size;
    return result;
  }

 private:
  // The window, the chunk being parsed, the chunk being matched and its lookahead.
  size_t full_buffer() const { return window_ + 2 * kChunk + kMaxMatch; }

  // Where the chunk starting at p ends: a longest match must fit behind it
  // unless the input ends first.
  uint64_t chunk_end(uint64_t p) const {
    return std::min<uint64_t>(eof_ ? end_ : end_ - kMaxMatch, p + kChunk);
  }

  void slide_to(uint64_t keep) {
    if (keep <= base_) return;
    std::memmove(buffer_.data(), buffer_.data() + (keep - base_), end_ - keep);
    base_ = keep;
  }

  void fill() {
    for (;;) {
      if (end_ - base_ == buffer_.size() && buffer_.size() < full_buffer())
        buffer_.resize(std::min(full_buffer(), 2 * buffer_.size()));
      if (eof_ || end_ - base_ == buffer_.size()) break;
      size_t have = static_cast<size_t>(end_ - base_);
      size_t n = source_.read(buffer_.data() + have, buffer_.size() - have);
      if (n == 0) {
        eof_ = true;
        break;
      }
      crc_ = crc16(crc_, buffer_.data() + have, n);
      end_ += n;
      if (end_ > kMaxInput) throw LzhError("file too large for an LZH member (4 GiB or more)");
    }
  }

  const uint8_t* at(uint32_t pos) const { return buffer_.data() + (pos - base_); }

  // The match lists of one chunk, position by position: those of chunk
  // position i are all[first[i]] up to all[first[i + 1]]. `all` only grows,
  // so the chunks after the first rarely resize it.
  struct ChunkMatches {
    std::vector<uint32_t> first;
    std::vector<Match> all;
  };

  // The finder writes each position's matches straight into `all`, which
  // keeps room for a whole list beyond the ones kept.
  void find_matches(uint32_t start, uint32_t end, ChunkMatches& into) {
    into.first.resize(end - start + 1);
    size_t used = 0;
    for (uint32_t p = start; p < end; ++p) {
      into.first[p - start] = static_cast<uint32_t>(used);
      uint32_t avail = static_cast<uint32_t>(std::min<uint64_t>(kMaxMatch, end_ - p));
      if (avail < kMinMatch) continue;
      if (avail >= kMinMatch + 4) finder_.prefetch(at(p) + 4);
      if (into.all.size() < used + MatchFinder::kMaxMatches)
        into.all.resize(std::max(2 * into.all.size(), used + MatchFinder::kMaxMatches));
      Match* const out = into.all.data() + used;
      const size_t n = finder_.insert(at(p), p, avail, out);
      // Rarely more than kept: the shortest go.
      if (n > kKeepMatches) std::memmove(out, out + (n - kKeepMatches), kKeepMatches * sizeof(Match));
      used += std::min(n, kKeepMatches);
    }
    into.first[end - start] = static_cast<uint32_t>(used);
  }

  // One chunk on its way through: where it lies, its matches, the cheapest
  // paths of the parse under way, and the parse kept so far with its
  // statistics and size as one block.
  struct Chunk {
    uint32_t start = 0;
    uint32_t size = 0;
    ChunkMatches matches;
    Paths paths;
    std::vector<Token> tokens;
    std::vector<Token> trial;
    BlockStats stats;
    uint64_t bits = 0;
    int passes = 0;        // chunk passes made
    bool settled = false;  // no further chunk pass is to be made
  };

  // Matches of the chunk-relative position i.
  static std::span<const Match> matches_at(const Chunk& c, uint32_t i) {
    return {c.matches.all.data() + c.matches.first[i], c.matches.all.data() + c.matches.first[i + 1]};
  }

  // The longest match at each position, as a first parse to take statistics from.
  void parse_greedy(const Chunk& c, uint32_t from, uint32_t to, std::vector<Token>& out) {
    out.clear();
    for (uint32_t i = from; i < to;) {
      auto ms = matches_at(c, i);
      uint32_t len = ms.empty() ? 0 : std::min<uint32_t>(ms.back().len, to - i);
      if (len >= kMinMatch) {
        out.push_back({ms.back().dist, static_cast<uint16_t>(len), 0});
        i += len;
      } else {
        out.push_back({0, 0, at(c.start + i)[0]});
        ++i;
      }
    }
  }

  // The cheapest path through [from, to) under the model: every position is
  // reached by a literal or by any length of the matches before it. A match of
  // `nice` bytes or more is taken at once, which keeps the work linear on
  // repetitive data.
  void parse_optimal(Chunk& c, uint32_t from, uint32_t to, const CostModel& model, uint32_t nice,
                     std::vector<Token>& out) {
#if defined(__x86_64__)
    if (has_avx2()) return parse_optimal_avx2(c, from, to, model, nice, out);
#endif
    parse_optimal_with<false>(c, from, to, model, nice, out);
  }

#if defined(__x86_64__)
  [[gnu::target("avx2"), gnu::flatten]] void parse_optimal_avx2(Chunk& c, uint32_t from, uint32_t to,
                                                                const CostModel& model, uint32_t nice,
                                                                std::vector<Token>& out) {
    parse_optimal_with<true>(c, from, to, model, nice, out);
  }
#endif

  // The parse with relaxations kWide (AVX2) or not: the same paths either way.
  template <bool kWide>
  [[gnu::always_inline]] inline void parse_optimal_with(Chunk& c, uint32_t from, uint32_t to, const CostModel& model,
                                                        uint32_t nice, std::vector<Token>& out) {
    out.clear();
    const uint32_t n = to - from;
    Paths& paths = c.paths;
    std::fill(paths.cost.begin(), paths.cost.begin() + n + 1, kInfinity);
    paths.cost[0] = 0;
    uint32_t segment = 0;
    // The literal's offer to position i, made at i - 1; it is weighed last,
    // after every match that reaches i, so it wins a tie.
    uint32_t literal_offer = kInfinity;
    const uint8_t* const bytes = at(c.start + from);
    for (uint32_t i = 0; i < n;) {
      const uint32_t reached = paths.cost[i];
      const bool by_literal = literal_offer <= reached;
      paths.literal[i] = by_literal;
      const uint32_t here = by_literal ? literal_offer : reached;
      literal_offer = here + model.literal[bytes[i]];
      auto ms = matches_at(c, from + i);
      const uint32_t room = n - i;
      if (!ms.empty()) {
        uint32_t longest = std::min<uint32_t>(ms.back().len, room);
        if (longest >= nice) {
          trace_back(c, from, segment, i, out);
          out.push_back({ms.back().dist, static_cast<uint16_t>(longest), 0});
          uint32_t next = i + longest;
          uint32_t touched = std::min(n, i + kMaxMatch);
          std::fill(paths.cost.begin() + next, paths.cost.begin() + touched + 1, kInfinity);
          paths.cost[next] = 0;
          literal_offer = kInfinity;
          segment = i = next;
          continue;
        }
        uint32_t done = kMinMatch - 1;
        for (const Match& m : ms) {
          uint32_t last = std::min<uint32_t>(m.len, room);
          if (last <= done) continue;
#if defined(__x86_64__)
          if constexpr (kWide)
            paths.relax_lengths_avx2(i, done + 1, last, here + model.distance(m.dist), model.length(), m.dist);
          else
#endif
            paths.relax_lengths(i, done + 1, last, here + model.distance(m.dist), model.length(), m.dist);
          done = last;
          if (done == room) break;
        }
      }
      ++i;
    }
    paths.literal[n] = literal_offer <= paths.cost[n];
    trace_back(c, from, segment, n, out);
  }

  // Appends the chosen steps from segment start `begin` to `end`.
  void trace_back(const Chunk& c, uint32_t from, uint32_t begin, uint32_t end, std::vector<Token>& out) {
    size_t first = out.size();
    for (uint32_t j = end; j > begin;) {
      const uint32_t step = c.paths.literal[j] ? 1 : c.paths.step[j];
      const uint16_t len = Paths::len_of(step);
      if (len == 1) {
        out.push_back({0, 0, at(c.start + from + j - 1)[0]});
      } else {
        out.push_back({Paths::dist_of(step), len, 0});
      }
      j -= len;
    }
    std::reverse(out.begin() + first, out.end());
  }

  // The chunk [start, end), its matches found, is parsed under the
  // statistics of a guide and then again while that shrinks it as one
  // block: up to chunk_passes times, then on until a pass gains less than a
  // thousandth. The smallest parse is kept. The guide of a file's first chunk
  // is a greedy parse of its own (which the passes must then beat); that of
  // every later chunk is the first pass of the chunk before, which is closer
  // to what the passes will find (measured: 0.03 % smaller than a greedy
  // guide, and the greedy parse saved). begin_parse makes the guide and the
  // first pass, finish_and_write the others before cutting the chunk into
  // blocks.
  void begin_parse(Chunk& c, uint32_t start, uint32_t end) {
    c.start = start;
    c.size = end - start;
    c.paths.reserve(c.size + 1);
    c.passes = 0;
    c.settled = false;
    if (guide_) {
      c.tokens.clear();
      c.stats = *guide_;
    } else {
      parse_greedy(c, 0, c.size, c.tokens);
      c.stats = stats_of(c.tokens);
      c.bits = block_bits(c.stats, method_);
    }
    if (more_passes(c)) chunk_pass(c);
    guide_ = c.stats;
  }

  void finish_and_write(Chunk& c) {
    while (more_passes(c)) chunk_pass(c);
    split_and_write(c);
  }

  bool more_passes(const Chunk& c) const { return !c.settled && c.passes < tune_.max_chunk_passes; }

  void chunk_pass(Chunk& c) {
    const int pass = c.passes++;
    parse_optimal(c, 0, c.size, make_share_model(c.stats, method_), tune_.chunk_nice, c.trial);
    BlockStats s2 = stats_of(c.trial);
    uint64_t b2 = block_bits(s2, method_);
    // The first parse of a chunk guided by the one before has nothing to beat.
    const bool first = c.tokens.empty();
    if (!first && b2 >= c.bits) {
      c.settled = true;
      return;
    }
    c.tokens.swap(c.trial);
    c.stats = s2;
    uint64_t gain = first ? 0 : c.bits - b2;
    c.bits = b2;
    if (!first && pass + 1 >= tune_.chunk_passes && gain * 1000 < c.bits) c.settled = true;
  }

  // Cuts the chunk's codes into blocks where separate trees pay for
  // themselves, refines each block's parse under its own code, and writes it.
  void split_and_write(Chunk& c) {
    const std::vector<Token>& tokens = c.tokens;
    const size_t count = tokens.size();
    std::vector<size_t> cuts{0};
    for (size_t i = tune_.segment; i < count; i += tune_.segment) cuts.push_back(i);
    cuts.push_back(count);
    // Statistics of the first k segments, so any run of segments is a difference.
    std::vector<BlockStats> prefix(cuts.size());
    for (size_t k = 1; k < cuts.size(); ++k) {
      prefix[k] = prefix[k - 1];
      for (size_t i = cuts[k - 1]; i < cuts[k]; ++i) prefix[k].add(tokens[i]);
    }
    std::vector<size_t> blocks;  // segment indices where blocks start
    split(prefix, cuts, 0, cuts.size() - 1, range_bits(prefix, 0, cuts.size() - 1), blocks);
    blocks.push_back(cuts.size() - 1);

    uint32_t pos = 0;  // chunk-relative position of the block's first code
    std::vector<Token> refined;
    for (size_t b = 0; b + 1 < blocks.size(); ++b) {
      std::span<const Token> block(tokens.data() + cuts[blocks[b]], tokens.data() + cuts[blocks[b + 1]]);
      uint32_t length = 0;
      for (const Token& t : block) length += t.len ? t.len : 1;
      BlockStats stats = stats_of(block);
      uint64_t bits = smallest_block_bits(stats, method_);
      std::vector<Token> current(block.begin(), block.end());
      for (int pass = 0; pass < tune_.block_passes; ++pass) {
        parse_optimal(c, pos, pos + length, make_model(stats, method_), tune_.nice, refined);
        if (refined.size() > kMaxBlockCodes) break;
        BlockStats s2 = stats_of(refined);
        uint64_t b2 = smallest_block_bits(s2, method_);
        if (b2 >= bits) break;
        current.swap(refined);
        stats = s2;
        bits = b2;
      }
      take_block(std::move(current), stats, bits);
      pos += length;
    }
  }

  // Blocks are written one behind: the one held is joined by the next
  // (which may come from the next chunk) when one tree for both costs less.
  void take_block(std::vector<Token>&& tokens, const BlockStats& stats, uint64_t bits) {
    if (!held_.empty()) {
      if (held_.size() + tokens.size() <= kMaxBlockCodes) {
        BlockStats both = held_stats_;
        add_stats(both, stats);
        uint64_t joined = smallest_block_bits(both, method_);
        if (joined < held_bits_ + bits) {
          held_.insert(held_.end(), tokens.begin(), tokens.end());
          held_stats_ = both;
          held_bits_ = joined;
          return;
        }
      }
      write_held();
    }
    held_ = std::move(tokens);
    held_stats_ = stats;
    held_bits_ = bits;
  }

  void write_held() {
    if (held_.empty()) return;
    write_block(out_, plan_block_smallest(held_stats_, method_, true), held_, method_);
    held_.clear();
  }

  static void add_stats(BlockStats& to, const BlockStats& from) {
    for (int i = 0; i < kLiteralLengthSymbols; ++i) to.c[i] += from.c[i];
    for (int i = 0; i < kMaxPositionSymbols; ++i) to.p[i] += from.p[i];
    to.extra_bits += from.extra_bits;
    to.codes += from.codes;
  }

  static BlockStats range_stats(const std::vector<BlockStats>& prefix, size_t a, size_t b) {
    BlockStats s;
    const BlockStats& hi = prefix[b];
    const BlockStats& lo = prefix[a];
    for (int i = 0; i < kLiteralLengthSymbols; ++i) s.c[i] = hi.c[i] - lo.c[i];
    for (int i = 0; i < kMaxPositionSymbols; ++i) s.p[i] = hi.p[i] - lo.p[i];
    s.extra_bits = hi.extra_bits - lo.extra_bits;
    s.codes = hi.codes - lo.codes;
    return s;
  }

  uint64_t range_bits(const std::vector<BlockStats>& prefix, size_t a, size_t b) const {
    return block_bits(range_stats(prefix, a, b), method_);
  }

  // Segments [a, b), of `whole` bits as one block, stay one unless a cut
  // pays (or the block would hold too many codes); block starts go to
  // `blocks` in order.
  void split(const std::vector<BlockStats>& prefix, const std::vector<size_t>& cuts, size_t a,
             size_t b, uint64_t whole, std::vector<size_t>& blocks) {
    bool too_many = cuts[b] - cuts[a] > kMaxBlockCodes;
    size_t best_cut = 0;
    uint64_t best = UINT64_MAX, best_left = 0, best_right = 0;
    // At most 16 candidate cuts per level keeps the search near linear.
    const size_t stride = std::max<size_t>(1, (b - a) / 16);
    for (size_t m = a + stride; m < b; m += stride) {
      const uint64_t left = range_bits(prefix, a, m), right = range_bits(prefix, m, b);
      if (left + right < best) best = left + right, best_cut = m, best_left = left, best_right = right;
    }
    if (best_cut != 0 && (too_many || best < whole)) {
      split(prefix, cuts, a, best_cut, best_left, blocks);
      split(prefix, cuts, best_cut, b, best_right, blocks);
    } else {
      blocks.push_back(a);
    }
  }

  ByteSource& source_;
  const MethodInfo& method_;
  Tuning tune_;
  // The statistics of the last chunk's first pass, which guide the next one.
  std::optional<BlockStats> guide_;
  uint32_t window_;
  MatchFinder finder_;
  BitWriter out_;

  std::vector<uint8_t> buffer_;  // input from absolute position base_ to end_
  uint64_t base_ = 0;
  uint64_t end_ = 0;
  bool eof_ = false;
  uint16_t crc_ = 0;

  Chunk chunks_[2];
  Chunk* current_ = &chunks_[0];  // being finished and written
  Chunk* next_ = &chunks_[1];     // after it: its matches being found and first parses made
  // The last block, not yet written: its codes, statistics and size in bits.
  std::vector<Token> held_;
  BlockStats held_stats_;
  uint64_t held_bits_ = 0;
  // Last, so it is destroyed first: its task in hand uses the members above.
  Helper helper_;
};

}  // namespace

EncodeResult encode(ByteSource& source, ByteSink& sink, Method method, uint64_t stop_at,
                    const EncodeOptions& options) {
  Encoder encoder(source, sink, method, options);
  return encoder.run(stop_at);
}

}  // namespace lzh
