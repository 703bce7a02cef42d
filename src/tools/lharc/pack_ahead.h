// Compressing the files to be added ahead of the writer: each file's packed
// bytes wait in memory (small files) or in an unlinked temporary file beside
// the archive (large ones) until the writer takes them, in order. The small
// files worked on ahead of the writer hold a bounded number of bytes, so
// memory stays bounded whatever the number and size of the files; the large
// ones, which hold only disk, are taken up first, largest first, as they run
// longest.
//
// Threads: PackAhead is lent `threads` beside the writer's. Its workers (that
// many, but no more than the files after the first) pack one file at a time;
// a file no worker has taken up when the writer asks for it is packed on the
// writer's thread. A large file's encode gets a second thread, to find its
// matches, when one of the lent threads is idle and the file is larger than
// its share of the bytes not yet started, so that it does not finish alone
// long after the others. Workers and second threads busy at once never
// exceed `threads`; with 0, every file is packed on the writer's thread. A
// thread the system refuses leaves its work to the others and the writer;
// the packed bytes are the same whatever number of threads it gave.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "dos/directory.h"
#include "formats/lzh/encoder.h"
#include "formats/lzh/method.h"
#include "sys/workers.h"
#include "tools/lharc/fd_io.h"

namespace lharc {

struct Packed {
  lzh::EncodeResult result;
  std::vector<uint8_t> data;  // the packed bytes when result.compressed, or
  Fd spill;                   // a file holding them from offset 0
};

// Told how many bytes of a file have been read so far, as the packing goes on.
using ReadSoFar = std::function<void(uint64_t)>;

// Compresses one file (non-empty); failures throw tools::ToolError. `read`
// counts the bytes read from the file, `on_read` (on this thread) is told them.
Packed pack_file(const dos::DirEntry& file, lzh::Method method, const std::filesystem::path& spill_dir,
                 const lzh::EncodeOptions& options, std::atomic<uint64_t>* read = nullptr,
                 const ReadSoFar* on_read = nullptr);

class PackAhead {
 public:
  PackAhead(std::vector<const dos::DirEntry*> files, lzh::Method method, std::filesystem::path spill_dir,
            unsigned threads);
  // Waits for the workers to finish the file each is on.
  ~PackAhead();
  PackAhead(const PackAhead&) = delete;
  PackAhead& operator=(const PackAhead&) = delete;

  // The packing of files[i]; call for i = 0, 1, ... in order. Packs it here
  // when no worker has started it; throws that failure or rethrows the
  // worker's. While it waits or packs, `on_read` (when given) hears, on this
  // thread, how much of the file has been read, every so often.
  Packed take(size_t i, const ReadSoFar& on_read = {});

 private:
  void work();
  bool pick(size_t& chosen);
  void start(size_t i);
  unsigned threads_for(size_t i);
  Packed pack(size_t i, unsigned threads, const ReadSoFar* on_read);

  std::vector<const dos::DirEntry*> files_;
  lzh::Method method_;
  std::filesystem::path spill_dir_;
  std::mutex mutex_;
  std::condition_variable changed_;
  unsigned idle_;  // lent threads neither packing nor finding matches
  const unsigned packing_threads_;  // the lent ones and the writer's
  size_t taken_ = 0;  // files the writer has taken
  uint64_t ahead_bytes_ = 0;  // input bytes of in-memory files started, not yet taken
  uint64_t unstarted_bytes_ = 0;
  size_t started_count_ = 0;
  bool stop_ = false;
  std::vector<size_t> large_;  // the large files, largest first
  size_t next_large_ = 0;      // the first of them perhaps not started
  std::vector<Packed> done_;
  std::vector<std::exception_ptr> failed_;
  std::vector<bool> ready_;
  std::vector<bool> started_;
  std::unique_ptr<std::atomic<uint64_t>[]> read_;  // bytes of each file read by its packer
  sys::Workers workers_;  // last, so that they start with everything above in place
};

}  // namespace lharc
