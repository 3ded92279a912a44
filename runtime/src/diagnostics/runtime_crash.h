// The fatal path every subsystem ends through: popup, crash log, exit code, reported mark.
#pragma once

#include <cstdint>
#include <string_view>

struct CpuContext;

namespace RuntimeCrash {
// Shows the fatal message at most once per process. Never throws.
void ShowRuntimeFatalPopup(std::string_view cause, std::string_view details);
void MarkFatalErrorReported();
void SetRuntimeExitCode(int32_t code);
// Writes "crash_<reason>.txt"; swallows every exception. jumpTarget may be null.
void WriteCrashArtifacts(std::string_view reason, std::string_view details, const uint32_t* jumpTarget);
// Stop for a call of a guest address with no translated or registered function. Never returns.
[[noreturn]] void FatalMissingGuestTarget(uint32_t target, CpuContext* ctx);
}  // namespace RuntimeCrash
