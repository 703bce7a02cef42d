// The model and range decoder of PPMd variant I revision 1 (ZIP method 98),
// shared by the decoder and by the encoder the tests use to make streams no
// installed writer makes. See ppmd.cc for how the model works.
#pragma once

#include <algorithm>
#include <cstring>
#include <new>
#include <span>
#include <string>

#include "formats/zip/ppmd_params.h"
#include "formats/zip/zip_error.h"
#include "sys/anonymous_memory.h"

namespace zip::ppmd {

constexpr unsigned kUnitSize = 12;
constexpr unsigned kIndexes = 38;       // free lists, for blocks of 1 to 128 units
constexpr unsigned kMaxFreq = 124;      // a frequency above it rescales its context
constexpr unsigned kPeriodBits = 7;
constexpr unsigned kTotalBits = 14;
constexpr uint32_t kInterval = 1u << kPeriodBits;
constexpr uint32_t kBinScale = 1u << kTotalBits;
constexpr uint32_t kFreeStamp = 0xFFFFFFFF;
constexpr unsigned kMaxPath = 64;       // contexts on one suffix chain, at most

[[noreturn]] inline void damaged() { throw ZipError("damaged PPMd data"); }

// The model's records, as they lie in its memory. They alias the byte block
// they are carved from.
struct __attribute__((may_alias)) State {
  uint8_t symbol;
  uint8_t freq;
  uint16_t successor_low;  // two halves: a state is only 2-aligned
  uint16_t successor_high;
};
static_assert(sizeof(State) == 6);

struct __attribute__((may_alias)) Context {
  uint8_t num_stats;   // symbols less one
  uint8_t flags;       // 0x04 rescaled, 0x08 a symbol >= 0x40, 0x10 entered by one
  uint16_t summ_freq;  // with one symbol, the start of its state
  uint32_t stats;
  uint32_t suffix;
};
static_assert(sizeof(Context) == kUnitSize);

struct __attribute__((may_alias)) FreeBlock {
  uint32_t stamp;  // kFreeStamp while on a free list
  uint32_t next;
  uint32_t units;
};
static_assert(sizeof(FreeBlock) == kUnitSize);

// An adaptive escape estimate, shared by contexts that look alike.
struct See {
  uint16_t summ = 0;
  uint8_t shift = 0;
  uint8_t count = 0;

  // The estimate, taken out of the running sum.
  uint32_t take_mean() {
    uint32_t mean = summ >> shift;
    summ = uint16_t(summ - mean);
    return mean + (mean == 0);
  }
  void update() {
    if (shift < kPeriodBits && --count == 0) {
      summ = uint16_t(summ * 2);
      count = uint8_t(3 << shift++);
    }
  }
};

inline constexpr uint8_t kExpEscape[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};
inline constexpr uint16_t kInitBinEsc[8] = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3,
                                     0x64A1, 0x5ABC, 0x6632, 0x6051};

// The tables that map sizes to classes; the same for every model.
struct Tables {
  uint8_t index_to_units[kIndexes];
  uint8_t units_to_index[128];
  uint8_t stats_class[260];      // a number of symbols (less one, plus up to 4) to its class
  uint8_t bin_stats_class[256];  // the same for binary contexts' suffixes, times two

  Tables() {
    unsigned k = 0;
    for (unsigned i = 0; i < kIndexes; ++i) {
      unsigned step = i >= 12 ? 4 : (i >> 2) + 1;
      do units_to_index[k++] = uint8_t(i);
      while (--step);
      index_to_units[i] = uint8_t(k);
    }
    bin_stats_class[0] = 0;
    bin_stats_class[1] = 2;
    std::fill(bin_stats_class + 2, bin_stats_class + 11, uint8_t(4));
    std::fill(bin_stats_class + 11, bin_stats_class + 256, uint8_t(6));
    unsigned i = 0;
    for (; i < 5; ++i) stats_class[i] = uint8_t(i);
    for (unsigned m = i, left = 1; i < 260; ++i) {
      stats_class[i] = uint8_t(m);
      if (--left == 0) left = ++m - 4;
    }
  }
};

inline const Tables kTables;

inline unsigned units_of(unsigned index) { return kTables.index_to_units[index]; }
inline unsigned index_of(unsigned units) { return kTables.units_to_index[units - 1]; }
inline uint32_t bytes_of(unsigned units) { return units * kUnitSize; }

