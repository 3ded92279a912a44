// The guest alarm queue pump (stand-in: guest alarms are not served yet).
#pragma once

#include <cstdint>

struct CpuContext;

namespace OsHleInternal {
// Fires up to `budget` due alarms, then network completions and queued completion callbacks.
void ProcessAlarmQueue(CpuContext* ctx, uint32_t budget);
}  // namespace OsHleInternal
