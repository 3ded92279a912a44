// Guest routines the OS tests need at fixed addresses: the context save, a switch callback, a thread entry, the
// release of a thread's mutexes, and the alarm insertion with the time conversion.
#include "cpu/translated_function_registry.h"
#include "hle/os/alarm_queue.h"
#include "hle/os/guest_threads_fixture.h"
#include "hle/os/os_records.h"
#include "hle/os/system_time.h"
#include "hle/os/thread_lifecycle.h"

namespace {
using namespace GuestThreadsTesting;

// Stands in for guest code that the OS tests call by address. Each routine takes its arguments
// from the guest registers, starting at r3, and leaves its effect in registers, in guest memory or
// in the fixture's shared records. A static Registration object enters them in the registry during
// static initialisation, so a test needs no setup call.
void SaveContext(CpuContext* ctx) {
  ++g_saveContextCalls;
  ctx->r[3] = g_saveContextResult;
}
// OS::InitContext: the start address and stack pointer into the context at r3.
void InitContext(CpuContext* ctx) {
  Memory::Write32(ctx->r[3] + 0x198, ctx->r[4]);
  Memory::Write32(ctx->r[3] + 0x4, ctx->r[5]);
}
void SwitchCallback(CpuContext* ctx) { g_switches.emplace_back(ctx->r[3], ctx->r[4]); }
void Entry(CpuContext* ctx) {
  // A thread with no body, or with an empty one, returns at once.
  if (const auto body = g_entryBodies.find(ctx->r[3]); body != g_entryBodies.end() && body->second) body->second(ctx);
}

void UnlockAllMutex(CpuContext* ctx) { g_unlockAllMutexThreads.push_back(ctx->r[3]); }

// The high word lies at the lower address, as on the big-endian guest.
uint64_t Read64(uint32_t address) { return (uint64_t{Memory::Read32(address)} << 32) | Memory::Read32(address + 4); }
void Write64(uint32_t address, uint64_t value) {
  Memory::Write32(address, static_cast<uint32_t>(value >> 32));
  Memory::Write32(address + 4, static_cast<uint32_t>(value));
}

// InsertAlarm: a periodic record is due at the first periodStart + k * period after now; linked in fire order.
void InsertAlarm(CpuContext* ctx) {
  using namespace GuestOs;
  const uint32_t alarm = ctx->r[3];
  g_insertAlarmCalls.push_back(alarm);
  // The 64-bit time arrives in r5 and r6: the PowerPC calling convention starts such a pair at an
  // odd register, so r4 is skipped.
  auto fire = static_cast<int64_t>((uint64_t{ctx->r[5]} << 32) | ctx->r[6]);
  const auto period = static_cast<int64_t>(Read64(alarm + AlarmField::kPeriod));
  if (period != 0) {
    const auto start = static_cast<int64_t>(Read64(alarm + AlarmField::kPeriodStart));
    const auto now = static_cast<int64_t>(OsHleInternal::ReadSystemTime());
    // The result is strictly later than now once the start has passed. With start 100 and period
    // 30, now 150 gives 100 + (1 + 1) * 30 = 160, and now 160 gives 190, not 160.
    fire = now < start ? start : start + ((now - start) / period + 1) * period;
  }
  Memory::Write32(alarm + AlarmField::kHandler, ctx->r[7]);
  Write64(alarm + AlarmField::kFire, static_cast<uint64_t>(fire));
  uint32_t previous = 0;
  uint32_t k = Memory::Read32(kAlarmQueueHead);
  // Equal fire times are passed over, so alarms due together keep their order of insertion.
  while (k != 0 && static_cast<int64_t>(Read64(k + AlarmField::kFire)) <= fire) {
    previous = k;
    k = Memory::Read32(k + AlarmField::kNext);
  }
  Memory::Write32(alarm + AlarmField::kPrev, previous);
  Memory::Write32(alarm + AlarmField::kNext, k);
  // A zero neighbour means an end of the list, so the queue's head or tail is written instead; in
  // an empty queue both are.
  Memory::Write32(previous != 0 ? previous + AlarmField::kNext : kAlarmQueueHead, alarm);
  Memory::Write32(k != 0 ? k + AlarmField::kPrev : kAlarmQueueTail, alarm);
}

// OS::__TimeToSystemTime: adds the system-time offset.
void TimeToSystemTime(CpuContext* ctx) {
  // Adding as one 64-bit value carries from the low word into the high one, and unsigned
  // wrap-around lets a negative offset work too.
  const uint64_t system = ((uint64_t{ctx->r[3]} << 32) | ctx->r[4]) + Read64(GuestOs::kSystemTimeOffsetHigh);
  ctx->r[3] = static_cast<uint32_t>(system >> 32);
  ctx->r[4] = static_cast<uint32_t>(system);
}

struct Registration {
  Registration() {
    TranslatedFunctionRegistry::Register({kGuestSaveContextAddress, "test_save_context", 0, 0, 0, nullptr, &SaveContext, 0, 0});
    TranslatedFunctionRegistry::Register({kSwitchCallback, "test_switch_callback", 0, 0, 0, nullptr, &SwitchCallback, 0, 0});
    TranslatedFunctionRegistry::Register({kEntry, "test_thread_entry", 0, 0, 0, nullptr, &Entry, 0, 0});
    TranslatedFunctionRegistry::Register({kEngineThreadStart, "test_engine_thread_start", 0, 0, 0, nullptr, &Entry, 0, 0});
    TranslatedFunctionRegistry::Register({kVideoDecoderEntry, "test_video_decoder_entry", 0, 0, 0, nullptr, &Entry, 0, 0});
    TranslatedFunctionRegistry::Register({kGuestInitContextAddress, "test_init_context", 0, 0, 0, nullptr, &InitContext, 0, 0});
    TranslatedFunctionRegistry::Register({kGuestUnlockAllMutexAddress, "test_unlock_all_mutex", 0, 0, 0, nullptr, &UnlockAllMutex, 0, 0});
    TranslatedFunctionRegistry::Register({kGuestInsertAlarmAddress, "test_insert_alarm", 0, 0, 0, nullptr, &InsertAlarm, 0, 0});
    TranslatedFunctionRegistry::Register({kGuestTimeToSystemTimeAddress, "test_time_to_system_time", 0, 0, 0, nullptr, &TimeToSystemTime, 0, 0});
  }
} g_registration;
}  // namespace
