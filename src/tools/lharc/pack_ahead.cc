#include "formats/printable/printable.h"
#include "tools/lharc/pack_ahead.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "formats/lzh/lzh_error.h"
#include "tools/common/tool_main.h"

namespace lharc {
namespace {

// Files up to this size are packed into memory, larger ones into a spill file.
constexpr uint64_t kInMemory = 1 << 20;
// Input bytes of the small files taken up but not yet handed to the writer:
// bounds the packed bytes waiting in memory.
constexpr uint64_t kAheadBytes = 32 << 20;
// How far past the writer's next file a worker looks for the largest small one.
constexpr size_t kPickWindow = 256;

struct MemorySink : lzh::ByteSink {
  void write(const uint8_t* data, size_t size) override { bytes.insert(bytes.end(), data, data + size); }
  std::vector<uint8_t> bytes;
};

// Counts what the encoder reads, for the progress of the member's line.
class CountingSource : public lzh::ByteSource {
 public:
  CountingSource(lzh::ByteSource& in, std::atomic<uint64_t>* read, const ReadSoFar* on_read)
      : in_(in), read_(read), on_read_(on_read) {}
  size_t read(uint8_t* data, size_t size) override {
    size_t n = in_.read(data, size);
    total_ += n;
    if (read_ != nullptr) read_->store(total_, std::memory_order_relaxed);
    if (on_read_ != nullptr && *on_read_) (*on_read_)(total_);
    return n;
  }

