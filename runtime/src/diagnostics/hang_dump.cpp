// Hang dumps: a best-effort walk of the guest's active-thread list while the game keeps running.
#include "diagnostics/hang_dump.h"

#include <fmt/format.h>

namespace HangDump {
// Builds one dump as text by following the guest's thread list from its head word, through each
// record's next link, until a zero link. Build reaches the guest only through the callbacks in
// Sources: ReadThread peeks at the fields of one record, and fiberOf decides whether a register
// dump follows that thread's line.
const char* ThreadStateName(uint16_t state) {
  switch (state) {
    case 0: return "EXITED/NONE";
    case 1: return "READY";
    case 2: return "RUNNING";
    case 4: return "WAITING";
    case 8: return "MORIBUND";
    default: return "?";
  }
}

namespace {
struct ThreadRecord {
  uint16_t state;
  uint32_t priority;
  uint32_t waitQueue;
  uint32_t next;
};

std::optional<ThreadRecord> ReadThread(uint32_t thread, const Sources& sources) {
  const std::optional<uint16_t> state = sources.peek16(thread + kThreadStateOffset);
  const std::optional<uint32_t> priority = sources.peek32(thread + kThreadPriorityOffset);
  const std::optional<uint32_t> waitQueue = sources.peek32(thread + kThreadWaitQueueOffset);
  const std::optional<uint32_t> next = sources.peek32(thread + kThreadNextActiveOffset);
  // All four fields or none: without a readable next link the walk could not go on.
  if (!state || !priority || !waitQueue || !next) return std::nullopt;
  return ThreadRecord{*state, *priority, *waitQueue, *next};
}
}  // namespace

std::string Build(int counter, const Sources& sources) {
  std::string out = fmt::format("\n===== [hang-dump #{}] =====\n", counter);
  out += fmt::format("[hang-dump] current translated target: 0x{:x}  current guest thread: 0x{:x}\n",
                     sources.currentTranslatedAddress(), sources.currentGuestThread());
  const std::optional<uint32_t> head = sources.peek32(kActiveThreadQueueAddress);
  if (!head) {
    out += "[hang-dump] cannot read __OSActiveThreadQueue\n";
    // The header and the two current addresses are still returned, as they do not depend on the
    // list.
    return out;
  }
  uint32_t thread = *head;
  // The game may relink threads during the walk, and a damaged list can form a loop; the cap ends
  // such a walk after 64 entries.
  for (int listed = 0; thread != 0 && listed < kMaxListedThreads; ++listed) {
    const std::optional<ThreadRecord> record = ReadThread(thread, sources);
    if (!record) {
      out += fmt::format("[hang-dump] thread list broken at 0x{:x}\n", thread);
      // Threads listed before the unreadable one stay in the text.
      break;
    }
    out += fmt::format("--- thread 0x{:x} state={} prio={} waitQueue=0x{:x}\n", thread,
                       ThreadStateName(record->state), record->priority, record->waitQueue);
    if (const std::optional<Fiber::GuestFiber> fiber = sources.fiberOf(thread)) {
      out += fmt::format("    fiber entry=0x{:x}{}\n", fiber->entry, fiber->terminated ? " (terminated)" : "");
      // The context is passed by reference, so it has to be used while the optional is in scope;
      // the callback should not keep it.
      sources.dumpCpuState(out, fiber->savedContext);
    } else {
      out += "    (no host fiber: main thread or not yet started)\n";
    }
    thread = record->next;
  }
  return out;
}
}  // namespace HangDump