// The carry-less range decoder of the variant. Reading past the end of the
// member gives zero bytes, as many as the encoder's final flush may leave
// out; more than that is a stream that ends early.
class RangeDecoder {
 public:
  explicit RangeDecoder(std::span<const uint8_t> in) : at_(in.data()), end_(in.data() + in.size()) {
    for (int i = 0; i < 4; ++i) code_ = code_ << 8 | next_byte();
    if (code_ == 0xFFFFFFFF) damaged();
  }

  // Narrows the range to `total` steps and returns the step the code is in.
  uint32_t threshold(uint32_t total) {
    range_ /= total;
    if (range_ == 0) damaged();
    return code_ / range_;
  }
  // The same for a total of 2^bits.
  uint32_t threshold_bits(unsigned bits) {
    range_ >>= bits;
    return code_ / range_;
  }
  // Whether every byte of the member has been read, and none past it.
  bool at_end() const { return at_ == end_ && past_end_ == 0; }
  size_t left() const { return size_t(end_ - at_); }
  unsigned past_end() const { return past_end_; }

  // Takes steps [start, start + size) of those threshold() made.
  void decode(uint32_t start, uint32_t size) {
    start *= range_;
    low_ += start;
    code_ -= start;
    range_ *= size;
    normalize();
  }

 private:
  static constexpr uint32_t kTop = 1u << 24;
  static constexpr uint32_t kBottom = 1u << 15;

  uint8_t next_byte() {
    if (at_ != end_) return *at_++;
    if (++past_end_ > 4) throw ZipError("PPMd data ends early");
    return 0;
  }
  void normalize() {
    for (;;) {
      if ((low_ ^ (low_ + range_)) >= kTop) {
        if (range_ >= kBottom) return;
        range_ = (0 - low_) & (kBottom - 1);
      }
      code_ = code_ << 8 | next_byte();
      range_ <<= 8;
      low_ <<= 8;
    }
  }

  const uint8_t* at_;
  const uint8_t* end_;
  unsigned past_end_ = 0;
  uint32_t low_ = 0;
  uint32_t range_ = 0xFFFFFFFF;
  uint32_t code_ = 0;  // less low_
};

class Model {
 public:
  // Fails with ZipError when the memory cannot be had.
  Model(unsigned order, uint32_t size, PpmdRestoration restoration = PpmdRestoration::kRestart)
      : size_(size), max_order_(order), restoration_(restoration) {
    // Offsets into the block are the model's references, 0 its null: the
    // block's first bytes are never handed out.
    const uint32_t offset = 4 - (size & 3);
    // Mapped untouched, so a model takes the pages it fills, and in huge
    // pages where the system gives them: the model reaches all over it.
    try {
      block_ = sys::AnonymousMemory(offset + size, true);
    } catch (const std::bad_alloc&) {
      throw ZipError("out of memory for PPMd decoding (" + std::to_string(size >> 20) + " MiB)");
    }
    base_ = block_.bytes();
    heap_start_ = base_ + offset;
    dummy_see_.shift = kPeriodBits;
    dummy_see_.count = 64;
    restart();
  }

  // The next symbol, or -1 for the end mark.
  int decode(RangeDecoder& rc);

  // Codes `symbol`, or the end mark for -1, moving the model as decode()
  // does. Defined with the encoder the tests use (ppmd_encoder.cc).
  template <typename Encoder>
  void encode(Encoder& rc, int symbol);

 private:
  // --- references ---------------------------------------------------------
  uint32_t ref(const void* p) const { return uint32_t(static_cast<const uint8_t*>(p) - base_); }
  uint8_t* at(uint32_t r) const { return base_ + r; }
  Context* context(uint32_t r) const { return reinterpret_cast<Context*>(base_ + r); }
  FreeBlock* free_block(uint32_t r) const { return reinterpret_cast<FreeBlock*>(base_ + r); }
  State* stats(const Context* c) const { return reinterpret_cast<State*>(base_ + c->stats); }
  static State* one_state(Context* c) { return reinterpret_cast<State*>(&c->summ_freq); }
  Context* suffix(const Context* c) const { return context(c->suffix); }
  static uint32_t successor(const State* s) {
    return uint32_t(s->successor_low) | uint32_t(s->successor_high) << 16;
  }
  static void set_successor(State* s, uint32_t r) {
    s->successor_low = uint16_t(r);
    s->successor_high = uint16_t(r >> 16);
  }
  // The state of `symbol` in a context of several, which the model guarantees
  // is there; damaged data that says otherwise is refused.
  State* find(Context* c, uint8_t symbol) const {
    State* s = stats(c);
    for (State* last = s + c->num_stats; s->symbol != symbol; ++s)
      if (s == last) damaged();
    return s;
  }

