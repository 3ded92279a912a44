// Guest message queues: a ring of 32-bit messages with a wait queue for senders and one for receivers.
#pragma once

struct CpuContext;

extern "C" {
// r3 = queue, r4 = message array, r5 = capacity.
void OS__InitMessageQueue_HLE_8004b700(CpuContext* ctx);
// r3 = queue, r4 = message, r5 = flags (bit 0: block while full); r3 = 1 sent, 0 full and not blocking.
// A capacity of 0 always has room and stores nothing.
void OS__SendMessage_HLE_8004b760(CpuContext* ctx);
// As the send, but the message goes to the front: it is the next one received.
void OS__JamMessage_HLE_801a7500(CpuContext* ctx);
// r3 = queue, r4 = where the message goes (0 drops it), r5 = flags (bit 0: block while empty);
// r3 = 1 received, 0 empty and not blocking.
void OS__ReceiveMessage_HLE_8004b830(CpuContext* ctx);
}
