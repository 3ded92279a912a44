// Stand-in until guest alarms are served: nothing is due.
#include "hle/os/alarm_queue.h"

namespace OsHleInternal {
void ProcessAlarmQueue(CpuContext*, uint32_t) {}
}  // namespace OsHleInternal