  // --- memory ---------------------------------------------------------------
  void insert_free(void* p, unsigned index);
  void* remove_free(unsigned index);
  void split(uint8_t* block, unsigned old_index, unsigned new_index);
  void glue_free_blocks();
  void* alloc_units_rare(unsigned index);
  void* alloc_units(unsigned index);
  Context* alloc_context();
  void* shrink_units(void* old, unsigned old_units, unsigned new_units);
  void special_free_unit(void* p);
  void* move_units_up(void* old, unsigned units);
  void expand_text_area();
  uint32_t used_memory() const;

  // --- the model ------------------------------------------------------------
  void restart();
  void restore(Context* c1);
  void refresh(Context* c, unsigned old_units, unsigned scale);
  uint32_t cut_off(Context* c, unsigned order);
  void rescale();
  Context* create_successors(bool skip, State* s1, Context* c);
  Context* reduce_order(State* s1, Context* c);
  void update_model();
  void next_context();
  void update1();
  void update1_0();
  void update_bin();
  void update2();
  See* escape_estimate(unsigned masked, uint32_t& escape);
  // The probability that a context of one symbol holds the next one.
  uint16_t& binary_prob(Context* mc) {
    return bin_summ_[kTables.stats_class[one_state(mc)->freq - 1]]
                    [kTables.bin_stats_class[suffix(mc)->num_stats] + prev_success_ + mc->flags +
                     ((run_length_ >> 26) & 0x20)];
  }
  static uint32_t prob_mean(uint16_t prob) { return (prob + (1u << (kPeriodBits - 2))) >> kPeriodBits; }
  // After an escape from a context of one symbol, with its probability.
  void escaped_binary(State* s, uint16_t& prob) {
    prob = uint16_t(prob - prob_mean(prob));
    init_esc_ = kExpEscape[prob >> 10];
    new_mask();
    mask_[s->symbol] = mask_mark_;
    prev_success_ = 0;
  }
  // Moves to the next shorter context that has a symbol not yet ruled out;
  // false at the order-0 context, where an escape is the end mark.
  bool escape_to_suffix() {
    const unsigned masked = min_context_->num_stats;
    Context* c = min_context_;
    do {
      ++order_fall_;
      if (c->suffix == 0) return false;
      c = suffix(c);
    } while (c->num_stats == masked);
    min_context_ = c;
    return true;
  }
  // Starts a mask of the symbols ruled out for the symbol being decoded: a
  // symbol is masked while its entry holds the current mark.
  void new_mask() {
    if (++mask_mark_ == 0) {
      std::memset(mask_, 0, sizeof mask_);
      mask_mark_ = 1;
    }
  }

  sys::AnonymousMemory block_;
  uint8_t* base_ = nullptr;
  uint8_t* heap_start_ = nullptr;
  const uint32_t size_;
  uint8_t* text_ = nullptr;
  uint8_t* units_start_ = nullptr;
  uint8_t* lo_unit_ = nullptr;
  uint8_t* hi_unit_ = nullptr;
  uint32_t glue_count_ = 0;
  uint32_t free_list_[kIndexes] = {};
  uint32_t free_count_[kIndexes] = {};  // blocks on each list

  Context* min_context_ = nullptr;
  Context* max_context_ = nullptr;
  State* found_state_ = nullptr;
  const unsigned max_order_;
  const PpmdRestoration restoration_;
  unsigned order_fall_ = 0;
  unsigned init_esc_ = 0;
  unsigned prev_success_ = 0;
  int32_t run_length_ = 0;
  int32_t init_rl_ = 0;
  uint16_t bin_summ_[25][64] = {};
  See see_[24][32];
  See dummy_see_;
  uint8_t mask_[256] = {};
  uint8_t mask_mark_ = 0;
};


}  // namespace zip::ppmd
