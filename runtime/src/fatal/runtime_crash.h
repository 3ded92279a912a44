// The fatal path every subsystem ends through: crash log, exit code, popup, reported mark.
//
// The sequence for an unrecoverable error: WriteCrashArtifacts(reason, details, target or null),
// SetRuntimeExitCode(1), ShowRuntimeFatalPopup(cause, details), MarkFatalErrorReported(), exit(1).
// The crash log comes before the popup, so a popup that is never answered loses nothing. A stop that ends in
// abort() goes through AbortAfterFatalReport, which keeps that order too.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct CpuContext;

namespace RuntimeCrash {
// The text of the fatal message box; details beyond 4096 characters are cut with a note.
std::string FatalPopupText(std::string_view cause, std::string_view details);
// Shows the fatal message (standard error, and a box for an interactive user) at most once per process.
// Never throws.
void ShowRuntimeFatalPopup(std::string_view cause, std::string_view details);
void MarkFatalErrorReported();
bool FatalErrorReported();
void SetRuntimeExitCode(int32_t code);
// The recorded exit code, or nothing when none was recorded.
bool RecordedExitCode(int32_t* code);

// The label of the guest entry that is running; empty before it is invoked.
void SetEntryLabel(std::string label);
const std::string& EntryLabel();

// A reason is a short lower-case word ([a-z0-9_]): it names the file "crash_<reason>.txt".
bool IsValidCrashReason(std::string_view reason);
// Writes "crash_<reason>.txt" in the run's log folder with CR LF line ends, and the guest memory dumps with
// the first crash log of the process. jumpTarget may be null. Swallows every exception.
void WriteCrashArtifacts(std::string_view reason, std::string_view details, const uint32_t* jumpTarget);
void WriteFatalLog(std::string_view reason);
// Stop after a report that cannot continue: the crash log "sigabrt" with the details, then the popup, then
// abort(); the abort handler adds no second log. Never returns.
[[noreturn]] void AbortAfterFatalReport(std::string_view cause, std::string_view details);
// Stop for a call of a guest address with no translated or registered function. Never returns.
[[noreturn]] void FatalMissingGuestTarget(uint32_t target, CpuContext* ctx);

// The abort-signal, exit and terminate handlers, in this order.
void InstallFatalPathHandlers();
}  // namespace RuntimeCrash
