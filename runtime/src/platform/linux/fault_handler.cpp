// Linux fault handler: SIGSEGV/SIGBUS on an alternate stack; the work runs after the handler returns.
//
// The handler itself only classifies, copies the interrupted register state into a per-thread slot and
// points the interrupted context at FaultTrampoline, which calls the callback as an ordinary function.
// The trampoline then touches the resume probe; that second fault restores the saved state, so the
// faulting instruction runs again (or, when the callback declined, faults once more and is chained).
#include "platform/fault_handler.h"
#include "platform/linux/signal_chain.h"

#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace platform {
namespace {
constexpr int kMaxNesting = 2;
constexpr size_t kFpStateCapacity = 4096;  // xsave area incl. AVX-512 state
constexpr uint32_t kFpXstateMagic1 = 0x46505853;
constexpr size_t kAltStackBytes = 64 * 1024;
constexpr uintptr_t kRedZoneBytes = 128;

struct SavedContext {
  gregset_t gregs;
  alignas(64) unsigned char fpState[kFpStateCapacity];
  size_t fpBytes;
};

struct ThreadFaultState {
  int depth;
  uintptr_t passthroughAddr;  // the callback declined this fault: chain when it recurs
  SavedContext slots[kMaxNesting];
};

thread_local ThreadFaultState t_fault __attribute__((tls_model("initial-exec")));

std::atomic<uintptr_t> g_begin{0};
std::atomic<uintptr_t> g_end{0};
std::atomic<uintptr_t> g_resumeProbe{0};
std::atomic<FaultCallback> g_callback{nullptr};
struct sigaction g_previousSegv{};
struct sigaction g_previousBus{};
std::atomic<bool> g_installed{false};

// Size of the kernel's saved FPU frame: the xsave extent when present, else the legacy 512 bytes.
size_t FpStateBytes(const ucontext_t* uc) {
  const auto* fx = reinterpret_cast<const unsigned char*>(uc->uc_mcontext.fpregs);
  if (fx == nullptr) return 0;
  uint32_t magic = 0;
  uint32_t extended = 0;
  std::memcpy(&magic, fx + 464, sizeof(magic));
  std::memcpy(&extended, fx + 468, sizeof(extended));
  return magic == kFpXstateMagic1 ? extended : 512;
}

[[noreturn]] void ResumeThroughProbe() {
  const uintptr_t probe = g_resumeProbe.load(std::memory_order_relaxed);
  asm volatile("movb (%0), %%al" : : "r"(probe) : "rax", "memory");
  __builtin_trap();
}

extern "C" [[noreturn]] void BrackenholdFaultTrampoline(uintptr_t hostAddr, uintptr_t write) {
  const FaultCallback callback = g_callback.load(std::memory_order_acquire);
  bool resolved = false;
  try {
    resolved = callback(hostAddr, write != 0);
  } catch (...) {
    resolved = false;
  }
  if (!resolved) t_fault.passthroughAddr = hostAddr;
  ResumeThroughProbe();
}

void Chain(int sig, siginfo_t* info, void* ucv) {
  const struct sigaction& previous = sig == SIGBUS ? g_previousBus : g_previousSegv;
  platform::linux_signals::ChainToPrevious(previous, sig, info, ucv);
}

bool SaveAndRedirect(ucontext_t* uc, uintptr_t hostAddr) {
  ThreadFaultState& state = t_fault;
  const size_t fpBytes = FpStateBytes(uc);
  if (state.depth >= kMaxNesting || fpBytes == 0 || fpBytes > kFpStateCapacity) return false;
  SavedContext& slot = state.slots[state.depth];
  greg_t* gregs = uc->uc_mcontext.gregs;
  std::memcpy(slot.gregs, gregs, sizeof(gregset_t));
  std::memcpy(slot.fpState, uc->uc_mcontext.fpregs, fpBytes);
  slot.fpBytes = fpBytes;
  ++state.depth;

  // Enter the trampoline as if called from the faulting instruction: below the red zone, aligned.
  uintptr_t sp = (static_cast<uintptr_t>(gregs[REG_RSP]) - kRedZoneBytes) & ~uintptr_t{15};
  sp -= sizeof(uintptr_t);
  *reinterpret_cast<uintptr_t*>(sp) = 0;
  gregs[REG_RSP] = static_cast<greg_t>(sp);
  gregs[REG_RIP] = reinterpret_cast<greg_t>(&BrackenholdFaultTrampoline);
  gregs[REG_RDI] = static_cast<greg_t>(hostAddr);
  gregs[REG_RSI] = (gregs[REG_ERR] & 2) != 0 ? 1 : 0;  // page-fault error code: bit 1 = write
  return true;
}

bool RestoreSaved(ucontext_t* uc) {
  ThreadFaultState& state = t_fault;
  if (state.depth == 0) return false;
  const SavedContext& slot = state.slots[state.depth - 1];
  if (FpStateBytes(uc) != slot.fpBytes) return false;
  --state.depth;
  std::memcpy(uc->uc_mcontext.gregs, slot.gregs, sizeof(gregset_t));
  std::memcpy(uc->uc_mcontext.fpregs, slot.fpState, slot.fpBytes);
  return true;
}

// Signal-safe: classification, copies of register state, sigaction and raise only.
void FaultSignalHandler(int sig, siginfo_t* info, void* ucv) {
  auto* uc = static_cast<ucontext_t*>(ucv);
  const uintptr_t addr = reinterpret_cast<uintptr_t>(info->si_addr);
  const bool fromKernel = info->si_code > 0;
  if (fromKernel && sig == SIGSEGV && addr == g_resumeProbe.load(std::memory_order_relaxed) && RestoreSaved(uc)) {
    return;
  }
  const bool watched =
      addr >= g_begin.load(std::memory_order_relaxed) && addr < g_end.load(std::memory_order_relaxed);
  if (fromKernel && watched) {
    ThreadFaultState& state = t_fault;
    if (state.passthroughAddr == addr) {
      state.passthroughAddr = 0;
    } else if (SaveAndRedirect(uc, addr)) {
      return;
    }
  }
  Chain(sig, info, ucv);
}
}  // namespace

bool EnsureAlternateSignalStack(int* error) {
  stack_t current{};
  if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0) return true;
  void* memory = mmap(nullptr, kAltStackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) {
    *error = errno;
    return false;
  }
  stack_t stack{};
  stack.ss_sp = memory;
  stack.ss_size = kAltStackBytes;
  if (sigaltstack(&stack, nullptr) != 0) {
    *error = errno;
    munmap(memory, kAltStackBytes);
    return false;
  }
  return true;
}

bool InstallFaultHandler(uintptr_t begin, uintptr_t end, uintptr_t resumeProbe, FaultCallback callback,
                         int* error) {
  if (!EnsureAlternateSignalStack(error)) return false;
  g_begin.store(begin, std::memory_order_relaxed);
  g_end.store(end, std::memory_order_relaxed);
  g_resumeProbe.store(resumeProbe, std::memory_order_relaxed);
  g_callback.store(callback, std::memory_order_release);
  if (g_installed.load()) return true;

  struct sigaction action{};
  action.sa_sigaction = &FaultSignalHandler;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  if (sigaction(SIGSEGV, &action, &g_previousSegv) != 0 || sigaction(SIGBUS, &action, &g_previousBus) != 0) {
    *error = errno;
    return false;
  }
  g_installed.store(true);
  return true;
}
}  // namespace platform
