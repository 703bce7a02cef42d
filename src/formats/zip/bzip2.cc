// Method 12 through libbz2. A member holds one bzip2 stream or several one
// after another, as parallel compressors such as pbzip2 write them: each is
// decoded in turn, as `bzip2 -d` does. Anything after the last stream that
// does not start another is refused, since a member's compressed size is exact.
//
// With threads to spare and more than one block, the blocks are decoded side
// by side, each as a stream of its own, and written in order. Only data whose
// blocks were all found (see bzip2_blocks.h) goes that way; everything else,
// damaged data included, is decoded one stream after another, which is also
// where every error message comes from.
#include <bzlib.h>

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "formats/zip/bzip2_blocks.h"
#include "formats/zip/decoder_limits.h"
#include "formats/zip/decoders.h"
#include "formats/zip/zip_error.h"
#include "sys/anonymous_memory.h"
#include "sys/workers.h"

namespace zip {
namespace {

// libbz2's state (some 3.7 MB) and the decoded chunks come and go with every
// block, on whichever thread decodes it: from malloc they would stay behind in
// each thread's arena once freed, and the process would hold more than the
// bound the block decoder keeps, up to a state and a share of chunks for every
// thread it had. So they are mapped from the system, libbz2's with its size
// kept in front for the free.
void* system_alloc(size_t bytes) {
  bytes += 16;
  void* p = sys::map_anonymous(bytes);
  if (p == nullptr) return nullptr;
  *static_cast<size_t*>(p) = bytes;
  return static_cast<char*>(p) + 16;
}

void system_free(void* p) {
  if (p == nullptr) return;
  char* start = static_cast<char*>(p) - 16;
  sys::unmap_anonymous(start, *reinterpret_cast<size_t*>(start));
}

void* bzip2_alloc(void*, int count, int size) { return system_alloc(size_t(count) * size_t(size)); }
void bzip2_free(void*, void* p) { system_free(p); }

// Up to a chunk of decoded bytes, in memory of its own from the system.
class Chunk {
 public:
  // Its kDecodeChunk bytes, mapped on first use; throws std::bad_alloc.
  uint8_t* data() {
    if (memory_.bytes() == nullptr) memory_ = sys::AnonymousMemory(kDecodeChunk);
    return memory_.bytes();
  }

  size_t size = 0;  // bytes of it in use

 private:
  sys::AnonymousMemory memory_;
};

class Bunzipper {
 public:
  Bunzipper() { start(); }
  ~Bunzipper() { BZ2_bzDecompressEnd(&stream_); }
  Bunzipper(const Bunzipper&) = delete;
  Bunzipper& operator=(const Bunzipper&) = delete;

  // Ready for the next stream of a concatenation.
  void restart() {
    BZ2_bzDecompressEnd(&stream_);
    start();
  }
  bz_stream* operator->() { return &stream_; }
  bz_stream* get() { return &stream_; }

 private:
  void start() {
    stream_ = bz_stream{};
    stream_.bzalloc = bzip2_alloc;
    stream_.bzfree = bzip2_free;
    // small = 0: the faster decoder; its memory (about 3.7 MB) is bounded by
    // the format's largest block, never by the data.
    int status = BZ2_bzDecompressInit(&stream_, 0, 0);
    if (status == BZ_MEM_ERROR) throw ZipError("out of memory for bzip2 decoding");
    if (status != BZ_OK) throw ZipError("cannot start bzip2 decoding");
  }

  bz_stream stream_{};
};

// One block made into a stream of its own, decoded a chunk at a time. Its
// failures are messages, kept for the writer to throw in their turn.
class BlockStream {
 public:
  BlockStream(std::span<const uint8_t> in, const Bzip2Block& block, uint64_t limit) : limit_(limit) {
    try {
      piece_ = standalone_bzip2_block(in, block);
      bz_.emplace();
    } catch (const std::bad_alloc&) {
      error_ = "out of memory for bzip2 decoding";
    } catch (const ZipError& error) {
      error_ = error.what();
    }
    if (!bz_) return;
    (*bz_)->next_in = reinterpret_cast<char*>(piece_.data());
    (*bz_)->avail_in = unsigned(piece_.size());  // one block: under 1 MB
  }

  // True once the block has ended or failed.
  bool done() const { return ended_ || !error_.empty(); }
  // Empty when it succeeded.
  const std::string& error() const { return error_; }