 private:
  lzh::ByteSource& in_;
  std::atomic<uint64_t>* read_;
  const ReadSoFar* on_read_;
  uint64_t total_ = 0;
};

Fd spill_file(const std::filesystem::path& dir) {
  Fd fd(::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
  if (fd.get() >= 0) return fd;
  // Without O_TMPFILE: a named file, unlinked at once.
  std::string pattern = (dir / ".lharc-XXXXXX").string();
  fd = Fd(::mkostemp(pattern.data(), O_CLOEXEC));
  if (fd.get() < 0) throw tools::ToolError("cannot create a temporary file in " + formats::printable(dir.string()));
  ::unlink(pattern.c_str());
  return fd;
}

}  // namespace

Packed pack_file(const dos::DirEntry& file, lzh::Method method, const std::filesystem::path& spill_dir,
                 const lzh::EncodeOptions& options, std::atomic<uint64_t>* read,
                 const ReadSoFar* on_read) {
  Fd in = open_for_reading(file.host, file.name);
  FdSource file_source(in.get(), file.name);
  CountingSource source(file_source, read, on_read);
  Packed p;
  try {
    if (file.host_size <= kInMemory) {
      MemorySink sink;
      p.result = lzh::encode(source, sink, method, file.host_size, options);
      if (p.result.compressed) p.data = std::move(sink.bytes);
    } else {
      p.spill = spill_file(spill_dir);
      FdSink sink(p.spill.get(), "a temporary file");
      p.result = lzh::encode(source, sink, method, file.host_size, options);
      if (!p.result.compressed) p.spill = Fd();
    }
  } catch (const lzh::LzhError& e) {
    throw tools::ToolError(formats::printable(file.name) + ": " + e.what());
  }
  return p;
}

PackAhead::PackAhead(std::vector<const dos::DirEntry*> files, lzh::Method method, std::filesystem::path spill_dir,
                     unsigned threads)
    : files_(std::move(files)),
      method_(method),
      spill_dir_(std::move(spill_dir)),
      idle_(threads),
      packing_threads_(threads + 1),
      done_(files_.size()),
      failed_(files_.size()),
      ready_(files_.size(), false),
      started_(files_.size(), false),
      read_(new std::atomic<uint64_t>[files_.size()]()) {
  for (size_t i = 0; i < files_.size(); ++i) {
    unstarted_bytes_ += files_[i]->host_size;
    if (files_[i]->host_size > kInMemory) large_.push_back(i);
  }
  std::stable_sort(large_.begin(), large_.end(),
                   [&](size_t a, size_t b) { return files_[a]->host_size > files_[b]->host_size; });
  // The writer packs too, so one file is left for it.
  const size_t workers = std::min<size_t>(threads, files_.empty() ? 0 : files_.size() - 1);
  workers_.start(unsigned(workers), [this] { work(); });
}

PackAhead::~PackAhead() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  workers_.join();
}

// With the lock held: the next file to take up. The largest large file not
// yet started; else the largest of the next few not yet started whose packed
// bytes fit in memory (the writer's next file is never held back).
bool PackAhead::pick(size_t& chosen) {
  while (next_large_ < large_.size() && started_[large_[next_large_]]) ++next_large_;
  if (next_large_ < large_.size()) {
    chosen = large_[next_large_];
    start(chosen);
    return true;
  }
  const size_t end = std::min(files_.size(), taken_ + kPickWindow);
  bool found = false;
  for (size_t j = taken_; j < end; ++j) {
    if (started_[j]) continue;
    uint64_t size = files_[j]->host_size;
    bool fits = ahead_bytes_ + size <= kAheadBytes || j == taken_;
    if (fits && (!found || size > files_[chosen]->host_size)) {
      chosen = j;
      found = true;
    }
  }
  if (!found) return false;
  start(chosen);
  ahead_bytes_ += files_[chosen]->host_size;
  return true;
}

// With the lock held.
void PackAhead::start(size_t i) {
  started_[i] = true;
  ++started_count_;
  unstarted_bytes_ -= files_[i]->host_size;
}

// With the lock held, for a file just started: 2 (taking an idle thread) for
// a large file larger than its share of what was left to start, else 1.
unsigned PackAhead::threads_for(size_t i) {
  const uint64_t size = files_[i]->host_size;
  if (idle_ == 0 || size <= kInMemory || size * packing_threads_ <= unstarted_bytes_ + size) return 1;
  --idle_;
  return 2;
}

// Packs files[i] on this thread with `threads` for its encode; a second
// thread goes back to the idle ones after.
Packed PackAhead::pack(size_t i, unsigned threads, const ReadSoFar* on_read) {
  struct GiveBack {
    PackAhead& ahead;
    unsigned threads;
    ~GiveBack() {
      if (threads < 2) return;
      {
        std::lock_guard<std::mutex> lock(ahead.mutex_);
        ++ahead.idle_;
      }
      ahead.changed_.notify_all();
    }
  } give_back{*this, threads};
  return pack_file(*files_[i], method_, spill_dir_, {threads}, &read_[i], on_read);
}

void PackAhead::work() {
  for (;;) {
    size_t i = 0;
    unsigned threads = 1;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      bool picked = false;
      changed_.wait(lock, [&] {
        if (stop_ || started_count_ == files_.size()) return true;
        picked = idle_ > 0 && pick(i);
        return picked;
      });
      if (!picked) return;
      --idle_;
      threads = threads_for(i);
    }
    Packed p;
    std::exception_ptr failure;
    try {
      p = pack(i, threads, nullptr);
    } catch (...) {
      failure = std::current_exception();
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_[i] = std::move(p);
      failed_[i] = failure;
      ready_[i] = true;
      ++idle_;
    }
    changed_.notify_all();
  }
}

Packed PackAhead::take(size_t i, const ReadSoFar& on_read) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!started_[i]) {
    // Every worker is busy on a file further on, or there are none: packing
    // it here beats waiting. Being taken at once, it holds no place ahead.
    start(i);
    taken_ = i + 1;
    const unsigned threads = threads_for(i);
    lock.unlock();
    changed_.notify_all();
    return pack(i, threads, &on_read);
  }
  while (!ready_[i]) {
    if (!on_read) {
      changed_.wait(lock, [&] { return bool(ready_[i]); });
      break;
    }
    if (changed_.wait_for(lock, std::chrono::milliseconds(50), [&] { return bool(ready_[i]); })) break;
    const uint64_t so_far = read_[i].load(std::memory_order_relaxed);
    lock.unlock();
    on_read(so_far);
    lock.lock();
  }
  taken_ = i + 1;
  if (files_[i]->host_size <= kInMemory) ahead_bytes_ -= files_[i]->host_size;
  Packed p = std::move(done_[i]);
  std::exception_ptr failure = failed_[i];
  lock.unlock();
  changed_.notify_all();
  if (failure) std::rethrow_exception(failure);
  return p;
}

}  // namespace lharc
