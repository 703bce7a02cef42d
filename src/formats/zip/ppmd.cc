// Method 98: PPMd variant I revision 1, Dmitry Shkarin's model of prediction
// by partial matching (PPMd var. I) with its carry-less range coder.
//
// The decoder must rebuild, symbol for symbol, the model the encoder built:
// the same contexts, the same frequencies, the same escape estimates and the
// same moment at which the model's memory runs out and is restored. So the
// memory is laid out as the encoder lays it out (12-byte units handed out from
// both ends of one block, 38 free lists, the text area below the units) and
// every count is kept in the width the encoder keeps it in. What the model
// holds:
//   - a context: its number of symbols less one, flags, the sum of its
//     frequencies, its symbols' states and its suffix (the context one order
//     shorter). A context with one symbol keeps that symbol's state in place
//     of the sum and the states' reference.
//   - a state: a symbol, its frequency and its successor, which is the
//     context one order longer, or a place in the text area (the symbols seen
//     since the last restart) from which that context is built when needed.
//
// When the memory is used up the model starts again (what 7-Zip writes) or is
// cut off (what the ZIP parameter word may also ask for); a model frozen in
// place is refused by name.
#include "formats/zip/ppmd_model.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "formats/zip/decoders.h"
#include "formats/zip/ppmd_params.h"
#include "formats/zip/zip_error.h"

