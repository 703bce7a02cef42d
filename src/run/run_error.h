// The run's failures: every file, directory, memory or command operation that
// fails after the error trap is armed throws, and the trap catches them all.
// RunError is the run's own type; dos::DosError and std::bad_alloc arrive too.
#pragma once

#include <stdexcept>

namespace run {

class RunError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A failure that belongs to one archive (its listing, its extraction, LHARC,
// the check of the new archive, a member clash, an archive changed meanwhile
// or one that cannot be deleted, a name that is neither ZIP nor ARC): a run
// that keeps going keeps that archive and goes on with the next. Every other
// failure is the run's own and ends it.
class ArchiveFailure : public RunError {
 public:
  using RunError::RunError;
};

// Another run holds the folder: nothing was touched, and nothing there is a
// leftover of ours.
class FolderBusy : public RunError {
 public:
  using RunError::RunError;
};

}  // namespace run
