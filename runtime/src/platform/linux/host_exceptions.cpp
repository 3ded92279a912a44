// Linux host faults: sigaction handlers for SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGTRAP on the alternate stack.
//
// A guarded call's fault leaves the handler with siglongjmp. A fatal fault is not reported inside the handler:
// the interrupted context is pointed at FatalFaultEntry, which looks like a call made by the faulting
// instruction, so the report runs as an ordinary function and host stack traces unwind through it.
#include "platform/host_exceptions.h"
#include "platform/linux/signal_chain.h"

#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <iterator>

#include "platform/fault_handler.h"

namespace platform {
namespace {
struct ResumePoint {
  sigjmp_buf buffer;
};

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP};
constexpr uintptr_t kStackOverflowWindow = 64 * 1024;
constexpr size_t kCrashStackBytes = 256 * 1024;

struct sigaction g_previous[std::size(kSignals)];
std::atomic<FaultFilter> g_filter{nullptr};
std::atomic<FaultReporter> g_reporter{nullptr};
std::atomic<bool> g_reportPending{false};
std::atomic<bool> g_installed{false};
HostFault g_pendingFault;
unsigned char* g_crashStackTop = nullptr;  // used when the faulting stack itself is exhausted

uint32_t CodeOf(int sig, int siCode) {
  switch (sig) {
    case SIGSEGV:
    case SIGBUS:
      return kExceptionAccessViolation;
    case SIGTRAP:
      return kExceptionBreakpoint;
    case SIGILL:
      return siCode == ILL_PRVOPC || siCode == ILL_PRVREG ? kExceptionPrivilegedInstruction
                                                          : kExceptionIllegalInstruction;
    default:
      break;
  }
  switch (siCode) {
    case FPE_INTDIV: return kExceptionIntegerDivideByZero;
    case FPE_INTOVF: return kExceptionIntegerOverflow;
    case FPE_FLTDIV: return kExceptionFloatDivideByZero;
    case FPE_FLTOVF: return kExceptionFloatOverflow;
    case FPE_FLTUND: return kExceptionFloatUnderflow;
    case FPE_FLTRES: return kExceptionFloatInexact;
    default: return kExceptionFloatInvalid;
  }
}

HostFault Describe(int sig, const siginfo_t* info, const ucontext_t* uc) {
  const greg_t* gregs = uc->uc_mcontext.gregs;
  HostFault fault{};
  fault.code = CodeOf(sig, info->si_code);
  fault.instructionAddress = static_cast<uint64_t>(gregs[REG_RIP]);
  fault.stackPointer = static_cast<uint64_t>(gregs[REG_RSP]);
  if ((sig == SIGSEGV || sig == SIGBUS) && info->si_code > 0) {
    const greg_t error = gregs[REG_ERR];  // page-fault error code: bit 1 write, bit 4 instruction fetch
    fault.hasAccess = true;
    fault.accessType = (error & 0x10) != 0 ? 8 : (error & 0x2) != 0 ? 1 : 0;
    fault.accessedAddress = reinterpret_cast<uint64_t>(info->si_addr);
  }
  return fault;
}

void PassOn(size_t index, int sig, siginfo_t* info, void* ucv) {
  const struct sigaction& previous = g_previous[index];
  platform::linux_signals::ChainToPrevious(previous, sig, info, ucv);
}

void WriteRaw(const char* text) {
  size_t length = 0;
  while (text[length] != '\0') ++length;
  while (length > 0) {
    const ssize_t written = write(STDERR_FILENO, text, length);
    if (written <= 0) return;
    text += written;
    length -= static_cast<size_t>(written);
  }
}

extern "C" [[noreturn]] void BrackenholdReportPendingFault() {
  g_reporter.load(std::memory_order_acquire)(g_pendingFault);
  _exit(1);  // a reporter must not return
}

extern "C" void BrackenholdFatalFaultEntry();
// Entered with the faulting instruction as return address; keeps that frame unwindable and realigns the stack.
asm(R"(
  .text
  .type BrackenholdFatalFaultEntry, @function
BrackenholdFatalFaultEntry:
  .cfi_startproc
  pushq %rbp
  .cfi_def_cfa_offset 16
  .cfi_offset %rbp, -16
  movq %rsp, %rbp
  .cfi_def_cfa_register %rbp
  andq $-16, %rsp
  call BrackenholdReportPendingFault
  ud2
  .cfi_endproc
  .size BrackenholdFatalFaultEntry, .-BrackenholdFatalFaultEntry
)");

// Signal-safe: the fatal fault is stored and the thread sent to FatalFaultEntry.
void RedirectToReport(ucontext_t* uc, const HostFault& fault) {
  if (g_reportPending.exchange(true)) {
    WriteRaw("[runtime] host fault while a fault report was running; exiting.\n");
    _exit(1);
  }
  g_pendingFault = fault;
  greg_t* gregs = uc->uc_mcontext.gregs;
  uintptr_t sp = static_cast<uintptr_t>(gregs[REG_RSP]);
  const bool stackExhausted =
      fault.hasAccess && fault.accessedAddress + kStackOverflowWindow >= sp && fault.accessedAddress < sp + 4096;
  if (stackExhausted && g_crashStackTop != nullptr) sp = reinterpret_cast<uintptr_t>(g_crashStackTop);
  // The red zone below sp is given up: the faulting code never resumes.
  sp -= sizeof(uintptr_t);
  *reinterpret_cast<uintptr_t*>(sp) = static_cast<uintptr_t>(gregs[REG_RIP]);
  gregs[REG_RSP] = static_cast<greg_t>(sp);
  gregs[REG_RIP] = reinterpret_cast<greg_t>(&BrackenholdFatalFaultEntry);
}

void HostFaultSignalHandler(int sig, siginfo_t* info, void* ucv) {
  auto* uc = static_cast<ucontext_t*>(ucv);
  size_t index = 0;
  while (kSignals[index] != sig) ++index;
  const HostFault fault = Describe(sig, info, uc);
  const FaultDecision decision = g_filter.load(std::memory_order_acquire)(fault);
  switch (decision.action) {
    case FaultAction::Resume:
      siglongjmp(static_cast<ResumePoint*>(decision.resumePoint)->buffer, 1);
    case FaultAction::PassOn:
      PassOn(index, sig, info, ucv);
      return;
    case FaultAction::Report:
      RedirectToReport(uc, fault);
      return;
  }
}
}  // namespace

