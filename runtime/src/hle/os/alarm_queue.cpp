// Stand-in until guest alarms are served: nothing is due, so the pump goes straight to the queued completion
// callbacks.
#include "hle/os/alarm_queue.h"

#include "hle/nand/pending_nand_callbacks.h"

namespace OsHleInternal {
void ProcessAlarmQueue(CpuContext* ctx, uint32_t budget) {
  NandProcessPendingCallbacks(ctx, static_cast<int32_t>(budget));
}
}  // namespace OsHleInternal
