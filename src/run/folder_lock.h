// One run per folder: an advisory lock on the folder the run converts in, held
// for the whole run. A second run there finds it taken and refuses at once,
// before it touches anything. The lock goes with the process however it ends;
// outside programs do not inherit it.
#pragma once

#include "sys/fd.h"

namespace run {

class FolderLock {
 public:
  // Takes the lock on the current directory. Throws FolderBusy when another
  // run holds it, RunError when the folder cannot be opened. Where the file
  // system has no such locks, the run goes on without one.
  FolderLock();

 private:
  sys::Fd folder_;
};

}  // namespace run
