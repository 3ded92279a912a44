// The text of one hang dump: the translated address the guest runs and the guest OS's thread list.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "hle/os/guest_fiber_manager.h"
#include "hle/os/os_records.h"

struct CpuContext;

namespace HangDump {
inline constexpr uint32_t kActiveThreadQueueAddress = 0x800000DC;  // __OSActiveThreadQueue
inline constexpr uint32_t kThreadStateOffset = GuestOs::ThreadField::kState;
inline constexpr uint32_t kThreadPriorityOffset = GuestOs::ThreadField::kPriority;
inline constexpr uint32_t kThreadWaitQueueOffset = GuestOs::ThreadField::kQueue;
inline constexpr uint32_t kThreadNextActiveOffset = GuestOs::ThreadField::kActiveNext;
inline constexpr int kMaxListedThreads = 64;

// What a dump reads. Guest loads return nullopt where memory cannot be read without a fault.
struct Sources {
  std::function<uint32_t()> currentTranslatedAddress;
  std::function<uint32_t()> currentGuestThread;
  std::function<std::optional<uint16_t>(uint32_t guestAddr)> peek16;
  std::function<std::optional<uint32_t>(uint32_t guestAddr)> peek32;
  std::function<std::optional<Fiber::GuestFiber>(uint32_t threadAddr)> fiberOf;
  std::function<void(std::string& out, const CpuContext& context)> dumpCpuState;
};

const char* ThreadStateName(uint16_t state);

// Dump number `counter`, starting with a blank line and its "===== [hang-dump #N] =====" header.
std::string Build(int counter, const Sources& sources);
}  // namespace HangDump
