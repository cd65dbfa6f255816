// Temporary files that a signal must not leave behind: a fixed table that a
// signal handler can walk, and the handlers that empty it.
#pragma once

#include <signal.h>

namespace sinkmark {

// Makes SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGPIPE remove every live temporary
// file and then end the process as the signal would have; a signal ignored at
// start stays ignored. SIGXFSZ is ignored, so that a write beyond the file size
// limit fails with EFBIG and stops the run like any failed write.
void install_signal_cleanup();

// Blocks the cleanup signals on the calling thread while it lives: while a
// temporary file is created and recorded, and while the outputs are put in
// place, so that a placing once begun is finished. A signal that came
// meanwhile takes effect when the earlier mask is back.
class CleanupSignalsBlocked {
 public:
  CleanupSignalsBlocked();
  ~CleanupSignalsBlocked();
  CleanupSignalsBlocked(const CleanupSignalsBlocked&) = delete;
  CleanupSignalsBlocked& operator=(const CleanupSignalsBlocked&) = delete;

 private:
  sigset_t earlier_;
};

// Records the temporary file NAME in the directory DIRECTORY (a descriptor);
// returns its slot, or -1 when the table is full. NAME is copied.
int record_temporary(int directory, const char* name);
// Forgets a slot that record_temporary returned; -1 is ignored.
void forget_temporary(int slot);

}  // namespace sinkmark
