// Hands a signal on to the handler that was installed before ours (Linux platform internals).
#pragma once

#include <signal.h>

namespace platform::linux_signals {
// Signal-safe. Calls the previous handler, or restores the default action and raises the signal again;
// the signal stays blocked until our handler returns, so the default action ends the process then.
inline void ChainToPrevious(const struct sigaction& previous, int sig, siginfo_t* info, void* ucv) {
  if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction != nullptr) {
    previous.sa_sigaction(sig, info, ucv);
    return;
  }
  if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN && previous.sa_handler != nullptr) {
    previous.sa_handler(sig);
    return;
  }
  struct sigaction fallback{};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(sig, &fallback, nullptr);
  raise(sig);
}
}  // namespace platform::linux_signals
