#include "sys/mapped_file.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <mutex>
#include <utility>

namespace sys {

namespace {

constexpr unsigned kMostResident = 64;
constexpr size_t kMostViews = 8;

}  // namespace

struct MappedFile::View {
  uint8_t* base = nullptr;
  size_t size = 0;    // the file's bytes when mapped
  size_t length = 0;  // size in whole pages: what is mapped
  size_t window = 0;  // bytes of a window, whole pages
  unsigned most_resident = 0;
  // The readable windows, opened longest ago first; changed by the handler
  // alone, under the lock.
  size_t resident[kMostResident] = {};
  unsigned resident_count = 0;
  std::atomic<bool> shrunk{false};
  std::string note;
};

namespace {

// Guards `views` and every view's windows, for the handler and for map() and
// the destructor alike: a spin lock, since a handler may not wait on a mutex.
// Held only briefly, and never by code that touches a mapping.
std::atomic_flag busy = ATOMIC_FLAG_INIT;
MappedFile::View* views[kMostViews] = {};

struct Held {
  Held() {
    while (busy.test_and_set(std::memory_order_acquire)) {
    }
  }
  ~Held() { busy.clear(std::memory_order_release); }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
};

struct sigaction before_segv, before_bus;
// Windows opened so far, and, per thread, its last fault that found its
// window open already: telling another thread's opening (go on) from a write
// into the read-only bytes (a real fault) needs both. (The program's own
// thread-local storage, set up with each thread: nothing is allocated in the
// handler.)
std::atomic<uint64_t> windows_opened{0};
thread_local const void* last_fault = nullptr;
thread_local uint64_t last_fault_opened = 0;

size_t page_size() { return size_t(::sysconf(_SC_PAGESIZE)); }

// The bytes of window w: it may be the last, shorter one.
size_t window_bytes(const MappedFile::View& v, size_t w) { return std::min(v.window, v.length - w * v.window); }

void open_window(MappedFile::View& v, size_t w) {
  if (v.resident_count == v.most_resident) {
    const size_t oldest = v.resident[0];
    std::copy(v.resident + 1, v.resident + v.resident_count, v.resident);
    --v.resident_count;
    uint8_t* start = v.base + oldest * v.window;
    ::mprotect(start, window_bytes(v, oldest), PROT_NONE);
    ::madvise(start, window_bytes(v, oldest), MADV_DONTNEED);  // pages out of the process, still cached
  }
  ::mprotect(v.base + w * v.window, window_bytes(v, w), PROT_READ);
  v.resident[v.resident_count++] = w;
  windows_opened.fetch_add(1, std::memory_order_relaxed);
}

// With the lock held, for a fault at `at` inside v: true when the access can
// be made again, false for a real fault.
bool handle(MappedFile::View& v, int signal, uint8_t* at) {
  if (signal == SIGBUS) {
    // Past the file's end now: what it lost reads as zeros. The pages from
    // there on are replaced by anonymous ones, which read as zeros and keep
    // working with the windows' protections.
    const uintptr_t page = uintptr_t(at) & ~uintptr_t(page_size() - 1);
    uint8_t* from = reinterpret_cast<uint8_t*>(page);
    void* zeros = ::mmap(from, size_t(v.base + v.length - from), PROT_READ,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    if (zeros == MAP_FAILED) return false;
    // A note that cannot be written changes nothing: the read still fails.
    if (!v.shrunk.exchange(true)) (void)!::write(2, v.note.data(), v.note.size());
    return true;
  }
  const size_t w = size_t(at - v.base) / v.window;
  if (std::find(v.resident, v.resident + v.resident_count, w) != v.resident + v.resident_count) {
    const uint64_t opened = windows_opened.load(std::memory_order_relaxed);
    if (last_fault == at && last_fault_opened == opened) return false;  // faulted again, nothing opened since
    last_fault = at;
    last_fault_opened = opened;
    return true;
  }
  open_window(v, w);
  return true;
}

void pass_on(int signal, siginfo_t* info, void* context) {
  const struct sigaction& before = signal == SIGBUS ? before_bus : before_segv;
  if ((before.sa_flags & SA_SIGINFO) != 0 && before.sa_sigaction != nullptr) {
    before.sa_sigaction(signal, info, context);
  } else if (before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN) {
    before.sa_handler(signal);
  } else {
    // The default action (or none), for the fault met again on return or for
    // a signal another process sent.
    ::sigaction(signal, &before, nullptr);
    ::raise(signal);
  }
}

void on_fault(int signal, siginfo_t* info, void* context) {
  const int saved_errno = errno;
  auto* at = static_cast<uint8_t*>(info->si_addr);
  bool handled = false, ours = false;
  if (info->si_code > 0) {  // a fault, not a signal someone sent
    Held held;
    for (MappedFile::View* v : views) {
      if (v == nullptr || at < v->base || at >= v->base + v->length) continue;
      ours = true;
      handled = handle(*v, signal, at);
      break;
    }
  }
  errno = saved_errno;
  if (!ours || !handled) pass_on(signal, info, context);
}

void install_handler() {
  struct sigaction action {};
  action.sa_sigaction = on_fault;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigfillset(&action.sa_mask);  // no other handler runs on this thread meanwhile
  ::sigaction(SIGSEGV, &action, &before_segv);
  ::sigaction(SIGBUS, &action, &before_bus);
}

}  // namespace

MappedFile MappedFile::map(int fd, size_t size, std::string shrunk_note, MapWindows windows) {
  static std::once_flag installed;
  std::call_once(installed, install_handler);
  const size_t page = page_size();
  auto view = std::make_unique<View>();
  view->size = size;
  view->length = (size + page - 1) / page * page;
  view->window = std::max(page, (windows.bytes + page - 1) / page * page);
  view->most_resident = std::clamp(windows.resident, 2u, kMostResident);
  view->note = std::move(shrunk_note);
  // Unreadable at first: each window opens at its first touch.
  void* base = ::mmap(nullptr, view->length, PROT_NONE, MAP_SHARED, fd, 0);
  if (base == MAP_FAILED) return MappedFile();
  view->base = static_cast<uint8_t*>(base);
  {
    Held held;
    View** slot = std::find(std::begin(views), std::end(views), nullptr);
    if (slot != std::end(views)) *slot = view.get();
    else view->base = nullptr;
  }
  if (view->base == nullptr) {
    ::munmap(base, view->length);
    errno = EMFILE;
    return MappedFile();
  }
  return MappedFile(view.release());
}

MappedFile::~MappedFile() { reset(); }

MappedFile::MappedFile(MappedFile&& other) noexcept : view_(std::exchange(other.view_, nullptr)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  if (this != &other) {
    reset();
    view_ = std::exchange(other.view_, nullptr);
  }
  return *this;
}

void MappedFile::reset() {
  if (view_ == nullptr) return;
  {
    Held held;
    std::replace(std::begin(views), std::end(views), view_, static_cast<View*>(nullptr));
  }
  ::munmap(view_->base, view_->length);
  delete view_;
  view_ = nullptr;
}

std::span<const uint8_t> MappedFile::bytes() const {
  if (view_ == nullptr) return {};
  return {view_->base, view_->size};
}

bool MappedFile::shrunk() const { return view_ != nullptr && view_->shrunk.load(); }

}  // namespace sys
