// Host fibers on Boost.Context: fcontext switches, which save MXCSR and the x87 control word per context, and
// stacks from protected_fixedsize_stack, which places a guard page below each stack.
#include "platform/host_context.h"

#include <boost/context/detail/fcontext.hpp>
#include <boost/context/protected_fixedsize_stack.hpp>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>

namespace HostContext {
namespace ctx = boost::context;

struct Fiber {
  ctx::detail::fcontext_t suspended = nullptr;  // where the fiber resumes; null while it runs
  ctx::stack_context stack{};                   // empty for a converted thread
  void (*entry)(void*) = nullptr;
  void* argument = nullptr;
};

namespace {
thread_local Fiber* t_currentFiber = nullptr;
thread_local bool g_convertedScheduler = false;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "[runtime] host fiber: %s\n", what);
  std::fflush(stderr);
  std::abort();
}

// The fiber that switched to us left its suspended state in the transfer record.
void AdoptSwitcher(const ctx::detail::transfer_t& transfer) {
  static_cast<Fiber*>(transfer.data)->suspended = transfer.fctx;
}

void FiberMain(ctx::detail::transfer_t transfer) {
  AdoptSwitcher(transfer);
  Fiber* self = t_currentFiber;
  try {
    self->entry(self->argument);
  } catch (...) {
    std::terminate();  // exceptions never cross a fiber entry
  }
  Fail("a fiber entry returned");
}
}  // namespace

bool InitializeScheduler(Fiber** fiber) {
  if (t_currentFiber != nullptr) {
    g_convertedScheduler = false;
  } else {
    t_currentFiber = new (std::nothrow) Fiber{};
    g_convertedScheduler = t_currentFiber != nullptr;
  }
  *fiber = t_currentFiber;
  return *fiber != nullptr;
}

void ShutdownScheduler(Fiber* fiber) {
  if (fiber != nullptr && g_convertedScheduler && fiber == t_currentFiber) {
    delete t_currentFiber;
    t_currentFiber = nullptr;
  }
  g_convertedScheduler = false;
}

Fiber* Create(uint64_t stackBytes, void (*entry)(void*), void* argument) {
  if (entry == nullptr || stackBytes == 0) return nullptr;
  auto* fiber = new (std::nothrow) Fiber{};
  if (fiber == nullptr) return nullptr;
  try {
    fiber->stack = ctx::protected_fixedsize_stack(stackBytes).allocate();
  } catch (const std::exception&) {
    delete fiber;
    return nullptr;
  }
  fiber->entry = entry;
  fiber->argument = argument;
  fiber->suspended = ctx::detail::make_fcontext(fiber->stack.sp, fiber->stack.size, &FiberMain);
  return fiber;
}

void Destroy(Fiber* fiber) {
  if (fiber == nullptr) return;
  if (fiber == t_currentFiber) Fail("a running fiber cannot be destroyed");
  if (fiber->stack.sp != nullptr) ctx::protected_fixedsize_stack(fiber->stack.size).deallocate(fiber->stack);
  delete fiber;
}

bool IsCurrent(const Fiber* fiber) { return fiber != nullptr && fiber == t_currentFiber; }

void Switch(Fiber* fiber) {
  Fiber* self = t_currentFiber;
  if (self == nullptr) Fail("switch from a thread that is not a fiber");
  if (fiber == nullptr || fiber == self) return;
  if (fiber->suspended == nullptr) Fail("switch to a fiber that is already running");
  const ctx::detail::fcontext_t target = fiber->suspended;
  fiber->suspended = nullptr;
  t_currentFiber = fiber;
  // Whoever switches back has set t_currentFiber to us again.
  AdoptSwitcher(ctx::detail::jump_fcontext(target, self));
}
}  // namespace HostContext