  // The next piece of output, at most a chunk (perhaps nothing), into
  // `chunk`, whose memory may be one used before.
  void next(Chunk& chunk) {
    chunk.size = 0;
    uint8_t* out;
    try {
      out = chunk.data();
    } catch (const std::bad_alloc&) {
      error_ = "out of memory for bzip2 decoding";
      return;
    }
    bz_stream* bz = bz_->get();
    bz->next_out = reinterpret_cast<char*>(out);
    bz->avail_out = unsigned(kDecodeChunk);
    const int status = BZ2_bzDecompress(bz);
    chunk.size = kDecodeChunk - bz->avail_out;
    total_ += chunk.size;
    ended_ = status == BZ_STREAM_END;
    if (total_ > limit_) {
      error_ = "bzip2 data is longer than its stated size";
    } else if (ended_) {
      if (bz->avail_in != 0) error_ = "damaged bzip2 data";
    } else if (status == BZ_MEM_ERROR) {
      error_ = "out of memory for bzip2 decoding";
    } else if (status != BZ_OK || (bz->avail_out > 0 && bz->avail_in == 0)) {
      error_ = "damaged bzip2 data";
    }
  }

 private:
  const uint64_t limit_;
  std::vector<uint8_t> piece_;
  std::optional<Bunzipper> bz_;
  uint64_t total_ = 0;
  bool ended_ = false;
  std::string error_;
};

// A decoder stopped for want of room goes on when the writer has brought the
// bytes held down to three quarters of the bound, so that it wakes once per
// stretch, not per chunk.
constexpr uint64_t go_on_at(uint64_t bytes_in_flight) { return bytes_in_flight / 4 * 3; }
// What the block being written may hold decoded ahead of the writer.
constexpr uint64_t kHeadQueue = 8 * kDecodeChunk;
// Chunks written out that are kept for use again rather than unmapped.
constexpr size_t kSpareChunks = 32;

// What decoding a block holds beside its output: libbz2's state for its level
// (the fast decoder: 100 kB and 400 kB a level), the block made into a stream
// of its own and the chunk being filled.
uint64_t working_bytes(const Bzip2Block& block) {
  return 100000 + 400000 * uint64_t(block.level - '0') + (block.end - block.begin) / 8 + 16 + kDecodeChunk;
}

// What a block usually decodes to: its level's block size (runs of one byte
// make it more, up to some 46 MB).
uint64_t usual_output(const Bzip2Block& block) { return 100000 * uint64_t(block.level - '0'); }

// The blocks decoded by `threads` threads, the caller's among them, and
// written in order by the caller, chunk by chunk as they come.
//
// Memory: a block ahead of the one being written keeps its chunks until its
// turn. When all hold more than bytes_in_flight, the decoders of blocks ahead
// stop after their chunk and go on, nearest first, as the writer makes room;
// no block is begun while one is stopped, nor when its working bytes and its
// likely output (its level's block size, or what the blocks decoded so far
// gave on average when that is more) would not fit. The block being written
// never waits on the others, so the writer always has something to write or
// to wait for.
class BlockDecoder {
 public:
  BlockDecoder(std::span<const uint8_t> in, const std::vector<Bzip2Block>& blocks, uint64_t limit,
               unsigned threads, uint64_t bytes_in_flight)
      : in_(in), blocks_(blocks), limit_(limit), room_(bytes_in_flight), state_(blocks.size()) {
    // A thread the system will not give is work this one does itself.
    helpers_.start(threads - 1, [this] { help(); });
  }
  ~BlockDecoder() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
      for (Block& block : state_) block.go_on.notify_all();
    }
    may_begin_.notify_all();
    helpers_.join();
  }
  BlockDecoder(const BlockDecoder&) = delete;
  BlockDecoder& operator=(const BlockDecoder&) = delete;

  void run(formats::ByteSink& out) {
    out_ = &out;
    std::unique_lock lock(mutex_);
    for (;;) {
      write_ready(lock);
      if (head_ == blocks_.size()) return;
      if (may_take()) {
        decode(take(), lock, true);
      } else {
        writer_wake_.wait(lock);
      }
    }
  }

 private:
  struct Block {
    std::deque<Chunk> chunks;                 // decoded, not yet written
    uint64_t queued = 0;                      // bytes in chunks
    bool stopped = false;                     // its decoder waits on go_on
    bool finished = false;
    std::string error;  // set when finished; empty on success
    std::condition_variable go_on;
  };

  // With the lock held: whether the next block may be begun now. The
  // writer's next one always may, and then nothing else is held.
  bool may_take() const {
    if (next_ == blocks_.size()) return false;
    if (next_ == head_) return true;
    const Bzip2Block& block = blocks_[next_];
    const uint64_t likely = std::max(usual_output(block), finished_ > 0 ? output_ / finished_ : 0);
    return stopped_ == 0 && held_ + working_bytes(block) + likely <= room_;
  }

  size_t take() {
    held_ += working_bytes(blocks_[next_]);
    return next_++;
  }

