#include "run/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "run/run_error.h"

namespace run {

FolderLock::FolderLock() : folder_(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
  if (!folder_) throw RunError(std::string("cannot open the folder: ") + std::strerror(errno));
  int taken;
  while ((taken = ::flock(folder_.get(), LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (taken == 0) return;
  if (errno == EWOULDBLOCK)
    throw FolderBusy(
        "another run of zuberix is converting in this folder; nothing is touched: wait for it "
        "to end");
  // A file system without such locks (some network ones) runs unguarded,
  // as it always has.
  folder_.reset();
}

}  // namespace run
