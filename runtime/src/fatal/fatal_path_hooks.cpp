// The installed hooks of the fatal path, and the calls that go through them.
#include "fatal/fatal_path_hooks.h"

#include <atomic>
#include <cstdio>
#include <sstream>

#include "logging/line_write.h"

namespace RuntimeCrash {
namespace {
// The all-null table stands in until installation, so g_hooks is never null and callers test
// single entries only.
constexpr FatalPathHooks kNoHooks{};
const FatalPathHooks* g_hooks = &kNoHooks;
std::atomic<bool> s_inProgress{false};
}  // namespace

// Keeps the address, not a copy: a temporary table would leave g_hooks dangling.
void InstallFatalPathHooks(const FatalPathHooks& hooks) { g_hooks = &hooks; }
const FatalPathHooks& ActiveFatalPathHooks() { return *g_hooks; }

const CpuContext* CurrentGuestContext() {
  return g_hooks->currentContext != nullptr ? g_hooks->currentContext() : nullptr;
}

void DumpCpuState(const CpuContext* ctx) {
  if (g_hooks->cpuState == nullptr) return;
  // The hook writes into memory first, so the whole dump goes out in one call.
  std::ostringstream dump;
  g_hooks->cpuState(dump, ctx);
  WriteWholeLines(stderr, dump.str());
}

void DumpHostStackTrace() {
  // The null test comes first, so a missing hook does not leave the flag set.
  if (g_hooks->hostStackTrace == nullptr || s_inProgress.exchange(true)) return;
  const std::string text = g_hooks->hostStackTrace();
  WriteWholeLines(stderr, text);
  s_inProgress.store(false);
}
}  // namespace RuntimeCrash

extern "C" void DumpHostStackTraceForRuntimeHelper() { RuntimeCrash::DumpHostStackTrace(); }