  // Decodes block i, handing each chunk over under the lock. The writer's
  // thread writes what is ready after each chunk, and when it must wait, it
  // waits for the block being written, not for its own; its failures (the
  // sink's, a block's before this one) pass through.
  void decode(size_t i, std::unique_lock<std::mutex>& lock, bool writer) {
    lock.unlock();
    Block& mine = state_[i];
    BlockStream stream(in_, blocks_[i], limit_);
    uint64_t total = 0;
    Chunk chunk;
    while (!stream.done()) {
      stream.next(chunk);
      if (chunk.size == 0) continue;
      total += chunk.size;
      lock.lock();
      held_ += chunk.size;
      mine.queued += chunk.size;
      mine.chunks.push_back(std::move(chunk));
      chunk = spare_chunk();
      if (writer) {
        write_ready(lock);
        while (i != head_ && held_ > room_) {
          writer_wake_.wait(lock);
          write_ready(lock);
        }
      } else {
        if (i == head_) writer_wake_.notify_one();
        if (i == head_ ? mine.queued > kHeadQueue : held_ > room_) {
          mine.stopped = true;
          ++stopped_;
          mine.go_on.wait(lock, [&] { return stop_ || !mine.stopped; });
          if (stop_) return;
        }
      }
      lock.unlock();
    }
    lock.lock();
    mine.finished = true;
    mine.error = stream.error();
    held_ -= working_bytes(blocks_[i]);
    output_ += total;
    ++finished_;
    writer_wake_.notify_one();
    may_begin_.notify_all();
  }

  void help() {
    std::unique_lock lock(mutex_);
    for (;;) {
      may_begin_.wait(lock, [this] { return stop_ || may_take() || next_ == blocks_.size(); });
      if (stop_ || next_ == blocks_.size()) return;
      decode(take(), lock, false);
      if (stop_) return;
    }
  }

  // With the lock held: lets the nearest stopped decoders go on while there
  // is room, and the one of the block being written once its queue is low.
  void make_room() {
    Block& head = state_[head_];
    if (head.stopped && head.queued <= kHeadQueue / 2) go_on(head);
    for (size_t j = head_ + 1; j < next_ && stopped_ > 0 && held_ <= go_on_at(room_); ++j)
      if (state_[j].stopped) {
        go_on(state_[j]);
        break;  // the next one when its chunks have come in, if there is room still
      }
    if (stopped_ == 0) may_begin_.notify_all();
  }

  // With the lock held: the memory of a chunk written out before, if there
  // is one, so that chunks are not mapped anew each time.
  Chunk spare_chunk() {
    if (spare_.empty()) return {};
    Chunk chunk = std::move(spare_.back());
    spare_.pop_back();
    return chunk;
  }

  void go_on(Block& block) {
    block.stopped = false;
    --stopped_;
    block.go_on.notify_one();
  }

  // With the lock held, on the writer's thread: writes what is decoded of the
  // blocks in order, up to the first not yet finished; throws the first
  // block's failure.
  void write_ready(std::unique_lock<std::mutex>& lock) {
    while (head_ < blocks_.size()) {
      Block& block = state_[head_];
      if (!block.chunks.empty()) {
        Chunk chunk = std::move(block.chunks.front());
        block.chunks.pop_front();
        block.queued -= chunk.size;
        lock.unlock();
        if (chunk.size > limit_ - written_)
          throw ZipError("bzip2 data is longer than its stated size");
        written_ += chunk.size;
        out_->write(chunk.data(), chunk.size);
        lock.lock();
        held_ -= chunk.size;
        if (spare_.size() < kSpareChunks) spare_.push_back(std::move(chunk));
        make_room();
      } else if (block.finished) {
        if (!block.error.empty()) throw ZipError(block.error);
        ++head_;
        if (head_ < blocks_.size()) make_room();
        may_begin_.notify_all();
      } else {
        return;
      }
    }
  }

  const std::span<const uint8_t> in_;
  const std::vector<Bzip2Block>& blocks_;
  const uint64_t limit_;
  const uint64_t room_;               // bytes_in_flight
  formats::ByteSink* out_ = nullptr;  // the writer's alone
  uint64_t written_ = 0;              // the writer's alone
  std::mutex mutex_;
  std::condition_variable writer_wake_;  // something to write, or a block finished
  std::condition_variable may_begin_;    // a block to begin, or stop
  // Guarded by mutex_:
  std::vector<Block> state_;
  uint64_t held_ = 0;    // bytes in every block's chunks, and working_bytes of each block at work
  size_t next_ = 0;      // the next block to begin
  size_t head_ = 0;      // the next block to write
  size_t stopped_ = 0;   // blocks whose decoders wait for room
  uint64_t output_ = 0;  // what the finished blocks decoded to
  size_t finished_ = 0;
  std::vector<Chunk> spare_;  // chunks written out, kept for use again
  bool stop_ = false;
  sys::Workers helpers_;  // last, so they start with everything above in place
};

}  // namespace