bool InstallHostExceptionHandlers(FaultFilter filter, FaultReporter reporter, int* error) {
  if (!EnsureAlternateSignalStack(error)) return false;
  if (g_crashStackTop == nullptr) {
    void* stack = mmap(nullptr, kCrashStackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (stack != MAP_FAILED) g_crashStackTop = static_cast<unsigned char*>(stack) + kCrashStackBytes;
  }
  g_reporter.store(reporter, std::memory_order_release);
  g_filter.store(filter, std::memory_order_release);
  if (g_installed.exchange(true)) return true;  // a second install would chain to itself
  struct sigaction action{};
  action.sa_sigaction = &HostFaultSignalHandler;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (size_t i = 0; i < std::size(kSignals); ++i) {
    if (sigaction(kSignals[i], &action, &g_previous[i]) != 0) {
      *error = errno;
      return false;
    }
  }
  return true;
}

bool CallGuarded(void (*fn)(void*), void* argument, void** resumeSlot) {
  ResumePoint point;
  if (sigsetjmp(point.buffer, 1) != 0) {
    *resumeSlot = nullptr;
    return false;
  }
  *resumeSlot = &point;
  try {
    fn(argument);
  } catch (...) {
    *resumeSlot = nullptr;
    throw;
  }
  *resumeSlot = nullptr;
  return true;
}
}  // namespace platform
