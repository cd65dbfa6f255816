// The table of live temporary files and the signal handlers that remove them.
#include "output/signal_cleanup.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <csignal>
#include <cstring>

namespace sinkmark {

namespace {

constexpr std::size_t SLOTS = 16;
constexpr std::size_t NAME_SPACE = 32;
constexpr std::array<int, 5> CLEANUP_SIGNALS = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

// A slot is filled before `live` is set and read only while it is set, so the
// handler never sees half a name.
struct Slot {
  volatile std::sig_atomic_t live = 0;
  int directory = -1;
  char name[NAME_SPACE] = {};
};

std::array<Slot, SLOTS> slots;

extern "C" void remove_temporaries_and_end(int signal_number) {
  for (Slot& slot : slots) {
    if (slot.live != 0) unlinkat(slot.directory, slot.name, 0);
  }
  // The signal stays blocked until the handler returns; then, with its default
  // action back, it ends the process with its usual status.
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

sigset_t cleanup_set() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal_number : CLEANUP_SIGNALS) sigaddset(&set, signal_number);
  return set;
}

}  // namespace

void install_signal_cleanup() {
  for (const int signal_number : CLEANUP_SIGNALS) {
    struct sigaction previous {};
    sigaction(signal_number, nullptr, &previous);
    if (previous.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = remove_temporaries_and_end;
    action.sa_mask = cleanup_set();
    sigaction(signal_number, &action, nullptr);
  }
  std::signal(SIGXFSZ, SIG_IGN);
}

CleanupSignalsBlocked::CleanupSignalsBlocked() {
  const sigset_t set = cleanup_set();
  pthread_sigmask(SIG_BLOCK, &set, &earlier_);
}

CleanupSignalsBlocked::~CleanupSignalsBlocked() {
  pthread_sigmask(SIG_SETMASK, &earlier_, nullptr);
}

int record_temporary(int directory, const char* name) {
  if (std::strlen(name) >= NAME_SPACE) return -1;
  for (std::size_t i = 0; i < slots.size(); ++i) {
    Slot& slot = slots[i];
    if (slot.live != 0) continue;
    slot.directory = directory;
    std::strcpy(slot.name, name);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    slot.live = 1;
    return static_cast<int>(i);
  }
  return -1;
}

void forget_temporary(int slot) {
  if (slot >= 0) slots[static_cast<std::size_t>(slot)].live = 0;
}

}  // namespace sinkmark