void decode_bzip2_blocks(std::span<const uint8_t> in, const std::vector<Bzip2Block>& blocks,
                         uint64_t out_size, formats::ByteSink& out, unsigned threads,
                         uint64_t bytes_in_flight) {
  if (blocks.empty()) return;
  BlockDecoder decoder(in, blocks, out_size, unsigned(std::clamp<size_t>(threads, 1, blocks.size())),
                       bytes_in_flight);
  decoder.run(out);
}

namespace {

// Counts what passes on to `out`.
class CountingSink : public formats::ByteSink {
 public:
  explicit CountingSink(formats::ByteSink& out) : out_(out) {}
  void write(const uint8_t* data, size_t size) override {
    out_.write(data, size);
    count += size;
  }
  uint64_t count = 0;

 private:
  formats::ByteSink& out_;
};

// Passes on what comes after the first `skip` bytes.
class SkippingSink : public formats::ByteSink {
 public:
  SkippingSink(formats::ByteSink& out, uint64_t skip) : out_(out), skip_(skip) {}
  void write(const uint8_t* data, size_t size) override {
    const size_t skipped = size_t(std::min<uint64_t>(skip_, size));
    skip_ -= skipped;
    if (size > skipped) out_.write(data + skipped, size - skipped);
  }

 private:
  formats::ByteSink& out_;
  uint64_t skip_;
};

// The streams of `in` one after another, on the caller's thread.
void bunzip2_streams(std::span<const uint8_t> in, uint64_t out_size, formats::ByteSink& out);

}  // namespace

void bunzip2(std::span<const uint8_t> in, uint64_t out_size, formats::ByteSink& out,
             unsigned threads) {
  if (threads > 1) {
    if (std::optional<std::vector<Bzip2Block>> blocks = plan_bzip2_blocks(in);
        blocks && blocks->size() > 1) {
      CountingSink counted(out);
      try {
        decode_bzip2_blocks(in, *blocks, out_size, counted, threads);
        return;
      } catch (const ZipError&) {
        // A block that fails on its own may fail for another reason than the
        // stream it is part of ("damaged" where the stream "ends early"): the
        // stream decoded in one piece says what one thread says, after the
        // bytes already written.
        SkippingSink rest(out, counted.count);
        bunzip2_streams(in, out_size, rest);
        throw;
      }
    }
  }
  bunzip2_streams(in, out_size, out);
}

namespace {

void bunzip2_streams(std::span<const uint8_t> in, uint64_t out_size, formats::ByteSink& out) {
  std::unique_ptr<char[]> buffer(new char[kDecodeChunk]);
  Bunzipper bz;
  size_t used = 0;            // input handed to libbz2 so far
  bool after_stream = false;  // at least one stream has ended
  uint64_t total = 0;
  for (;;) {
    if (bz->avail_in == 0 && used < in.size()) {
      // avail_in is an unsigned int: hand over large members in slices.
      size_t slice = std::min<size_t>(in.size() - used, UINT_MAX);
      bz->next_in = const_cast<char*>(reinterpret_cast<const char*>(in.data() + used));
      bz->avail_in = unsigned(slice);
      used += slice;
    }
    bz->next_out = buffer.get();
    bz->avail_out = unsigned(kDecodeChunk);
    int status = BZ2_bzDecompress(bz.get());
    size_t produced = kDecodeChunk - bz->avail_out;
    switch (status) {
      case BZ_OK:
      case BZ_STREAM_END:
        break;
      case BZ_DATA_ERROR_MAGIC:  // no "BZh" where a stream should start
        throw ZipError(after_stream ? "bzip2 data has trailing bytes after its end"
                                    : "not bzip2 data");
      case BZ_DATA_ERROR:
        throw ZipError("damaged bzip2 data");
      case BZ_MEM_ERROR:
        throw ZipError("out of memory for bzip2 decoding");
      default:
        throw ZipError("bzip2 decoding failed (status " + std::to_string(status) + ")");
    }
    if (produced > out_size - total) throw ZipError("bzip2 data is longer than its stated size");
    total += produced;
    if (produced > 0) out.write(reinterpret_cast<const uint8_t*>(buffer.get()), produced);
    bool input_left = bz->avail_in > 0 || used < in.size();
    if (status == BZ_STREAM_END) {
      if (!input_left) return;
      after_stream = true;
      // restart() drops the input pointers with the old state; keep them.
      char* next = bz->next_in;
      unsigned avail = bz->avail_in;
      bz.restart();
      bz->next_in = next;
      bz->avail_in = avail;
      continue;
    }
    // libbz2 fills the chunk while it has output; a partial chunk with no
    // input left means the stream stopped before its end marker.
    if (produced < kDecodeChunk && !input_left) throw ZipError("bzip2 data ends early");
  }
}

}  // namespace

}  // namespace zip