namespace zip {
namespace ppmd {

// --- memory -----------------------------------------------------------------

void Model::insert_free(void* p, unsigned index) {
  FreeBlock* block = static_cast<FreeBlock*>(p);
  block->stamp = kFreeStamp;
  block->next = free_list_[index];
  block->units = units_of(index);
  free_list_[index] = ref(p);
  ++free_count_[index];
}

void* Model::remove_free(unsigned index) {
  FreeBlock* block = free_block(free_list_[index]);
  free_list_[index] = block->next;
  --free_count_[index];
  return block;
}

// Frees what lies beyond the first units_of(new_index) units of a block of
// units_of(old_index).
void Model::split(uint8_t* block, unsigned old_index, unsigned new_index) {
  unsigned rest = units_of(old_index) - units_of(new_index);
  uint8_t* p = block + bytes_of(units_of(new_index));
  unsigned i = index_of(rest);
  if (units_of(i) != rest) {
    unsigned k = units_of(--i);
    insert_free(p + bytes_of(k), rest - k - 1);
  }
  insert_free(p, i);
}

// Joins free blocks that lie side by side and files them again, in the order
// the encoder does, so later allocations land where its did.
void Model::glue_free_blocks() {
  glue_count_ = 1 << 13;
  std::fill(std::begin(free_count_), std::end(free_count_), 0u);
  // Free blocks reach up to lo_unit_ at most: mark it as no free block. The
  // last unit of the block is the order-0 context, which ends every run.
  if (lo_unit_ != hi_unit_) reinterpret_cast<FreeBlock*>(lo_unit_)->stamp = 0;

  uint32_t head = 0;
  uint32_t* tail = &head;
  for (unsigned i = 0; i < kIndexes; ++i) {
    uint32_t next = free_list_[i];
    free_list_[i] = 0;
    while (next != 0) {
      FreeBlock* block = free_block(next);
      uint32_t units = block->units;
      *tail = next;
      next = block->next;
      if (units != 0) {
        tail = &block->next;
        for (FreeBlock* after; (after = block + units)->stamp == kFreeStamp;) {
          units += after->units;
          after->units = 0;
        }
        block->units = units;
      }
    }
  }
  *tail = 0;

  while (head != 0) {
    FreeBlock* block = free_block(head);
    head = block->next;
    uint32_t units = block->units;
    if (units == 0) continue;
    for (; units > 128; units -= 128, block += 128) insert_free(block, kIndexes - 1);
    unsigned i = index_of(units);
    if (units_of(i) != units) {
      unsigned k = units_of(--i);
      insert_free(block + k, units - k - 1);
    }
    insert_free(block, i);
  }
}

void* Model::alloc_units_rare(unsigned index) {
  if (glue_count_ == 0) {
    glue_free_blocks();
    if (free_list_[index] != 0) return remove_free(index);
  }
  unsigned i = index;
  do {
    if (++i == kIndexes) {
      // No free block is large enough: take the units from the text area's top.
      uint32_t bytes = bytes_of(units_of(index));
      --glue_count_;
      if (uint32_t(units_start_ - text_) <= bytes) return nullptr;
      units_start_ -= bytes;
      return units_start_;
    }
  } while (free_list_[i] == 0);
  void* block = remove_free(i);
  split(static_cast<uint8_t*>(block), i, index);
  return block;
}

void* Model::alloc_units(unsigned index) {
  if (free_list_[index] != 0) return remove_free(index);
  uint32_t bytes = bytes_of(units_of(index));
  if (bytes <= uint32_t(hi_unit_ - lo_unit_)) {
    void* block = lo_unit_;
    lo_unit_ += bytes;
    return block;
  }
  return alloc_units_rare(index);
}

Context* Model::alloc_context() {
  if (hi_unit_ != lo_unit_) return reinterpret_cast<Context*>(hi_unit_ -= kUnitSize);
  if (free_list_[0] != 0) return static_cast<Context*>(remove_free(0));
  return static_cast<Context*>(alloc_units_rare(0));
}

void* Model::shrink_units(void* old, unsigned old_units, unsigned new_units) {
  unsigned i0 = index_of(old_units);
  unsigned i1 = index_of(new_units);
  if (i0 == i1) return old;
  if (free_list_[i1] != 0) {
    void* block = remove_free(i1);
    std::memcpy(block, old, bytes_of(new_units));
    insert_free(old, i0);
    return block;
  }
  split(static_cast<uint8_t*>(old), i0, i1);
  return old;
}

// Frees a unit; one at the bottom of the units area goes back to the text
// area instead.
void Model::special_free_unit(void* p) {
  if (static_cast<uint8_t*>(p) != units_start_) {
    insert_free(p, 0);
  } else {
    units_start_ += kUnitSize;
  }
}

// Moves a block near the bottom of the units area into a free block above it,
// so that cutting the model off can give the space to the text area.
void* Model::move_units_up(void* old, unsigned units) {
  const unsigned index = index_of(units);
  if (static_cast<uint8_t*>(old) > units_start_ + 16 * 1024 || ref(old) > free_list_[index])
    return old;
  void* block = remove_free(index);
  std::memcpy(block, old, bytes_of(units));
  if (static_cast<uint8_t*>(old) != units_start_) {
    insert_free(old, index);
  } else {
    units_start_ += bytes_of(units_of(index));
  }
  return block;
}

// Gives the free blocks at the bottom of the units area to the text area.
void Model::expand_text_area() {
  uint32_t count[kIndexes] = {};
  if (lo_unit_ != hi_unit_) reinterpret_cast<FreeBlock*>(lo_unit_)->stamp = 0;
  FreeBlock* block = reinterpret_cast<FreeBlock*>(units_start_);
  for (; block->stamp == kFreeStamp; block += block->units) {
    block->stamp = 0;
    ++count[index_of(block->units)];
  }
  units_start_ = reinterpret_cast<uint8_t*>(block);
  for (unsigned i = 0; i < kIndexes; ++i) {
    for (uint32_t* next = &free_list_[i]; count[i] != 0;) {
      FreeBlock* b = free_block(*next);
      while (b->stamp == 0) {
        *next = b->next;
        b = free_block(*next);
        --free_count_[i];
        if (--count[i] == 0) break;
      }
      next = &b->next;
    }
  }
}

// The bytes the model holds: all but the gap between the units' two ends,
// the unused text area and the free blocks.
uint32_t Model::used_memory() const {
  uint32_t free_units = 0;
  for (unsigned i = 0; i < kIndexes; ++i) free_units += free_count_[i] * units_of(i);
  return size_ - uint32_t(hi_unit_ - lo_unit_) - uint32_t(units_start_ - text_) -
         bytes_of(free_units);
}

// --- the model --------------------------------------------------------------

void Model::restart() {
  std::fill(std::begin(free_list_), std::end(free_list_), 0u);
  std::fill(std::begin(free_count_), std::end(free_count_), 0u);
  text_ = heap_start_;
  hi_unit_ = text_ + size_;
  lo_unit_ = units_start_ = hi_unit_ - size_ / 8 / kUnitSize * 7 * kUnitSize;
  glue_count_ = 0;

  order_fall_ = max_order_;
  run_length_ = init_rl_ = -int32_t(std::min(max_order_, 12u)) - 1;
  prev_success_ = 0;

  hi_unit_ -= kUnitSize;
  min_context_ = max_context_ = reinterpret_cast<Context*>(hi_unit_);
  min_context_->suffix = 0;
  min_context_->num_stats = 255;
  min_context_->flags = 0;
  min_context_->summ_freq = 256 + 1;
  State* s = reinterpret_cast<State*>(lo_unit_);
  found_state_ = s;
  lo_unit_ += bytes_of(256 / 2);
  min_context_->stats = ref(s);
  for (unsigned i = 0; i < 256; ++i) {
    s[i].symbol = uint8_t(i);
    s[i].freq = 1;
    set_successor(&s[i], 0);
  }

  for (unsigned i = 0, m = 0; m < 25; ++m) {
    while (kTables.stats_class[i] == m) ++i;
    for (unsigned k = 0; k < 8; ++k) {
      uint16_t value = uint16_t(kBinScale - kInitBinEsc[k] / (i + 1));
      for (unsigned r = 0; r < 64; r += 8) bin_summ_[m][k + r] = value;
    }
  }
  for (unsigned i = 0, m = 0; m < 24; ++m) {
    while (kTables.stats_class[i + 3] == m + 3) ++i;
    for (See& see : see_[m]) {
      see.shift = kPeriodBits - 4;
      see.summ = uint16_t((2 * i + 5) << see.shift);
      see.count = 7;
    }
  }
}

// Halves the frequencies of the current context, keeping its states sorted
// by frequency, and drops the symbols that fall to zero.
void Model::rescale() {
  Context* mc = min_context_;
  State* first = stats(mc);
  State* s = found_state_;
  {
    State found = *s;
    for (; s != first; --s) s[0] = s[-1];
    *s = found;
  }
  uint32_t escape = mc->summ_freq - s->freq;
  s->freq = uint8_t(s->freq + 4);
  const unsigned adder = order_fall_ != 0;
  s->freq = uint8_t((s->freq + adder) >> 1);
  uint32_t sum = s->freq;
  for (unsigned i = mc->num_stats; i != 0; --i) {
    ++s;
    escape -= s->freq;
    s->freq = uint8_t((s->freq + adder) >> 1);
    sum += s->freq;
    if (s[0].freq > s[-1].freq) {
      State moving = *s;
      State* t = s;
      do t[0] = t[-1];
      while (--t != first && moving.freq > t[-1].freq);
      *t = moving;
    }
  }
  if (s->freq == 0) {
    const unsigned old_stats = mc->num_stats;
    unsigned zeros = 0;
    do ++zeros;
    while ((--s)->freq == 0);
    escape += zeros;
    mc->num_stats = uint8_t(mc->num_stats - zeros);
    if (mc->num_stats == 0) {
      State only = *first;
      only.freq = uint8_t(std::min<uint32_t>((2 * only.freq + escape - 1) / escape, kMaxFreq / 3));
      insert_free(first, index_of((old_stats + 2) >> 1));
      mc->flags = uint8_t((mc->flags & 0x10) + 0x08 * (only.symbol >= 0x40));
      found_state_ = one_state(mc);
      *found_state_ = only;
      return;
    }
    unsigned old_units = (old_stats + 2) >> 1, new_units = (mc->num_stats + 2) >> 1;
    if (old_units != new_units) mc->stats = ref(shrink_units(first, old_units, new_units));
    mc->flags &= uint8_t(~0x08);
    State* t = stats(mc);
    for (unsigned k = 0; k <= mc->num_stats; ++k) mc->flags |= uint8_t(0x08 * (t[k].symbol >= 0x40));
  }
  mc->summ_freq = uint16_t(sum + escape - (escape >> 1));
  mc->flags |= 0x04;
  found_state_ = stats(mc);
}

// Halves (scale 1) or keeps (0) the frequencies of a context that lost
// symbols or memory, shrinking its states' block from old_units.
void Model::refresh(Context* c, unsigned old_units, unsigned scale) {
  unsigned i = c->num_stats;
  State* s = static_cast<State*>(shrink_units(stats(c), old_units, (i + 2) >> 1));
  c->stats = ref(s);
  unsigned flags = (c->flags & (0x10 + 0x04 * scale)) + 0x08 * (s->symbol >= 0x40);
  uint32_t escape = c->summ_freq - s->freq;
  s->freq = uint8_t((s->freq + scale) >> scale);
  uint32_t sum = s->freq;
  do {
    ++s;
    escape -= s->freq;
    s->freq = uint8_t((s->freq + scale) >> scale);
    sum += s->freq;
    flags |= 0x08 * (s->symbol >= 0x40);
  } while (--i);
  c->summ_freq = uint16_t(sum + ((escape + scale) >> scale));
  c->flags = uint8_t(flags);
}

// Drops from c and the contexts above it the states whose successors are
// text, and the contexts that are left with nothing. Returns c, or 0 when c
// itself went.
uint32_t Model::cut_off(Context* c, unsigned order) {
  if (c->num_stats == 0) {
    State* s = one_state(c);
    if (at(successor(s)) >= units_start_) {
      if (order < max_order_) {
        set_successor(s, cut_off(context(successor(s)), order + 1));
      } else {
        set_successor(s, 0);
      }
      if (successor(s) != 0 || order <= 9) return ref(c);
    }
    special_free_unit(c);
    return 0;
  }
  const unsigned units = (c->num_stats + 2u) >> 1;
  c->stats = ref(move_units_up(stats(c), units));
  int i = c->num_stats;
  for (State* s = stats(c) + i; s >= stats(c); --s) {
    if (at(successor(s)) < units_start_) {
      State* last = stats(c) + i--;
      set_successor(s, 0);
      std::swap(*s, *last);
    } else if (order < max_order_) {
      set_successor(s, cut_off(context(successor(s)), order + 1));
    } else {
      set_successor(s, 0);
    }
  }
  if (i != c->num_stats && order != 0) {
    c->num_stats = uint8_t(i);
    State* s = stats(c);
    if (i < 0) {
      insert_free(s, index_of(units));
      special_free_unit(c);
      return 0;
    }
    if (i == 0) {
      c->flags = uint8_t((c->flags & 0x10) + 0x08 * (s->symbol >= 0x40));
      *one_state(c) = *s;
      insert_free(s, index_of(units));
      one_state(c)->freq = uint8_t((one_state(c)->freq + 11u) >> 3);
    } else {
      refresh(c, units, c->summ_freq > 16 * unsigned(i));
    }
  }
  return ref(c);
}

// The memory is used up while the found symbol was being added, after the
// contexts from the longest down to c1 took it. A restarting model starts
// again; one that cuts off undoes what this symbol added, then drops the
// branches that only text leads to until a quarter of the memory is free.
void Model::restore(Context* c1) {
  if (restoration_ == PpmdRestoration::kRestart) return restart();
  text_ = heap_start_;
  Context* c = max_context_;
  for (; c != c1; c = suffix(c)) {
    if (--c->num_stats == 0) {
      State* s = stats(c);
      c->flags = uint8_t((c->flags & 0x10) + 0x08 * (s->symbol >= 0x40));
      *one_state(c) = *s;
      special_free_unit(s);
      one_state(c)->freq = uint8_t((one_state(c)->freq + 11u) >> 3);
    } else {
      refresh(c, (c->num_stats + 3u) >> 1, 0);
    }
  }
  for (; c != min_context_; c = suffix(c)) {
    if (c->num_stats == 0) {
      one_state(c)->freq = uint8_t(one_state(c)->freq - (one_state(c)->freq >> 1));
    } else {
      c->summ_freq = uint16_t(c->summ_freq + 4);
      if (c->summ_freq > 128 + 4 * c->num_stats) refresh(c, (c->num_stats + 2u) >> 1, 1);
    }
  }
  if (used_memory() < (size_ >> 1)) return restart();
  while (max_context_->suffix != 0) max_context_ = suffix(max_context_);
  do {
    cut_off(max_context_, 0);
    expand_text_area();
  } while (used_memory() > 3 * (size_ >> 2));
  glue_count_ = 0;
  order_fall_ = max_order_;
}

// Builds the contexts one order longer than c and its suffixes for the found
// symbol, down from where the text it came from was last seen. Returns
// nullptr when the memory is used up.
Context* Model::create_successors(bool skip, State* s1, Context* c) {
  const uint32_t up_branch = successor(found_state_);
  const uint8_t symbol = found_state_->symbol;
  State* path[kMaxPath];
  unsigned n = 0;
  if (!skip) path[n++] = found_state_;
  while (c->suffix != 0) {
    c = suffix(c);
    State* s;
    if (s1 != nullptr) {
      s = s1;
      s1 = nullptr;
    } else if (c->num_stats != 0) {
      s = find(c, symbol);
      if (s->freq < kMaxFreq - 9) {
        ++s->freq;
        ++c->summ_freq;
      }
    } else {
      s = one_state(c);
      s->freq = uint8_t(s->freq + (suffix(c)->num_stats == 0 && s->freq < 24));
    }
    const uint32_t next = successor(s);
    if (next != up_branch) {
      if (next == 0) damaged();
      c = context(next);
      if (n == 0) return c;
      break;
    }
    if (n == kMaxPath) damaged();
    path[n++] = s;
  }

  State up;
  up.symbol = *at(up_branch);
  set_successor(&up, up_branch + 1);
  const uint8_t flags = uint8_t(0x10 * (symbol >= 0x40) + 0x08 * (up.symbol >= 0x40));
  if (c->num_stats == 0) {
    up.freq = one_state(c)->freq;
  } else {
    const State* s = find(c, up.symbol);
    const uint32_t cf = s->freq - 1u;
    const uint32_t s0 = c->summ_freq - c->num_stats - cf;
    if (s0 == 0) damaged();
    up.freq = uint8_t(1 + ((2 * cf <= s0) ? (5 * cf > s0) : ((cf + 2 * s0 - 3) / s0)));
  }
  do {
    Context* child = alloc_context();
    if (child == nullptr) return nullptr;
    child->num_stats = 0;
    child->flags = flags;
    *one_state(child) = up;
    child->suffix = ref(c);
    set_successor(path[--n], ref(child));
    c = child;
  } while (n != 0);
  return c;
}

// For a found state without a successor: points it and its suffixes' states
// at the text, down to the first state that has a successor, and returns that
// successor (built from the text when it is text). Returns nullptr when the
// memory is used up.
Context* Model::reduce_order(State* s1, Context* c) {
  State* s = nullptr;
  Context* const first = c;
  const uint32_t up_branch = ref(text_);
  set_successor(found_state_, up_branch);
  ++order_fall_;
  for (;;) {
    if (s1 != nullptr) {
      c = suffix(c);
      s = s1;
      s1 = nullptr;
    } else {
      if (c->suffix == 0) return c;
      c = suffix(c);
      if (c->num_stats != 0) {
        s = find(c, found_state_->symbol);
        if (s->freq < kMaxFreq - 9) {
          s->freq = uint8_t(s->freq + 2);
          c->summ_freq = uint16_t(c->summ_freq + 2);
        }
      } else {
        s = one_state(c);
        s->freq = uint8_t(s->freq + (s->freq < 32));
      }
    }
    if (successor(s) != 0) break;
    set_successor(s, up_branch);
    ++order_fall_;
  }
  if (successor(s) <= up_branch) {
    State* found = found_state_;
    found_state_ = s;
    Context* built = create_successors(false, nullptr, c);
    set_successor(s, built != nullptr ? ref(built) : 0);
    found_state_ = found;
  }
  if (order_fall_ == 1 && first == max_context_) {
    set_successor(found_state_, successor(s));
    --text_;
  }
  const uint32_t next = successor(s);
  return next != 0 ? context(next) : nullptr;
}

// Adds the found symbol to every context it was not found in, from the
// longest down to the one it was found in, and moves to the next context.
// Restores the model when its memory is used up.
void Model::update_model() {
  State* const fs = found_state_;
  uint32_t f_successor = successor(fs);
  const unsigned f_freq = fs->freq;
  const uint8_t f_symbol = fs->symbol;
  Context* const mc = min_context_;
  State* s = nullptr;

  if (f_freq < kMaxFreq / 4 && mc->suffix != 0) {
    Context* c = suffix(mc);
    if (c->num_stats == 0) {
      s = one_state(c);
      if (s->freq < 32) ++s->freq;
    } else {
      s = stats(c);
      if (s->symbol != f_symbol) {
        s = find(c, f_symbol);
        if (s[0].freq >= s[-1].freq) {
          std::swap(s[0], s[-1]);
          --s;
        }
      }
      if (s->freq < kMaxFreq - 9) {
        s->freq = uint8_t(s->freq + 2);
        c->summ_freq = uint16_t(c->summ_freq + 2);
      }
    }
  }

  Context* c = max_context_;
  if (order_fall_ == 0 && f_successor != 0) {
    Context* built = create_successors(true, s, mc);
    if (built == nullptr) {
      set_successor(fs, 0);
      return restore(c);
    }
    set_successor(fs, ref(built));
    max_context_ = built;
    return;
  }

  *text_++ = f_symbol;
  uint32_t next = ref(text_);
  if (text_ >= units_start_) return restore(c);

  if (f_successor == 0) {
    Context* reduced = reduce_order(s, mc);
    if (reduced == nullptr) return restore(c);
    f_successor = ref(reduced);
  } else if (at(f_successor) < units_start_) {
    Context* built = create_successors(false, s, mc);
    if (built == nullptr) return restore(c);
    f_successor = ref(built);
  }

  if (--order_fall_ == 0) {
    next = f_successor;
    text_ -= (max_context_ != mc);
  }

  const unsigned ns = mc->num_stats;
  const uint32_t s0 = mc->summ_freq - ns - f_freq;
  const uint8_t flag = uint8_t(0x08 * (f_symbol >= 0x40));
  for (; c != mc; c = suffix(c)) {
    const unsigned ns1 = c->num_stats;
    if (ns1 != 0) {
      if ((ns1 & 1) != 0) {
        // The states fill their units: one more unit for the new one.
        const unsigned old_units = (ns1 + 1) >> 1;
        const unsigned i = index_of(old_units);
        if (i != index_of(old_units + 1)) {
          void* grown = alloc_units(i + 1);
          if (grown == nullptr) return restore(c);
          State* old = stats(c);
          std::memcpy(grown, old, bytes_of(old_units));
          insert_free(old, i);
          c->stats = ref(grown);
        }
      }
      c->summ_freq = uint16_t(c->summ_freq + (3 * ns1 + 1 < ns));
    } else {
      State* two = static_cast<State*>(alloc_units(0));
      if (two == nullptr) return restore(c);
      *two = *one_state(c);
      c->stats = ref(two);
      two->freq = two->freq < kMaxFreq / 4 - 1 ? uint8_t(two->freq * 2) : uint8_t(kMaxFreq - 4);
      c->summ_freq = uint16_t(two->freq + init_esc_ + (ns > 2));
    }
    uint32_t cf = 2 * f_freq * (c->summ_freq + 6u);
    const uint32_t sf = s0 + c->summ_freq;
    if (cf < 6 * sf) {
      cf = 1 + (cf > sf) + (cf >= 4 * sf);
      c->summ_freq = uint16_t(c->summ_freq + 4);
    } else {
      cf = 4 + (cf > 9 * sf) + (cf > 12 * sf) + (cf > 15 * sf);
      c->summ_freq = uint16_t(c->summ_freq + cf);
    }
    State* added = stats(c) + ns1 + 1;
    set_successor(added, next);
    added->symbol = f_symbol;
    added->freq = uint8_t(cf);
    c->flags |= flag;
    c->num_stats = uint8_t(ns1 + 1);
  }
  max_context_ = min_context_ = context(f_successor);
}

void Model::next_context() {
  Context* c = context(successor(found_state_));
  if (order_fall_ == 0 && reinterpret_cast<uint8_t*>(c) > text_) {
    min_context_ = max_context_ = c;
  } else {
    update_model();
    min_context_ = max_context_;
  }
}

// The found symbol was not the first of a context of several.
void Model::update1() {
  State* s = found_state_;
  s->freq = uint8_t(s->freq + 4);
  min_context_->summ_freq = uint16_t(min_context_->summ_freq + 4);
  if (s[0].freq > s[-1].freq) {
    std::swap(s[0], s[-1]);
    found_state_ = --s;
    if (s->freq > kMaxFreq) rescale();
  }
  next_context();
}

// The found symbol was the first of a context of several.
void Model::update1_0() {
  prev_success_ = 2u * found_state_->freq >= min_context_->summ_freq;
  run_length_ += int32_t(prev_success_);
  min_context_->summ_freq = uint16_t(min_context_->summ_freq + 4);
  found_state_->freq = uint8_t(found_state_->freq + 4);
  if (found_state_->freq > kMaxFreq) rescale();
  next_context();
}

// The found symbol was the only one of its context.
void Model::update_bin() {
  found_state_->freq = uint8_t(found_state_->freq + (found_state_->freq < 196));
  prev_success_ = 1;
  ++run_length_;
  next_context();
}

// The found symbol was found after an escape.
void Model::update2() {
  min_context_->summ_freq = uint16_t(min_context_->summ_freq + 4);
  found_state_->freq = uint8_t(found_state_->freq + 4);
  if (found_state_->freq > kMaxFreq) rescale();
  run_length_ = init_rl_;
  update_model();
  min_context_ = max_context_;
}

// The escape frequency of the current context, from the estimate shared by
// contexts like it, which the caller updates with what the symbol turns out to be.
See* Model::escape_estimate(unsigned masked, uint32_t& escape) {
  const Context* mc = min_context_;
  const unsigned ns = mc->num_stats;
  if (ns == 255) {
    escape = 1;
    return &dummy_see_;
  }
  See* see = &see_[kTables.stats_class[ns + 2] - 3]
                  [(mc->summ_freq > 11 * (ns + 1)) +
                   2 * (2 * ns < unsigned(suffix(mc)->num_stats) + masked) + mc->flags];
  escape = see->take_mean();
  return see;
}

int Model::decode(RangeDecoder& rc) {
  Context* mc = min_context_;
  if (mc->num_stats != 0) {
    State* s = stats(mc);
    const uint32_t count = rc.threshold(mc->summ_freq);
    uint32_t high = s->freq;
    if (count < high) {
      rc.decode(0, s->freq);
      found_state_ = s;
      const uint8_t symbol = s->symbol;
      update1_0();
      return symbol;
    }
    prev_success_ = 0;
    for (unsigned i = mc->num_stats; i != 0; --i) {
      ++s;
      high += s->freq;
      if (high > count) {
        rc.decode(high - s->freq, s->freq);
        found_state_ = s;
        const uint8_t symbol = s->symbol;
        update1();
        return symbol;
      }
    }
    if (count >= mc->summ_freq) damaged();
    rc.decode(high, mc->summ_freq - high);
    new_mask();
    const State* first = stats(mc);
    for (unsigned k = 0; k <= mc->num_stats; ++k) mask_[first[k].symbol] = mask_mark_;
  } else {
    State* s = one_state(mc);
    uint16_t& prob = binary_prob(mc);
    if (rc.threshold_bits(kTotalBits) < prob) {
      rc.decode(0, prob);
      prob = uint16_t(prob + kInterval - prob_mean(prob));
      found_state_ = s;
      const uint8_t symbol = s->symbol;
      update_bin();
      return symbol;
    }
    rc.decode(prob, kBinScale - prob);
    escaped_binary(s, prob);
  }

  for (;;) {
    const unsigned masked = min_context_->num_stats;
    if (!escape_to_suffix()) return -1;
    Context* c = min_context_;
    if (c->num_stats < masked) damaged();

    State* candidates[256];
    const unsigned wanted = c->num_stats - masked;
    unsigned found = 0;
    uint32_t high = 0;
    State* s = stats(c);
    for (State* last = s + c->num_stats; found != wanted; ++s) {
      if (s > last) damaged();
      if (mask_[s->symbol] != mask_mark_) {
        high += s->freq;
        candidates[found++] = s;
      }
    }
    uint32_t escape;
    See* see = escape_estimate(masked, escape);
    const uint32_t total = escape + high;
    const uint32_t count = rc.threshold(total);
    if (count < high) {
      unsigned k = 0;
      uint32_t upto = candidates[0]->freq;
      while (upto <= count) upto += candidates[++k]->freq;
      s = candidates[k];
      rc.decode(upto - s->freq, s->freq);
      see->update();
      found_state_ = s;
      const uint8_t symbol = s->symbol;
      update2();
      return symbol;
    }
    if (count >= total) damaged();
    rc.decode(high, total - high);
    see->summ = uint16_t(see->summ + total);
    for (unsigned k = 0; k < found; ++k) mask_[candidates[k]->symbol] = mask_mark_;
  }
}

}  // namespace ppmd

void unppmd(std::span<const uint8_t> in, uint64_t out_size, formats::ByteSink& out) {
  using ppmd::Model;
  using ppmd::RangeDecoder;
  const PpmdParams params = read_ppmd_params(in);
  // Freezing is refused, as 7-Zip refuses it: no writer at hand makes it to
  // hold a decoder to.
  if (params.restoration == PpmdRestoration::kFreeze)
    throw ZipError("PPMd data whose model is frozen when its memory is full is not supported");
  RangeDecoder rc(in.subspan(kPpmdParamsSize));
  Model model(params.order, uint32_t(params.memory_bytes()), params.restoration);
  constexpr size_t kChunk = 1 << 16;
  uint8_t chunk[kChunk];
  size_t held = 0;
  try {
    for (uint64_t left = out_size; left != 0; --left) {
      const int symbol = model.decode(rc);
      if (symbol < 0) break;  // the end mark, before out_size: the caller counts
      chunk[held++] = uint8_t(symbol);
      if (held == kChunk) {
        out.write(chunk, held);
        held = 0;
      }
    }
    if (held != 0) out.write(chunk, held);
    // 7-Zip ends the stream with the end mark, after which nothing is left; a
    // writer may also stop at the last symbol, with the member read exactly.
    if (!rc.at_end()) {
      if (model.decode(rc) >= 0) throw ZipError("PPMd data is longer than its stated size");
      if (rc.past_end() > 0) throw ZipError("PPMd data ends early");
      if (rc.left() > 0) throw ZipError("PPMd data has trailing bytes after its end");
    }
  } catch (const ZipError&) {
    // The zero bytes read past the end decode to nonsense: that is a member
    // cut short, whatever the model made of them.
    if (rc.past_end() > 0) throw ZipError("PPMd data ends early");
    throw;
  }
}

}  // namespace zip
