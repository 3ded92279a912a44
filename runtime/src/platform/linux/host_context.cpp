// Host fibers: a stack switch that saves MXCSR and the x87 control word per fiber, and stacks from Boost.Context's
// protected_fixedsize_stack, which places a guard page below each stack.
#include "platform/host_context.h"

#include <xmmintrin.h>

#include <boost/context/protected_fixedsize_stack.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>

// Saves the callee-saved registers, MXCSR and the x87 control word on the running stack, stores its stack pointer
// in *saved and resumes the stack at `resume` the same way; returns the MXCSR it resumed with. It enters the other
// stack with a return, so the processor's return predictions stay paired with the calls that made them on both
// sides of a switch.
extern "C" uint32_t BrackenholdSwapStacks(void** saved, void* resume);
asm(R"(
  .pushsection .text
  .p2align 4
  .globl BrackenholdSwapStacks
  .hidden BrackenholdSwapStacks
  .type BrackenholdSwapStacks, @function
BrackenholdSwapStacks:
  .cfi_startproc
  pushq %rbp
  pushq %rbx
  pushq %r12
  pushq %r13
  pushq %r14
  pushq %r15
  subq $8, %rsp
  stmxcsr (%rsp)
  fnstcw 4(%rsp)
  movq %rsp, (%rdi)
  movq %rsi, %rsp
  ldmxcsr (%rsp)
  fldcw 4(%rsp)
  movl (%rsp), %eax
  addq $8, %rsp
  popq %r15
  popq %r14
  popq %r13
  popq %r12
  popq %rbx
  popq %rbp
  ret
  .cfi_endproc
  .size BrackenholdSwapStacks, .-BrackenholdSwapStacks
  .popsection
)");

namespace HostContext {
namespace ctx = boost::context;

struct Fiber {
  void* suspended = nullptr;  // the stack pointer the fiber resumes at; null while it runs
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

// The first frame of every fiber, entered by the stack switch's return.
[[noreturn]] void FiberMain() {
  Fiber* self = t_currentFiber;
  try {
    self->entry(self->argument);
  } catch (...) {
    std::terminate();  // exceptions never cross a fiber entry
  }
  Fail("a fiber entry returned");
}

// The words a new stack holds for the first switch to it, lowest first: the floating-point control words, the six
// callee-saved registers, FiberMain as the return address, and a null return address above it that ends
// backtraces and leaves the stack aligned at FiberMain's entry as a call would.
struct FirstFrame {
  uint32_t mxcsr;
  uint16_t x87ControlWord;
  uint16_t unused;
  uintptr_t calleeSaved[6];
  uintptr_t entry;
  uintptr_t end;
};
static_assert(sizeof(FirstFrame) == 72);

void* PrepareFirstFrame(const ctx::stack_context& stack) {
  const uintptr_t top = reinterpret_cast<uintptr_t>(stack.sp) & ~uintptr_t{15};
  auto* frame = reinterpret_cast<FirstFrame*>(top - sizeof(FirstFrame));
  *frame = {};
  frame->mxcsr = _mm_getcsr();
  uint16_t controlWord = 0;
  asm volatile("fnstcw %0" : "=m"(controlWord));
  frame->x87ControlWord = controlWord;
  frame->entry = reinterpret_cast<uintptr_t>(&FiberMain);
  return frame;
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
  fiber->suspended = PrepareFirstFrame(fiber->stack);
  return fiber;
}

void Destroy(Fiber* fiber) {
  if (fiber == nullptr) return;
  if (fiber == t_currentFiber) Fail("a running fiber cannot be destroyed");
  if (fiber->stack.sp != nullptr) ctx::protected_fixedsize_stack(fiber->stack.size).deallocate(fiber->stack);
  delete fiber;
}

bool IsCurrent(const Fiber* fiber) { return fiber != nullptr && fiber == t_currentFiber; }

Fiber* Current() { return t_currentFiber; }

uint32_t Switch(Fiber* fiber) {
  Fiber* self = t_currentFiber;
  if (self == nullptr) Fail("switch from a thread that is not a fiber");
  if (fiber == nullptr || fiber == self) return _mm_getcsr();
  if (fiber->suspended == nullptr) Fail("switch to a fiber that is already running");
  void* const target = fiber->suspended;
  fiber->suspended = nullptr;
  t_currentFiber = fiber;
  // Whoever switches back has set t_currentFiber to us again.
  return BrackenholdSwapStacks(&self->suspended, target);
}
}  // namespace HostContext
