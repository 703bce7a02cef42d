#include "formats/zip/ppmd_encoder.h"

#include "formats/zip/ppmd_model.h"

namespace zip {
namespace ppmd {
namespace {

// The encoding half of the carry-less range coder RangeDecoder reads.
class RangeEncoder {
 public:
  explicit RangeEncoder(std::string& out) : out_(out) {}

  void encode(uint32_t start, uint32_t size, uint32_t total) {
    range_ /= total;
    low_ += start * range_;
    range_ *= size;
    normalize();
  }
  void encode_bit_0(uint32_t size0) {
    range_ = (range_ >> kTotalBits) * size0;
    normalize();
  }
  void encode_bit_1(uint32_t size0) {
    range_ >>= kTotalBits;
    low_ += size0 * range_;
    range_ *= kBinScale - size0;
    normalize();
  }
  void flush() {
    for (int i = 0; i < 4; ++i, low_ <<= 8) out_ += char(low_ >> 24);
  }

 private:
  static constexpr uint32_t kTop = 1u << 24;
  static constexpr uint32_t kBottom = 1u << 15;

  void normalize() {
    for (;;) {
      if ((low_ ^ (low_ + range_)) >= kTop) {
        if (range_ >= kBottom) return;
        range_ = (0 - low_) & (kBottom - 1);
      }
      out_ += char(low_ >> 24);
      range_ <<= 8;
      low_ <<= 8;
    }
  }

  std::string& out_;
  uint32_t low_ = 0;
  uint32_t range_ = 0xFFFFFFFF;
};

}  // namespace

// Mirrors Model::decode step for step: the same contexts are tried in the
// same order, and the model moves the same way after each.
template <typename Encoder>
void Model::encode(Encoder& rc, int symbol) {
  Context* mc = min_context_;
  if (mc->num_stats != 0) {
    State* s = stats(mc);
    if (s->symbol == symbol) {
      rc.encode(0, s->freq, mc->summ_freq);
      found_state_ = s;
      update1_0();
      return;
    }
    prev_success_ = 0;
    uint32_t sum = s->freq;
    for (unsigned i = mc->num_stats; i != 0; --i) {
      ++s;
      if (s->symbol == symbol) {
        rc.encode(sum, s->freq, mc->summ_freq);
        found_state_ = s;
        update1();
        return;
      }
      sum += s->freq;
    }
    new_mask();
    const State* first = stats(mc);
    for (unsigned k = 0; k <= mc->num_stats; ++k) mask_[first[k].symbol] = mask_mark_;
    rc.encode(sum, mc->summ_freq - sum, mc->summ_freq);
  } else {
    State* s = one_state(mc);
    uint16_t& prob = binary_prob(mc);
    if (s->symbol == symbol) {
      rc.encode_bit_0(prob);
      prob = uint16_t(prob + kInterval - prob_mean(prob));
      found_state_ = s;
      update_bin();
      return;
    }
    rc.encode_bit_1(prob);
    escaped_binary(s, prob);
  }

  for (;;) {
    const unsigned masked = min_context_->num_stats;
    if (!escape_to_suffix()) return;  // the end mark: an escape from the order-0 context
    Context* c = min_context_;
    uint32_t escape;
    See* see = escape_estimate(masked, escape);
    State* found = nullptr;
    uint32_t low = 0, sum = 0;
    State* s = stats(c);
    for (unsigned k = 0; k <= c->num_stats; ++k, ++s) {
      if (mask_[s->symbol] == mask_mark_) continue;
      if (s->symbol == symbol) {
        found = s;
        low = sum;
      }
      sum += s->freq;
    }
    if (found != nullptr) {
      rc.encode(low, found->freq, sum + escape);
      see->update();
      found_state_ = found;
      update2();
      return;
    }
    rc.encode(sum, escape, sum + escape);
    see->summ = uint16_t(see->summ + sum + escape);
    s = stats(c);
    for (unsigned k = 0; k <= c->num_stats; ++k) mask_[s[k].symbol] = mask_mark_;
  }
}

}  // namespace ppmd

std::string ppmd_pack(std::span<const uint8_t> data, unsigned order, unsigned memory_mib,
                      PpmdRestoration restoration) {
  const unsigned word = (order - 1) | (memory_mib - 1) << 4 | unsigned(restoration) << 12;
  std::string out = {char(word & 0xFF), char(word >> 8)};
  ppmd::RangeEncoder rc(out);
  ppmd::Model model(order, uint32_t(memory_mib) << 20, restoration);
  for (uint8_t byte : data) model.encode(rc, byte);
  model.encode(rc, -1);
  rc.flush();
  return out;
}

}  // namespace zip
